// A session run by a window (or a server): its file read and planned, the
// runner ticked once a second, each step's target given to the rotator's
// follower thread, the follower's reports in the observation log, and the
// state in words for a status line. No Qt.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Follower.h"
#include "SessionRun.h"

namespace kelvo {

struct SessionStatus {
    enum class State { None, Planned, Problems, Running, Paused, Done } What = State::None;
    std::string File;     // the session file
    std::string LogFile;  // where the log goes (running)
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
    // Plans the file loaded again from startUt (after an edit, or later).
    bool Replan(const PlanContext& context);
    const SessionPlan* Plan() const { return plan_ ? &*plan_ : nullptr; }

    // Starts the plan: the log appended to logPath, the rotator through
    // follower (kept by the caller while the session runs). The reason when
    // it cannot start.
    std::optional<std::string> Start(RotatorFollower& follower, const std::string& logPath,
                                     double ut);
    // Once a second while running: the state at ut given to the follower
    // and logged with what it reported.
    void Tick(double ut);
    void Pause(double ut);
    void Resume(double ut);
    // Ends the session (the step under way ends, its stop command runs) and
    // stops the rotator.
    void Stop(double ut);
    bool Running() const { return runner_ != nullptr && !done_; }

    SessionStatus Status() const;

private:
    std::string path_;
    std::optional<SessionPlan> plan_;
    std::vector<Problem> problems_;
    std::FILE* logFile_ = nullptr;
    std::unique_ptr<SessionLog> log_;
    std::unique_ptr<SessionRunner> runner_;
    RotatorFollower* follower_ = nullptr;
    std::string logPath_;
    bool done_ = false;
    std::optional<std::size_t> observation_;
    const PlanStep* step_ = nullptr;
    SessionNow last_;
    std::string lastRotatorLine_;
    void Close();
};

}  // namespace kelvo
