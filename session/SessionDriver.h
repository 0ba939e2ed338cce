// The one session loop, for the window, kelvo-ephem --serve --session and
// kelvo-ephem --session alike: the session file read and planned, the
// runner advanced once a second, each step's target given to the rotator,
// what the rotator did logged, and the state in words for a status line.
// The clock is the caller's: the same session at the same instants gives
// the same log from every program. When the session ends the rotator is
// stopped at once; the receiver's commands still running finish or time
// out on a thread of their own. No Qt.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SessionRotator.h"
#include "SessionRun.h"

namespace kelvo {

struct SessionStatus {
    enum class State { None, Planned, Problems, Running, Paused, Done } What = State::None;
    std::string File;     // the session file
    std::string LogFile;  // where the log goes (running; empty: standard output)
    std::string Current;  // "Cas A evening, track until 18:29:00 UT" (or slewing, idle)
    std::string Next;     // "Tau A, raster 1,1 at 22:57:00 UT"
    std::vector<Problem> Problems;
    std::optional<Problem> LogProblem;  // the log could not be written: the session ended
};

// "none", "planned", "problems", "running", "paused", "done".
const char* SessionStateName(SessionStatus::State state);

class SessionDriver {
public:
    SessionDriver() = default;
    // Waits for the receiver's commands of ended sessions (each at most to
    // its time limit).
    ~SessionDriver();
    SessionDriver(const SessionDriver&) = delete;
    SessionDriver& operator=(const SessionDriver&) = delete;

    // Reads the file at path and plans it (context.StartUt: now); a session
    // running is stopped first. False with the problems when it cannot run.
    bool Load(const std::string& path, const PlanContext& context);
    // Plans the file loaded again from context.StartUt (after an edit, or later).
    bool Replan(const PlanContext& context);
    const SessionPlan* Plan() const { return plan_.get(); }
    // The receiver the next Start records spectra with (station.toml's
    // [receiver]; none: no spectra). A session with a rotator opens it at
    // its start and refuses to start when it cannot.
    void UseReceiver(std::optional<ReceiverDevice> device) { device_ = std::move(device); }
    // Shown every integration the session's receiver completes, as it is
    // taken (a live view of the data).
    void WatchIntegrations(std::function<void(const std::vector<TimedIntegration>&)> watch) {
        watch_ = std::move(watch);
    }
    // Whether the session holds the receiver now.
    bool Recording() const { return recorder_ != nullptr; }
    // How the next Start's observations are reduced at their end (none:
    // they are not; SessionRunner::UseReduction).
    void UseReduction(std::optional<ObservationReducing> how) { reducing_ = std::move(how); }

    // Starts the plan at ut with the rotator (kept by the caller while the
    // session runs): the log appended to the file at logPath, or written to
    // out (standard output or an open file, not closed here; csv: CSV with a
    // header). The reason when it cannot start.
    std::optional<Problem> Start(SessionRotator& rotator, const std::string& logPath, double ut);
    // (spectraBase: where the spectra files go, before "-N.spectra.jsonl".)
    std::optional<Problem> Start(SessionRotator& rotator, std::FILE* out, bool csv, double ut,
                                 const std::string& spectraBase = "spectra");
    // Each second while running: the session at ut, its target to the
    // rotator (now: seconds on the session's steady clock; a dry run counts
    // its own), its record and events logged. A log that cannot be written
    // ends the session (LogProblem says why).
    void Tick(double ut, double now);
    // An event of the caller's at ut ("clock": the computer's clock stepped).
    void Note(double ut, const std::string& kind, const std::string& text);
    void Pause(double ut);
    void Resume(double ut);
    // Ends the session at ut: the step under way ends (its stop command is
    // given), the rotator is stopped.
    void Stop(double ut, double now);
    bool Running() const { return runner_ != nullptr && !done_; }
    // Waits until the receiver's commands of every ended session have ended
    // and been logged (the command line, before it exits).
    void WaitDrained();

    // The session at the last tick (the step, idle until when).
    const SessionNow& Now() const { return last_; }
    // Whether the rotator was ever spoken to (a dry run: true).
    bool Reached() const { return reached_; }
    // Why the log could not be written (the session ended then); none while
    // every record was written whole.
    const std::optional<Problem>& LogProblem() const { return logProblem_; }
    SessionStatus Status() const;

private:
    // The log's file, closed when the last of the session and its
    // receivers' drain lets it go.
    struct LogFile {
        std::FILE* File = nullptr;  // owned (null: standard output or the caller's)
        std::unique_ptr<SessionLog> Log;
        ~LogFile();
    };
    std::string path_;
    std::shared_ptr<SessionPlan> plan_;
    std::vector<Problem> problems_;
    std::shared_ptr<LogFile> log_;
    std::unique_ptr<SessionRunner> runner_;
    SessionRotator* rotator_ = nullptr;
    std::string logPath_;
    bool started_ = false;
    bool done_ = false;
    bool reached_ = false;
    bool idleSaid_ = false;  // the idle spell under way is in the log
    std::optional<Problem> logProblem_;
    std::optional<std::size_t> observation_;
    const PlanStep* step_ = nullptr;
    SessionNow last_;
    std::vector<std::jthread> drains_;  // receivers' commands of ended sessions
    std::optional<ReceiverDevice> device_;
    std::optional<ObservationReducing> reducing_;
    std::unique_ptr<SpectrumRecorder> recorder_;
    std::function<void(const std::vector<TimedIntegration>&)> watch_;
    std::string spectraBase_;           // the spectra files' path before "-N.spectra.jsonl"
    std::string iqWanted_;              // the raw recording the runner asked last (empty: none)
    StreamCounts countsSaid_;           // the receiver's counts last logged
    std::optional<Problem> OpenReceiver(double ut);
    // The receiver's tuning for observation o (station.toml's [receiver]
    // with the observation's own keys; the line's sky frequency toward its
    // first step at its start, or ut when later, unless a frequency is set).
    Tuning TuningOf(std::size_t o, double ut) const;
    // The receiver's second: its integrations to the spectra files, its
    // counts and problems to the log.
    void ReceiverSecond(double ut);
    void KeepIq(double ut);
    std::optional<Problem> Begin(SessionRotator& rotator, double ut);
    void Finish(double ut);
    void CheckLog(double ut, double now);
    void Close();
};

}  // namespace kelvo
