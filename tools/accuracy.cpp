// Measures what the README's accuracy table states, from the reference
// fixtures of the tests (each computed once by an independent program in
// tools/reference/): the largest difference and the 95th percentile, per
// quantity. Run from the build folder: tools/kelvo_accuracy
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Calendar.h"
#include "Constants.h"
#include "EopFile.h"
#include "Ephemeris.h"
#include "Galactic.h"
#include "GeoBeltReferences.h"
#include "BodyLineReferences.h"
#include "RadioSky.h"
#include "LsrReferences.h"
#include "OfDate.h"
#include "OfDateBodies.h"
#include "OfDateBodiesHard.h"
#include "OfDateBodiesRandom.h"
#include "OfDateEopReferences.h"
#include "OfDateReferences.h"

using namespace kelvo;

namespace {

// The angle between two directions (longitude, latitude; radians), arcsec.
double Separation(double a1, double d1, double a2, double d2) {
    const double x = std::sin((d2 - d1) / 2), y = std::sin((a2 - a1) / 2);
    return 2 * std::asin(std::sqrt(x * x + std::cos(d1) * std::cos(d2) * y * y)) / ArcSecond;
}

void Row(const std::string& what, std::vector<double> v, const char* unit, const char* against) {
    std::sort(v.begin(), v.end());
    const double p95 = v[static_cast<std::size_t>(0.95 * static_cast<double>(v.size() - 1))];
    std::printf("| %s | %zu | %.4g%s | %.4g%s | %s |\n", what.c_str(), v.size(), v.back(), unit,
                p95, unit, against);
}

double Ut(int y, int m, int d, double hours) { return JulianDay({y, m, d + hours / 24.0}); }

// How far the observed place of date of a fixture's source lies from the
// fixture's, arcsec.
template <typename Reference>
double ObservedOff(const Reference& r) {
    double az, el, ra, dec;
    ObservedPlaceOfDate(r.ra * DegToRad, r.dec * DegToRad, r.lon, r.lat, r.height,
                        Ut(r.year, r.month, r.day, r.hours), az, el, ra, dec);
    return Separation(az * DegToRad, el * DegToRad, r.azDeg * DegToRad, r.elDeg * DegToRad);
}

}  // namespace

int main() {
    std::printf("| quantity | cases | largest | 95 %% | against |\n|---|---|---|---|---|\n");
    // Fixed sources of date, observed place, UT1 = UTC and no table.
    UseEarthOrientation(nullptr);
    std::vector<double> fixed;
    for (const OfDateReference& r : kOfDateReferences) fixed.push_back(ObservedOff(r));
    Row("fixed source of date, observed az/el, UT1 = UTC both", fixed, "\"",
        "ERFA eraAtco13 (python3-erfa)");
    // With UT1 and the pole from an IERS table, and without the table.
    const EopReading sample = ReadEarthOrientation(KELVO_TEST_DATA_DIR "/eopc04-sample");
    for (const bool table : {true, false}) {
        UseEarthOrientation(table ? sample.Table : nullptr);
        std::vector<double> d;
        for (const OfDateEopReference& r : kOfDateEopReferences) d.push_back(ObservedOff(r));
        Row(table ? "fixed source of date, with an IERS table"
                  : "fixed source of date, without an IERS table (UT1 = UTC)",
            d, "\"", "eraAtco13 given astropy's IERS-B UT1 - UTC and pole");
    }
    UseEarthOrientation(nullptr);
    // Bodies of date against the Swiss Ephemeris at the true TT; and the
    // catalogue places (Meeus' Delta T, nutation only for Pluto) against it.
    const TermsSource shipped{KELVO_DATA_DIR, {}};
    static const std::map<int, const char*> names = {
        {0, "Sun"},     {1, "Mercury"}, {2, "Venus"},   {4, "Mars"},    {5, "Jupiter"},
        {6, "Saturn"},  {7, "Uranus"},  {8, "Neptune"}, {9, "Pluto"},   {-1, "Moon"}};
    for (const bool ofDate : {true, false}) {
        std::map<int, std::vector<double>> byBody;
        auto measure = [&](const OfDateBody& r) {
            double lst, az = 0, el = 0, ra = 0, dec = 0, jd;
            if (r.body == -1)
                MoonEphemeris(r.lon, r.lat, 0.0, r.height, r.year, r.month, r.day, r.hours, lst,
                              az, el, ra, dec, jd, ofDate);
            else
                PlanetEphemeris(shipped, r.lon, r.lat, 0.0, r.height, r.body, r.year, r.month,
                                r.day, r.hours, lst, az, el, ra, dec, jd, ofDate);
            byBody[r.body].push_back(Separation(ra, dec, r.raDeg * DegToRad, r.decDeg * DegToRad));
        };
        for (const OfDateBody& r : kOfDateBodies) measure(r);
        for (const OfDateBody& r : kOfDateBodiesRandom) measure(r);
        for (const OfDateBody& r : kOfDateBodiesHard) measure(r);
        for (const OfDateBody& r : kOfDateBodiesAtConjunction) measure(r);
        for (const auto& [body, d] : byBody)
            Row(std::string(names.at(body)) + (ofDate ? " of date" : ", catalogue places") +
                    ", topocentric RA/Dec",
                d, "\"", "Swiss Ephemeris, DE431, at TT from the leap seconds");
        if (!ofDate) continue;
        // The planets where the Sun bends their light most.
        byBody.clear();
        std::vector<double> near;
        for (const OfDateBody& r : kOfDateBodiesAtConjunction) measure(r);
        for (const auto& [body, d] : byBody) near.insert(near.end(), d.begin(), d.end());
        Row("Mercury to Neptune of date at conjunction (0.01-3 deg from the Sun)", near, "\"",
            "Swiss Ephemeris, DE431, light deflection on");
    }
    // The LSR correction.
    std::vector<double> lsr;
    for (const LsrReference& r : kLsrReferences)
        lsr.push_back(std::fabs(LsrCorrectionOf(r.ra * DegToRad, r.dec * DegToRad, r.lon, r.lat,
                                                r.height, Ut(r.year, r.month, r.day, r.hours))
                                    .Total -
                                r.total));
    Row("velocity correction to the LSR", lsr, " km/s", "astropy 5.2, LSRK frame");
    // The hydrogen line behind a body: its sky frequency.
    TermsSource files{KELVO_DATA_DIR, [](const std::vector<std::string_view>&) {}};
    const PlanetTerms sunTerms = LoadTermsFor(files, 0);
    std::vector<double> behindBody, behindMoon;
    for (const BodyLineReference& k : kBodyLines) {
        const std::string name = k.body;
        PlaceRequest r;
        r.Site = {k.lon, k.lat, k.height};
        r.Source.Kind = name == "Moon" ? SourceKind::Moon : SourceKind::Planet;
        r.Source.Planet = name == "Venus" ? 2 : name == "Jupiter" ? 5 : name == "Saturn" ? 6 : 0;
        const PlanetTerms terms = LoadTermsFor(files, r.Source.Planet);
        r.Loaded = &terms;
        const RadioSky sky = RadioSkyAt(r, Ut(k.year, k.month, k.day, k.hours), ReceiverSettings{},
                                        "", std::nullopt, sunTerms);
        (name == "Moon" ? behindMoon : behindBody)
            .push_back(std::fabs(sky.SkyFrequencyMhz - k.sky) * 1e6);
    }
    Row("sky frequency of the hydrogen line behind the Sun and the planets", behindBody, " Hz",
        "astropy SpectralCoord toward the Swiss Ephemeris' astrometric place");
    Row("sky frequency of the hydrogen line behind the Moon", behindMoon, " Hz",
        "astropy SpectralCoord toward the Swiss Ephemeris' astrometric place");
    // The geostationary belt's nearest visible point.
    std::vector<double> belt;
    for (const GeoBeltReference& k : kGeoBelt) {
        if (k.distance < 0.0) continue;
        Place p;
        p.LstRad = k.ha * DegToRad;
        p.DecRad = k.dec * DegToRad;
        belt.push_back(std::fabs(GeostationaryDistanceDeg(p, Site{-k.lon, k.lat, k.height}) -
                                 k.distance) * 3600.0);
    }
    Row("distance from the geostationary belt (sites to 81 deg)", belt, "\"",
        "numpy brute force over the belt, astropy's WGS84 site");
    return 0;
}
