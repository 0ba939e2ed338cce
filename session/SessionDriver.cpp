/*
 * Runs one session at a time. Load and Replan read and plan the file; Start goes through Begin and
 * OpenReceiver, then binds the log and a SessionRunner. Each Tick advances the runner, gives the
 * step's target to the rotator, moves the receiver's data to the spectra files and the log, and
 * ends with CheckLog. Finish hands the runner to a drain thread. runner_, started_ and done_
 * decide both Running() and Status(). step_ and observation_ remember what the rotator and
 * receiver were last given, so only a change brings a new order or a retune.
 */
#include "SessionDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Instants.h"
#include "RotatorCommands.h"

namespace kelvo {

namespace {

// Keeps the eight characters "HH:MM:SS" that follow the 11-character date part of the ISO text,
// which is joined by a space here.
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

SessionDriver::LogFile::~LogFile() {
    // The SessionLog goes before the FILE it writes to is closed. A null File is the caller's
    // stream and is left open.
    Log.reset();
    if (File) std::fclose(File);
}

SessionDriver::~SessionDriver() {
    // Drain threads hold their own runner, plan and log, so Close can drop them before the threads
    // are joined.
    Close();
    WaitDrained();
}

void SessionDriver::WaitDrained() {
    for (std::jthread& t : drains_)
        if (t.joinable()) t.join();
    drains_.clear();
}

// Drops only the running session's pieces. path_, plan_, problems_, done_, device_ and drains_ are
// kept, and a drain thread may still hold the LogFile through its own shared pointer.
void SessionDriver::Close() {
    runner_.reset();
    log_.reset();
    rotator_ = nullptr;
    observation_.reset();
    step_ = nullptr;
    last_ = SessionNow{};
    reached_ = false;
    idleSaid_ = false;
    started_ = false;
    logProblem_.reset();
}

bool SessionDriver::Load(const std::string& path, const PlanContext& context) {
    // The final Tick of the stopped session is given 0.0 as its steady-clock time.
    if (Running()) Stop(context.StartUt, 0.0);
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
    // With reading problems plan_ stays null and Status reports Problems.
    if (!problems_.empty()) return false;
    SessionPlan plan = PlanSession(reading.Value, context);
    problems_ = plan.Problems;
    if (!problems_.empty()) return false;
    plan_ = std::make_shared<SessionPlan>(std::move(plan));
    return true;
}

std::optional<Problem> SessionDriver::Begin(SessionRotator& rotator, double ut) {
    if (!plan_) return Refusal("no session planned");
    if (Running()) return Refusal("the session runs already");
    // A plan whose end is not after ut is refused, e.g. EndUt 10.5 at ut 10.5.
    if (plan_->EndUt <= ut) return Refusal("the plan has ended: plan it again");
    Close();
    rotator_ = &rotator;
    // With no rotator present (a dry run), reached_ is true from the start.
    reached_ = !rotator.Present();
    done_ = false;
    started_ = true;
    return std::nullopt;
}

// The device's own frequency wins. Otherwise the line's sky frequency is taken for the
// observation's first step, at that step's start or at ut if ut is later. If that gives nothing,
// HydrogenLineMhz is used. The MHz value is then scaled to Hz, e.g. 1420.5 MHz gives 1420500000
// Hz.
Tuning SessionDriver::TuningOf(std::size_t o, double ut) const {
    Tuning t;
    t.Device = Overridden(*device_, plan_->Observations[o].Receiver);
    double mhz = HydrogenLineMhz;
    if (t.Device.FrequencyMhz) {
        mhz = *t.Device.FrequencyMhz;
    } else {
        const auto first = std::find_if(plan_->Steps.begin(), plan_->Steps.end(),
                                        [o](const PlanStep& s) { return s.Observation == o; });
        if (first != plan_->Steps.end())
            if (const std::optional<double> sky = LineSkyFrequencyMhz(*plan_, *first, std::max(ut, first->StartUt)))
                mhz = *sky;
    }
    t.FrequencyHz = mhz * 1e6;
    return t;
}

// The receiver of a session with a rotator: every observation's tuning
// checked first, then the device opened for the first step's. A dry run
// records nothing.
std::optional<Problem> SessionDriver::OpenReceiver(double ut) {
    // These are reset on every call, even when no receiver is opened, so nothing from a previous
    // session carries over.
    recorder_.reset();
    iqWanted_.clear();
    countsSaid_ = {};
    // Not a refusal: the session then runs with recorder_ null and records no spectra.
    if (!device_ || !rotator_ || !rotator_->Present() || !plan_ || plan_->Steps.empty())
        return std::nullopt;
    // A bad tuning for any observation refuses the start, not only one for the first observation
    // that is opened.
    for (std::size_t o = 0; o < plan_->Observations.size(); ++o)
        if (const std::optional<std::string> bad = TuningProblem(TuningOf(o, ut)))
            return Refusal("observation " + plan_->Observations[o].Name + ": " + *bad);
    std::string why;
    recorder_ = SpectrumRecorder::Open(TuningOf(plan_->Steps.front().Observation, ut), ut, why);
    if (!recorder_) return Refusal("the receiver cannot record: " + why);
    return std::nullopt;
}

void SessionDriver::ReceiverSecond(double ut) {
    if (!recorder_) return;
    // Only the integrations of the tuning in force (not those of the last
    // observation's, still in the pipe when it was retuned).
    std::vector<TimedIntegration> list = recorder_->Take();
    std::erase_if(list, [&](const TimedIntegration& t) { return t.Tuned->Asked != recorder_->Asked(); });
    runner_->Spectra(list, spectraBase_);
    if (watch_ && !list.empty()) watch_(list);
    if (const std::optional<std::string> problem = recorder_->TakeProblem())
        runner_->Event(ut, "receiver", *problem);
    // A line is logged only when overflows, dropped samples, failures or the problem text have
    // changed since the last line. Timeouts appear in the text.
    const StreamCounts c = recorder_->Counts();
    if (c.Overflows != countsSaid_.Overflows || c.DroppedSamples != countsSaid_.DroppedSamples ||
        c.Failed != countsSaid_.Failed || c.Problem != countsSaid_.Problem) {
        std::string text = std::to_string(c.Overflows) + " overflows, " + std::to_string(c.DroppedSamples) +
                           " samples dropped, " + std::to_string(c.Timeouts) + " timeouts so far";
        if (!c.Problem.empty()) text += "; " + c.Problem;
        runner_->Event(ut, "receiver", text);
        countsSaid_ = c;
    }
}

// The raw recording the step in force asks, once its record is made (a
// step records from its record on, to its end). A recording never
// overwrites another (a step resumed after a pause, a log named again):
// its name gains "-2", "-3", ... until it is new.
void SessionDriver::KeepIq(double ut) {
    if (!recorder_) return;
    std::optional<IqOrder> iq = runner_->IqWanted(spectraBase_);
    // An empty string means no raw recording. Comparing it with iqWanted_ means RecordIq is called
    // only when the wish changes, including with nullopt to stop.
    const std::string wanted = iq ? iq->Base : "";
    if (wanted != iqWanted_) {
        iqWanted_ = wanted;
        if (iq) {
            const std::string base = iq->Base;
            std::error_code error;
            // Each try starts from the unchanged base, e.g. "obs" gives "obs-2", then "obs-3",
            // never "obs-2-3". An existence check that errs counts as absent.
            for (int n = 2; std::filesystem::exists(iq->Base + ".sigmf-data", error) ||
                            std::filesystem::exists(iq->Base + ".sigmf-meta", error);
                 ++n)
                iq->Base = base + "-" + std::to_string(n);
            runner_->Event(ut, "receiver", "raw samples into " + iq->Base + ".sigmf-data");
        }
        recorder_->RecordIq(std::move(iq));
    }
    // Recordings closed since the last call are reported with their sample counts.
    for (const auto& [base, samples] : recorder_->TakeIqClosed())
        runner_->Event(ut, "receiver", base + ".sigmf-meta: " + std::to_string(samples) + " samples kept");
}

std::optional<Problem> SessionDriver::Start(SessionRotator& rotator, const std::string& logPath,
                                            double ut) {
    if (const std::optional<Problem> refused = Begin(rotator, ut)) return refused;
    if (const std::optional<Problem> receiver = OpenReceiver(ut)) {
        // Undoing Begin's rotator_ and started_ lets Status fall back to Planned.
        rotator_ = nullptr;
        started_ = false;
        return receiver;
    }
    // Strips ".jsonl", so "night.jsonl" gives "night". A path that is exactly ".jsonl" or lacks
    // the suffix is kept whole.
    spectraBase_ = logPath.size() > 6 && logPath.ends_with(".jsonl") ? logPath.substr(0, logPath.size() - 6) : logPath;
    auto log = std::make_shared<LogFile>();
    // Appending means a log named again is added to, not overwritten.
    log->File = std::fopen(logPath.c_str(), "a");
    if (!log->File) {
        rotator_ = nullptr;
        started_ = false;
        return Refusal("cannot write the log " + logPath + ": " + std::strerror(errno));
    }
    log->Log = std::make_unique<SessionLog>(log->File, false);
    log_ = std::move(log);
    logPath_ = logPath;
    // The runner refers to *plan_ and to the raw SessionLog, so both must outlive it. This is why
    // the drain captures plan_ and log_.
    runner_ = std::make_unique<SessionRunner>(*plan_, log_->Log.get());
    runner_->UseReduction(reducing_);
    return std::nullopt;
}

std::optional<Problem> SessionDriver::Start(SessionRotator& rotator, std::FILE* out, bool csv,
                                            double ut, const std::string& spectraBase) {
    if (const std::optional<Problem> refused = Begin(rotator, ut)) return refused;
    if (const std::optional<Problem> receiver = OpenReceiver(ut)) {
        rotator_ = nullptr;
        started_ = false;
        return receiver;
    }
    spectraBase_ = spectraBase;
    logPath_.clear();
    // A LogFile with a null File: the caller's stream is never closed here.
    log_ = std::make_shared<LogFile>();
    log_->Log = std::make_unique<SessionLog>(out, csv);
    runner_ = std::make_unique<SessionRunner>(*plan_, log_->Log.get());
    runner_->UseReduction(reducing_);
    return std::nullopt;
}

void SessionDriver::Tick(double ut, double now) {
    if (!Running()) return;
    const SessionNow s = runner_->Advance(ut);
    last_ = s;
    if (s.Done) {
        Finish(ut);
        return;
    }
    // Steps are compared by address. Resume nulls step_ to force the step in force to be ordered
    // again.
    if (s.Step && s.Step != step_) {
        step_ = s.Step;
        rotator_->Follow();  // each step a new order: a stall of the last one is over
        // Only a change of observation sets a new rotator path and may retune. Steps within one
        // observation keep the path.
        if (observation_ != s.Step->Observation) {
            observation_ = s.Step->Observation;
            const PlannedObservation& o = plan_->Observations[*observation_];
            rotator_->SetPath(PathOf(o.Request), o.EndUt);
            // The receiver tuned for it while the rotator slews.
            if (recorder_) {
                const Tuning tuning = TuningOf(*observation_, ut);
                if (!(tuning == recorder_->Asked())) {
                    recorder_->Retune(tuning, ut);
                    char text[80];
                    std::snprintf(text, sizeof text, "tuned to %.6f MHz", tuning.FrequencyHz / 1e6);
                    runner_->Event(ut, "receiver", text);
                }
            }
        }
    }
    // An idle spell is said once, with its end.
    if (s.Idle && !s.Paused && s.NextUt > ut + 1.0 / 86400.0) {
        if (!idleSaid_) runner_->Event(ut, "idle", "nothing until " + IsoText(s.NextUt) + "Z");
        idleSaid_ = true;
    } else if (!s.Idle) {
        idleSaid_ = false;
    }
    // While idle, nothing is aimed, taken from the receiver or recorded.
    if (!s.Idle) {
        std::optional<Direction> target;
        if (s.Step && s.Target.Usable) target = Direction{s.Target.Az, s.Target.El};
        const RotatorSecond second = rotator_->Aim(now, ut, target);
        // reached_ latches: once connected it stays true for the session.
        reached_ = reached_ || second.Connected;
        for (const RotatorEvent& e : second.Events) runner_->Event(ut, "rotator", e.Text);
        RotatorReport report;
        report.Present = rotator_->Present();
        if (second.Reported) report.Pointing = PointingOf(*second.Reported);
        report.Command = second.InForce;
        if (plan_->Rotator) report.DeadBand = plan_->Rotator->DeadBand;
        ReceiverSecond(ut);
        runner_->Record(ut, s, report);
        KeepIq(ut);
    }
    CheckLog(ut, now);
}

// A log that cannot be written ends the session: nothing goes on unrecorded.
void SessionDriver::CheckLog(double ut, double now) {
    // Checked in order: the spectra failure, then the raw recording's problem, then the log. Only
    // the first problem is kept in logProblem_.
    if (!logProblem_ && runner_ && runner_->SpectraFailure()) {
        logProblem_ = Refusal(*runner_->SpectraFailure() + "; the session ended");
        // Stop calls Tick, which calls CheckLog again. The problem already set makes that nested
        // call return at once.
        if (Running()) Stop(ut, now);
        return;
    }
    if (!logProblem_ && recorder_ && recorder_->IqProblem()) {
        logProblem_ = Refusal(*recorder_->IqProblem() + "; the session ended");
        if (Running()) Stop(ut, now);
        return;
    }
    if (logProblem_ || !log_ || !log_->Log || log_->Log->Good()) return;
    const std::string where = logPath_.empty() ? std::string("the log") : "the log " + logPath_;
    logProblem_ = Refusal("cannot write " + where + ": " +
                          log_->Log->Failure().value_or("an error") + "; the session ended");
    if (Running()) Stop(ut, now);
}

void SessionDriver::Note(double ut, const std::string& kind, const std::string& text) {
    if (Running()) runner_->Event(ut, kind, text);
}

// The session has ended: the rotator stopped first, then the receiver's
// commands still running are waited for on a thread of their own, which
// logs how they ended (the plan and the log kept for it).
void SessionDriver::Finish(double ut) {
    // done_ is set first, so Running() is false from here on.
    done_ = true;
    if (recorder_) {  // the receiver let go (its thread ends within a tenth of a second)
        recorder_->Stop();
        for (const auto& [base, samples] : recorder_->TakeIqClosed())
            runner_->Event(ut, "receiver", base + ".sigmf-meta: " + std::to_string(samples) + " samples kept");
        recorder_.reset();
    }
    if (const std::optional<RotatorEvent> e = rotator_->End(ut))
        runner_->Event(ut, "rotator", e->Text);
    std::erase_if(drains_, [](std::jthread& t) { return !t.joinable(); });
    // Moving runner_ into the thread leaves runner_ null. Capturing plan and log keeps the plan
    // the runner refers to, and the log file, alive until the drain ends, even if Load replaces
    // plan_.
    drains_.emplace_back([runner = std::move(runner_), plan = plan_, log = log_, ut]() mutable {
        runner->Drain(ut);
        runner.reset();
    });
}

void SessionDriver::Pause(double ut) {
    if (!Running()) return;
    runner_->Pause(ut);
    // The rotator is halted here, but Ticks go on and log the paused session.
    rotator_->Stop();
}

void SessionDriver::Resume(double ut) {
    if (!Running()) return;
    runner_->Resume(ut);
    step_ = nullptr;  // the step in force is ordered again
}

void SessionDriver::Stop(double ut, double now) {
    if (!Running()) return;
    runner_->Stop(ut);
    // The runner's end goes through Tick, which calls Finish once Advance reports it done.
    Tick(ut, now);  // the session's end, logged
}

// The state is chosen in this order: no file gives None, problems give Problems, not started gives
// Planned or None, then Done, then Paused or Running.
SessionStatus SessionDriver::Status() const {
    SessionStatus s;
    s.File = path_;
    s.Problems = problems_;
    s.LogFile = logPath_;
    s.LogProblem = logProblem_;
    if (path_.empty()) return s;
    if (!problems_.empty()) {
        s.What = SessionStatus::State::Problems;
        return s;
    }
    if (!started_) {
        s.What = plan_ ? SessionStatus::State::Planned : SessionStatus::State::None;
        if (plan_ && !plan_->Steps.empty())
            s.Next = Describe(*plan_, plan_->Steps.front()) + " at " +
                     Clock(plan_->Steps.front().StartUt);
        return s;
    }
    if (done_) {
        s.What = SessionStatus::State::Done;
        return s;
    }
    // runner_ is non-null here, because started_ without done_ is left only by a Start that
    // created the runner.
    s.What = runner_->Paused() ? SessionStatus::State::Paused : SessionStatus::State::Running;
    // Recording gives e.g. "Cas A evening, track until 18:29:00 UT". In the step without recording
    // gives "waiting for the rotator, until …". Otherwise the text reads slewing, from the step's
    // start.
    if (last_.Step)
        s.Current = Describe(*plan_, *last_.Step) +
                    (last_.Recording ? " until " + Clock(last_.Step->EndUt)
                     : last_.InStep  ? ": waiting for the rotator, until " +
                                          Clock(last_.Step->EndUt)
                                     : ": slewing, from " + Clock(last_.Step->StartUt));
    else if (last_.Idle && !last_.Paused)
        s.Current = "idle until " + Clock(last_.NextUt);
    if (last_.Next) s.Next = Describe(*plan_, *last_.Next) + " at " + Clock(last_.Next->StartUt);
    return s;
}

}  // namespace kelvo
