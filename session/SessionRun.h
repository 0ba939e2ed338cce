// Running a session's plan in time: which step is in force at each instant
// (recording, or on the way to it), its target, the receiver's commands at
// every step's start and end, and the observation log. The clock and the
// rotator are the caller's (kelvo-ephem with its FollowSession, the window
// with its follower): each second it asks Advance for the target, points
// the rotator, and gives Record what the rotator reported.
#pragma once

#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Products.h"
#include "ReceiverCommands.h"
#include "Recorder.h"
#include "SessionLog.h"
#include "SessionPlan.h"

namespace kelvo {

// What the rotator did in the second, as the caller knows it.
struct RotatorReport {
    bool Present = false;  // a rotator is spoken to (not a dry run)
    // Where it reports it points (azimuth 0..360, elevation up to 90: an
    // overlap or over-the-top position as the direction it points to).
    std::optional<Direction> Pointing;
    // The command in force (the rotator's own degrees), if any.
    std::optional<Direction> Command;
    double DeadBand = 0.5;
};

// The session at an instant.
struct SessionNow {
    const PlanStep* Step = nullptr;  // in force (InStep) or the next, being slewed to
    bool InStep = false;             // within the step's start and end
    // The step records: the rotator has reported its position (and the
    // settling time passed); its receiver command has been given.
    bool Recording = false;
    const PlanStep* Next = nullptr;  // the step after Step (or the next one while idle)
    StepTarget Target;               // for Step (Usable false: nothing to point at)
    bool Idle = false;               // nothing to do until NextUt
    double NextUt = 0.0;
    bool Paused = false;
    bool Done = false;               // the last step has ended, or the session was stopped
};

// The sky frequency (MHz) of the plan's line (its receiver's rest frequency
// at its v_LSR) toward step's target at ut; none without a receiver line.
std::optional<double> LineSkyFrequencyMhz(const SessionPlan& plan, const PlanStep& step, double ut);

class SessionRunner {
public:
    // plan: without problems, kept by the caller for the runner's life;
    // log: where the records go (null: none).
    SessionRunner(const SessionPlan& plan, SessionLog* log);
    ~SessionRunner();  // closes the spectra files
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    // The session at ut (Julian Date of UT; not before the last call): the
    // steps begun and ended since the last call get their events; a step
    // whose position was never reached ends "not reached".
    SessionNow Advance(double ut);
    // The record of the second at ut for the state s (none while idle),
    // with what the rotator did: a step whose position the rotator reports
    // (within the dead band, for the settling time) begins to record, its
    // receiver command given then.
    void Record(double ut, const SessionNow& s, const RotatorReport& rotator);
    // The receiver's integrations completed since the last call: those of a
    // step that records go into its observation's spectra file (base path
    // + "-N.spectra.jsonl", N the observation's number), a JSON line each;
    // the last one's power is in every record after it.
    void Spectra(const std::vector<TimedIntegration>& list, const std::string& basePath);
    // The raw recording the session keeps now: the open step's, while it
    // records, when its observation keeps raw samples (base path + "-N-S",
    // N the observation's number, S the step's in the plan); none else.
    std::optional<IqOrder> IqWanted(const std::string& basePath) const;
    // Observations with a receiver (a track or on/off) reduced at their end
    // (none: not), off the session's thread: their products beside their
    // spectra files (base path + "-N.fits", ...), what came of each logged
    // as a "reduction" event once done (Drain waits for those under way).
    void UseReduction(std::optional<ObservationReducing> how) { reducing_ = std::move(how); }
    // Why a spectra file could not be written, once one could not.
    const std::optional<std::string>& SpectraFailure() const { return spectraFailure_; }
    // An event of the caller's (the rotator lost, a stall, ...), logged with
    // the step in force.
    void Event(double ut, const std::string& kind, const std::string& text);
    // Pause: no target and no receiver command until Resume; the steps
    // whose time passes meanwhile are skipped. Stop: the open step ends (its
    // stop command given) and the session with it.
    void Pause(double ut);
    void Resume(double ut);
    void Stop(double ut);
    bool Paused() const { return paused_; }
    // Waits for the receiver's commands still running or waiting their turn
    // (each at most to its time limit) and logs how they ended, at ut.
    void Drain(double ut);

    const SessionPlan& Plan() const { return plan_; }

private:
    const SessionPlan& plan_;
    SessionLog* log_;
    ReceiverCommands receiver_;
    std::size_t next_ = 0;               // the first step not begun
    std::optional<std::size_t> open_;    // the step begun and not ended
    bool onPosition_ = false;            // the open step records (its start command given)
    std::optional<double> arrivedUt_;    // the rotator within the dead band since
    std::optional<int> startExit_;       // its start command's status, once known
    std::optional<double> firstUt_;      // the first instant advanced to
    std::optional<double> recordingUt_;  // the open step records since
    std::optional<double> power_, integrationS_;  // the last integration's
    double powerStartUt_ = 0.0;                    // and when it began
    std::optional<long long> spectrumIndex_;
    std::map<std::size_t, std::pair<std::FILE*, long long>> spectraFiles_;  // by observation: file, lines
    std::optional<std::string> spectraFailure_;
    std::string spectraBase_;            // the spectra files' base path, as last given
    std::optional<ObservationReducing> reducing_;
    struct Reducing {
        const PlanStep* Step;  // the observation's last
        std::future<ReducedProducts> Done;
    };
    std::vector<Reducing> reductions_;
    void LogReductions(double ut, bool wait);
    bool paused_ = false, stopped_ = false, ended_ = false;
    const PlanStep* current_ = nullptr;  // for the caller's events
    void Log(double ut, const PlanStep* step, const std::string& event, const std::string& text,
             std::optional<int> exit = std::nullopt);
    void RunReceiver(const PlanStep& step, const char* event, double ut);
    void EndOpen(double ut, const std::string& why);
    void LogReceiver(double ut, const std::vector<ReceiverExit>& exits);
};

}  // namespace kelvo
