// The one session loop, for the window, kelvo-ephem --serve --session and
// kelvo-ephem --session alike: the session file read and planned, the
// runner advanced once a second, each step's target given to the rotator,
// what the rotator did logged, and the state in words for a status line.
// The clock is the caller's: the same session at the same instants gives
// the same log from every program. No Qt.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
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
};

// "none", "planned", "problems", "running", "paused", "done".
const char* SessionStateName(SessionStatus::State state);

class SessionDriver {
public:
    SessionDriver() = default;
    ~SessionDriver();
    SessionDriver(const SessionDriver&) = delete;
    SessionDriver& operator=(const SessionDriver&) = delete;

    // Reads the file at path and plans it (context.StartUt: now); a session
    // running is stopped first. False with the problems when it cannot run.
    bool Load(const std::string& path, const PlanContext& context);
    // Plans the file loaded again from context.StartUt (after an edit, or later).
    bool Replan(const PlanContext& context);
    const SessionPlan* Plan() const { return plan_ ? &*plan_ : nullptr; }

    // Starts the plan at ut with the rotator (kept by the caller while the
    // session runs): the log appended to the file at logPath, or written to
    // out (standard output or an open file, not closed here; csv: CSV with a
    // header). The reason when it cannot start.
    std::optional<Problem> Start(SessionRotator& rotator, const std::string& logPath, double ut);
    std::optional<Problem> Start(SessionRotator& rotator, std::FILE* out, bool csv, double ut);
    // Each second while running: the session at ut, its target to the
    // rotator (now: seconds on the session's steady clock; a dry run counts
    // its own), its record and events logged.
    void Tick(double ut, double now);
    void Pause(double ut);
    void Resume(double ut);
    // Ends the session at ut: the step under way ends (its stop command
    // runs), the rotator is stopped.
    void Stop(double ut, double now);
    bool Running() const { return runner_ != nullptr && !done_; }

    // The session at the last tick (the step, idle until when).
    const SessionNow& Now() const { return last_; }
    // Whether the rotator was ever spoken to (a dry run: true).
    bool Reached() const { return reached_; }
    // Whether every record so far was written whole.
    bool LogGood() const { return log_ && log_->Good(); }
    SessionStatus Status() const;

private:
    std::string path_;
    std::optional<SessionPlan> plan_;
    std::vector<Problem> problems_;
    std::FILE* logFile_ = nullptr;  // owned: opened from logPath_
    std::unique_ptr<SessionLog> log_;
    std::unique_ptr<SessionRunner> runner_;
    SessionRotator* rotator_ = nullptr;
    std::string logPath_;
    bool done_ = false;
    bool reached_ = false;
    bool idleSaid_ = false;  // the idle spell under way is in the log
    std::optional<std::size_t> observation_;
    const PlanStep* step_ = nullptr;
    SessionNow last_;
    std::optional<Problem> Begin(SessionRotator& rotator, double ut);
    void Finish(double ut);
    void Close();
};

}  // namespace kelvo
