// Planning a pass and following it: a simulated day of Cas A at 52.8 N
// (and a source through the zenith) on rotctld's dummy with the limits of
// rotator.cfg, the session's clock running a day in seconds. Every command
// must lie within the limits and above the horizon, point at the source,
// and never swing the rotator while the source hardly moves, except at an
// unwind the plan announced.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Constants.h"
#include "FollowPlan.h"
#include "Following.h"
#include "RotatorCommands.h"
#include "RotatorPeers.h"
#include "Sources.h"
#include "Sweep.h"
#include "Track.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

constexpr double kDeg = DegToRad;
constexpr double kStart = 2461387.0;  // 2026-12-12 12:00 UT
constexpr double kStep = 30.0;        // seconds between rounds

// Angle between two directions (azimuth, elevation), degrees.
double Separation(double az1, double el1, double az2, double el2) {
    const double c = std::sin(el1 * kDeg) * std::sin(el2 * kDeg) +
                     std::cos(el1 * kDeg) * std::cos(el2 * kDeg) * std::cos((az1 - az2) * kDeg);
    return std::acos(std::clamp(c, -1.0, 1.0)) / kDeg;
}

PlaceRequest At52_8North(double raDeg, double decDeg) {
    PlaceRequest r;
    r.Site = {-13.0, 52.8, 40.0};
    r.Source = {SourceKind::Fixstar, 0, raDeg * kDeg, decDeg * kDeg};
    return r;
}

PlaceRequest CasA() {
    const SourceEntry* casA = FindSource("Cas A");
    return At52_8North(casA->RaDeg, casA->DecDeg);
}

struct Sent {
    double Ut, Az, El;        // the command (true degrees)
    double SourceAz, SourceEl;
    bool AfterUnwind;         // an unwind event in the same round
};

struct Day {
    std::vector<Sent> Commands;
    std::vector<FollowPlan> Plans;
    std::vector<std::string> Unwinds;  // the events' texts
    bool UnwindBeforePlan = false;     // an unwind no plan had announced
};

// Follows the source for hours from kStart, a round every kStep seconds of
// the session's clock, on rotctld started with limits.
Day FollowDay(RotatorConfig c, const HorizonProfile* profile, const PlaceRequest& request,
              const std::string& limits, double hours = 24.0) {
    const int port = FreePort();
    Rotctld daemon(port, limits);
    c.Model = 2;
    c.Device = "127.0.0.1:" + std::to_string(port);
    c.StallTimeout = -1.0;  // the session's clock runs far ahead of the dummy's
    FollowSession session(c, profile);
    session.SetPath(PathOf(request));
    Sweep targets(request, kStep / 86400.0);
    Day day;
    std::size_t announced = 0;
    for (int k = 0; k * kStep <= hours * 3600.0; ++k) {
        const double ut = kStart + k * kStep / 86400.0;
        const Place p = targets.At(ut);
        const RotatorRound r = session.Round(k * kStep, ut, Direction{p.AzimuthDeg, p.ElevationDeg});
        EXPECT_TRUE(r.Connected) << k;
        EXPECT_FALSE(r.Failed) << k << ": " << (r.Events.empty() ? "" : r.Events.back().Text);
        if (r.NewPlan) {
            day.Plans.push_back(*r.NewPlan);
            announced += r.NewPlan->Unwinds.size();
        }
        bool unwind = false;
        for (const RotatorEvent& e : r.Events) {
            if (e.Kind == RotatorEventKind::Unwind) {
                unwind = true;
                day.Unwinds.push_back(e.Text);
                day.UnwindBeforePlan = day.UnwindBeforePlan || day.Unwinds.size() > announced;
            }
        }
        if (r.Sent)
            day.Commands.push_back({ut, r.Command.Azimuth, r.Command.Elevation, p.AzimuthDeg,
                                    p.ElevationDeg, unwind});
    }
    EXPECT_EQ(session.End(), std::nullopt);
    return day;
}

// The commands within the limits, at or above the lowest elevation where
// they point, and at the source (within the plans' tolerance); the number of
// steps of more than 5 deg in azimuth while the source moved less than 1
// deg, unwinds apart.
int Swings(const Day& day, const RotatorConfig& c, const HorizonProfile* profile) {
    int swings = 0;
    for (std::size_t i = 0; i < day.Commands.size(); ++i) {
        const Sent& s = day.Commands[i];
        EXPECT_GE(s.Az, c.AzMin);
        EXPECT_LE(s.Az, c.AzMax);
        EXPECT_GE(s.El, c.ElMin);
        EXPECT_LE(s.El, c.ElMax);
        const auto [az, el] = PointingOf({s.Az, s.El});
        EXPECT_GE(el, LowestElevation(c, profile, az) - 1e-9) << s.Az << " " << s.El;
        EXPECT_LE(Separation(az, el, s.SourceAz, s.SourceEl),
                  std::max(0.5 * c.DeadBand, 0.05) + 1e-6)
            << s.Az << " " << s.El << " for " << s.SourceAz << " " << s.SourceEl;
        if (i == 0 || s.AfterUnwind) continue;
        const Sent& before = day.Commands[i - 1];
        const double moved = Separation(before.SourceAz, before.SourceEl, s.SourceAz, s.SourceEl);
        if (moved < 1.0 && std::fabs(s.Az - before.Az) > 5.0) ++swings;
    }
    return swings;
}

}  // namespace

// Cas A at 52.8 N never sets (lowest at 21.6 deg) and crosses the north
// twice a day, at 84 deg and at 21.6 deg; a hill of 25 deg there hides it at
// the lower crossing. A rotator with 90 deg of overlap follows it all day on
// one branch (301..419 deg) without a swing or an unwind.
TEST(PassPlan, CasAAllDayOnAnOverlapRotatorNeedsNoUnwind) {
    HorizonProfile hill{};
    for (int a = 0; a < 360; ++a)
        hill[static_cast<std::size_t>(a)] = (a >= 345 || a <= 15) ? 25.0f : 2.0f;
    RotatorConfig c;
    c.AzMin = 0.0;
    c.AzMax = 450.0;
    const Day day = FollowDay(c, &hill, CasA(), "min_az=0,max_az=450");
    ASSERT_FALSE(day.Plans.empty());
    for (const FollowPlan& p : day.Plans) EXPECT_TRUE(p.Unwinds.empty()) << p.Text;
    EXPECT_NE(day.Plans.front().Text.find("no unwind"), std::string::npos)
        << day.Plans.front().Text;
    EXPECT_TRUE(day.Unwinds.empty());
    EXPECT_GT(day.Commands.size(), 100u);
    EXPECT_EQ(Swings(day, c, &hill), 0);
    bool overlap = false;  // the branch beyond 360 is used
    for (const Sent& s : day.Commands) overlap = overlap || s.Az > 360.0;
    EXPECT_TRUE(overlap);
}

// Without overlap the rotator's stop lies at north: each crossing of it is
// one unwind, announced by the plan before it comes, and no other swing.
// Above 30 deg Cas A makes one pass a day, crossing north near the zenith
// once; followed all day it crosses twice.
TEST(PassPlan, WithoutOverlapEachCrossingOfTheStopIsOneAnnouncedUnwind) {
    const struct {
        double MinElevation;
        std::size_t Unwinds;
    } cases[] = {{30.0, 1}, {0.0, 2}};
    for (const auto& k : cases) {
        RotatorConfig c;
        c.AzMin = 0.0;
        c.AzMax = 360.0;
        c.MinElevation = k.MinElevation;
        const Day day = FollowDay(c, nullptr, CasA(), "min_az=0,max_az=360");
        EXPECT_EQ(day.Unwinds.size(), k.Unwinds) << k.MinElevation;
        EXPECT_FALSE(day.UnwindBeforePlan) << k.MinElevation;
        EXPECT_EQ(Swings(day, c, nullptr), 0) << k.MinElevation;
        bool said = false;
        for (const FollowPlan& p : day.Plans)
            said = said || (p.Text.find("unwind") != std::string::npos &&
                            p.Text.find("no unwind") == std::string::npos);
        EXPECT_TRUE(said);
    }
}

// With 40 deg of overlap the pass above 30 deg (301..419 deg) does not fit
// one branch; the one unwind may come anywhere the source stands between 0
// and 40 deg, and comes where its azimuth moves slowest there.
TEST(PassPlan, TheOneUnwindComesWhereTheAzimuthMovesSlowest) {
    RotatorConfig c;
    c.AzMin = 0.0;
    c.AzMax = 400.0;
    c.MinElevation = 30.0;
    const Day day = FollowDay(c, nullptr, CasA(), "min_az=0,max_az=400");
    ASSERT_EQ(day.Unwinds.size(), 1u);
    EXPECT_EQ(Swings(day, c, nullptr), 0);
    const FollowPlan* plan = nullptr;
    for (const FollowPlan& p : day.Plans)
        if (p.Unwinds.size() == 1) plan = &p;
    ASSERT_NE(plan, nullptr);
    Sweep path(CasA(), 1.0 / 1440.0);
    auto rate = [&path](double ut) {  // degrees of azimuth per minute
        return std::fabs(std::remainder(
            path.At(ut + 0.5 / 1440.0).AzimuthDeg - path.At(ut - 0.5 / 1440.0).AzimuthDeg,
            360.0));
    };
    // Back from the crossing of north while both branches hold.
    double crossing = plan->StartUt;
    while (crossing < plan->EndUt && path.At(crossing).AzimuthDeg < 180.0)
        crossing += 1.0 / 1440.0;
    double slowest = 1e9;
    for (double ut = crossing - 1.0 / 1440.0; path.At(ut).AzimuthDeg <= 39.5; ut -= 1.0 / 1440.0)
        slowest = std::min(slowest, rate(ut));
    EXPECT_LE(rate(plan->Unwinds[0]), slowest + 0.02) << plan->Text;
}

// A source 0.05 deg from the zenith at its culmination: a rotator that turns
// over the zenith keeps its azimuth and turns on in elevation past 90 deg;
// one that does not must swing half round in azimuth within minutes.
TEST(PassPlan, AZenithPassGoesOverTheTopWithoutASwing) {
    const PlaceRequest nearZenith = At52_8North(10.0, 52.75);
    RotatorConfig over;
    over.ElMax = 180.0;
    const Day day = FollowDay(over, nullptr, nearZenith, "min_az=0,max_az=360,max_el=180");
    ASSERT_FALSE(day.Plans.empty());
    EXPECT_NE(day.Plans.front().Text.find("through the zenith"), std::string::npos)
        << day.Plans.front().Text;
    EXPECT_EQ(Swings(day, over, nullptr), 0);
    double highest = 0.0;
    for (const Sent& s : day.Commands) highest = std::max(highest, s.El);
    EXPECT_GT(highest, 150.0);  // over the top, and on down the other side

    RotatorConfig plain;
    const Day swung = FollowDay(plain, nullptr, nearZenith, "min_az=0,max_az=360");
    EXPECT_GE(Swings(swung, plain, nullptr), 1);
}

// The pointing through the zenith: within the tolerance of the source, the
// azimuth kept at the plane's near the zenith, the source's own low down.
TEST(PassPlan, ZenithPointingStaysWithinTheTolerance) {
    const struct {
        double Az, El, WantAz, WantEl;
    } cases[] = {
        {180.0, 89.9, 90.0, 90.0},   // beside the zenith: the plane's azimuth, 0.1 deg off
        {90.0, 60.0, 90.0, 60.0},    // in the plane
        {270.0, 60.0, 90.0, 120.0},  // behind: over the top
        {100.0, 10.0, 100.0 - std::asin(std::sin(0.25 * kDeg) / std::cos(10.0 * kDeg)) / kDeg,
         10.0},                      // low down: the source's azimuth, less what is allowed
    };
    for (const auto& k : cases) {
        const auto [az, el] = ZenithPointing({k.Az, k.El}, 90.0, 0.25);
        EXPECT_NEAR(az, k.WantAz, 1e-6) << k.Az << " " << k.El;
        EXPECT_NEAR(el, k.WantEl, 1e-3) << k.Az << " " << k.El;
        const auto [pa, pe] = PointingOf({az, el});
        EXPECT_LE(Separation(pa, pe, k.Az, k.El), 0.25 + 1e-9) << k.Az << " " << k.El;
    }
}
