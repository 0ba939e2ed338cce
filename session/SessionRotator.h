// The rotator a session points, as the session loop sees it: given the
// observation's path and each second's target, it says what the rotator
// did in that second. Two kinds: rounds on the caller's thread (kelvo-ephem
// --session, and every dry run: no rotator to wait for) and the follower's
// thread (the window and the server, which never wait for the rotator).
// One rule for the command in force (RotatorRound::InForce) in both.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Follower.h"
#include "Following.h"

namespace kelvo {

// What the rotator did in one second of a session.
struct RotatorSecond {
    std::vector<RotatorEvent> Events;   // since the last second, in order
    std::optional<Direction> Reported;  // where it reports it points (true degrees)
    std::optional<Direction> InForce;   // the command in force (true degrees)
    bool Connected = false;             // spoken to in this second (a dry run: never)
};

class SessionRotator {
public:
    virtual ~SessionRotator() = default;
    // The observation's path (its passes are planned along it) up to untilUt.
    virtual void SetPath(SourcePath path, double untilUt) = 0;
    // A new order: the targets given from now on are followed (a stall of
    // the last one is over).
    virtual void Follow() = 0;
    // The second at ut (Julian Date of UT) with the target then (none: no
    // place, held); now: seconds on the session's steady clock.
    virtual RotatorSecond Aim(double now, double ut, std::optional<Direction> target) = 0;
    // The rotator stopped where it is (a pause).
    virtual void Stop() = 0;
    // The session is over: the rotator stopped and let go; a problem that
    // stopping met, as an event.
    virtual std::optional<RotatorEvent> End(double ut) = 0;
    // Whether a rotator is spoken to (false: a dry run, where the commands
    // stand for the pointing).
    virtual bool Present() const = 0;
};

// Rounds on the caller's thread: FollowSession, with a rotator or dry.
class RoundRotator : public SessionRotator {
public:
    RoundRotator(const RotatorConfig& config, const HorizonProfile* profile, bool dryRun)
        : session_(config, profile, dryRun), dryRun_(dryRun) {}
    void SetPath(SourcePath path, double untilUt) override { session_.SetPath(path, untilUt); }
    void Follow() override { session_.Follow(); }
    RotatorSecond Aim(double now, double ut, std::optional<Direction> target) override;
    void Stop() override { session_.Stop(); }
    std::optional<RotatorEvent> End(double ut) override;
    bool Present() const override { return !dryRun_; }

private:
    FollowSession session_;
    bool dryRun_;
};

// The follower's thread: aimed each second, its state and its events since
// the session began read back (never waiting for the rotator).
class FollowerRotator : public SessionRotator {
public:
    explicit FollowerRotator(RotatorFollower& follower);
    void SetPath(SourcePath path, double untilUt) override { follower_.SetPath(path, untilUt); }
    void Follow() override { follower_.Follow(true); }
    RotatorSecond Aim(double now, double ut, std::optional<Direction> target) override;
    void Stop() override { follower_.Stop(); }
    std::optional<RotatorEvent> End(double ut) override;
    bool Present() const override { return true; }

private:
    RotatorFollower& follower_;
    std::uint64_t seen_ = 0;  // the last event read
};

}  // namespace kelvo
