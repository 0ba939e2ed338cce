// Following on a thread of its own: the window aims it at the source once a
// second, gives it the observer's orders (stop, park, go to, reconnect) and
// reads its state; the rotator's replies and time limits never hold up the
// caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Following.h"
#include "Place.h"

namespace kelvo {

// A rotator's event as the follower keeps it: when it came (the computer's
// clock) and its number in the follower's life (1, 2, ...).
struct FollowerEvent {
    RotatorEvent Event;
    std::chrono::system_clock::time_point At;
    std::uint64_t Number = 0;
};

struct RotatorStatus {
    RotatorState What = RotatorState::Off;
    std::string Detail;  // the reason of a hold, the error, the stall, the next attempt
    std::optional<Direction> Reported;  // where the rotator points (true degrees)
    std::optional<Direction> Commanded; // the command in force (true degrees)
    std::string Plan;             // the plan of the pass under way ("pass 18:02-06:41 UT, ...")
    std::deque<FollowerEvent> Log;  // the last messages, oldest first
};

// The number of messages a status keeps.
inline constexpr std::size_t RotatorLogLines = 10;
// The number of events the follower keeps for EventsSince.
inline constexpr std::size_t FollowerEventsKept = 1000;

// "hh:mm:ss text": an event's line for the window, on this computer's clock.
std::string EventLine(const FollowerEvent& event);

// The window's short text: the state's name and, with a reported position,
// "a=ddd.d°" and "e=dd.d°" lines (Latin-1 degree sign).
std::string StatusLines(const RotatorStatus& status);
// The longer text for a tooltip: the state with its detail, the reported
// and the commanded position, the plan, the rotator, and the last messages.
std::string StatusDetails(const RotatorStatus& status, const RotatorConfig& config);

class RotatorFollower {
public:
    // Rounds every config.Period seconds while an order is in force; the
    // profile is copied.
    RotatorFollower(const RotatorConfig& config, const HorizonProfile* profile);
    // Stops the rotator when active and waits for the thread (at most the
    // rotator's time limit for each call under way).
    ~RotatorFollower();
    RotatorFollower(const RotatorFollower&) = delete;
    RotatorFollower& operator=(const RotatorFollower&) = delete;

    // The target at the instant ut (Julian Date of UT); none: the source has
    // no place (held).
    void Aim(double ut, std::optional<Direction> target);
    // The source's path, for planning its passes (used on the thread alone),
    // up to untilUt at most.
    void SetPath(SourcePath path, double untilUt = std::numeric_limits<double>::infinity());
    // Following on (a round at once) or off (the rotator stopped, the link
    // closed). The observer's orders: stop now (connected, nothing more);
    // park; go to a position (true degrees: the reason when refused). Each
    // returns at once.
    void Follow(bool on);
    void Stop();
    void Park();
    std::optional<Problem> GoTo(Direction position);
    // A go to already made and found good by GoToCommand (a Move).
    void GoTo(const RotatorCommand& move);
    // The next round connects at once when the link is lost.
    void ReconnectNow();
    // A copy of the state; never waits for the rotator.
    RotatorStatus Status() const;
    // The events after the one numbered after (0: from the first kept), in
    // order; never waits for the rotator.
    std::vector<FollowerEvent> EventsSince(std::uint64_t after) const;

private:
    enum class Order { None, Off, Follow, Stop, Park, GoTo };
    void Run();
    void Give(Order order);
    const double period_;
    const RotatorConfig config_;
    std::optional<HorizonProfile> profile_;
    FollowSession session_;  // the thread's alone
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool active_ = false, quit_ = false;
    Order pending_ = Order::None;
    bool reconnect_ = false;
    std::optional<SourcePath> path_;
    double pathUntil_ = std::numeric_limits<double>::infinity();
    RotatorCommand goTo_;
    double aimUt_ = 0.0;
    std::optional<Direction> aim_;
    RotatorStatus status_;
    std::deque<FollowerEvent> events_;  // the last FollowerEventsKept
    std::uint64_t eventCount_ = 0;
    std::thread thread_;  // last: starts when the rest is ready
};

}  // namespace kelvo
