// Following a source with the rotator, one round at a time: shared by
// kelvo-ephem --track and the window's follower thread.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ObservationState.h"
#include "RotatorCommands.h"
#include "RotatorConfig.h"
#include "RotatorLink.h"

namespace kelvo {

// What one round of following did.
struct RotatorRound {
    std::vector<std::string> Messages;  // "connected", errors with Hamlib's text, in order
    RotatorCommand Command;             // the command for this round's target
    bool Sent = false;        // a Move or Park went to the rotator (in a dry run: would have)
    bool HoldStarts = false;  // the first round of a hold
    bool Connected = false;   // the link is open after the round (a dry run: never)
    bool Failed = false;      // an error in this round (Messages says which)
    double RetryIn = 0.0;     // not connected: seconds until the next attempt
    double ReportedAz = std::nan(""), ReportedEl = std::nan("");  // the rotator's position
};

// Connects (after a lost connection again, with pauses of 1 s doubling to
// 30 s), reads the rotator's position, and sends the safe command for the
// target (CommandFor) when it is a Move or a new Park. A command the rotator
// refused is sent again in the next round. The clock is the caller's: now in
// seconds on any steady scale. One thread at a time.
class FollowSession {
public:
    // profile: the horizon profile to respect (copied), or none. A dry run
    // computes the commands without a rotator.
    FollowSession(const RotatorConfig& config, const HorizonProfile* profile, bool dryRun = false);

    // A round at now for the target at (targetAz, targetEl), degrees; a
    // target that is not finite has no place and is held.
    RotatorRound Round(double now, double targetAz, double targetEl);
    // Stops the rotator and closes the link.
    DeviceResult End();
    bool Connected() const { return link_.IsOpen(); }
    const RotatorConfig& Config() const { return config_; }

private:
    RotatorConfig config_;
    std::optional<HorizonProfile> profile_;
    bool dryRun_;
    RotatorLink link_;
    std::optional<std::pair<double, double>> last_;  // the last command the rotator took
    std::optional<double> presentAz_;
    bool holding_ = false;
    double retryPause_ = 1.0, nextAttempt_ = 0.0;
    void Failed(double now, const DeviceError& error, RotatorRound& round);
};

}  // namespace kelvo
