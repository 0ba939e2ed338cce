/*
 * Runs a rotator session on a thread of its own. Callers' orders, aims, paths and go-to commands
 * are stored under mutex_, and wake_ rouses the worker. The worker takes them all in one locked
 * step, drives the session with the lock released, then relocks to write status_ and the event
 * lists. Status and EventsSince copy out what it last wrote. The destructor sets quit_ and joins,
 * which ends an active session on the worker. The text helpers format a status and its events for
 * display.
 */
#include "Follower.h"

#include "VectorState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvo {

namespace {

}  // namespace

std::string EventLine(const FollowerEvent& event) {
    const std::time_t t = std::chrono::system_clock::to_time_t(event.At);
    std::tm local{};
    char text[16] = "";
    // If localtime_r fails the time stays empty and the line is the event's text alone.
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%H:%M:%S ", &local);
    return text + event.Event.Text;
}

std::string StatusLines(const RotatorStatus& status) {
    std::string text = StateName(status.What);
    if (status.Reported) {
        char line[64];
        // The 0xB0 byte serves as the degree sign (Latin-1).
        std::snprintf(line, sizeof line, "\na=%.1f\xB0\ne=%.1f\xB0", status.Reported->AzimuthDeg,
                      status.Reported->ElevationDeg);
        text += line;
    }
    return text;
}

std::string StatusDetails(const RotatorStatus& status, const RotatorConfig& config) {
    std::string text = std::string("Rotator: ") + StateName(status.What);
    if (!status.Detail.empty()) text += " (" + status.Detail + ")";
    char line[128];
    if (status.Reported) {
        std::snprintf(line, sizeof line, "\nreported  az %.2f\xB0  el %.2f\xB0",
                      status.Reported->AzimuthDeg, status.Reported->ElevationDeg);
        text += line;
    }
    if (status.Commanded) {
        std::snprintf(line, sizeof line, "\ncommanded az %.2f\xB0  el %.2f\xB0",
                      status.Commanded->AzimuthDeg, status.Commanded->ElevationDeg);
        text += line;
    }
    if (!status.Plan.empty()) text += "\n" + status.Plan;
    text += "\nHamlib model " + std::to_string(config.Model);
    if (!config.Device.empty()) text += " at " + config.Device;
    // status.Log holds only the most recent RotatorLogLines events, oldest first.
    for (const FollowerEvent& e : status.Log) text += "\n" + EventLine(e);
    return text;
}

RotatorFollower::RotatorFollower(const RotatorConfig& config, const HorizonProfile* profile)
    : period_(config.Period), config_(config), session_(config, profile),
      thread_([this] {
          ClearUpperVectorState();
          Run();
      }) {
    // A copy of the profile is kept for GoTo's checks; the session was given the pointer.
    if (profile) profile_ = *profile;
}

RotatorFollower::~RotatorFollower() {
    {
        std::lock_guard lock(mutex_);
        // quit_ is set under the lock so the worker's wait predicate sees it before the notify and
        // the join.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RotatorFollower::Aim(double ut, std::optional<Direction> target) {
    // No notify: the worker picks up the latest aim on its next round, at most a period later.
    std::lock_guard lock(mutex_);
    aimUt_ = ut;
    aim_ = target;
}

void RotatorFollower::SetPath(SourcePath path, double untilUt) {
    {
        std::lock_guard lock(mutex_);
        path_ = std::move(path);
        pathUntil_ = untilUt;
    }
    wake_.notify_all();
}

void RotatorFollower::Give(Order order) {
    {
        std::lock_guard lock(mutex_);
        // Only one order is held; a second Give before the worker takes the first replaces it.
        pending_ = order;
        // Starting an inactive follower shows Connecting at once, before the worker has run.
        if (order != Order::Off && !active_) {
            status_.What = RotatorState::Connecting;
            status_.Detail.clear();
        }
    }
    wake_.notify_all();
}

void RotatorFollower::Follow(bool on) { Give(on ? Order::Follow : Order::Off); }
void RotatorFollower::Stop() { Give(Order::Stop); }
void RotatorFollower::Park() { Give(Order::Park); }

std::optional<Problem> RotatorFollower::GoTo(Direction position) {
    const RotatorCommand c = GoToCommand(config_, profile_ ? &*profile_ : nullptr, position);
    // A refused command is returned to the caller and nothing is queued.
    if (c.What != RotatorCommand::Action::Move) return Refusal(c.Why);
    GoTo(c);
    return std::nullopt;
}

void RotatorFollower::GoTo(const RotatorCommand& move) {
    {
        std::lock_guard lock(mutex_);
        // goTo_ is stored before the order, so the worker that sees Order::GoTo also finds its
        // command.
        goTo_ = move;
    }
    Give(Order::GoTo);
}

void RotatorFollower::ReconnectNow() {
    {
        std::lock_guard lock(mutex_);
        reconnect_ = true;
    }
    wake_.notify_all();
}

RotatorStatus RotatorFollower::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::vector<FollowerEvent> RotatorFollower::EventsSince(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    std::vector<FollowerEvent> out;
    // Event numbers only increase, so a caller passing the last number it saw gets just the newer
    // events.
    for (const FollowerEvent& e : events_)
        if (e.Number > after) out.push_back(e);
    return out;
}

void RotatorFollower::Run() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Seconds since the worker started: the clock the session's rounds are given.
    auto seconds = [start] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    Clock::time_point next = start;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const bool woken = pending_ != Order::None || reconnect_ || path_.has_value();
        // While inactive, the worker sleeps until an order or a reconnect; a path set meanwhile is
        // handed over on that wake.
        if (!active_ && !woken) {
            wake_.wait(lock, [this] { return quit_ || pending_ != Order::None || reconnect_; });
            continue;
        }
        // While active, the worker sleeps until the next round is due, or wakes earlier when
        // anything arrives.
        if (active_ && !woken && Clock::now() < next) {
            wake_.wait_until(lock, next, [this] {
                return quit_ || pending_ != Order::None || reconnect_ || path_.has_value();
            });
            continue;
        }
        const Order order = pending_;
        pending_ = Order::None;
        const bool reconnect = reconnect_;
        reconnect_ = false;
        std::optional<SourcePath> path = std::move(path_);
        // A moved-from optional still holds a value; without the reset the path would look pending
        // on every pass.
        path_.reset();
        const double pathUntil = pathUntil_;
        const RotatorCommand goTo = goTo_;
        const double ut = aimUt_;
        const std::optional<Direction> aim = aim_;
        // Off deactivates, any other order activates, and None leaves active_ as it was.
        if (order == Order::Off) active_ = false;
        if (order != Order::None && order != Order::Off) active_ = true;
        const bool active = active_;
        lock.unlock();
        // The rotator is spoken to with the lock free: Status, Aim and the
        // orders never wait for it.
        if (path) session_.SetPath(std::move(*path), pathUntil);
        if (reconnect) session_.ReconnectNow();
        DeviceResult stopError;
        std::optional<RotatorRound> round;
        switch (order) {
            case Order::Follow: session_.Follow(); break;
            case Order::Stop: session_.Stop(); break;
            case Order::Park: session_.Park(); break;
            case Order::GoTo: session_.GoTo(goTo); break;
            case Order::Off: stopError = session_.End(); break;
            case Order::None: break;
        }
        if (active) {
            round = session_.Round(seconds(), ut, aim);
            double pause = period_;
            // Unconnected, the retry delay is clamped to 0.05 s up to the period: with a 1 s
            // period, a RetryIn of 5 s gives 1 s and 0.01 s gives 0.05 s.
            if (!round->Connected) pause = std::clamp(round->RetryIn, 0.05, period_);
            next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(pause));
        }
        lock.lock();
        RotatorStatus& s = status_;
        const auto now = std::chrono::system_clock::now();
        auto log = [&](RotatorEvent e) {
            // Each event gets this round's wall time and the next number; both lists are trimmed
            // from the front to their caps.
            const FollowerEvent kept{std::move(e), now, ++eventCount_};
            s.Log.push_back(kept);
            while (s.Log.size() > RotatorLogLines) s.Log.pop_front();
            events_.push_back(kept);
            while (events_.size() > FollowerEventsKept) events_.pop_front();
        };
        if (stopError)
            log({RotatorEventKind::Error, "stop: " + stopError->Text, ut, std::nullopt});
        if (order == Order::Off) {
            if (!stopError) log({RotatorEventKind::Stop, "stopped", ut, std::nullopt});
            // Off resets the status, keeping only the log, with any stop error as its detail.
            s = RotatorStatus{RotatorState::Off, stopError ? stopError->Text : std::string(),
                              std::nullopt, std::nullopt, std::string(), std::move(s.Log)};
            continue;
        }
        // No round was made: the worker is inactive and only took a path or a reconnect.
        if (!round) continue;
        for (const RotatorEvent& e : round->Events) log(e);
        if (round->NewPlan) s.Plan = round->NewPlan->Text;
        s.Commanded = round->InForce;
        s.What = round->State;
        s.Detail = round->Detail;
        // A reported position is shown only while connected.
        s.Reported = round->Connected ? round->Reported : std::nullopt;
    }
    const bool active = active_;
    lock.unlock();
    // After quit an active session is ended, with the lock released as for every other call to it.
    if (active) session_.End();
}

}  // namespace kelvo
