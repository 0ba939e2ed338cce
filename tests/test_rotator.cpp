// The rotator: rotator.cfg, the safe command for a target, the Hamlib link,
// tracking round by round and on its own thread, against the dummy rotator
// in-process, a real rotctld started here on 127.0.0.1, and peers that never
// answer or answer garbage.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include "Follower.h"
#include "Following.h"
#include "RotatorCommands.h"
#include "RotatorConfig.h"
#include "RotatorLink.h"
#include "RotatorPeers.h"
#include "ScratchDir.h"
#include "Track.h"

using namespace kelvo;
using namespace kelvo::testing;
using Action = RotatorCommand::Action;

namespace kelvo {
// A failed call shows its words in a test's failure.
void PrintTo(const DeviceError& e, std::ostream* os) {
    *os << "\"" << e.Text << "\"" << (e.LinkLost ? " (link lost)" : "");
}
}  // namespace kelvo

TEST(RotatorConfig, ReadsEveryKeyAndReportsBadLines) {
    const RotatorConfigReading good = ParseRotatorConfig(
        "# the dish\nmodel = 2\ndevice = 127.0.0.1:4533   # rotctld\nspeed=9600\n"
        "az_min = -180\naz_max = 360\nel_min = 5\nel_max = 85\nmin_elevation = 10\n"
        "dead_band = 0.25\nperiod = 1.5\nbelow = park\npark_az = 180\npark_el = 60\n"
        "az_offset = -1.25\nel_offset = 0.5\nmin_interval = 5\nslew_speed = 1.5\n"
        "stall_timeout = 30\npark_after = 600\n",
        "rotator.cfg");
    EXPECT_TRUE(good.Problems.empty()) << Describe(good.Problems.front());
    const RotatorConfig& c = good.Config;
    EXPECT_EQ(c.Model, 2);
    EXPECT_EQ(c.Device, "127.0.0.1:4533");
    EXPECT_EQ(c.Speed, 9600);
    EXPECT_EQ(c.AzMin, -180);
    EXPECT_EQ(c.AzMax, 360);
    EXPECT_EQ(c.ElMin, 5);
    EXPECT_EQ(c.ElMax, 85);
    EXPECT_EQ(c.MinElevation, 10);
    EXPECT_EQ(c.DeadBand, 0.25);
    EXPECT_EQ(c.Period, 1.5);
    EXPECT_TRUE(c.Park);
    EXPECT_EQ(c.ParkAz, 180);
    EXPECT_EQ(c.ParkEl, 60);
    EXPECT_EQ(c.AzOffset, -1.25);
    EXPECT_EQ(c.ElOffset, 0.5);
    EXPECT_EQ(c.MinInterval, 5);
    EXPECT_EQ(c.SlewSpeed, 1.5);
    EXPECT_EQ(StallSeconds(c), 30);
    EXPECT_EQ(c.ParkAfter, 600);
    // The stall timeout by default from the slew speed; or off.
    EXPECT_NEAR(StallSeconds(ParseRotatorConfig("slew_speed = 2\n", "r").Config), 12.5, 1e-12);
    EXPECT_LT(StallSeconds(ParseRotatorConfig("stall_timeout = off\n", "r").Config), 0.0);

    const struct {
        const char* Text;
        const char* Problem;
    } bad[] = {
        {"model = 1\nspeeed = 3\n", "rotator.cfg line 2: unknown key \"speeed\""},
        {"period = x\n", "rotator.cfg line 1: period takes a number"},
        {"period = 0\n", "line 1: period takes a number from 0.1 to 3600"},
        {"dead_band = 1 2\n", "line 1: dead_band takes"},
        {"below = drop\n", "line 1: below takes hold or park"},
        {"model = 1.5\n", "line 1: model takes a Hamlib model number"},
        {"just words\n", "line 1: \"just words\" is not \"key = value\""},
        {"az_min = 10\naz_max = 5\n", "rotator.cfg: az_min must lie below az_max"},
        {"model = 2\n", "the network model needs device = host:port"},
        {"el_max = 1e999\n", "line 1: el_max takes"},
        {"az_min = -180\naz_max = 540\n", "rotator.cfg: az_max - az_min exceeds 540 degrees"},
        {"stall_timeout = 0.5\n", "line 1: stall_timeout takes a number from 1 to 3600"},
        {"az_offset = 200\n", "line 1: az_offset takes a number from -180 to 180"},
        {"slew_speed = 0\n", "line 1: slew_speed takes"},
        {"el_max = 70\nmin_elevation = 80\nbelow = park\n",
         "rotator.cfg: min_elevation lies above el_max: no elevation is allowed"},
        {"el_max = 50\nel_offset = 45\nmin_elevation = 10\n", "no elevation is allowed"},
    };
    for (const auto& b : bad) {
        const RotatorConfigReading r = ParseRotatorConfig(b.Text, "rotator.cfg");
        ASSERT_FALSE(r.Problems.empty()) << b.Text;
        EXPECT_NE(Describe(r.Problems.front()).find(b.Problem), std::string::npos)
            << Describe(r.Problems.front());
    }
    EXPECT_FALSE(ReadRotatorConfig("/nonexistent-kelvo/rotator.cfg").Problems.empty());
    // A model Hamlib does not know cannot heal by retrying: a problem of
    // the settings, said before anything is spoken to.
    RotatorConfigReading unknown = ParseRotatorConfig("model = 9999\n", "rotator.cfg");
    AddModelProblem(unknown, "rotator.cfg");
    ASSERT_EQ(unknown.Problems.size(), 1u);
    EXPECT_NE(Describe(unknown.Problems[0]).find("Hamlib knows no rotator model 9999"),
              std::string::npos);
    RotatorConfigReading dummy = ParseRotatorConfig("model = 1\n", "rotator.cfg");
    AddModelProblem(dummy, "rotator.cfg");
    EXPECT_TRUE(dummy.Problems.empty());
}

TEST(RotatorCommand, SafeShortAndWithinTheDeadBand) {
    RotatorConfig c;
    c.AzMin = -180;
    c.AzMax = 540;
    c.ElMin = 0;
    c.ElMax = 80;
    c.MinElevation = 5;
    c.DeadBand = 0.5;
    HorizonProfile profile;
    profile.fill(2.0f);
    for (int a = 100; a < 110; ++a) profile[a] = 20.0f;

    struct Case {
        const char* Name;
        bool Park, Profile;
        double Az, El;
        std::optional<std::pair<double, double>> Last;
        std::optional<double> Present;
        Action Expect;
        double Az2, El2;
    } cases[] = {
        {"plain move", false, true, 200, 30, {}, 200, Action::Move, 200, 30},
        {"short way past north", false, true, 10, 30, {}, 350, Action::Move, 370, 30},
        {"short way back", false, true, 350, 30, {}, 10, Action::Move, -10, 30},
        {"within the dead band", false, true, 200.3, 30.2, std::pair{200.0, 30.0}, 200,
         Action::Keep, 200.3, 30.2},
        {"just beyond it", false, true, 200.6, 30, std::pair{200.0, 30.0}, 200, Action::Move,
         200.6, 30},
        {"above el_max: clamped", false, true, 200, 88, {}, 200, Action::Move, 200, 80},
        {"below min_elevation: hold", false, true, 200, 4, {}, 200, Action::Hold, 0, 0},
        {"behind the profile: hold", false, true, 105, 15, {}, 200, Action::Hold, 0, 0},
        {"no profile loaded", false, false, 105, 15, {}, 200, Action::Move, 105, 15},
        {"behind the profile: park", true, true, 105, 15, {}, 200, Action::Park, 0, 90 > 80 ? 80 : 90},
        {"no place: hold", false, true, NAN, 15, {}, 200, Action::Hold, 0, 0},
    };
    for (const Case& k : cases) {
        c.Park = k.Park;
        const RotatorCommand r =
            CommandFor(c, k.Profile ? &profile : nullptr,
                       std::isfinite(k.Az) ? std::optional(Direction{k.Az, k.El}) : std::nullopt,
                       k.Last ? std::optional(Direction{k.Last->first, k.Last->second})
                              : std::nullopt,
                       k.Present);
        EXPECT_EQ(static_cast<int>(r.What), static_cast<int>(k.Expect)) << k.Name;
        if (k.Expect == Action::Move || k.Expect == Action::Park) {
            EXPECT_NEAR(r.Azimuth, k.Az2, 1e-9) << k.Name;
            EXPECT_NEAR(r.Elevation, k.El2, 1e-9) << k.Name;
        }
    }
    // Whatever the target: a command lies within the limits and never below
    // the lowest elevation at its azimuth.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> az(-720, 720), el(-90, 90);
    for (bool park : {false, true})
        for (int i = 0; i < 20000; ++i) {
            c.Park = park;
            c.ParkEl = 1.0;  // asks for too low a park: raised to the lowest allowed
            const Direction target{az(random), el(random)};
            const RotatorCommand r = CommandFor(c, &profile, target, {}, az(random));
            if (r.What == Action::Hold || r.What == Action::Keep) continue;
            EXPECT_GE(r.Azimuth, c.AzMin);
            EXPECT_LE(r.Azimuth, c.AzMax);
            EXPECT_LE(r.Elevation, c.ElMax);
            EXPECT_GE(r.Elevation, LowestElevation(c, &profile, r.Azimuth));
        }
}

namespace {

RotatorConfig Dummy() {
    RotatorConfig c;
    c.Model = 1;
    return c;
}

// A rotctld (or a peer posing as one) at host:port, through the network model.
RotatorConfig Network(const std::string& device) {
    RotatorConfig c;
    c.Model = 2;
    c.Device = device;
    return c;
}

// What the peers below answer: nothing, garbage, an over-long line, an
// error reply.
const std::string kPeerReplies[] = {std::string(), std::string("garbage\n"),
                                    std::string(5000, 'x') + "\n", std::string("RPRT -1\n")};

// The texts of a round's events.
std::vector<std::string> Lines(const RotatorRound& r) {
    std::vector<std::string> lines;
    for (const RotatorEvent& e : r.Events) lines.push_back(e.Text);
    return lines;
}

// Where the round reports the rotator (NaN: no report).
double ReportedAz(const RotatorRound& r) { return r.Reported ? r.Reported->AzimuthDeg : NAN; }
double ReportedEl(const RotatorRound& r) { return r.Reported ? r.Reported->ElevationDeg : NAN; }

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

TEST(RotatorLink, DummyInProcessFollowsAndStops) {
    RotatorLink link(Dummy());
    ASSERT_EQ(link.Open(), std::nullopt);
    ASSERT_EQ(link.SetPosition(20.0, 10.0), std::nullopt);
    double az = -1, el = -1;
    for (int i = 0; i < 100 && !(std::fabs(az - 20) < 0.01 && std::fabs(el - 10) < 0.01); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(link.GetPosition(az, el), std::nullopt);
    }
    EXPECT_NEAR(az, 20.0, 0.01);
    EXPECT_NEAR(el, 10.0, 0.01);
    EXPECT_EQ(link.Stop(), std::nullopt);
    link.Close();
    EXPECT_EQ(link.GetPosition(az, el), (DeviceError{"not connected", false}));
    RotatorConfig unknown = Dummy();
    unknown.Model = 999999;
    EXPECT_NE(RotatorLink(unknown).Open(), std::nullopt);
}

TEST(RotatorLink, RotctldKilledAndRestartedIsReconnected) {
    const int port = FreePort();
    auto daemon = std::make_unique<Rotctld>(port);
    RotatorLink link(Network("127.0.0.1:" + std::to_string(port)));
    ASSERT_EQ(link.Open(), std::nullopt);
    ASSERT_EQ(link.SetPosition(30.0, 5.0), std::nullopt);
    double az = 0, el = 0;
    EXPECT_EQ(link.GetPosition(az, el), std::nullopt);
    daemon.reset();  // killed
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(link.GetPosition(az, el), std::nullopt);  // reported, not silent
    EXPECT_LT(Seconds(t0), 10.0);
    link.Close();
    EXPECT_NE(link.Open(), std::nullopt);  // nothing listens
    daemon = std::make_unique<Rotctld>(port);
    ASSERT_EQ(link.Open(), std::nullopt);
    EXPECT_EQ(link.GetPosition(az, el), std::nullopt);
}

TEST(RotatorLink, SilentAndGarbagePeersAreReportedWithoutHanging) {
    for (const std::string& reply : kPeerReplies) {
        Peer peer(reply);
        RotatorLink link(Network(peer.Device()));
        const auto t0 = std::chrono::steady_clock::now();
        DeviceResult error = link.Open();
        double az = 0, el = 0;
        if (!error) error = link.GetPosition(az, el);
        if (!error) error = link.SetPosition(10, 10);
        EXPECT_NE(error, std::nullopt) << reply.substr(0, 20);
        EXPECT_LT(Seconds(t0), 20.0) << reply.substr(0, 20);
    }
}

namespace {

RotatorConfig Rotctl(int port) { return Network("127.0.0.1:" + std::to_string(port)); }

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Angle between two azimuths, degrees.
double AzimuthGap(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// Waits up to limit seconds for the tracker's state to satisfy done.
template <typename Done>
RotatorStatus WaitFor(const RotatorFollower& tracker, double limit, Done done) {
    const auto t0 = std::chrono::steady_clock::now();
    RotatorStatus s = tracker.Status();
    while (!done(s) && Seconds(t0) < limit) {
        Sleep(0.05);
        s = tracker.Status();
    }
    return s;
}

}  // namespace

// The dummy behind rotctld turns at about 6 deg/s in both axes; a source
// moving 1.5 deg/s in azimuth is followed with every command within the dead
// band of the target, and the rotator stays within the dead band plus one
// round's motion of the target.
TEST(FollowSession, FollowsAMovingSourceWithinTheDeadBand) {
    const int port = FreePort();
    Rotctld daemon(port);
    RotatorConfig c = Rotctl(port);
    c.DeadBand = 0.5;
    c.MinInterval = 0.0;  // (the pause between commands is tested below)
    FollowSession session(c, nullptr);
    const double step = 0.3, round = 0.2;  // degrees and seconds per round
    std::optional<std::pair<double, double>> commanded;
    int sent = 0;
    for (int k = 0; k < 30; ++k) {
        const double az = 2.0 + step * k, el = 3.0 + 0.1 * k;
        const RotatorRound r = session.Round(k * round, 0.0, Direction{az, el});
        ASSERT_TRUE(r.Connected) << k;
        ASSERT_FALSE(r.Failed) << (Lines(r).empty() ? "" : Lines(r).back());
        if (r.Sent) {
            ++sent;
            commanded = std::pair{r.Command.Azimuth, r.Command.Elevation};
        }
        ASSERT_TRUE(commanded);
        EXPECT_LE(AzimuthGap(commanded->first, az), c.DeadBand) << k;
        EXPECT_LE(std::fabs(commanded->second - el), c.DeadBand) << k;
        if (k >= 10) {  // after the first slew
            EXPECT_LE(AzimuthGap(ReportedAz(r), az), c.DeadBand + step + 0.05) << k;
            EXPECT_LE(std::fabs(ReportedEl(r) - el), c.DeadBand + step + 0.05) << k;
        }
        Sleep(round);
    }
    // Commands only when the target left the dead band: about one in two.
    EXPECT_GE(sent, 10);
    EXPECT_LE(sent, 20);
    EXPECT_EQ(session.End(), std::nullopt);
}

// A source that sets behind a hill of 20 deg (azimuth 90..180) is held where
// it was (or parked) and never commanded lower than the hill or the limits.
TEST(FollowSession, BelowTheProfileIsHeldOrParkedNeverLower) {
    HorizonProfile hill{};
    for (int a = 90; a <= 180; ++a) hill[static_cast<std::size_t>(a)] = 20.0f;
    for (const bool park : {false, true}) {
        RotatorConfig c = Dummy();
        c.MinElevation = 5.0;
        c.Park = park;
        c.ParkAz = 135.0;
        c.ParkEl = 10.0;  // below the hill there: raised to 20
        c.StallTimeout = -1.0;  // rounds a second apart on a clock of the test's own
        FollowSession session(c, &hill);
        bool held = false, parked = false;
        for (int k = 0; k <= 80; ++k) {  // from az 100, el 40 down to el 0
            const double az = 100.0 + 0.5 * k, el = 40.0 - 0.5 * k;
            const RotatorRound r = session.Round(k, 0.0, Direction{az, el});
            ASSERT_TRUE(r.Connected);
            if (r.Sent) {
                EXPECT_GE(r.Command.Elevation,
                          std::max<double>(c.MinElevation, HorizonAt(hill, r.Command.Azimuth)))
                    << park << " " << k;
            }
            if (el < 20.0) {
                EXPECT_EQ(r.Command.What, park ? Action::Park : Action::Hold) << k;
                held = held || (!park && !r.Sent);
                if (park && r.Sent) {
                    parked = true;
                    EXPECT_DOUBLE_EQ(r.Command.Azimuth, 135.0);
                    EXPECT_DOUBLE_EQ(r.Command.Elevation, 20.0);
                }
            }
        }
        EXPECT_TRUE(park ? parked : held);
    }
}

// rotctld killed mid-track: the round says so, attempts
// follow with pauses of 1, 2, 4 s, and once rotctld is back the next
// attempt connects and the command goes out again.
TEST(FollowSession, RotctldKilledMidTrackIsReconnected) {
    const int port = FreePort();
    auto daemon = std::make_unique<Rotctld>(port);
    FollowSession session(Rotctl(port), nullptr);
    RotatorRound r = session.Round(0.0, 0.0, Direction{10.0, 10.0});
    ASSERT_TRUE(r.Connected);
    ASSERT_TRUE(r.Sent);
    daemon.reset();
    const auto t0 = std::chrono::steady_clock::now();
    r = session.Round(1.0, 0.0, Direction{10.2, 10.2});
    EXPECT_LT(Seconds(t0), 10.0);
    EXPECT_FALSE(r.Connected);
    EXPECT_TRUE(r.Failed);
    ASSERT_FALSE(Lines(r).empty());
    EXPECT_NE(Lines(r).back().find("connection lost"), std::string::npos) << Lines(r).back();
    EXPECT_DOUBLE_EQ(r.RetryIn, 1.0);
    // Before the next attempt nothing is tried; then pauses of 1, 2, 4 s.
    r = session.Round(1.5, 0.0, Direction{10.2, 10.2});
    EXPECT_TRUE(Lines(r).empty());
    EXPECT_DOUBLE_EQ(r.RetryIn, 0.5);
    double now = 2.0;
    for (const double pause : {1.0, 2.0, 4.0}) {
        r = session.Round(now, 0.0, Direction{10.2, 10.2});
        ASSERT_EQ(Lines(r).size(), 1u);
        EXPECT_NE(Lines(r)[0].find("next attempt in " + std::to_string(int(pause)) + " s"),
                  std::string::npos)
            << Lines(r)[0];
        EXPECT_DOUBLE_EQ(r.RetryIn, pause);
        now += pause;
    }
    daemon = std::make_unique<Rotctld>(port);
    r = session.Round(now, 0.0, Direction{10.4, 10.4});
    EXPECT_TRUE(r.Connected);
    ASSERT_FALSE(Lines(r).empty());
    EXPECT_EQ(Lines(r)[0], "connected");
    EXPECT_TRUE(r.Sent);  // the command again, whatever was sent before
    EXPECT_EQ(session.End(), std::nullopt);
}

// A peer that never answers, answers garbage or an over-long line, or
// refuses with an error reply: every round comes back with the reason,
// within the time limit.
TEST(FollowSession, SilentGarbageAndRefusingPeersAreReported) {
    for (const std::string& reply : kPeerReplies) {
        Peer peer(reply);
        FollowSession session(Network(peer.Device()), nullptr);
        for (int k = 0; k < 3; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            const RotatorRound r = session.Round(10.0 * k, 0.0, Direction{50.0, 20.0});
            EXPECT_LT(Seconds(t0), 10.0) << reply.substr(0, 20);
            EXPECT_TRUE(r.Failed) << reply.substr(0, 20);
            EXPECT_FALSE(r.Sent) << reply.substr(0, 20);
            ASSERT_FALSE(Lines(r).empty());
            EXPECT_GT(Lines(r).back().size(), 5u);
        }
    }
}

// The tracker on the in-process dummy: connecting, moving, on target; off
// again at once.
TEST(RotatorFollower, FollowsTheAimAndShowsItsState) {
    RotatorConfig c = Dummy();
    c.Period = 0.2;
    RotatorFollower tracker(c, nullptr);
    EXPECT_EQ(tracker.Status().What, RotatorState::Off);
    tracker.Aim(0.0, Direction{12.0, 8.0});
    tracker.Follow(true);
    RotatorStatus s = WaitFor(tracker, 1.0, [](const RotatorStatus& s) {
        return s.What == RotatorState::Moving;
    });
    EXPECT_EQ(s.What, RotatorState::Moving) << StateName(s.What);
    s = WaitFor(tracker, 15.0, [](const RotatorStatus& s) {
        return s.What == RotatorState::OnTarget;
    });
    ASSERT_EQ(s.What, RotatorState::OnTarget) << StateName(s.What) << " " << s.Detail;
    ASSERT_TRUE(s.Reported && s.Commanded);
    EXPECT_NEAR(s.Reported->AzimuthDeg, 12.0, 0.5);
    EXPECT_NEAR(s.Reported->ElevationDeg, 8.0, 0.5);
    EXPECT_EQ(*s.Commanded, (Direction{12.0, 8.0}));
    EXPECT_EQ(s.Log.front().Event.Text, "connected");
    // A source below the horizon: held, the reason shown.
    tracker.Aim(0.0, Direction{200.0, -10.0});
    s = WaitFor(tracker, 2.0, [](const RotatorStatus& s) {
        return s.What == RotatorState::Holding;
    });
    EXPECT_EQ(s.What, RotatorState::Holding);
    EXPECT_FALSE(s.Detail.empty());
    tracker.Follow(false);
    s = WaitFor(tracker, 2.0, [](const RotatorStatus& s) {
        return s.What == RotatorState::Off;
    });
    EXPECT_EQ(s.What, RotatorState::Off);
    EXPECT_FALSE(s.Reported);
    EXPECT_EQ(s.Log.back().Event.Text, "stopped");
}

// Switching tracking off and ending the tracker both stop a rotator on its
// way: its position stands still short of the command.
TEST(RotatorFollower, StopsTheRotatorWhenSwitchedOffAndAtTheEnd) {
    const int port = FreePort();
    Rotctld daemon(port);
    for (const bool destroy : {false, true}) {
        RotatorConfig c = Rotctl(port);
        c.Period = 0.2;
        auto tracker = std::make_unique<RotatorFollower>(c, nullptr);
        const double from = destroy ? 180.0 : 0.0, to = destroy ? 0.0 : 180.0;
        tracker->Aim(0.0, Direction{to, 45.0});
        tracker->Follow(true);
        const RotatorStatus s = WaitFor(*tracker, 5.0, [from](const RotatorStatus& s) {
            return s.Reported && AzimuthGap(s.Reported->AzimuthDeg, from) > 3.0;
        });
        ASSERT_TRUE(s.Reported) << StateName(s.What) << " " << s.Detail;
        EXPECT_EQ(s.What, RotatorState::Moving);
        if (destroy) {
            tracker.reset();
        } else {
            tracker->Follow(false);
            WaitFor(*tracker, 5.0, [](const RotatorStatus& s) {
                return s.What == RotatorState::Off;
            });
        }
        RotatorLink look(Rotctl(port));
        ASSERT_EQ(look.Open(), std::nullopt);
        double az1 = 0, el1 = 0, az2 = 0, el2 = 0;
        ASSERT_EQ(look.GetPosition(az1, el1), std::nullopt);
        Sleep(0.5);
        ASSERT_EQ(look.GetPosition(az2, el2), std::nullopt);
        EXPECT_EQ(az1, az2) << destroy;
        EXPECT_EQ(el1, el2) << destroy;
        EXPECT_GT(AzimuthGap(az1, to), 10.0) << destroy;
        if (!destroy) {  // back to 180 for the second pass
            ASSERT_EQ(look.SetPosition(180.0, 45.0), std::nullopt);
            for (int i = 0; i < 100 && AzimuthGap(az1, 180.0) > 0.01; ++i) {
                Sleep(0.1);
                look.GetPosition(az1, el1);
            }
        }
        look.Close();
    }
}

// A peer that never answers holds the tracker's thread in Hamlib's time
// limit, never the caller: Status, Aim and Track return at once, the state
// says lost with the reason, and the end waits at most for the limit.
TEST(RotatorFollower, ASilentPeerNeverHoldsTheCaller) {
    Peer peer("");
    RotatorConfig c = Network(peer.Device());
    c.Period = 0.2;
    auto tracker = std::make_unique<RotatorFollower>(c, nullptr);
    tracker->Follow(true);
    double slowest = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    RotatorStatus s;
    while (Seconds(t0) < 8.0 && s.What != RotatorState::Lost) {
        const auto t = std::chrono::steady_clock::now();
        s = tracker->Status();
        tracker->Aim(0.0, Direction{100.0, 30.0});
        slowest = std::max(slowest, Seconds(t));
        Sleep(0.02);
    }
    EXPECT_EQ(s.What, RotatorState::Lost) << StateName(s.What);
    EXPECT_FALSE(s.Detail.empty());
    EXPECT_FALSE(s.Reported);
    EXPECT_LT(slowest, 0.5);  // no waiting on the rotator (its limit is 2 s)
    const auto t1 = std::chrono::steady_clock::now();
    tracker->Follow(false);
    EXPECT_LT(Seconds(t1), 0.5);
    tracker.reset();
    EXPECT_LT(Seconds(t1), 10.0);
}

// Where a rotator's reported position points: overlap and over-the-zenith
// positions drawn where the antenna looks.
TEST(RotatorFollower, PointingOfOverlapAndOverTheTop) {
    struct Case {
        double az, el, wantAz, wantEl;
    };
    for (const Case& c : {Case{123.0, 45.0, 123.0, 45.0}, Case{400.0, 10.0, 40.0, 10.0},
                          Case{-90.0, 10.0, 270.0, 10.0}, Case{30.0, 120.0, 210.0, 60.0},
                          Case{300.0, 180.0, 120.0, 0.0}}) {
        const auto [az, el] = PointingOf({c.az, c.el});
        EXPECT_NEAR(az, c.wantAz, 1e-12) << c.az << " " << c.el;
        EXPECT_NEAR(el, c.wantEl, 1e-12) << c.az << " " << c.el;
    }
}

namespace {

// Rounds of the session on the real clock, every period seconds, until done
// says so or limit seconds pass; the events of all rounds are appended to
// events.
template <typename Done>
RotatorRound RunUntil(FollowSession& session, double limit, Done done,
                      std::vector<RotatorEvent>& events, double period = 0.1) {
    const auto t0 = std::chrono::steady_clock::now();
    RotatorRound r;
    do {
        r = session.Round(Seconds(t0), 0.0, std::nullopt);
        events.insert(events.end(), r.Events.begin(), r.Events.end());
        if (done(r)) break;
        Sleep(period);
    } while (Seconds(t0) < limit);
    return r;
}

bool Has(const std::vector<RotatorEvent>& events, const std::string& kind) {
    for (const RotatorEvent& e : events)
        if (RotatorEventName(e.Kind) == kind) return true;
    return false;
}

}  // namespace

// The observer's orders against rotctld: go to a position, park ("parked"
// only once the rotator reports the park position), stop on the way (the
// rotator stands still, nothing more is sent).
TEST(FollowSession, GoToParkAndStopAgainstRotctld) {
    const int port = FreePort();
    Rotctld daemon(port);
    RotatorConfig c = Rotctl(port);
    c.ParkAz = 60.0;
    c.ParkEl = 40.0;
    FollowSession session(c, nullptr);
    std::vector<RotatorEvent> events;

    ASSERT_EQ(session.GoTo(Direction{30.0, 20.0}), std::nullopt);
    RotatorRound r = RunUntil(session, 30.0, [](const RotatorRound& r) {
        return r.State != RotatorState::Moving && r.State != RotatorState::Connecting;
    }, events);
    ASSERT_EQ(r.State, RotatorState::AtPosition) << StateName(r.State) << " " << r.Detail;
    EXPECT_NEAR(ReportedAz(r), 30.0, c.DeadBand);
    EXPECT_NEAR(ReportedEl(r), 20.0, c.DeadBand);
    EXPECT_TRUE(Has(events, "goto"));
    EXPECT_TRUE(Has(events, "arrived"));

    session.Park();
    events.clear();
    bool parking = false;
    r = RunUntil(session, 30.0, [&](const RotatorRound& r) {
        if (r.State == RotatorState::Parking) parking = true;
        return r.State == RotatorState::Parked;
    }, events);
    ASSERT_EQ(r.State, RotatorState::Parked) << StateName(r.State) << " " << r.Detail;
    EXPECT_TRUE(parking);  // on its way first, not "parked"
    EXPECT_NEAR(ReportedAz(r), 60.0, c.DeadBand);
    EXPECT_NEAR(ReportedEl(r), 40.0, c.DeadBand);
    EXPECT_TRUE(Has(events, "park"));
    EXPECT_TRUE(Has(events, "parked"));

    ASSERT_EQ(session.GoTo(Direction{160.0, 60.0}), std::nullopt);
    r = RunUntil(session, 10.0, [](const RotatorRound& r) {
        return std::fabs(ReportedAz(r) - 60.0) > 5.0;
    }, events);
    session.Stop();
    events.clear();
    r = RunUntil(session, 0.0, [](const RotatorRound&) { return true; }, events);
    EXPECT_TRUE(Has(events, "stop"));
    EXPECT_EQ(r.State, RotatorState::Stopped);
    Sleep(0.3);
    const RotatorRound a = session.Round(100.0, 0.0, Direction{10.0, 10.0});
    Sleep(0.5);
    const RotatorRound b = session.Round(101.0, 0.0, Direction{10.0, 10.0});
    EXPECT_FALSE(a.Sent || b.Sent);
    EXPECT_EQ(ReportedAz(a), ReportedAz(b));
    EXPECT_GT(std::fabs(ReportedAz(b) - 160.0), 10.0);
    EXPECT_EQ(session.End(), std::nullopt);
}

// A go to is refused, with the reason, where following would never point:
// outside the azimuth limits, below the lowest elevation there (the
// minimum, the profile), above the elevation limit.
TEST(FollowSession, GoToKeepsTheSafetyOfFollowing) {
    RotatorConfig c = Dummy();
    c.AzMin = 0.0;
    c.AzMax = 270.0;
    c.ElMax = 85.0;
    c.MinElevation = 5.0;
    HorizonProfile hill{};
    for (int a = 90; a <= 120; ++a) hill[static_cast<std::size_t>(a)] = 20.0f;
    FollowSession session(c, &hill, true);
    const struct {
        double Az, El;
        const char* Why;  // nullptr: taken
    } cases[] = {
        {45.0, 30.0, nullptr},
        {300.0, 30.0, "azimuth outside the limits"},
        {45.0, 4.0, "elevation below the lowest allowed there (5.0 deg)"},
        {100.0, 15.0, "elevation below the lowest allowed there (20.0 deg)"},
        {100.0, 25.0, nullptr},
        {45.0, 86.0, "elevation above the limit"},
        {std::nan(""), 30.0, "no position"},
    };
    for (const auto& k : cases) {
        const std::optional<Problem> refused = session.GoTo(Direction{k.Az, k.El});
        const std::optional<std::string> why =
            refused ? std::optional(refused->Text) : std::nullopt;
        if (!k.Why)
            EXPECT_EQ(why, std::nullopt) << k.Az << " " << k.El;
        else
            EXPECT_EQ(why.value_or("taken"), k.Why) << k.Az << " " << k.El;
    }
}

// The offsets: added to every command the rotator receives (following, go
// to; the park position is the rotator's own), taken from every report.
TEST(FollowSession, OffsetsAreAddedToCommandsAndTakenFromReports) {
    const struct {
        double Az, El;
        const char* Follow;  // what the rotator receives for the target at 100, 30
        const char* GoTo;    // for a go to 150, 45
    } cases[] = {
        {0.0, 0.0, "P 100.000000 30.000000", "P 150.000000 45.000000"},
        {2.5, -1.0, "P 102.500000 29.000000", "P 152.500000 44.000000"},
        {-3.0, 0.5, "P 97.000000 30.500000", "P 147.000000 45.500000"},
    };
    for (const auto& k : cases) {
        ScratchDir dir("kelvo-offsets");
        FakeRotator fake(dir.path().string(), 200.0);
        RotatorConfig c = Network(fake.Device());
        c.AzOffset = k.Az;
        c.ElOffset = k.El;
        c.ParkAz = 200.0;
        c.ParkEl = 40.0;
        FollowSession session(c, nullptr);
        RotatorRound r = session.Round(0.0, 0.0, Direction{100.0, 30.0});
        ASSERT_TRUE(r.Sent) << k.Az;
        EXPECT_EQ(r.Command.Azimuth, 100.0);  // the command is the true direction
        Sleep(1.0);
        r = session.Round(1.0, 0.0, Direction{100.0, 30.0});
        EXPECT_NEAR(ReportedAz(r), 100.0, 0.01) << k.Az;  // the rotator's reading less the offset
        EXPECT_NEAR(ReportedEl(r), 30.0, 0.01) << k.El;
        EXPECT_EQ(r.State, RotatorState::OnTarget);
        ASSERT_EQ(session.GoTo(Direction{150.0, 45.0}), std::nullopt);
        session.Round(2.0, 0.0, Direction{100.0, 30.0});
        session.Park();
        session.Round(3.0, 0.0, Direction{100.0, 30.0});
        std::vector<std::string> sent;
        for (const std::string& line : fake.Commands())
            if (line.rfind("P ", 0) == 0) sent.push_back(line);
        ASSERT_EQ(sent.size(), 3u) << k.Az;
        EXPECT_EQ(sent[0], k.Follow);
        EXPECT_EQ(sent[1], k.GoTo);
        EXPECT_EQ(sent[2], "P 200.000000 40.000000");  // the rotator's own park position
    }
}

// A rotator that stops moving short of its command (a jammed motor, ice):
// "stalled" within stall_timeout and one round, the rotator stopped, and
// no further command until the observer gives the next order.
TEST(RotatorFollower, AFrozenRotatorIsStalledStoppedAndLeftSo) {
    ScratchDir dir("kelvo-stall");
    FakeRotator fake(dir.path().string(), 6.0);
    RotatorConfig c = Network(fake.Device());
    c.Period = 0.2;
    c.StallTimeout = 2.0;
    RotatorFollower follower(c, nullptr);
    ASSERT_EQ(follower.GoTo(Direction{120.0, 40.0}), std::nullopt);
    RotatorStatus s = WaitFor(follower, 5.0, [](const RotatorStatus& s) {
        return s.Reported && s.Reported->AzimuthDeg > 3.0;
    });
    ASSERT_EQ(s.What, RotatorState::Moving) << StateName(s.What) << " " << s.Detail;
    fake.Freeze();
    const auto frozen = std::chrono::steady_clock::now();
    s = WaitFor(follower, 8.0, [](const RotatorStatus& s) {
        return s.What == RotatorState::Stalled;
    });
    ASSERT_EQ(s.What, RotatorState::Stalled) << StateName(s.What);
    EXPECT_LE(Seconds(frozen), c.StallTimeout + c.Period + 0.5);
    ASSERT_FALSE(s.Log.empty());
    EXPECT_NE(s.Log.back().Event.Text.find("stalled: no progress toward a=120.0 e=40.0"),
              std::string::npos)
        << s.Log.back().Event.Text;
    Sleep(1.5);
    EXPECT_EQ(follower.Status().What, RotatorState::Stalled);  // not resumed by itself
    const std::vector<std::string> commands = fake.Commands();
    std::size_t lastMove = 0, lastStop = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].rfind("P ", 0) == 0) lastMove = i;
        if (commands[i] == "S") lastStop = i;
    }
    EXPECT_GT(lastStop, lastMove);  // stopped after the last command, and nothing since
}

// Messages are one line each in words, without Hamlib's debug trace: a
// refused connection and a peer that never answers. Attempts pause 1 s
// doubling to 10 s; Reconnect now tries at the next round; the follower's
// log keeps the last ten lines.
TEST(FollowSession, MessagesAreOneLineInWordsAndRetriesAreCapped) {
    Peer silent("");
    const struct {
        std::string Device;
        const char* Words;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(FreePort()), "connection refused"},
        {silent.Device(), "timed out"},
    };
    for (const auto& k : cases) {
        FollowSession session(Network(k.Device), nullptr);
        std::vector<std::string> texts;
        for (int i = 0; i < 3; ++i)
            for (const std::string& line : Lines(session.Round(100.0 * i, 0.0, Direction{10.0, 10.0})))
                texts.push_back(line);
        ASSERT_FALSE(texts.empty()) << k.Words;
        bool said = false;
        for (const std::string& t : texts) {
            said = said || t.find(k.Words) != std::string::npos;
            EXPECT_EQ(t.find('\n'), std::string::npos) << t;
            EXPECT_LT(t.size(), 120u) << t;
            for (const char* trace : {"called", "rot_", "rig_", "netrotctl", "network_open"})
                EXPECT_EQ(t.find(trace), std::string::npos) << t;
        }
        EXPECT_TRUE(said) << texts.front();
    }

    FollowSession session(Network(cases[0].Device), nullptr);
    double now = 0.0, last = 0.0;
    std::vector<double> pauses;
    for (int i = 0; i < 7; ++i) {
        const RotatorRound r = session.Round(now, 0.0, Direction{10.0, 10.0});
        pauses.push_back(r.RetryIn);
        last = now;
        now += r.RetryIn;
    }
    EXPECT_EQ(pauses, (std::vector<double>{1, 2, 4, 8, 10, 10, 10}));
    EXPECT_TRUE(session.Round(last + 0.5, 0.0, Direction{10.0, 10.0}).Events.empty());  // waiting
    session.ReconnectNow();
    EXPECT_FALSE(session.Round(last + 0.6, 0.0, Direction{10.0, 10.0}).Events.empty());  // tried at once

    RotatorConfig quick = Network(cases[0].Device);
    quick.Period = 0.05;
    RotatorFollower follower(quick, nullptr);
    follower.Follow(true);
    for (int i = 0; i < 40; ++i) {
        follower.ReconnectNow();
        Sleep(0.03);
    }
    const RotatorStatus s = follower.Status();
    EXPECT_EQ(s.What, RotatorState::Lost);
    EXPECT_GT(s.Log.size(), 5u);
    EXPECT_LE(s.Log.size(), RotatorLogLines);
}

// Following sends a command no sooner than min_interval after the last,
// however fast the target moves.
TEST(FollowSession, CommandsAreAtLeastMinIntervalApart) {
    RotatorConfig c = Dummy();
    c.MinInterval = 1.0;
    c.StallTimeout = -1.0;  // the session's clock runs ahead of the dummy's
    FollowSession session(c, nullptr);
    std::vector<double> sent;
    for (int k = 0; k < 50; ++k)
        if (session.Round(0.2 * k, 0.0, Direction{10.0 + k, 20.0}).Sent) sent.push_back(0.2 * k);
    ASSERT_GE(sent.size(), 9u);
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 1.0 - 1e-9);
}
