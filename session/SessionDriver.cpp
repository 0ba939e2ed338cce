#include "SessionDriver.h"

#include <cerrno>
#include <cstring>

#include "Instants.h"
#include "RotatorCommands.h"
#include "Sweep.h"

namespace kelvo {

namespace {

std::string Clock(double ut) { return IsoText(ut, ' ').substr(11, 8) + " UT"; }

std::string Describe(const SessionPlan& plan, const PlanStep& s) {
    return plan.Observations[s.Observation].Name + ", " + s.Name;
}

}  // namespace

const char* SessionStateName(SessionStatus::State state) {
    switch (state) {
        case SessionStatus::State::None: return "none";
        case SessionStatus::State::Planned: return "planned";
        case SessionStatus::State::Problems: return "problems";
        case SessionStatus::State::Running: return "running";
        case SessionStatus::State::Paused: return "paused";
        case SessionStatus::State::Done: return "done";
    }
    return "";
}

SessionDriver::~SessionDriver() { Close(); }

void SessionDriver::Close() {
    runner_.reset();
    log_.reset();
    if (logFile_) std::fclose(logFile_);
    logFile_ = nullptr;
    follower_ = nullptr;
    observation_.reset();
    step_ = nullptr;
    last_ = SessionNow{};
}

bool SessionDriver::Load(const std::string& path, const PlanContext& context) {
    if (Running()) Stop(context.StartUt);
    Close();
    done_ = false;
    path_ = path;
    return Replan(context);
}

bool SessionDriver::Replan(const PlanContext& context) {
    if (Running()) return false;
    Close();
    done_ = false;
    plan_.reset();
    const SessionReading reading = ReadSession(path_);
    problems_ = reading.Problems;
    if (!problems_.empty()) return false;
    SessionPlan plan = PlanSession(reading.Value, context);
    problems_ = plan.Problems;
    if (!problems_.empty()) return false;
    plan_ = std::move(plan);
    return true;
}

std::optional<std::string> SessionDriver::Start(RotatorFollower& follower,
                                                const std::string& logPath, double ut) {
    if (!plan_) return std::string("no session planned");
    if (Running()) return std::string("the session runs already");
    if (plan_->EndUt <= ut) return std::string("the plan has ended: plan it again");
    Close();
    logFile_ = std::fopen(logPath.c_str(), "a");
    if (!logFile_) return "cannot write the log " + logPath + ": " + std::strerror(errno);
    logPath_ = logPath;
    log_ = std::make_unique<SessionLog>(logFile_, false);
    runner_ = std::make_unique<SessionRunner>(*plan_, log_.get());
    follower_ = &follower;
    done_ = false;
    Tick(ut);
    return std::nullopt;
}

void SessionDriver::Tick(double ut) {
    if (!Running()) return;
    const SessionNow s = runner_->Advance(ut);
    last_ = s;
    if (s.Done) {
        done_ = true;
        follower_->Follow(false);  // the rotator stopped
        runner_->Drain(ut);
        return;
    }
    if (s.Step && s.Step != step_) {
        step_ = s.Step;
        if (observation_ != s.Step->Observation) {
            observation_ = s.Step->Observation;
            auto path = std::make_shared<Sweep>(plan_->Observations[*observation_].Request,
                                                1.0 / 1440.0);
            follower_->SetPath(
                [path](double t) {
                    const Place p = path->At(t);
                    return std::pair{p.AzimuthDeg, p.ElevationDeg};
                },
                plan_->Observations[*observation_].EndUt);
        }
        follower_->Follow(true);  // each step a new order: a stall of the last one is over
    }
    const bool aim = s.Step && s.Target.Usable;
    follower_->Aim(ut, aim ? s.Target.Az : std::nan(""), aim ? s.Target.El : std::nan(""));
    // The follower's news since the last second, as events.
    const RotatorStatus r = follower_->Status();
    bool fresh = lastRotatorLine_.empty();
    for (const std::string& line : r.Log) {
        if (fresh) runner_->Event(ut, "rotator", line.size() > 9 ? line.substr(9) : line);
        if (line == lastRotatorLine_) fresh = true;
    }
    if (!r.Log.empty()) lastRotatorLine_ = r.Log.back();
    if (s.Idle) return;
    RotatorReport report;
    report.Present = true;
    if (r.Reported) report.Pointing = PointingOf(r.Reported->first, r.Reported->second);
    report.Command = r.Commanded;
    if (plan_->Rotator) report.DeadBand = plan_->Rotator->DeadBand;
    runner_->Record(ut, s, report);
}

void SessionDriver::Pause(double ut) {
    if (!Running()) return;
    runner_->Pause(ut);
    follower_->Stop();
}

void SessionDriver::Resume(double ut) {
    if (!Running()) return;
    runner_->Resume(ut);
    step_ = nullptr;  // the step in force is ordered again
}

void SessionDriver::Stop(double ut) {
    if (!Running()) return;
    runner_->Stop(ut);
    runner_->Advance(ut);  // the session's end, logged
    runner_->Drain(ut);
    follower_->Follow(false);
    done_ = true;
}

SessionStatus SessionDriver::Status() const {
    SessionStatus s;
    s.File = path_;
    s.Problems = problems_;
    s.LogFile = logPath_;
    if (path_.empty()) return s;
    if (!problems_.empty()) {
        s.What = SessionStatus::State::Problems;
        return s;
    }
    if (!runner_) {
        s.What = plan_ ? SessionStatus::State::Planned : SessionStatus::State::None;
        if (plan_ && !plan_->Steps.empty())
            s.Next = Describe(*plan_, plan_->Steps.front()) + " at " +
                     Clock(plan_->Steps.front().StartUt);
        return s;
    }
    s.What = done_ ? SessionStatus::State::Done
             : runner_->Paused() ? SessionStatus::State::Paused
                                 : SessionStatus::State::Running;
    if (done_) return s;
    if (last_.Step)
        s.Current = Describe(*plan_, *last_.Step) +
                    (last_.Recording ? " until " + Clock(last_.Step->EndUt)
                                     : ": slewing, from " + Clock(last_.Step->StartUt));
    else if (last_.Idle && !last_.Paused)
        s.Current = "idle until " + Clock(last_.NextUt);
    if (last_.Next) s.Next = Describe(*plan_, *last_.Next) + " at " + Clock(last_.Next->StartUt);
    return s;
}

}  // namespace kelvo
