// The simulated sky against published values: Cas A through a 3 m dish
// adds the antenna temperature its flux density gives (Perley & Butler
// 2017's 1.4 GHz value faded at Baars et al.'s rate), and the 21 cm line of
// the model Galaxy lies where a flat rotation curve puts it: up to the
// terminal velocity v0 (1 - sin l) in the inner Galaxy and at negative
// velocities in the outer Galaxy's second quadrant.
#include <gtest/gtest.h>

#include "SkySim.h"

using namespace kelvo;

namespace {

constexpr double kNight = 2461388.458333;  // 2026-12-13 23:00 UT: the Sun set at 50 N 15 E

double ContinuumK(double l, double b) {
    SkySettings s;  // a 3 m dish of efficiency 0.5 at 50 N 15 E
    SkyDirection d;
    d.Galactic = true;
    d.A = l;
    d.B = b;
    return SkyTemperatures(s, d, kNight, 1400e6, 2.4e6, 16).ContinuumK;
}

}  // namespace

// Cas A (l 111.73, b -2.13) against the same latitude 15 deg along the
// plane, three beams away: the excess is S A_e / 2k. S: 1.77 kJy at
// 1.4 GHz in 2015.5 (Perley & Butler 2017, Table 6), less 0.93 % a year
// (Baars et al. 1977) to 2026.95, 1.59 kJy; A_e = 0.5 pi (1.5 m)^2;
// T = 2.03 K. Within 10 % (the published fade is itself that uncertain).
TEST(SkySim, CasAAddsTheTemperatureOfItsFluxDensity) {
    const double on = ContinuumK(111.735, -2.130);
    const double off = ContinuumK(126.735, -2.130);
    EXPECT_NEAR(on - off, 2.03, 0.2) << "on " << on << " K, off " << off << " K";
}

// The line's velocities as a flat rotation curve of 220 km/s gives them:
// toward l = 30 deg the terminal velocity is 110 km/s (emission below it,
// none well beyond), and the far gas outside the solar circle reaches
// -58 km/s at the model's 25 kpc (none well beyond); toward l = 135 deg
// all the gas is outside the solar circle and approaches, so emission lies
// at negative velocities only.
TEST(SkySim, TheLineLiesWithinTheRotationCurvesVelocities) {
    struct Case {
        double L, V;
        bool Bright;  // above 10 K, or below 0.5 K
    } cases[] = {
        {30.0, 0.0, true},   {30.0, 60.0, true},  {30.0, 100.0, true}, {30.0, 150.0, false},
        {30.0, -100.0, false}, {135.0, -40.0, true}, {135.0, 40.0, false},
    };
    for (const Case& c : cases) {
        const double t = SkyLineTemperature(c.L, 0.0, c.V);
        if (c.Bright)
            EXPECT_GT(t, 10.0) << "l " << c.L << ", v " << c.V;
        else
            EXPECT_LT(t, 0.5) << "l " << c.L << ", v " << c.V;
    }
}
