/*
 * Carries out FollowSession, the per-round driver of the rotator: the order methods only record
 * the order and set orderChanged_, and each Round call does all the work in a fixed sequence. That
 * sequence is: reconnect with a growing pause, read the position, send a pending stop, pick the
 * command through CommandOfOrder, decide whether it is due, send it, log events, watch for a stall
 * and derive the state shown to the observer. last_, inForce_, followAz_, progress_ and the retry
 * pair are shared across rounds. Connecting, losing the link and End reset them so that the first
 * command afterwards goes out at once.
 */
#include "Following.h"

#include <algorithm>
#include <cstdio>

namespace kelvo {

namespace {

// The smallest move toward a command that counts as progress, degrees.
constexpr double kProgress = 0.2;

// Formats a position with one decimal each, e.g. "a=123.4 e=56.7"; 64 bytes hold any two finite
// doubles at this precision.
std::string Position(Direction d) {
    char text[64];
    std::snprintf(text, sizeof text, "a=%.1f e=%.1f", d.AzimuthDeg, d.ElevationDeg);
    return text;
}

}  // namespace

// Returns an empty string for a value outside the listed kinds.
const char* RotatorEventName(RotatorEventKind kind) {
    using K = RotatorEventKind;
    switch (kind) {
        case K::Connected: return "connected";
        case K::Lost: return "lost";
        case K::Error: return "error";
        case K::Plan: return "plan";
        case K::Unwind: return "unwind";
        case K::Stall: return "stall";
        case K::Stop: return "stop";
        case K::Park: return "park";
        case K::Parked: return "parked";
        case K::GoTo: return "goto";
        case K::Arrived: return "arrived";
    }
    return "";
}

const char* StateName(RotatorState state) {
    switch (state) {
        case RotatorState::Off: return "off";
        case RotatorState::Connecting: return "connecting";
        case RotatorState::OnTarget: return "on target";
        case RotatorState::Moving: return "moving";
        case RotatorState::Holding: return "holding";
        case RotatorState::Parking: return "parking";
        case RotatorState::Parked: return "parked";
        case RotatorState::AtPosition: return "at position";
        case RotatorState::Stopped: return "stopped";
        case RotatorState::Stalled: return "stalled";
        case RotatorState::Error: return "error";
        case RotatorState::Lost: return "lost";
    }
    return "";
}

// The profile is copied, so the caller's may go away; Profile() gives null when none was passed.
FollowSession::FollowSession(const RotatorConfig& config, const HorizonProfile* profile,
                             bool dryRun)
    : config_(config), dryRun_(dryRun), link_(config) {
    if (profile) profile_ = *profile;
}

// Dropping the plan makes the next following round plan afresh from the new path; dropping
// followAz_ keeps the unwind check from comparing commands across paths.
void FollowSession::SetPath(SourcePath path, double untilUt) {
    path_ = std::move(path);
    pathUntil_ = untilUt;
    plan_.reset();
    followAz_.reset();
}

// orderChanged_ is set only on a switch, so calling Follow again while following does not bypass
// MinInterval; clearing stalled_ lets commands go out again after a stall.
void FollowSession::Follow() {
    if (order_ != Order::Follow) orderChanged_ = true;
    order_ = Order::Follow;
    stalled_ = false;
    progress_.reset();
}

// Anything GoToCommand returns other than a Move is refused with its reason, and the order in
// force is left as it was.
std::optional<Problem> FollowSession::GoTo(Direction position) {
    const RotatorCommand c = GoToCommand(config_, Profile(), position);
    if (c.What != RotatorCommand::Action::Move) return Refusal(c.Why);
    GoTo(c);
    return std::nullopt;
}

void FollowSession::GoTo(const RotatorCommand& move) {
    goTo_ = move;
    order_ = Order::GoTo;
    orderChanged_ = true;
    stalled_ = false;
    progress_.reset();
}

void FollowSession::Park() {
    order_ = Order::Park;
    orderChanged_ = true;
    stalled_ = false;
    progress_.reset();
}

// stalled_ is left as is, so a stalled rotator that is then stopped still shows Stalled until
// Follow, GoTo or Park clears it.
void FollowSession::Stop() {
    order_ = Order::Stop;
    orderChanged_ = true;
    progress_.reset();
}

// With nextAttempt_ at zero, the next Round's now >= nextAttempt_ holds for any non-negative
// clock; the pause starts again at 1 s.
void FollowSession::ReconnectNow() {
    nextAttempt_ = 0.0;
    retryPause_ = 1.0;
}

// A call that failed: reported; a lost link is closed until the next attempt.
void FollowSession::Failed(double now, double ut, const DeviceError& error,
                           RotatorRound& round) {
    // Other errors leave the link open. A lost link also forgets presentAz_, so planning does not
    // start from a stale azimuth, and schedules the next attempt with the current pause, which is
    // not doubled here.
    round.Failed = true;
    if (!error.LinkLost) {
        round.Events.push_back({RotatorEventKind::Error, error.Text, ut, std::nullopt});
        return;
    }
    link_.Close();
    presentAz_.reset();
    nextAttempt_ = now + retryPause_;
    round.Events.push_back(
        {RotatorEventKind::Lost, error.Text + "; connection lost", ut, std::nullopt});
}

RotatorCommand FollowSession::CommandOfOrder(double now, double ut,
                                             std::optional<Direction> target,
                                             RotatorRound& round) {
    using Action = RotatorCommand::Action;
    // Stop, GoTo and Park return their commands at once; only Follow goes on to planning and
    // CommandFor.
    switch (order_) {
        case Order::Stop: {
            RotatorCommand c;
            c.What = Action::Hold;
            c.Why = "stopped by the observer";
            return c;
        }
        case Order::GoTo: return goTo_;
        case Order::Park: return ParkCommand(config_, Profile(), "parking as asked");
        case Order::Follow: break;
    }
    const bool up = target && std::isfinite(target->AzimuthDeg) &&
                    std::isfinite(target->ElevationDeg) &&
                    target->ElevationDeg >= LowestElevation(config_, Profile(), target->AzimuthDeg);
    // A pass is planned when following starts, at each rise and when the
    // plan runs out.
    if (path_ && up && (!plan_ || !plan_->At(ut) || holding_)) {
        // Planning starts from the rotator's present azimuth when one was read, so the plan can
        // choose the way round from where it is.
        plan_ = PlanPass(config_, Profile(), path_, ut, presentAz_, pathUntil_);
        followAz_.reset();
        if (plan_) {
            round.NewPlan = *plan_;
            round.Events.push_back(
                {RotatorEventKind::Plan, "plan: " + plan_->Text, ut, std::nullopt});
        }
    }
    std::optional<Direction> planned;
    // Without a plan or a target, CommandFor gets no planned pointing and decides from the target
    // alone.
    if (plan_ && target) planned = PlannedPointing(*plan_, ut, *target);
    RotatorCommand c = CommandFor(config_, Profile(), target, last_, presentAz_, planned);
    // A Park from CommandFor counts as a hold too, so holdingSince_ and the replanning at the next
    // rise cover it.
    const bool hold = c.What == Action::Hold || c.What == Action::Park;
    round.HoldStarts = hold && !holding_;
    if (round.HoldStarts) holdingSince_ = now;
    holding_ = hold;
    if (hold) followAz_.reset();
    // Example: with ParkAfter 300 and a hold that started at now = 1000, the round at now = 1300
    // turns the hold into a park whose reason ends "held for 300 s: parked".
    if (c.What == Action::Hold && config_.ParkAfter > 0.0 &&
        now - holdingSince_ >= config_.ParkAfter)
        c = ParkCommand(config_, Profile(),
                        c.Why + "; held for " +
                            std::to_string(static_cast<int>(config_.ParkAfter)) + " s: parked");
    return c;
}

void FollowSession::WatchProgress(double now, double ut, RotatorRound& round) {
    if (!last_ || !round.Reported) return;
    // The distance is the larger of the azimuth and elevation gaps between the report and the last
    // command taken.
    const double distance =
        std::max(std::fabs(round.Reported->AzimuthDeg - last_->AzimuthDeg),
                 std::fabs(round.Reported->ElevationDeg - last_->ElevationDeg));
    if (distance <= config_.DeadBand) {
        progress_.reset();
        return;
    }
    // Only a gain of more than kProgress restarts the timer. From a distance of 10.0°, 9.85° is no
    // progress and 9.75° is.
    if (!progress_ || distance < progress_->Distance - kProgress) {
        progress_ = Progress{now, distance};
        return;
    }
    // A new command further off (a target moving on) is no progress, nor a
    // stall: the watch goes on from there.
    if (round.Sent) progress_->Distance = std::max(progress_->Distance, distance);
    const double timeout = StallSeconds(config_);
    if (now - progress_->Since < timeout) return;
    stalled_ = true;
    inForce_.reset();
    // A failed stop is logged as an error, but the stall is still recorded and stalled_ stays set.
    if (const DeviceResult error = link_.Stop())
        round.Events.push_back({RotatorEventKind::Error, error->Text, ut, std::nullopt});
    // The text is cut to 160 bytes by snprintf if longer.
    char text[160];
    std::snprintf(text, sizeof text,
                  "stalled: no progress toward %s in %.0f s (the rotator at %s): stopped; "
                  "no further command until the next order",
                  Position(*last_).c_str(), timeout, Position(*round.Reported).c_str());
    round.Events.push_back({RotatorEventKind::Stall, text, ut, round.Reported});
}

RotatorRound FollowSession::Round(double now, double ut, std::optional<Direction> target) {
    using Action = RotatorCommand::Action;
    RotatorRound round;
    // Retry pauses run 1, 2, 4, 8, 10, 10 s. The doubling comes after the message, so the message
    // names the pause actually waited.
    if (!dryRun_ && !link_.IsOpen() && now >= nextAttempt_) {
        if (const DeviceResult error = link_.Open()) {
            round.Failed = true;
            nextAttempt_ = now + retryPause_;
            round.Events.push_back({RotatorEventKind::Lost,
                                    error->Text + "; next attempt in " +
                                        std::to_string(static_cast<int>(retryPause_)) + " s",
                                    ut, std::nullopt});
            retryPause_ = std::min(retryPause_ * 2.0, 10.0);
        } else {
            round.Events.push_back({RotatorEventKind::Connected, "connected", ut, std::nullopt});
            retryPause_ = 1.0;
            // Forgetting the last command and its time makes the first command after a connection
            // fresh and past MinInterval, so it goes out at once.
            last_.reset();
            inForce_.reset();
            followAz_.reset();
            lastSentAt_ = -1e300;
            progress_.reset();
        }
    }
    if (link_.IsOpen()) {
        double az = 0.0, el = 0.0;
        if (const DeviceResult error = link_.GetPosition(az, el)) {
            Failed(now, ut, *error, round);
        } else if (std::isfinite(az) && std::isfinite(el)) {
            // Where the rotator's reading points the beam (its offsets and model).
            round.Reported = DirectionOfReading(config_, az, el);
            presentAz_ = round.Reported->AzimuthDeg;
        }
    }
    // The stop is sent once per Stop order. A dry run only logs it. The Stop event is logged even
    // when the stop call failed.
    if (order_ == Order::Stop && orderChanged_ && (dryRun_ || link_.IsOpen())) {
        if (const DeviceResult error = link_.IsOpen() ? link_.Stop() : std::nullopt)
            Failed(now, ut, *error, round);
        round.Events.push_back({RotatorEventKind::Stop, "stopped as asked", ut, std::nullopt});
        orderChanged_ = false;
    }
    const RotatorCommand c = CommandOfOrder(now, ut, target, round);
    round.Command = c;
    bool due = false;
    if (!stalled_) {
        const bool fresh = !(last_ && *last_ == c.Position());
        // Following, a Move is due on a new order or once MinInterval has passed since the last
        // send, whether or not it differs. For other orders a Move goes when it differs from the
        // last one taken or the order is new. A Park goes only when it differs, and a Hold never
        // goes.
        if (c.What == Action::Move)
            due = order_ == Order::Follow
                      ? orderChanged_ || now - lastSentAt_ >= config_.MinInterval
                      : fresh || orderChanged_;
        else if (c.What == Action::Park)
            due = fresh;
    }
    if (due && dryRun_) {
        round.Sent = true;
    } else if (due && link_.IsOpen()) {
        // The command is in true degrees; RotatorReadingFor turns it into the rotator's own
        // reading before sending.
        const Direction reading = RotatorReadingFor(config_, Direction{c.Azimuth, c.Elevation});
        if (const DeviceResult error = link_.SetPosition(reading.AzimuthDeg, reading.ElevationDeg))
            Failed(now, ut, *error, round);
        else
            round.Sent = true;
    }
    if (round.Sent) {
        if (orderChanged_ && order_ == Order::GoTo)
            round.Events.push_back(
                {RotatorEventKind::GoTo, "going to " + Position(c.Position()), ut, c.Position()});
        if (c.What == Action::Park && orderChanged_ && order_ == Order::Park)
            round.Events.push_back({RotatorEventKind::Park, "parking at " + Position(c.Position()),
                                    ut, c.Position()});
        // Following, a command a half turn or more from the last one turns
        // the rotator back round its stop: an unwind.
        if (order_ == Order::Follow && c.What == Action::Move) {
            // Example: commands at 350° then at 170° differ by 180°, so this counts as an unwind.
            // It is called planned when a planned unwind lies within 2/1440 day, that is 2
            // minutes, of ut.
            if (followAz_ && std::fabs(c.Azimuth - *followAz_) >= 180.0) {
                bool planned = false;
                if (plan_)
                    for (double u : plan_->Unwinds)
                        planned = planned || std::fabs(u - ut) <= 2.0 / 1440.0;
                round.Events.push_back({RotatorEventKind::Unwind,
                                        planned ? "unwinding as planned: a full turn back"
                                                : "unwinding: a full turn back",
                                        ut, c.Position()});
            }
            followAz_ = c.Azimuth;
        } else {
            followAz_.reset();
        }
        last_ = c.Position();
        inForce_ = c.Position();
        lastSentAt_ = now;
        orderChanged_ = false;
    }
    // The command in force: the last one taken, until a hold or a stop.
    if (c.What == Action::Hold || order_ == Order::Stop) inForce_.reset();
    // The stall watch runs only against a real rotator that is connected, not already stalled, not
    // stopped, and with a positive stall time.
    if (!dryRun_ && link_.IsOpen() && !stalled_ && order_ != Order::Stop &&
        StallSeconds(config_) > 0.0)
        WatchProgress(now, ut, round);

    // The state, as the observer sees it.
    round.Connected = link_.IsOpen();
    if (!dryRun_ && !round.Connected) round.RetryIn = std::max(0.0, nextAttempt_ - now);
    // The tolerance is at least 0.1°, so a zero dead band can still report arrival.
    const double tolerance = std::max(config_.DeadBand, 0.1);
    const bool there = last_ && round.Reported &&
                       std::fabs(round.Reported->AzimuthDeg - last_->AzimuthDeg) <= tolerance &&
                       std::fabs(round.Reported->ElevationDeg - last_->ElevationDeg) <= tolerance;
    // The states are tried in priority order: lost, stalled, error, stopped, park, go to, hold,
    // then following.
    if (!dryRun_ && !round.Connected) {
        round.State = RotatorState::Lost;
        // The detail is the round's last event, or a countdown rounded up: a RetryIn of 3.2 gives
        // "next attempt in 4 s".
        round.Detail = round.Events.empty() ? "next attempt in " +
                                                  std::to_string(static_cast<int>(
                                                      std::ceil(round.RetryIn))) +
                                                  " s"
                                            : round.Events.back().Text;
    } else if (stalled_) {
        round.State = RotatorState::Stalled;
        round.Detail = "no progress toward the command; stopped";
    } else if (round.Failed) {
        round.State = RotatorState::Error;
        round.Detail = round.Events.back().Text;
    } else if (order_ == Order::Stop) {
        round.State = RotatorState::Stopped;
    } else if (c.What == Action::Park) {
        round.State = there ? RotatorState::Parked : RotatorState::Parking;
        round.Detail = c.Why;
    } else if (order_ == Order::GoTo) {
        round.State = there ? RotatorState::AtPosition : RotatorState::Moving;
    } else if (c.What == Action::Hold) {
        round.State = RotatorState::Holding;
        round.Detail = c.Why;
    } else {
        round.State = there ? RotatorState::OnTarget : RotatorState::Moving;
    }
    // Parked and Arrived are logged only on entering the state, and only when a command has been
    // taken.
    if (round.State != lastState_ && last_) {
        if (round.State == RotatorState::Parked)
            round.Events.push_back(
                {RotatorEventKind::Parked, "parked at " + Position(*last_), ut, *last_});
        if (round.State == RotatorState::AtPosition)
            round.Events.push_back({RotatorEventKind::Arrived, "at " + Position(*last_), ut, *last_});
    }
    lastState_ = round.State;
    // Without a link, no command counts as in force.
    if (!dryRun_ && !round.Connected) inForce_.reset();
    round.InForce = inForce_;
    return round;
}

// The order, the path and the plan are kept, so a later Round carries on with them. The error
// returned is that of the stop call alone.
DeviceResult FollowSession::End() {
    DeviceResult error;
    if (link_.IsOpen()) error = link_.Stop();
    link_.Close();
    last_.reset();
    inForce_.reset();
    presentAz_.reset();
    holding_ = false;
    retryPause_ = 1.0;
    nextAttempt_ = 0.0;
    return error;
}

}  // namespace kelvo
