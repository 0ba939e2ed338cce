// Following a source with the rotator, and the observer's own orders (stop,
// park, go to), one round at a time: shared by kelvo-ephem --track and the
// window's follower thread. Every command keeps the safety of
// RotatorCommands.h; a pass is planned ahead (FollowPlan.h); a rotator that
// makes no progress toward its command is stopped and left so.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "FollowPlan.h"
#include "ObservationState.h"
#include "RotatorCommands.h"
#include "RotatorConfig.h"
#include "RotatorLink.h"

namespace kelvo {

// What the rotator is doing, as the observer sees it.
enum class RotatorState {
    Off,         // nothing asked (not following; the rotator stopped)
    Connecting,  // asked, the first attempt under way
    OnTarget,    // following, within the dead band of its command
    Moving,      // on its way to a command
    Holding,     // following, the source below the limits or the horizon: no command
    Parking,     // on its way to the park position
    Parked,      // at the park position (reported within the dead band)
    AtPosition,  // at the position of a go to
    Stopped,     // stopped by the observer
    Stalled,     // no progress toward its command: stopped, no further command
    Error,       // the rotator refused the last command (sent again each round)
    Lost,        // no connection: the next attempt follows
};

// The state's name: "off", "connecting", "on target", "moving", "holding",
// "parking", "parked", "at position", "stopped", "stalled", "error", "lost".
const char* StateName(RotatorState state);

// What happened in a round.
enum class RotatorEventKind {
    Connected, Lost, Error, Plan, Unwind, Stall, Stop, Park, Parked, GoTo, Arrived,
};

// "connected", "lost", "error", "plan", "unwind", "stall", "stop", "park",
// "parked", "goto", "arrived".
const char* RotatorEventName(RotatorEventKind kind);

// Something that happened in a round, for the log: its kind, the instant of
// the round (Julian Date of UT: the target's), the position it concerns
// (the command of a go to or a park, the position arrived at; none for the
// rest) and the event in one line of words.
struct RotatorEvent {
    RotatorEventKind Kind = RotatorEventKind::Error;
    std::string Text;
    double Ut = 0.0;
    std::optional<Direction> Position;
    bool operator==(const RotatorEvent&) const = default;
};

// What one round did.
struct RotatorRound {
    std::vector<RotatorEvent> Events;  // in order
    RotatorCommand Command;   // the command for this round's target or order
    bool Sent = false;        // a command went to the rotator (in a dry run: would have)
    bool HoldStarts = false;  // the first round of a hold
    bool Connected = false;   // the link is open after the round (a dry run: never)
    bool Failed = false;      // an error in this round (Events says which)
    double RetryIn = 0.0;     // not connected: seconds until the next attempt
    std::optional<Direction> Reported;  // where the rotator reports it points (true degrees)
    // The command in force after the round (true degrees): the last one
    // the rotator took, until a hold, a stop or a lost link; a dry run's
    // as if taken.
    std::optional<Direction> InForce;
    RotatorState State = RotatorState::Off;
    std::string Detail;       // the reason of the state (a hold, an error, a stall)
    std::optional<FollowPlan> NewPlan;  // a plan made in this round
};

// Connects (after a lost connection again, with pauses of 1 s doubling to
// 10 s, or at once after ReconnectNow), reads the rotator's position, and
// sends the command of the order in force when it is due: not within the
// dead band of the last one, not sooner than min_interval after it (the
// observer's orders go at once). Offsets are added to every command and
// taken from every report. The clock is the caller's: now in seconds on any
// steady scale, ut the instant of the target. One thread at a time.
class FollowSession {
public:
    // profile: the horizon profile to respect (copied), or none. A dry run
    // computes the commands without a rotator.
    FollowSession(const RotatorConfig& config, const HorizonProfile* profile, bool dryRun = false);

    // The source's path, for planning its passes (null: no plan, the short
    // way round), up to untilUt at most (an observation's end).
    void SetPath(SourcePath path, double untilUt = std::numeric_limits<double>::infinity());

    // Orders, carried out by the next round. Follow: the target of each
    // round. GoTo: a position (true degrees), refused with the reason unless
    // within the limits and at or above the lowest elevation. Park: the park
    // position. Stop: the rotator stopped, and nothing more until the next
    // order.
    void Follow();
    std::optional<Problem> GoTo(Direction position);
    // A go to already made and found good by GoToCommand (a Move).
    void GoTo(const RotatorCommand& move);
    void Park();
    void Stop();
    // The next round connects at once, without the pause.
    void ReconnectNow();

    // A round at now for the target at ut; no target (no place): held.
    RotatorRound Round(double now, double ut, std::optional<Direction> target);
    // Stops the rotator and closes the link.
    DeviceResult End();
    bool Connected() const { return link_.IsOpen(); }
    const RotatorConfig& Config() const { return config_; }

private:
    enum class Order { Follow, GoTo, Park, Stop };
    RotatorConfig config_;
    std::optional<HorizonProfile> profile_;
    bool dryRun_;
    RotatorLink link_;
    Order order_ = Order::Follow;
    bool orderChanged_ = true;
    RotatorCommand goTo_;
    SourcePath path_;
    double pathUntil_ = std::numeric_limits<double>::infinity();
    std::optional<FollowPlan> plan_;
    std::optional<double> followAz_;  // the last command while following, since the plan
    std::optional<Direction> last_;      // the last command the rotator took (true)
    std::optional<Direction> inForce_;   // the command in force (RotatorRound::InForce)
    double lastSentAt_ = -1e300;
    std::optional<double> presentAz_;
    bool holding_ = false;
    double holdingSince_ = 0.0;
    bool stalled_ = false;
    struct Progress {
        double Since, Distance;  // the stall watch: when the distance was last bettered
    };
    std::optional<Progress> progress_;
    RotatorState lastState_ = RotatorState::Off;
    double retryPause_ = 1.0, nextAttempt_ = 0.0;
    const HorizonProfile* Profile() const { return profile_ ? &*profile_ : nullptr; }
    void Failed(double now, double ut, const DeviceError& error, RotatorRound& round);
    RotatorCommand CommandOfOrder(double now, double ut, std::optional<Direction> target,
                                  RotatorRound& round);
    void WatchProgress(double now, double ut, RotatorRound& round);
};

}  // namespace kelvo
