// The radio sky: flux densities of the published scales, what the dish
// makes of them (hand-computed), the distances to the Sun and the Moon
// (astropy), the geostationary belt as seen north and south of the equator,
// the sky frequency of a line (astropy's SpectralCoord), station.toml.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BodyLineReferences.h"
#include "Calendar.h"
#include "Constants.h"
#include "Ephemeris.h"
#include "GeoBeltReferences.h"
#include "Instants.h"
#include "RadioReferences.h"
#include "RadioSky.h"

using namespace kelvo;

namespace {

double JdOf(int year, int month, int day, double hours) {
    return JulianDay({year, month, day + hours / 24.0});
}

const PlanetTerms& SunTerms() {
    static const PlanetTerms terms = [] {
        TermsSource s;
        s.Directory = KELVO_DATA_DIR;
        s.Report = [](const std::vector<std::string_view>&) {};
        return LoadTermsFor(s, 0);
    }();
    return terms;
}

PlaceRequest FixedAt(double raDeg, double decDeg, double lonWest, double lat, double height) {
    PlaceRequest r;
    r.Site = {lonWest, lat, height};
    r.Source.Kind = SourceKind::Fixstar;
    r.Source.RaRad = raDeg * DegToRad;
    r.Source.DecRad = decDeg * DegToRad;
    r.OfDate = true;
    return r;
}

}  // namespace

// Perley & Butler 2017's polynomials at frequencies inside and at the edges
// of each range (values from the printed coefficients, evaluated again by
// tools/reference/flux_scales.py); outside the range no value and why.
TEST(FluxScales, EqualThePublishedPolynomialsWithinTheirRanges) {
    const struct {
        const char* Source;
        double Mhz, Jy;
    } cases[] = {
        {"3C 48", 50.0, 74.8718},       {"3C 48", 1420.405752, 16.0662},
        {"3C 48", 50000.0, 0.54177},    {"3C 147", 408.0, 48.6513},
        {"3C 147", 50000.0, 1.06166},   {"3C 196", 50.0, 173.363},
        {"3C 196", 2700.0, 7.75878},    {"3C 286", 408.0, 24.7864},
        {"3C 286", 50000.0, 1.37549},   {"3C 295", 1420.405752, 22.2241},
        {"3C 295", 50000.0, 0.33795},   {"Cyg A", 50.0, 22146.0},
        {"Cyg A", 12000.0, 123.835},    {"Tau A", 408.0, 1078.98},
        {"Tau A", 4000.0, 615.061},     {"Vir A", 50.0, 2634.87},
        {"Vir A", 3000.0, 111.782},     {"Cas A", 200.0, 7780.5},
        {"Cas A", 4000.0, 754.758},
    };
    for (const auto& c : cases) {
        const FluxScale* s = FluxScaleFor(c.Source);
        ASSERT_NE(s, nullptr) << c.Source;
        const FluxDensity f = FluxOf(*s, c.Mhz, JdOf(2015, 7, 2, 12.0));
        ASSERT_TRUE(f.Jy) << c.Source << " " << c.Mhz << ": " << f.Why;
        const double jy = f.UnfadedJy.value_or(*f.Jy);
        EXPECT_NEAR(jy, c.Jy, 1e-5 * c.Jy) << c.Source << " at " << c.Mhz << " MHz";
    }
    const struct {
        const char* Source;
        double Mhz;
        const char* Says;
    } outside[] = {
        {"3C 286", 49.9, "3C286's scale holds from 0.05 to 50 GHz, not at 0.0499 GHz"},
        {"Cyg A", 12001.0, "from 0.05 to 12 GHz"},
        {"Tau A", 4000.5, "from 0.05 to 4 GHz"},
        {"Vir A", 3100.0, "from 0.05 to 3 GHz"},
        {"Cas A", 150.0, "from 0.2 to 4 GHz"},
    };
    for (const auto& c : outside) {
        const FluxDensity f = FluxOf(*FluxScaleFor(c.Source), c.Mhz, JdOf(2026, 1, 1, 0.0));
        EXPECT_FALSE(f.Jy) << c.Source;
        EXPECT_NE(f.Why.find(c.Says), std::string::npos) << f.Why;
    }
    // The names observers type.
    for (const char* name : {"3c286", "Crab", "M87", "3C 461", "cassiopeia a", "3C405"})
        EXPECT_NE(FluxScaleFor(name), nullptr) << name;
    EXPECT_EQ(FluxScaleFor("Sun"), nullptr);
}

// The values observers check against: 3C286 at the hydrogen line 14.97 Jy;
// the four strong sources at 1.4 GHz (before fading) within 2 % of SDRangel's
// published table: 1768, 1579, 829, 212 Jy.
TEST(FluxScales, AgreeWithTheValuesObserversUse) {
    const FluxDensity c286 = FluxOf(*FluxScaleFor("3C 286"), HydrogenLineMhz, JdOf(2026, 12, 12, 0));
    ASSERT_TRUE(c286.Jy);
    EXPECT_NEAR(*c286.Jy, 14.97, 0.02);
    EXPECT_EQ(c286.Scale, "Perley & Butler 2017 (3C286)");
    const struct {
        const char* Source;
        double Jy;
    } table[] = {{"Cas A", 1768}, {"Cyg A", 1579}, {"Tau A", 829}, {"Vir A", 212}};
    for (const auto& t : table) {
        const FluxDensity f = FluxOf(*FluxScaleFor(t.Source), 1400.0, JdOf(2015, 7, 2, 12.0));
        ASSERT_TRUE(f.Jy);
        EXPECT_NEAR(f.UnfadedJy.value_or(*f.Jy), t.Jy, 0.02 * t.Jy) << t.Source;
    }
}

// Cas A fades from the polynomial's epoch (2015.5) at Baars et al.'s rate:
// at 1.4 GHz 0.97 - 0.30 log10 1.4 = 0.92616 per cent a year; eleven years
// on the factor is (1 - 0.0092616)^11 = 0.902711.
TEST(FluxScales, CasAFadesFromItsEpoch) {
    const double at2015 = 2451545.0 + 15.5 * 365.25;  // Julian year 2015.5
    const FluxDensity then = FluxOf(*FluxScaleFor("Cas A"), 1400.0, at2015);
    ASSERT_TRUE(then.Jy && then.UnfadedJy && then.EpochYear);
    EXPECT_NEAR(*then.Jy, *then.UnfadedJy, 1e-9);
    EXPECT_DOUBLE_EQ(*then.EpochYear, 2015.5);
    const FluxDensity now = FluxOf(*FluxScaleFor("Cas A"), 1400.0, at2015 + 11 * 365.25);
    EXPECT_NEAR(now.FadePerCentPerYear, 0.92616, 1e-5);
    EXPECT_NEAR(*now.Jy / *now.UnfadedJy, 0.902711, 1e-6);
    // Cyg A does not fade.
    const FluxDensity cyg = FluxOf(*FluxScaleFor("Cyg A"), 1400.0, at2015 + 11 * 365.25);
    EXPECT_FALSE(cyg.UnfadedJy);
}

// A catalogue source's own flux density: S0 (nu / nu0)^alpha, or a scale by
// name. 3C 123 at 47.8 Jy at 1400 MHz, alpha -0.7: at 408 MHz
// 47.8 x (408/1400)^-0.7 = 113.307 Jy.
TEST(FluxScales, ACatalogueSourcesOwnFlux) {
    OwnFlux own;
    own.Jy = 47.8;
    own.AtMhz = 1400.0;
    own.Index = -0.7;
    const FluxDensity f = FluxOf(own, 408.0, 0.0);
    ASSERT_TRUE(f.Jy);
    EXPECT_NEAR(*f.Jy, 113.307, 0.001);
    EXPECT_EQ(f.Scale, "catalogue");
    own.Scale = "3C286";
    EXPECT_NEAR(*FluxOf(own, HydrogenLineMhz, 0.0).Jy, 14.9747, 1e-3);
    own.Scale = "3C999";
    EXPECT_EQ(FluxOf(own, HydrogenLineMhz, 0.0).Why, "no flux scale \"3C999\"");
}

// The dish, computed by hand (c = 299792458 m/s, k = 1.380649e-23 J/K,
// 1 Jy = 1e-26 W m^-2 Hz^-1):
//  a) D 3 m, efficiency 0.5, 1420.405751768 MHz (lambda 0.2110611 m),
//     T_sys 100 K, B 2.4 MHz, t 60 s, Cas A 1768 Jy:
//     HPBW = 70 x 0.2110611 / 3 = 4.924760 deg; A_e = 0.5 pi 9 / 4 =
//     3.534292 m2; T_A = 1768e-26 x 3.534292 / (2 x 1.380649e-23) =
//     2.262931 K; S/N = 2.262931 / 100 x sqrt(2.4e6 x 60) = 271.5518;
//     t(S/N 5) = (5 x 100 / 2.262931)^2 / 2.4e6 = 0.02034164 s.
//  b) D 25 m, efficiency 0.6, T_sys 30 K, B 1 MHz, t 1 s, 3C286 14.97 Jy:
//     HPBW 0.5909712 deg; A_e 294.5243 m2; T_A 1.596723 K; S/N 53.22411;
//     t(S/N 5) 0.008825172 s.
//  c) as a), Tau A 826.3 Jy taken as 7' across: the dilution
//     HPBW^2 / (HPBW^2 + size^2) = 295.4856^2 / (295.4856^2 + 420^2) =
//     0.3310878; T_A = 0.3501628 K; S/N 42.01954; t(S/N 5) 0.8495495 s.
TEST(Dish, BeamTemperatureAndSignalToNoiseAsComputedByHand) {
    ReceiverSettings a;  // the defaults: 3 m, 0.5, 100 K, 2.4 MHz, 60 s
    ReceiverSettings b;  // a 25 m dish
    b.DishDiameterM = 25.0;
    b.ApertureEfficiency = 0.6;
    b.SystemTemperatureK = 30.0;
    b.BandwidthHz = 1e6;
    b.IntegrationS = 1.0;
    const struct {
        ReceiverSettings R;
        double Jy, SizeArcmin;
        double Hpbw, Area, Ta, Snr, T5;
        bool Diluted;
    } cases[] = {
        {a, 1768.0, 0.0, 4.924760, 3.534292, 2.262931, 271.5518, 0.02034164, false},
        {b, 14.97, 0.0, 0.5909712, 294.5243, 1.596723,
         53.22411, 0.008825172, false},
        {a, 826.3, 420.0, 4.924760, 3.534292, 0.3501628, 42.01954, 0.8495495,
         true},
    };
    for (const auto& c : cases) {
        const DishResponse d = DishResponseOf(c.R, c.Jy, c.SizeArcmin);
        EXPECT_NEAR(d.HpbwDeg, c.Hpbw, 1e-6 * c.Hpbw);
        EXPECT_NEAR(d.EffectiveAreaM2, c.Area, 1e-6 * c.Area);
        EXPECT_NEAR(d.AntennaTemperatureK, c.Ta, 1e-6 * c.Ta);
        EXPECT_NEAR(d.Snr, c.Snr, 1e-6 * c.Snr);
        EXPECT_NEAR(d.IntegrationForSnr5S, c.T5, 1e-6 * c.T5);
        EXPECT_EQ(d.Diluted, c.Diluted);
    }
}

// Distances to the Sun and the Moon against astropy (get_body, AltAz without
// refraction, separation) at 30 random sources, sites and instants: within
// 1".
TEST(Avoidance, SunAndMoonDistancesAgreeWithAstropy) {
    ReceiverSettings receiver;
    double worstSun = 0.0, worstMoon = 0.0;
    for (const BodyDistanceReference& k : kBodyDistances) {
        const double ut = JdOf(k.year, k.month, k.day, k.hours);
        const RadioSky sky = RadioSkyAt(FixedAt(k.ra, k.dec, k.lon, k.lat, k.height), ut, receiver,
                                        "", std::nullopt, SunTerms());
        worstSun = std::max(worstSun, std::fabs(sky.SunDistanceDeg - k.sun) * 3600.0);
        worstMoon = std::max(worstMoon, std::fabs(sky.MoonDistanceDeg - k.moon) * 3600.0);
    }
    EXPECT_LT(worstSun, 1.0) << "arcseconds";
    EXPECT_LT(worstMoon, 1.0) << "arcseconds";
}

// The geostationary belt seen from sites north and south of the equator:
// the belt's point on the site's meridian (its elevation above the geodetic
// horizon worked out in the meridian's plane, from the site's WGS84 place
// at sea level toward the orbit 42164.17 km from the axis) is at distance 0;
// a place on the meridian 1 deg nearer the pole at about 1 deg (the belt
// bends away from it slightly); at latitude 85 none of the belt is up.
TEST(Avoidance, GeostationaryBeltNorthAndSouthOfTheEquator) {
    for (const double lat : {50.0, 20.0, -33.9, -60.0}) {
        const double f = 1.0 / 298.257223563, e2 = f * (2 - f);
        const double phi = lat * DegToRad;
        const double n = 6378.137 / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        const double x = n * std::cos(phi), z = n * (1 - e2) * std::sin(phi);
        const double vx = 42164.17 - x, vz = -z;
        const double el =
            std::asin((vx * std::cos(phi) + vz * std::sin(phi)) / std::hypot(vx, vz)) / DegToRad;
        // On the meridian (hour angle 0) toward the equator at elevation e:
        // the declination lat -/+ (90 - e).
        auto onMeridian = [&](double e) {
            Place p;
            p.LstRad = 1.0;
            p.RaRad = 1.0;
            p.DecRad = (lat > 0 ? lat - (90.0 - e) : lat + (90.0 - e)) * DegToRad;
            return p;
        };
        const Site site{-15.0, lat, 0.0};
        EXPECT_NEAR(GeostationaryDistanceDeg(onMeridian(el), site), 0.0, 1e-6) << lat;
        EXPECT_NEAR(GeostationaryDistanceDeg(onMeridian(el + 1.0), site), 1.0, 0.01) << lat;
        EXPECT_NEAR(GeostationaryDistanceDeg(onMeridian(el - 1.0), site), 1.0, 0.01) << lat;
    }
    Place p;
    EXPECT_TRUE(std::isnan(GeostationaryDistanceDeg(p, Site{0.0, 85.0, 0.0})));
}

// The nearest visible point of the belt against a brute-force search over
// its points above the horizon (tools/reference/geo_belt_bruteforce.py):
// sites far north and south, where the arc above the horizon is short and
// its end, on the horizon, is often the nearest point, and sites anywhere,
// directions above and below the horizon: within 0.1". And the case an
// audit found 0.28 deg off (the last step of the search below the horizon
// fell back to the 1-degree sample): its brute-force 105.2833 deg.
TEST(Avoidance, GeostationaryBeltAgainstABruteForceSearch) {
    for (const GeoBeltReference& k : kGeoBelt) {
        Place p;
        p.LstRad = k.ha * DegToRad;
        p.DecRad = k.dec * DegToRad;
        const double d = GeostationaryDistanceDeg(p, Site{-k.lon, k.lat, k.height});
        if (k.distance < 0.0)
            EXPECT_TRUE(std::isnan(d)) << k.lat;
        else
            EXPECT_NEAR(d, k.distance, 0.1 / 3600.0) << "site " << k.lat << " " << k.lon << ", ha " << k.ha << " dec " << k.dec;
    }
    const std::optional<double> ut = UtOfIsoUtc("2040-04-02T14:31:12Z");
    ASSERT_TRUE(ut);
    const Site site{-87.453538, 73.253908, 2167.2};
    const PlaceRequest r = FixedAt(301.01023163, 50.40178082, site.LongitudeWestDeg, site.LatitudeDeg, site.HeightM);
    EXPECT_NEAR(GeostationaryDistanceDeg(PlaceAtUt(r, *ut), site), 105.2833, 0.0005);
}

// Behind the Sun, the Moon and the planets the line is seen in the body's
// astrometric direction (not its apparent place of date, whose precession
// from J2000 alone moved the frequency by 1.7 kHz in 2037): against
// astropy's SpectralCoord toward the body's astrometric place from the
// Swiss Ephemeris, at sites north and south, 1995 to 2045: within 2 Hz;
// the Moon within 5 Hz, its own theory's few seconds of arc (the README's
// accuracy table) moving the line by up to 3.5 Hz.
TEST(Lines, SkyFrequencyBehindABodyAgreesWithAstropy) {
    ReceiverSettings receiver;
    for (const BodyLineReference& k : kBodyLines) {
        PlaceRequest r;
        r.Site = {k.lon, k.lat, k.height};
        const std::string name = k.body;
        const int planet = name == "Venus" ? 2 : name == "Jupiter" ? 5 : name == "Saturn" ? 6 : 0;
        r.Source.Kind = name == "Moon" ? SourceKind::Moon : SourceKind::Planet;
        r.Source.Planet = planet;
        TermsSource files;
        files.Directory = KELVO_DATA_DIR;
        files.Report = [](const std::vector<std::string_view>&) {};
        const PlanetTerms terms = LoadTermsFor(files, planet);
        r.Loaded = &terms;
        const double ut = JdOf(k.year, k.month, k.day, k.hours);
        const RadioSky sky = RadioSkyAt(r, ut, receiver, "", std::nullopt, SunTerms());
        EXPECT_NEAR(sky.SkyFrequencyMhz * 1e6, k.sky * 1e6, name == "Moon" ? 5.0 : 2.0) << k.body << " " << k.year << "-" << k.month << "-" << k.day;
    }
}

// The sky frequency of a line against astropy's SpectralCoord (the gas at
// rest in the LSRK at v_LSR 0, +50 and -50 km/s, the site's velocity, the
// relativistic Doppler factor): within 30 Hz; and the LSR velocity of the
// frequency found is the velocity given.
TEST(Lines, SkyFrequencyAgreesWithAstropy) {
    ReceiverSettings receiver;
    double worstHz = 0.0;
    for (const SkyFrequencyReference& k : kSkyFrequencies) {
        receiver.RestFrequencyMhz = k.rest;
        receiver.VlsrKms = k.vlsr;
        const double ut = JdOf(k.year, k.month, k.day, k.hours);
        const RadioSky sky = RadioSkyAt(FixedAt(k.ra, k.dec, k.lon, k.lat, k.height), ut, receiver,
                                        "", std::nullopt, SunTerms());
        worstHz = std::max(worstHz, std::fabs(sky.SkyFrequencyMhz - k.sky) * 1e6);
        EXPECT_NEAR(LsrVelocityOf(k.rest, sky.SkyFrequencyMhz, sky.LsrCorrectionKms), k.vlsr, 1e-9);
    }
    EXPECT_LT(worstHz, 30.0);
    // Higher velocity (away), lower frequency.
    EXPECT_LT(SkyFrequencyMhz(HydrogenLineMhz, 50.0, 0.0), HydrogenLineMhz);
    EXPECT_NEAR(SkyFrequencyMhz(HydrogenLineMhz, 0.0, 0.0), HydrogenLineMhz, 1e-12);
}

TEST(Lines, RestFrequenciesByName) {
    EXPECT_DOUBLE_EQ(*RestFrequencyOf("HI"), HydrogenLineMhz);
    EXPECT_DOUBLE_EQ(*RestFrequencyOf("oh1667"), 1667.3590);
    EXPECT_DOUBLE_EQ(*RestFrequencyOf("OH 1612"), 1612.231);
    EXPECT_DOUBLE_EQ(*RestFrequencyOf("1420.5"), 1420.5);
    EXPECT_FALSE(RestFrequencyOf("CO"));
    EXPECT_FALSE(RestFrequencyOf("1420MHz"));
    EXPECT_FALSE(RestFrequencyOf("0"));
}

// station.toml: every key optional, each problem with its line and key; a
// key with a problem keeps its default.
TEST(StationSettings, ReadsTheReceiverAndReportsProblems) {
    const StationSettingsReading ok = ParseStationSettings(
        "# the 3 m dish\nfrequency_mhz = 1667.359\ndish_diameter_m = 3\n"
        "system_temperature_k = 120.5\nrfi_mhz = [1420.9, 1421]\ncalibration_max_age_days = 2\n",
        "station.toml");
    EXPECT_TRUE(ok.Problems.empty());
    EXPECT_EQ(ok.Value.InterferenceMhz, (std::vector<double>{1420.9, 1421.0}));
    EXPECT_EQ(ok.Value.CalibrationMaxAgeDays, 2.0);
    EXPECT_DOUBLE_EQ(ok.Value.Receiver.FrequencyMhz, 1667.359);
    EXPECT_DOUBLE_EQ(ok.Value.Receiver.SystemTemperatureK, 120.5);
    EXPECT_DOUBLE_EQ(ok.Value.Receiver.ApertureEfficiency, 0.5);
    const struct {
        const char* Text;
        int Line;
        const char* Says;
    } cases[] = {
        {"dish_diameter = 3\n", 1, "unknown key \"dish_diameter\""},
        {"\nbandwidth_hz = \"wide\"\n", 2, "bandwidth_hz takes a number"},
        {"aperture_efficiency = 1.5\n", 1, "aperture_efficiency takes a number from 0.01 to 1"},
        {"frequency_mhz = \n", 1, ""},
        {"\n\nrfi_mhz = [1420.9, \"x\"]\n", 3, "rfi_mhz takes a list of at most 1000 numbers"},
        {"rfi_mhz = 1420.9\n", 1, "rfi_mhz takes a list"},
        {"calibration_max_age_days = 0\n", 1, "calibration_max_age_days takes a number"},
        {"\ntoken = \"fifteen-chars!!\"\n", 2, "token holds at least 16 characters (it has 15): the server runs read-only"},
        {"allowed_hosts = \"station.example.org\"\n", 1, "allowed_hosts takes a list of host names"},
        {"allowed_hosts = [\"a b\"]\n", 1, "allowed_hosts takes a list of host names"},
        {"[receiver]\nopen_at_start = \"yes\"\n", 2, "open_at_start"},
        {"[receiver]\nopen_at_stat = true\n", 2, "unknown key \"open_at_stat\""},
    };
    for (const auto& c : cases) {
        const StationSettingsReading r = ParseStationSettings(c.Text, "station.toml");
        ASSERT_FALSE(r.Problems.empty()) << c.Text;
        EXPECT_EQ(r.Problems.front().Line, c.Line) << c.Text;
        EXPECT_NE(Describe(r.Problems.front()).find(c.Says), std::string::npos)
            << Describe(r.Problems.front());
    }
    EXPECT_TRUE(ReadStationSettings("/nonexistent/station.toml").Problems.empty());
    // A short token is none: the server runs read-only.
    EXPECT_EQ(ParseStationSettings("token = \"fifteen-chars!!\"\n", "station.toml").Value.Server.Token, "");
    const StationSettingsReading server = ParseStationSettings(
        "token = \"sixteen-chars!!!\"\nallowed_hosts = [\"station.example.org\", \"dish.local\"]\n", "station.toml");
    EXPECT_TRUE(server.Problems.empty());
    EXPECT_EQ(server.Value.Server.Token, "sixteen-chars!!!");
    EXPECT_EQ(server.Value.Server.AllowedHosts, (std::vector<std::string>{"station.example.org", "dish.local"}));
    // open_at_start belongs to the station's [receiver]; without it the
    // receiver waits for its Start.
    EXPECT_TRUE(ParseStationSettings("[receiver]\nopen_at_start = true\n", "station.toml").Value.ReceiverAtStart);
    EXPECT_FALSE(ParseStationSettings("[receiver]\ndevice = \"driver=rtlsdr\"\n", "station.toml").Value.ReceiverAtStart);
}

// The sample station (make run) reads clean and shows its simulated
// receiver from the start.
TEST(StationSettings, TheSampleStationStartsItsSimulatedReceiver) {
    const StationSettingsReading r = ReadStationSettings(KELVO_DATA_DIR "/station.toml");
    EXPECT_TRUE(r.Problems.empty()) << (r.Problems.empty() ? "" : Describe(r.Problems.front()));
    ASSERT_TRUE(r.Value.Device);
    EXPECT_EQ(r.Value.Device->Device, "driver=kelvosky");
    EXPECT_TRUE(r.Value.ReceiverAtStart);
}

// The Moon's closest approach to the Sun at the new Moon of 2026-12-09 (the
// site at 15 E, 50 N): found through sweeps and golden-section search; the
// reference is the minimum of the distance of the places computed directly
// (no sweep) every 0.1 s over four minutes about it: within 1 s and 0.1".
// A fixed source far from the Sun has none; minima at the ends of the span
// are none either (the closest approach lies outside it).
TEST(Avoidance, ClosestApproachToTheSunToASecond) {
    PlaceRequest moon;
    moon.Site = {-15.0, 50.0, 250.0};
    moon.Source.Kind = SourceKind::Moon;
    const double from = JdOf(2026, 12, 8, 23.0);
    const std::vector<SunApproach> found = SunApproaches(moon, from, from + 1.0, 24.6, SunTerms());
    ASSERT_EQ(found.size(), 1u);
    ReceiverSettings receiver;
    double best = 1e9, bestUt = 0.0;
    for (double ut = found[0].Ut - 120.0 / 86400.0; ut <= found[0].Ut + 120.0 / 86400.0;
         ut += 0.1 / 86400.0) {
        const double d = RadioSkyAt(moon, ut, receiver, "", std::nullopt, SunTerms()).SunDistanceDeg;
        if (d < best) {
            best = d;
            bestUt = ut;
        }
    }
    EXPECT_NEAR((found[0].Ut - bestUt) * 86400.0, 0.0, 1.0) << "seconds";
    EXPECT_NEAR(found[0].DistanceDeg, best, 0.1 / 3600.0);
    EXPECT_NEAR(found[0].DistanceDeg, 4.94, 0.01);  // regression pin (our own output)

    EXPECT_TRUE(SunApproaches(FixedAt(83.6, 22.0, -15.0, 50.0, 250.0), from, from + 1.0, 24.6,
                              SunTerms())
                    .empty());
    // The day before: the distance falls all day, to its end.
    EXPECT_TRUE(SunApproaches(moon, from - 1.0, from, 24.6, SunTerms()).empty());
}
