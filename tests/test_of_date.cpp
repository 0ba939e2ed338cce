// Places of date: fixed sources against an independent computation of the
// observed place (python3-erfa, eraAtco13), the Sun, the planets and the Moon
// against the Swiss Ephemeris at the true TT, the time scales, and the
// system's own time zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "Calendar.h"
#include "Coordinates.h"
#include "Ephemeris.h"
#include "OfDate.h"
#include "OfDateBodies.h"
#include "OfDateBodiesHard.h"
#include "OfDateBodiesRandom.h"
#include "OfDateEopReferences.h"
#include "OfDateReferences.h"
#include "EopFile.h"
#include "ObservationState.h"
#include "Readouts.h"
#include "Units.h"

using namespace kelvo;

namespace {

// The clock reading of UTC hours (zone UT) on a day, as a Julian Date.
double UtJd(int y, int m, int d, double hours) {
    return JulianDay({y, m, d + hours / 24.0});
}

}  // namespace

class FixedSourcesOfDate : public ::testing::TestWithParam<OfDateReference> {};

TEST_P(FixedSourcesOfDate, AgreeWithErfaObservedPlace) {
    const OfDateReference& r = GetParam();
    double az = 0, el = 0, ra = 0, dec = 0;
    ObservedPlaceOfDate(r.ra * kDeg, r.dec * kDeg, r.lon, r.lat, r.height,
                        UtJd(r.year, r.month, r.day, r.hours), az, el, ra, dec);
    const double dAz = std::remainder(az - r.azDeg, 360.0) * std::cos(r.elDeg * kDeg) * 3600.0;
    const double dEl = (el - r.elDeg) * 3600.0;
    EXPECT_LT(std::fabs(dAz), 0.5) << r.ra << " " << r.year << " site " << r.lat;
    EXPECT_LT(std::fabs(dEl), 0.5) << r.ra << " " << r.year << " site " << r.lat;
    EXPECT_LT(std::fabs(std::remainder(ra / kDeg - r.appRaDeg, 360.0)) * std::cos(dec) * 3600.0,
              0.5);
    EXPECT_LT(std::fabs(dec / kDeg - r.appDecDeg) * 3600.0, 0.5);

    // Through the driver: the same place, with the fixed-source driver's
    // refraction above 0 deg.
    double lst, daz, del, jd, dra, ddec;
    FixstarEphemerisOfDate(r.lon, r.lat, 0.0, r.height, r.year, r.month, r.day, r.hours,
                           r.ra * kDeg, r.dec * kDeg, lst, daz, del, jd, dra, ddec);
    EXPECT_NEAR(daz, az, 1e-9);
    const double h = el * kDeg;
    EXPECT_NEAR(del, (h > 0 ? h + Refraction(h) : h) / kDeg, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Erfa, FixedSourcesOfDate, ::testing::ValuesIn(kOfDateReferences));

// With an IERS table in use (rows of the IERS-B series): UT1 - UTC and the
// pole as astropy's IERS_B table interpolates them, and the observed place
// within 0.5" of ERFA's eraAtco13 given those values (60 random sources,
// sites and instants 1990-2022).
class FixedSourcesOfDateWithEop : public ::testing::TestWithParam<OfDateEopReference> {
protected:
    void SetUp() override {
        static const EopReading sample =
            ReadEarthOrientation(KELVO_TEST_DATA_DIR "/eopc04-sample");
        ASSERT_TRUE(sample.Problems.empty()) << Describe(sample.Problems.front());
        UseEarthOrientation(sample.Table);
    }
    void TearDown() override { UseEarthOrientation(nullptr); }
};

TEST_P(FixedSourcesOfDateWithEop, AgreeWithErfaGivenTheTablesUt1AndPole) {
    const OfDateEopReference& r = GetParam();
    const double ut = UtJd(r.year, r.month, r.day, r.hours);
    const EarthOrientation e = EarthOrientationAt(ut);
    ASSERT_TRUE(e.FromTable);
    EXPECT_NEAR(e.Ut1MinusUtc, r.dut1, 2e-6) << r.year;
    EXPECT_NEAR(e.XpRad / kArcsec, r.xp, 2e-6);
    EXPECT_NEAR(e.YpRad / kArcsec, r.yp, 2e-6);
    double az = 0, el = 0, ra = 0, dec = 0;
    ObservedPlaceOfDate(r.ra * kDeg, r.dec * kDeg, r.lon, r.lat, r.height, ut, az, el, ra, dec);
    const double dAz = std::remainder(az - r.azDeg, 360.0) * std::cos(r.elDeg * kDeg) * 3600.0;
    EXPECT_LT(std::hypot(dAz, (el - r.elDeg) * 3600.0), 0.5) << r.ra << " " << r.year;
    EXPECT_LT(std::fabs(std::remainder(ra / kDeg - r.appRaDeg, 360.0)) * std::cos(dec) * 3600.0,
              0.5);
    EXPECT_LT(std::fabs(dec / kDeg - r.appDecDeg) * 3600.0, 0.5);
    EXPECT_EQ(Ut1Source(ut), "the IERS table eopc04-sample");
}

INSTANTIATE_TEST_SUITE_P(IersB, FixedSourcesOfDateWithEop,
                         ::testing::ValuesIn(kOfDateEopReferences));

namespace {

// How far our topocentric place of date of a fixture's body lies from the
// fixture's, arcsec.
double BodyOffArcsec(const OfDateBody& r) {
    const TermsSource shipped{KELVO_DATA_DIR, {}};
    double lst, az = 0, el = 0, ra = 0, dec = 0, jd;
    if (r.body == -1)
        MoonEphemeris(r.lon, r.lat, 0.0, r.height, r.year, r.month, r.day, r.hours, lst, az, el,
                      ra, dec, jd, true);
    else
        EXPECT_TRUE(PlanetEphemeris(shipped, r.lon, r.lat, 0.0, r.height, r.body, r.year,
                                    r.month, r.day, r.hours, lst, az, el, ra, dec, jd, true)
                        .Usable);
    const double x = std::sin((dec - r.decDeg * kDeg) / 2);
    const double y = std::sin((ra - r.raDeg * kDeg) / 2);
    return 2 * std::asin(std::sqrt(x * x + std::cos(dec) * std::cos(r.decDeg * kDeg) * y * y)) /
           kArcsec;
}

// On the sky, within what the README states as measured: the series' own
// truncation (VSOP87 to 0.1", ELP-2000/82 of Meeus ch. 47, Pluto's 43 terms
// of Meeus' table) and the drivers' light time, aberration and deflection.
double BodyBoundArcsec(int body) {
    switch (body) {
        case -1: return 17.0;  // the Moon (16.3" on 1999-11-23, from any site)
        case 5: case 6: return 0.7;
        case 7: return 1.7;
        case 8: return 2.3;
        case 9: return 1.5;
        default: return 0.5;  // the Sun, Mercury, Venus, Mars
    }
}

// The angle between a fixture's body and the Sun, as we place both, degrees.
double ElongationDeg(const OfDateBody& r) {
    const TermsSource shipped{KELVO_DATA_DIR, {}};
    double lst, az, el, ra, dec, sunRa, sunDec, jd;
    PlanetEphemeris(shipped, r.lon, r.lat, 0.0, r.height, r.body, r.year, r.month, r.day,
                    r.hours, lst, az, el, ra, dec, jd, true);
    PlanetEphemeris(shipped, r.lon, r.lat, 0.0, r.height, 0, r.year, r.month, r.day, r.hours, lst,
                    az, el, sunRa, sunDec, jd, true);
    return std::acos(std::sin(dec) * std::sin(sunDec) +
                     std::cos(dec) * std::cos(sunDec) * std::cos(ra - sunRa)) /
           kDeg;
}

}  // namespace

class BodiesOfDate : public ::testing::TestWithParam<OfDateBody> {};

TEST_P(BodiesOfDate, AgreeWithTheSwissEphemerisAtTrueTt) {
    const OfDateBody& r = GetParam();
    EXPECT_LT(BodyOffArcsec(r), BodyBoundArcsec(r.body))
        << "body " << r.body << " " << r.year << " " << r.lat;
}

// Five instants 1990-2040 from three sites, and 40 random instants 1990-2045
// each from a random site.
INSTANTIATE_TEST_SUITE_P(SwissEphemeris, BodiesOfDate, ::testing::ValuesIn(kOfDateBodies));
INSTANTIATE_TEST_SUITE_P(SwissEphemerisRandom, BodiesOfDate,
                         ::testing::ValuesIn(kOfDateBodiesRandom));

// The hard cases, within the same bounds: every planet at three of its
// conjunctions with the Sun (its light passing the Sun's limb or crossing
// the disc, where the Sun bends it by arcseconds: Jupiter 0.13 degrees from
// the Sun's centre was 2.85" off without the deflection), the Moon from 300
// random sites up to 87 degrees, every body from 30 polar sites.
TEST(BodiesOfDate, AtConjunctionsAndPolarSitesWithinTheSameBounds) {
    double worst[11] = {};
    std::vector<OfDateBody> cases(std::begin(kOfDateBodiesAtConjunction),
                                  std::end(kOfDateBodiesAtConjunction));
    cases.insert(cases.end(), std::begin(kOfDateBodiesHard), std::end(kOfDateBodiesHard));
    for (const OfDateBody& r : cases) {
        const double off = BodyOffArcsec(r);
        worst[r.body + 1] = std::max(worst[r.body + 1], off);
        // Behind the Sun's disc (Mars 0.08 degrees from its centre in 1991)
        // the Swiss Ephemeris bends the light by the mass inside the ray's
        // distance only; ERFA's rule, ours, by the whole mass: up to 1.1"
        // more there.
        double bound = BodyBoundArcsec(r.body);
        if (r.body > 0 && ElongationDeg(r) < 0.27) bound += 1.1;
        EXPECT_LT(off, bound) << "body " << r.body << " " << r.year << "-" << r.month << "-"
                              << r.day << " " << r.hours << " h, site " << r.lat;
    }
    std::printf("largest: Moon %.3f\", Sun %.3f\", Mercury %.3f\", Jupiter %.3f\"\n", worst[0],
                worst[1], worst[2], worst[6]);
}

TEST(TimeScales, LeapSecondsFrom1960DeltaTBefore) {
    // 2017 onwards TAI - UTC = 37 s: TT - UTC = 69.184 s.
    const TimeScales now = TimeScalesOf(UtJd(2026, 12, 11, 21.0));
    EXPECT_TRUE(now.FromLeapSeconds);
    EXPECT_DOUBLE_EQ(now.TtMinusUt1, 69.184);
    EXPECT_NEAR((now.Tt - now.Ut1) * 86400.0, 69.184, 1e-4);
    // Just before and after the leap second of 2016 December 31.
    EXPECT_DOUBLE_EQ(TimeScalesOf(UtJd(2016, 12, 31, 12.0)).TtMinusUt1, 68.184);
    EXPECT_DOUBLE_EQ(TimeScalesOf(UtJd(2017, 1, 1, 0.5)).TtMinusUt1, 69.184);
    // 1972 January 1: 10 s.
    EXPECT_DOUBLE_EQ(TimeScalesOf(UtJd(1972, 1, 1, 12.0)).TtMinusUt1, 42.184);
    // Before 1960 there is no UTC: Meeus' Delta T, as the drivers use it.
    const TimeScales old = TimeScalesOf(UtJd(1950, 3, 21, 6.5));
    EXPECT_FALSE(old.FromLeapSeconds);
    EXPECT_DOUBLE_EQ(old.TtMinusUt1, DeltaT(JulianCenturies(UtJd(1950, 3, 21, 6.5))));
    // Nothing defined: no hang, no fault.
    EXPECT_FALSE(TimeScalesOf(std::nan("")).FromLeapSeconds);
}

TEST(OfDate, TheDefaultIsFromTheSkyAsTheReadmeSays) {
    // Tau A and Sgr A in 2026: the catalogue place used as the place of date
    // is about 21 arc-minutes off (aberration included); Cyg A about 11.
    struct Case {
        double ra, dec, minArcmin, maxArcmin;
    };
    for (const Case c : {Case{83.6328631, 22.0143489, 18, 24}, Case{266.3012914, -28.8048772, 18, 24},
                         Case{299.8681667, 40.7338611, 9, 13}}) {
        double az, el, ra, dec;
        ObservedPlaceOfDate(c.ra * kDeg, c.dec * kDeg, -15, 50, 250, UtJd(2026, 12, 11, 12.0), az,
                            el, ra, dec);
        const double d0 = c.dec * kDeg;
        const double sep = std::acos(std::sin(d0) * std::sin(dec) +
                                     std::cos(d0) * std::cos(dec) * std::cos(ra - c.ra * kDeg));
        EXPECT_GT(sep / kDeg * 60, c.minArcmin) << c.ra;
        EXPECT_LT(sep / kDeg * 60, c.maxArcmin) << c.ra;
    }
}

// The system zone, with the computer's zone given by TZ.
class SystemZone : public ::testing::Test {
protected:
    void Zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_F(SystemZone, FollowsSummerTimeAndZoneChangesWithoutRestart) {
    Zone("Europe/Berlin");
    EXPECT_DOUBLE_EQ(SystemZoneHours(2026, 12, 11, 21.0), -1.0);
    EXPECT_DOUBLE_EQ(SystemZoneHours(2026, 7, 1, 12.0), -2.0);
    // The change of 2026 March 29: 01:59 is winter time, 03:00 summer time.
    EXPECT_DOUBLE_EQ(SystemZoneHours(2026, 3, 29, 1.99), -1.0);
    EXPECT_DOUBLE_EQ(SystemZoneHours(2026, 3, 29, 3.0), -2.0);
    Zone("Asia/Kolkata");  // a half-hour zone, changed while running
    EXPECT_DOUBLE_EQ(SystemZoneHours(2026, 12, 11, 21.0), -5.5);
    Zone("America/Los_Angeles");
    EXPECT_DOUBLE_EQ(SystemZoneHours(2026, 12, 11, 21.0), 8.0);

    ObservationState s;
    s.SystemZone = true;
    s.Terms.Directory = KELVO_DATA_DIR;
    const ClockReading clock{2026, 12, 11, 21, 13, 7, 0};
    EXPECT_EQ(UpdateReadouts(s, clock).TimeZone, "Timezone: UT-8");
    Zone("Asia/Kolkata");
    const Readouts india = UpdateReadouts(s, clock);
    const double lst = india.Place.LstRad;
    EXPECT_EQ(india.TimeZone, "Timezone: UT+5:30");
    // The same clock reading on UT+5:30 is 15:43:07 UT: as the code -5.5 would give.
    double lst2, az2, el2, ra2 = s.SourceRa, dec2 = s.SourceDec, jd2;
    PlanetEphemeris(TermsSource{KELVO_DATA_DIR, {}}, 0, 0, -5.5, 0, 0, 2026, 12, 11,
                    ClockHours(clock), lst2, az2, el2, ra2, dec2, jd2);
    EXPECT_NEAR(s.SourceRa, ra2, 1e-12);
    EXPECT_NEAR(lst, lst2, 1e-12);
}
