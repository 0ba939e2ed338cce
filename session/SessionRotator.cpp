/*
 * Adapts the two rotator drivers to the session loop's one-second view. A round's outcome is
 * copied into a RotatorSecond. The follower is aimed, and then its new events and its status are
 * read back. Both End methods stop the rotator, but only the round one returns a failure as an
 * event.
 */
#include "SessionRotator.h"

namespace kelvo {

RotatorSecond RoundRotator::Aim(double now, double ut, std::optional<Direction> target) {
    RotatorRound round = session_.Round(now, ut, target);
    RotatorSecond s;
    s.Events = std::move(round.Events);
    s.Connected = round.Connected;
    // A reported position is kept only when the device was spoken to, so a dry run never reports
    // one.
    if (round.Connected) s.Reported = round.Reported;
    s.InForce = round.InForce;
    return s;
}

std::optional<RotatorEvent> RoundRotator::End(double ut) {
    if (!session_.Connected()) return std::nullopt;
    if (const DeviceResult error = session_.End())
        return RotatorEvent{RotatorEventKind::Error, error->Text, ut, std::nullopt};
    return std::nullopt;
}

FollowerRotator::FollowerRotator(RotatorFollower& follower) : follower_(follower) {
    // Only what happens from now on is the session's.
    const std::vector<FollowerEvent> before = follower_.EventsSince(0);
    // Events up to this number are skipped by later reads, so a session never logs one from before
    // it began.
    if (!before.empty()) seen_ = before.back().Number;
}

RotatorSecond FollowerRotator::Aim(double, double ut, std::optional<Direction> target) {
    follower_.Aim(ut, target);
    RotatorSecond s;
    for (FollowerEvent& e : follower_.EventsSince(seen_)) {
        seen_ = e.Number;
        e.Event.Ut = ut;  // logged in the second it is read
        s.Events.push_back(std::move(e.Event));
    }
    const RotatorStatus status = follower_.Status();
    s.Reported = status.Reported;
    s.InForce = status.Commanded;
    // Connected here means the follower has a reported position, not that it was spoken to in this
    // second.
    s.Connected = status.Reported.has_value();
    return s;
}

std::optional<RotatorEvent> FollowerRotator::End(double) {
    follower_.Follow(false);  // stopped and let go on the follower's thread
    return std::nullopt;
}

}  // namespace kelvo
