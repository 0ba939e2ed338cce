// Following on a thread of its own: the window aims it at the source once a
// second, gives it the observer's orders (stop, park, go to, reconnect) and
// reads its state; the rotator's replies and time limits never hold up the
// caller.
#pragma once

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Following.h"
#include "Place.h"

namespace kelvo {

struct RotatorStatus {
    RotatorState What = RotatorState::Off;
    std::string Detail;  // the reason of a hold, the error, the stall, the next attempt
    std::optional<std::pair<double, double>> Reported;   // the rotator's az, el (true degrees)
    std::optional<std::pair<double, double>> Commanded;  // the last command taken (true)
    std::string Plan;             // the plan of the pass under way ("pass 18:02-06:41 UT, ...")
    std::deque<std::string> Log;  // the last messages, oldest first, one line each
};

// The number of messages a status keeps.
inline constexpr std::size_t RotatorLogLines = 10;

// The target to aim at for a place: its azimuth and elevation, or none
// (NaN) when the place could not be computed or the source is the Earth.
std::pair<double, double> FollowTarget(const Place& place);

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

    // The target at the instant ut (Julian Date of UT), degrees; not finite:
    // the source has no place (held).
    void Aim(double ut, double azimuth, double elevation);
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
    std::optional<std::string> GoTo(double azimuth, double elevation);
    // The next round connects at once when the link is lost.
    void ReconnectNow();
    // A copy of the state; never waits for the rotator.
    RotatorStatus Status() const;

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
    std::pair<double, double> goTo_{0.0, 0.0};
    double aimUt_ = 0.0, aimAz_ = std::nan(""), aimEl_ = std::nan("");
    RotatorStatus status_;
    std::thread thread_;  // last: starts when the rest is ready
};

}  // namespace kelvo
