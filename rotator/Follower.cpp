#include "Follower.h"

#include "VectorState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvo {

namespace {

// "hh:mm:ss " of the computer's local clock, for the log.
std::string Stamp() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%H:%M:%S ", &local);
    return text;
}

}  // namespace

std::pair<double, double> FollowTarget(const Place& place) {
    if (!place.InSky()) return {std::nan(""), std::nan("")};
    return {place.AzimuthDeg, place.ElevationDeg};
}

std::string StatusLines(const RotatorStatus& status) {
    std::string text = StateName(status.What);
    if (status.Reported) {
        const auto [az, el] = *status.Reported;
        char line[64];
        std::snprintf(line, sizeof line, "\na=%.1f\xB0\ne=%.1f\xB0", az, el);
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
                      status.Reported->first, status.Reported->second);
        text += line;
    }
    if (status.Commanded) {
        std::snprintf(line, sizeof line, "\ncommanded az %.2f\xB0  el %.2f\xB0",
                      status.Commanded->first, status.Commanded->second);
        text += line;
    }
    if (!status.Plan.empty()) text += "\n" + status.Plan;
    text += "\nHamlib model " + std::to_string(config.Model);
    if (!config.Device.empty()) text += " at " + config.Device;
    for (const std::string& m : status.Log) text += "\n" + m;
    return text;
}

RotatorFollower::RotatorFollower(const RotatorConfig& config, const HorizonProfile* profile)
    : period_(config.Period), config_(config), session_(config, profile),
      thread_([this] {
          ClearUpperVectorState();
          Run();
      }) {
    if (profile) profile_ = *profile;
}

RotatorFollower::~RotatorFollower() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RotatorFollower::Aim(double ut, double azimuth, double elevation) {
    std::lock_guard lock(mutex_);
    aimUt_ = ut;
    aimAz_ = azimuth;
    aimEl_ = elevation;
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
        pending_ = order;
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

std::optional<std::string> RotatorFollower::GoTo(double azimuth, double elevation) {
    const RotatorCommand c =
        GoToCommand(config_, profile_ ? &*profile_ : nullptr, azimuth, elevation);
    if (c.What != RotatorCommand::Action::Move) return c.Why;
    {
        std::lock_guard lock(mutex_);
        goTo_ = {azimuth, elevation};
    }
    Give(Order::GoTo);
    return std::nullopt;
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

void RotatorFollower::Run() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto seconds = [start] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    Clock::time_point next = start;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const bool woken = pending_ != Order::None || reconnect_ || path_.has_value();
        if (!active_ && !woken) {
            wake_.wait(lock, [this] { return quit_ || pending_ != Order::None || reconnect_; });
            continue;
        }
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
        path_.reset();
        const double pathUntil = pathUntil_;
        const auto [goAz, goEl] = goTo_;
        const double ut = aimUt_, az = aimAz_, el = aimEl_;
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
            case Order::GoTo: session_.GoTo(goAz, goEl); break;
            case Order::Off: stopError = session_.End(); break;
            case Order::None: break;
        }
        if (active) {
            round = session_.Round(seconds(), ut, az, el);
            double pause = period_;
            if (!round->Connected) pause = std::clamp(round->RetryIn, 0.05, period_);
            next = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(pause));
        }
        lock.lock();
        RotatorStatus& s = status_;
        const std::string stamp = Stamp();
        auto log = [&](const std::string& line) {
            s.Log.push_back(stamp + line);
            while (s.Log.size() > RotatorLogLines) s.Log.pop_front();
        };
        if (stopError) log("stop: " + stopError->Text);
        if (order == Order::Off) {
            if (!stopError) log("stopped");
            s = RotatorStatus{RotatorState::Off, stopError ? stopError->Text : std::string(),
                              std::nullopt, std::nullopt, std::string(), std::move(s.Log)};
            continue;
        }
        if (!round) continue;
        for (const RotatorEvent& e : round->Events) log(e.Text);
        if (round->NewPlan) s.Plan = round->NewPlan->Text;
        if (round->Sent) s.Commanded = std::pair{round->Command.Azimuth, round->Command.Elevation};
        s.What = round->State;
        s.Detail = round->Detail;
        if (round->Connected && std::isfinite(round->ReportedAz) &&
            std::isfinite(round->ReportedEl))
            s.Reported = std::pair{round->ReportedAz, round->ReportedEl};
        else
            s.Reported.reset();
        if (!round->Connected) s.Commanded.reset();
    }
    const bool active = active_;
    lock.unlock();
    if (active) session_.End();
}

}  // namespace kelvo
