// Sweeps against the per-call drivers: the same places within 0.001" for
// every kind of source, at northern, southern and polar sites, over dates
// that cross the jumps of Delta T and leap seconds, of date or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "Calendar.h"
#include "Constants.h"
#include "EarthOrientation.h"
#include "Ephemeris.h"
#include "Place.h"
#include "Sweep.h"

using namespace kelvo;

namespace {

const TermsSource kShipped{KELVO_DATA_DIR, {}};

struct SweepSite {
    const char* Name;
    double Longitude, Latitude, Height;  // degrees west, degrees, metres
};
constexpr SweepSite kSites[] = {{"north", -15.0, 50.0, 250.0},
                           {"south", 70.4, -24.6, 2600.0},
                           {"polar", -11.9, 78.9, 10.0}};

struct Case {
    const char* Name;
    SourceKind Kind;
    int Planet;
    double Ra, Dec;  // degrees, fixed sources
};
constexpr Case kSources[] = {
    {"Sun", SourceKind::Planet, 0, 0, 0},      {"Mercury", SourceKind::Planet, 1, 0, 0},
    {"Mars", SourceKind::Planet, 4, 0, 0},     {"Saturn", SourceKind::Planet, 6, 0, 0},
    {"Neptune", SourceKind::Planet, 8, 0, 0},  {"Pluto", SourceKind::Planet, 9, 0, 0},
    {"Moon", SourceKind::Moon, 3, 0, 0},       {"Cas A", SourceKind::Fixstar, 0, 350.85, 58.815},
    {"Sgr A", SourceKind::Fixstar, 0, 266.3012914, -28.8048772},
};

constexpr double kArcsec = DegToRad / 3600.0;
constexpr double kTolerance = 0.001;  // arcseconds

// The angle between two directions given as (longitude, latitude), arcsec.
double Separation(double a1, double d1, double a2, double d2) {
    const double x = std::sin((d2 - d1) / 2), y = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(x * x + std::cos(d1) * std::cos(d2) * y * y)) / kArcsec;
}

struct Worst {
    double Horizontal = 0, Equatorial = 0, Lst = 0;
};

// Places at instants (UT Julian Dates, the clock on UT) through the sweep and
// through the driver on the same terms; the largest differences.
Worst Compare(const Case& c, const SweepSite& site, bool ofDate,
              const std::vector<double>& instants, double stepDays = 0.0, double spanDays = 1.0) {
    const double ra = c.Ra * DegToRad, dec = c.Dec * DegToRad;
    PlaceRequest request;
    request.Site = {site.Longitude, site.Latitude, site.Height};
    request.Source = {c.Kind, c.Planet, ra, dec};
    request.OfDate = ofDate;
    request.Terms = &kShipped;
    Sweep sweep(request, stepDays, spanDays);
    EXPECT_TRUE(sweep.Status().Usable);
    const PlanetTerms terms = LoadTermsFor(kShipped, c.Planet);
    Worst w;
    for (double ut : instants) {
        // The clock reading of ut, as a driver takes it.
        const double day0 = std::floor(ut - 0.5) + 0.5;
        const double hours = (ut - day0) * 24.0;
        const CalendarDate date = CalendarDateOf(day0);
        const int y = date.Year, m = date.Month, d = static_cast<int>(std::lround(date.Day));
        double lst, az, el, r = ra, de = dec, jd;
        const double lon = site.Longitude, lat = site.Latitude, h = site.Height;
        if (c.Kind == SourceKind::Planet)
            PlanetEphemeris(terms, lon, lat, 0.0, h, c.Planet, y, m, d, hours, lst, az, el, r, de,
                            jd, ofDate);
        else if (c.Kind == SourceKind::Moon)
            MoonEphemeris(lon, lat, 0.0, h, y, m, d, hours, lst, az, el, r, de, jd, ofDate);
        else if (ofDate)  // the apparent place of date
            FixstarEphemerisOfDate(lon, lat, 0.0, h, y, m, d, hours, ra, dec, lst, az, el, jd, r,
                                   de);
        else
            FixstarEphemeris(lon, lat, 0.0, h, y, m, d, hours, ra, dec, lst, az, el, jd);
        const Place p = sweep.At(jd);  // the driver's instant itself
        w.Horizontal = std::max(
            w.Horizontal, Separation(az * DegToRad, el * DegToRad, p.AzimuthDeg * DegToRad,
                                     p.ElevationDeg * DegToRad));
        w.Equatorial = std::max(w.Equatorial, Separation(r, de, p.RaRad, p.DecRad));
        w.Lst = std::max(w.Lst, std::fabs(std::remainder(lst - p.LstRad, TwoPi)) / kArcsec);
    }
    return w;
}

// Random instants over 1900..2100 and a few hundred around the places where
// the time scales jump: Delta T's formulas change at 2000 January 1.5, a leap
// second at 2017 January 1.0.
std::vector<double> Instants(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> any(2415020.5, 2488069.5), near(-1.5, 1.5);
    std::vector<double> t;
    for (int i = 0; i < 150; ++i) t.push_back(any(random));
    for (double jump : {2451545.0, 2457754.5})
        for (int i = 0; i < 60; ++i) t.push_back(jump + near(random));
    return t;
}

}  // namespace

TEST(Sweep, GivesTheDriversPlacesWithinAMilliarcsecond) {
    double largest = 0.0;
    for (const Case& c : kSources)
        for (const SweepSite& site : kSites)
            for (bool ofDate : {false, true}) {
                SCOPED_TRACE(std::string(c.Name) + " " + site.Name + (ofDate ? " of date" : ""));
                const Worst w = Compare(c, site, ofDate, Instants(7 + c.Planet));
                EXPECT_LE(w.Horizontal, kTolerance);
                EXPECT_LE(w.Equatorial, kTolerance);
                EXPECT_LE(w.Lst, kTolerance);
                largest = std::max({largest, w.Horizontal, w.Equatorial});
            }
    std::printf("largest difference: %.3g\"\n", largest);
}

TEST(Sweep, EightDaySpansOfTheEventsAsClose) {
    // The events' sweeps fit a body's slow parts over eight days (the
    // Moon's and those of date keep to one): within 0.0001" over a year at
    // a step that falls anywhere in the day, and over two centuries.
    std::vector<double> year;
    for (double ut = 2461406.5; ut < 2461771.5; ut += 0.0731) year.push_back(ut);
    double largest = 0.0;
    for (const Case& c : kSources)
        for (const SweepSite& site : kSites)
            for (const std::vector<double>& instants : {year, Instants(13 + c.Planet)}) {
                SCOPED_TRACE(std::string(c.Name) + " " + site.Name);
                const Worst w = Compare(c, site, false, instants, 0.0, 8.0);
                EXPECT_LE(w.Horizontal, 1e-4);
                EXPECT_LE(w.Equatorial, 1e-4);
                EXPECT_LE(w.Lst, 1e-4);
                largest = std::max({largest, w.Horizontal, w.Equatorial});
            }
    std::printf("largest difference: %.3g\"\n", largest);
}

TEST(Sweep, FixedSourcesOfDateWithinTenMicroarcseconds) {
    // Their slow parts fitted over spans of eight days against the driver's
    // half-hourly interpolation: a year at a step that falls anywhere in the
    // hour, and the random instants of two centuries.
    std::vector<double> year;
    for (double ut = 2461406.5; ut < 2461771.5; ut += 0.0731) year.push_back(ut);
    for (const Case& c : kSources) {
        if (c.Kind != SourceKind::Fixstar) continue;
        for (const SweepSite& site : kSites)
            for (const std::vector<double>& instants : {year, Instants(11)}) {
                SCOPED_TRACE(std::string(c.Name) + " " + site.Name);
                const Worst w = Compare(c, site, true, instants);
                EXPECT_LE(w.Horizontal, 1e-5);
                EXPECT_LE(w.Equatorial, 1e-5);
                EXPECT_LE(w.Lst, 1e-5);
            }
    }
}

TEST(Sweep, FixedSourcesOfDateFollowThePole) {
    // A made-up IERS table over most of 2027, the pole wandering by its usual
    // few tenths of an arcsecond and UT1 - UTC drifting: the sweep keeps the
    // pole's rotation while the pole stays and must follow it from instant
    // to instant; past the table's end (the last 65 days) UT1 = UTC and
    // there is no polar motion.
    std::vector<EarthOrientationTable::Row> rows;
    for (int d = 0; d < 300; ++d)
        rows.push_back({61406.0 + d, -0.1 - 0.0005 * d, 0.2 + 0.3 * std::sin(d / 60.0),
                        0.35 + 0.3 * std::cos(d / 60.0)});
    UseEarthOrientation(std::make_shared<EarthOrientationTable>(rows, "made-up"));
    std::vector<double> year;
    for (double ut = 2461406.5; ut < 2461771.5; ut += 0.0731) year.push_back(ut);
    for (const Case& c : kSources) {
        if (c.Kind != SourceKind::Fixstar) continue;
        for (const SweepSite& site : kSites) {
            SCOPED_TRACE(std::string(c.Name) + " " + site.Name);
            const Worst w = Compare(c, site, true, year);
            EXPECT_LE(w.Horizontal, 1e-5);
            EXPECT_LE(w.Equatorial, 1e-5);
            EXPECT_LE(w.Lst, 1e-5);
        }
    }
    UseEarthOrientation(nullptr);
}

TEST(Sweep, MinuteStepsOverADayAndCoarseStepsAgree) {
    // A day at one-minute steps walks through the spans in order; daily steps
    // use the driver steps at every instant.
    std::vector<double> minutes, days;
    for (int i = 0; i <= 1440; ++i) minutes.push_back(2461385.5 + i / 1440.0);
    for (int i = 0; i < 40; ++i) days.push_back(2461385.5 + i * 1.013);
    for (const Case& c : kSources) {
        SCOPED_TRACE(c.Name);
        EXPECT_LE(Compare(c, kSites[0], false, minutes).Horizontal, kTolerance);
        EXPECT_LE(Compare(c, kSites[1], false, days, 1.013).Horizontal, kTolerance);
    }
}

TEST(Sweep, TermsMissingAreNotUsable) {
    const TermsSource nowhere{"/nonexistent-kelvo-folder", [](const auto&) {}};
    PlaceRequest request;
    request.Site = {-15, 50, 250};
    request.Source = {SourceKind::Planet, 6, 0, 0};
    request.Terms = &nowhere;
    Sweep sweep(request);
    EXPECT_FALSE(sweep.Status().Usable);
    EXPECT_TRUE(sweep.Status().FilesMissing);
    request.Source = {SourceKind::Moon, 3, 0, 0};
    EXPECT_TRUE(Sweep(request).Status().Usable);
}
