#include "Following.h"

#include <algorithm>

namespace kelvo {

FollowSession::FollowSession(const RotatorConfig& config, const HorizonProfile* profile,
                             bool dryRun)
    : config_(config), dryRun_(dryRun), link_(config) {
    if (profile) profile_ = *profile;
}

// A call that failed: reported; a lost link is closed until the next attempt.
void FollowSession::Failed(double now, const DeviceError& error, RotatorRound& round) {
    round.Failed = true;
    round.Messages.push_back(error.Text);
    if (!error.LinkLost) return;
    link_.Close();
    presentAz_.reset();
    nextAttempt_ = now + retryPause_;
    round.Messages.back() += "; connection lost";
}

RotatorRound FollowSession::Round(double now, double targetAz, double targetEl) {
    RotatorRound round;
    if (!dryRun_ && !link_.IsOpen() && now >= nextAttempt_) {
        if (const DeviceResult error = link_.Open()) {
            round.Failed = true;
            nextAttempt_ = now + retryPause_;
            round.Messages.push_back(error->Text + "; next attempt in " +
                                     std::to_string(static_cast<int>(retryPause_)) + " s");
            retryPause_ = std::min(retryPause_ * 2.0, 30.0);
        } else {
            round.Messages.push_back("connected");
            retryPause_ = 1.0;
            last_.reset();
        }
    }
    if (link_.IsOpen()) {
        double az = 0.0, el = 0.0;
        if (const DeviceResult error = link_.GetPosition(az, el)) {
            Failed(now, *error, round);
        } else {
            round.ReportedAz = az;
            round.ReportedEl = el;
            presentAz_ = az;
        }
    }
    const HorizonProfile* profile = profile_ ? &*profile_ : nullptr;
    round.Command = CommandFor(config_, profile, targetAz, targetEl, last_, presentAz_);
    const RotatorCommand& c = round.Command;
    using Action = RotatorCommand::Action;
    const bool due = c.What == Action::Move ||
                     (c.What == Action::Park &&
                      !(last_ && last_->first == c.Azimuth && last_->second == c.Elevation));
    round.HoldStarts = c.What == Action::Hold && !holding_;
    holding_ = c.What == Action::Hold;
    if (due && dryRun_) {
        round.Sent = true;
    } else if (due && link_.IsOpen()) {
        if (const DeviceResult error = link_.SetPosition(c.Azimuth, c.Elevation))
            Failed(now, *error, round);
        else
            round.Sent = true;
    }
    if (round.Sent) last_ = std::pair{c.Azimuth, c.Elevation};
    round.Connected = link_.IsOpen();
    if (!dryRun_ && !round.Connected) round.RetryIn = std::max(0.0, nextAttempt_ - now);
    return round;
}

DeviceResult FollowSession::End() {
    DeviceResult error;
    if (link_.IsOpen()) error = link_.Stop();
    link_.Close();
    last_.reset();
    presentAz_.reset();
    holding_ = false;
    retryPause_ = 1.0;
    nextAttempt_ = 0.0;
    return error;
}

}  // namespace kelvo
