// The table lines, the day's track and the geostationary look angles, without
// drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "EphemerisConstants.h"
#include "Satellit.h"
#include "SkyChart.h"
#include "Sources.h"
#include "Text.h"
#include "Track.h"

using namespace kelvo;
using C = EphemerisConstants;

// Each line puts the hours with one decimal in four places, the azimuth in six places with two
// decimals, and the elevation with an explicit sign. Each field is followed by the byte 0xB0. That
// byte counts as one character, so the fields lie at fixed offsets.
TEST(TableLine, FormatAndReadBack) {
    EXPECT_EQ(FormatTableLine(0.5, 123.456, -5.25), "00.5h a=123.46\xB0  e=-5.25\xB0");
    EXPECT_EQ(FormatTableLine(24.0, 7.5, 12.345), "24.0h a=007.50\xB0  e=+12.35\xB0");
    const std::string five = FormatTableLine(12.0, 180.0, 5.0);
    EXPECT_EQ(five, "12.0h a=180.00\xB0  e=+5.00\xB0");
    // ListNumber reads six characters from an offset. In "12.0h a=180.00…" the azimuth starts at
    // offset 8, and the elevation's sign sits at offset 19, which gives "+5.00" and then the 0xB0
    // byte.
    EXPECT_EQ(ListNumber(five, 8, 6), 180.0);
    EXPECT_EQ(ListNumber(five, 19, 6), 5.0);
    const std::string negative = FormatTableLine(3.0, 10.0, -12.34);
    EXPECT_EQ(ListNumber(negative, 19, 6), -12.34);
    // A line too short to reach the offset reads as 0.
    EXPECT_EQ(ListNumber("short", 19, 6), 0.0);
}

// Visibility is strictly above the limit. Without the profile the limit is 0. With the profile the
// azimuth picks an entry, so 100.7 uses entry 100 and 360 wraps to entry 0.
TEST(Visibility, StrictAgainstZeroOrTheProfile) {
    ObservationState s;
    s.ShowHorizon = false;
    EXPECT_FALSE(IsVisible(s, 100, 0.0));
    EXPECT_TRUE(IsVisible(s, 100, 0.01));
    s.ShowHorizon = true;
    s.Horizon[100] = 3.0f;
    s.Horizon[0] = 1.0f;
    EXPECT_FALSE(IsVisible(s, 100.7, 3.0));
    EXPECT_TRUE(IsVisible(s, 100.7, 3.01));
    EXPECT_FALSE(IsVisible(s, 360.0, 1.0));  // 360 uses entry 0
    EXPECT_TRUE(IsVisible(s, 360.0, 1.5));
}

namespace {

// A site 15 E 50 N on MEZ with the shipped terms files.
class TrackInDataDir : public ::testing::Test {
protected:
    // Longitudes are in degrees west here, so -15 puts the site at 15 E.
    void SetUp() override {
        s.SiteLongitude = -15;
        s.SiteLatitude = 50;
        s.SiteHeight = 250;
        s.TimeZoneCode = -1;
        s.Terms.Directory = KELVO_DATA_DIR;
    }
    ObservationState s;
    // The fourth to sixth fields are hour, minute and second, which the present moment's Hours of
    // 21 + 13/60 + 7/3600 confirms below.
    const ClockReading clock{2009, 5, 10, 21, 13, 7, 0};
};

// Only the tabulated points carry a table line, so the present moment's point, which comes last,
// is dropped.
std::vector<std::string> Lines(const std::vector<TrackPoint>& points) {
    std::vector<std::string> lines;
    for (const auto& p : points)
        if (p.Tabulated) lines.push_back(p.Line);
    return lines;
}

}  // namespace

// A day of 1440 minutes at step m gives n = 1440/m table lines plus the closing 24.0h line, then
// the present moment. For example, m = 12 gives 121 lines and 122 points. "%04.1f" renders i·m/60
// as "00.2", "00.4" and so on.
TEST_F(TrackInDataDir, TablesHaveEveryStep) {
    s.Kind = SourceKind::Fixstar;
    s.SourceRa = 299.8681667 * C::DegToRad;
    s.SourceDec = 40.7338611 * C::DegToRad;
    for (int step : {60, 30, 12, 6}) {
        s.StepMinutes = step;
        const auto points = ComputeTrack(s, clock);
        const auto lines = Lines(points);
        const int n = 1440 / step;
        ASSERT_EQ(points.size(), static_cast<std::size_t>(n + 2));
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(n + 1)) << step;
        for (int i = 0; i <= n; ++i) {
            char hours[8];
            std::snprintf(hours, sizeof hours, "%04.1f", i * step / 60.0);
            EXPECT_EQ(lines[i].substr(0, 5), std::string(hours) + "h") << step << " " << i;
        }
        EXPECT_EQ(lines.front().substr(0, 5), "00.0h");
        EXPECT_EQ(lines.back().substr(0, 5), "24.0h");
        EXPECT_FALSE(points.back().Tabulated);  // the present moment
        EXPECT_NEAR(points.back().Hours, 21 + 13 / 60.0 + 7 / 3600.0, 1e-12);
    }
}

// Offset 19 holds the elevation's sign. Every negative line must plot at y ≥ 111 on a 189 by 111
// chart and must not be visible. After the pass the state must hold the same RA and Dec that a
// fresh UpdateReadouts gives at the clock's moment.
TEST_F(TrackInDataDir, NegativeLinesLieBelowTheHorizonAndPresentPlaceIsKept) {
    s.Kind = SourceKind::Moon;
    s.StepMinutes = 12;
    const auto points = ComputeTrack(s, clock);
    int negatives = 0;
    for (const auto& p : points) {
        if (!p.Tabulated) continue;
        if (p.Line[19] == '-') {
            ++negatives;
            int x, y;
            ChartPosition(p.Azimuth, p.Elevation, 189, 111, x, y);
            EXPECT_GE(y, 111) << p.Line;
            EXPECT_FALSE(p.Visible) << p.Line;
        }
    }
    EXPECT_GT(negatives, 0);
    // After the pass the state holds the present moment's place.
    ObservationState now = s;
    UpdateReadouts(now, clock);
    EXPECT_DOUBLE_EQ(s.SourceRa, now.SourceRa);
    EXPECT_DOUBLE_EQ(s.SourceDec, now.SourceDec);
}

// Planet 3 gives azimuth and elevation 0. Since visibility is strict against 0 when there is no
// profile, no point can be visible.
TEST_F(TrackInDataDir, EarthLiesAtZeroAndIsNeverVisibleWithoutTheProfile) {
    s.Kind = SourceKind::Planet;
    s.PlanetNumber = 3;
    s.ShowHorizon = false;
    for (const auto& p : ComputeTrack(s, clock)) {
        EXPECT_EQ(p.Azimuth, 0.0);
        EXPECT_EQ(p.Elevation, 0.0);
        EXPECT_FALSE(p.Visible);
    }
}

// The look angles of the belt as they were first written, valid for a
// northern site: the reference that the mended formula must reproduce there.
static void ClassicLookAngles(float s, double height, double lat, double lon, float& az,
                              float& el) {
    // Height in metres becomes thousandths added to EarthRadius. Every step is cast to float
    // because the comparison below demands bit-identical results.
    const float r = static_cast<float>(0.001 * height + C::EarthRadius);
    const float phi = static_cast<float>(lat * C::DegToRad);
    const float dl = static_cast<float>(static_cast<double>(s) - lon);
    const float dlr = static_cast<float>(dl * C::DegToRad);
    // std::atan returns values within ±90°, so 180 + Ad always lands between 90° and 270°, about
    // the south point. This is why satellites on the far side come out wrong.
    const float A = static_cast<float>(std::atan(std::tan(double{dlr}) / std::sin(double{phi})));
    const float Ad = static_cast<float>(A * C::RadToDeg);
    const double rd = r;
    // 1783626289 is 42233² and 84466 is 2 · 42233. So D is the law-of-cosines distance from radius
    // r to radius 42233 across the angle whose cosine is cos dl · cos phi.
    const float D = static_cast<float>(std::sqrt(
        rd * rd + 1783626289.0 - 84466.0 * rd * std::cos(double{dlr}) * std::cos(double{phi})));
    const float q = static_cast<float>(
        (std::cos(double{phi}) * 42233.0 * std::cos(double{dlr}) - rd) / D);
    // atan(q / sqrt(1 - q²)) equals asin(q) for |q| < 1.
    const float E = static_cast<float>(std::atan(q / std::sqrt(1.0 - double{q} * q)));
    el = static_cast<float>(E * C::RadToDeg);
    az = static_cast<float>(180.0 + Ad);
}

// The first argument is the satellite's longitude in degrees west. A satellite at -15 lies on the
// site's own meridian, giving azimuth 180 and elevation 32.70. One degree either way moves the
// azimuth by 1.31, symmetrically. The arc's eastern end is shown at -90 and its western end at 61.
TEST(GeostationaryElevation, WorkedExampleAt50North15East) {
    float a, e;
    GeostationaryElevation(-15.0f, 500, 50, -15, a, e);
    EXPECT_NEAR(a, 180.0, 1e-4);
    EXPECT_NEAR(e, 32.70, 0.005);
    GeostationaryElevation(-16.0f, 500, 50, -15, a, e);
    EXPECT_NEAR(a, 178.69, 0.005);
    GeostationaryElevation(-14.0f, 500, 50, -15, a, e);
    EXPECT_NEAR(a, 181.31, 0.005);
    GeostationaryElevation(61.0f, 500, 50, -15, a, e);
    EXPECT_NEAR(a, 259.2, 0.05);
    EXPECT_NEAR(e, 0.26, 0.01);
    GeostationaryElevation(62.0f, 500, 50, -15, a, e);
    EXPECT_LT(e, 0.0);  // the western end of the arc is k = 61
    GeostationaryElevation(-90.0f, 500, 50, -15, a, e);
    EXPECT_NEAR(a, 101.6, 0.05);
    EXPECT_NEAR(e, 0.89, 0.01);
}

// The reference is checked at three northern latitudes for every whole-degree satellite from -90
// to 89.
TEST(GeostationaryElevation, NorthernSitesKeepTheClassicValues) {
    for (double lat : {10.0, 50.0, 78.0})
        for (int k = -90; k <= 89; ++k) {
            float a, e, a0, e0;
            GeostationaryElevation(static_cast<float>(k), 500, lat, -15, a, e);
            ClassicLookAngles(static_cast<float>(k), 500, lat, -15, a0, e0);
            // Satellites 90 deg or more from the meridian lie on the far side,
            // where the classic form put them on the wrong side of the chart.
            const float dlr = static_cast<float>(static_cast<float>(k + 15.0) * C::DegToRad);
            // dl is k + 15 because the site lies at -15. Points where dl reaches 90° or more are
            // skipped; k = 75 sits on that edge, where float rounding of the cosine decides.
            if (std::cos(double{dlr}) <= 0) continue;
            EXPECT_EQ(a, a0) << lat << " " << k;
            EXPECT_EQ(e, e0) << lat << " " << k;
        }
}

// At height 0 on the equator, the satellite over the site's own longitude is at the zenith. There
// the azimuth need only be finite.
TEST(GeostationaryElevation, EquatorZenithAndSouthernSites) {
    float a, e;
    // At the equator the belt runs through the zenith along the east-west line.
    GeostationaryElevation(-15.0f, 0, 0, -15, a, e);
    EXPECT_TRUE(std::isfinite(a));
    EXPECT_FLOAT_EQ(e, 90.0f);
    GeostationaryElevation(-45.0f, 0, 0, -15, a, e);  // 30 deg east of the site
    EXPECT_NEAR(a, 90.0, 1e-4);
    GeostationaryElevation(15.0f, 0, 0, -15, a, e);  // 30 deg west
    EXPECT_NEAR(a, 270.0, 1e-4);
    // South of the equator the belt lies about the north point.
    GeostationaryElevation(-15.0f, 500, -50, -15, a, e);
    // The north point may come out as 0 or 360, hence the fmod.
    EXPECT_NEAR(std::fmod(a, 360.0f), 0.0, 1e-4);
    EXPECT_NEAR(e, 32.70, 0.005);
    // -20 means 20 E, which is east of a site at 15 E.
    GeostationaryElevation(-20.0f, 500, -50, -15, a, e);  // east of the meridian
    EXPECT_GT(a, 0.0f);
    EXPECT_LT(a, 90.0f);
    GeostationaryElevation(-10.0f, 500, -50, -15, a, e);  // west of it
    EXPECT_GT(a, 270.0f);
    EXPECT_LE(a, 360.0f);
}

// The report hook gathers every message of one update into a single call.
TEST_F(TrackInDataDir, WithoutUsableTermsNoNumbersNoTrackNoTable) {
    s.Terms.Directory = "/nonexistent-kelvo-folder";
    std::vector<std::vector<std::string_view>> calls;
    s.Terms.Report = [&](const std::vector<std::string_view>& lines) { calls.push_back(lines); };
    s.Kind = SourceKind::Planet;
    s.PlanetNumber = 4;
    const Readouts r = UpdateReadouts(s, clock);
    EXPECT_FALSE(r.Place.Status.Usable);
    EXPECT_EQ(r.AziEle, "AZI/ELE: terms missing");
    EXPECT_EQ(r.RaDec, "RA/DEC: no PLANETS.NDX/DAT");
    EXPECT_EQ(r.Place.Status.Detail,
              "/nonexistent-kelvo-folder/PLANETS.NDX: cannot be opened (No such file or directory)");
    // The LST text is built without terms, so it starts as usual.
    EXPECT_EQ(r.Lst.substr(0, 5), "LST= ");  // time needs no terms
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size(), 4u);  // two lines for each of the two loads

    // 50 points and, for the Moon, 49 lines fit the n + 2 rule above with n = 48, that is a
    // 30-minute step. With planets unusable every point is kept, but none is tabulated or visible.
    const auto points = ComputeTrack(s, clock);
    EXPECT_EQ(points.size(), 50u);
    for (const TrackPoint& p : points) {
        EXPECT_FALSE(p.Visible);
        EXPECT_FALSE(p.Tabulated);
    }
    // The Moon and fixed sources need no terms.
    s.Kind = SourceKind::Moon;
    EXPECT_TRUE(UpdateReadouts(s, clock).Place.Status.Usable);
    int lines = 0;
    for (const TrackPoint& p : ComputeTrack(s, clock)) lines += p.Tabulated;
    EXPECT_EQ(lines, 49);
}

// The report prints a line only when the set of conditions starts or changes. 240 repeats of both
// missing files print each line once, and duplicates within one call print once as well. A second
// "damaged" prints nothing. The empty call clears the state, so the next "damaged" is printed
// again.
TEST(PrintWhenChanged, EachConditionOnceWhenItStartsOrChanges) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // A tmpfile stands in for the console so that the printed text can be read back and compared
    // exactly.
    const TermsReport report = PrintWhenChanged(out);
    const std::string_view index = "Index file not found !!!";
    const std::string_view data = "Planetary terms file not found !!!";
    const std::string_view damaged = "Planetary terms files damaged !!!";
    for (int i = 0; i < 240; ++i) report({index, data, index, data});  // both missing, for long
    report({damaged});                                                 // the files come back damaged
    report({damaged});
    report({});                                                        // mended
    report({damaged});                                                 // damaged again
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(text,
              "Index file not found !!!\nPlanetary terms file not found !!!\n"
              "Planetary terms files damaged !!!\nPlanetary terms files damaged !!!\n");
}

// The third argument asks ComputeTrack to load the terms once. The track must then equal the
// per-call track exactly, and it must leave the same SourceRa in the state.
TEST_F(TrackInDataDir, TermsLoadedOnceGiveTheSameTrack) {
    for (int planet : {0, 1, 6, 9}) {
        s.Kind = SourceKind::Planet;
        s.PlanetNumber = planet;
        s.StepMinutes = 6;
        ObservationState once = s;
        const auto perCall = ComputeTrack(s, clock);
        const auto loaded = ComputeTrack(once, clock, true);
        ASSERT_EQ(perCall.size(), loaded.size());
        for (std::size_t i = 0; i < perCall.size(); ++i) {
            EXPECT_EQ(perCall[i].Azimuth, loaded[i].Azimuth) << planet << " " << i;
            EXPECT_EQ(perCall[i].Elevation, loaded[i].Elevation) << planet << " " << i;
            EXPECT_EQ(perCall[i].Line, loaded[i].Line);
        }
        EXPECT_EQ(s.SourceRa, once.SourceRa);
    }
}

// The large charts' fine track: every two minutes, its points on the hour
// where the per-call track has them (the sweep's fit within 0.001 deg), the
// present moment last, its visibility as the track's; none for the Earth.
TEST_F(TrackInDataDir, FineTrackFollowsTheDriversEveryTwoMinutes) {
    for (const char* source : {"Sun", "Moon", "Saturn", "Cas A"}) {
        SelectSource(s, *FindSource(source));
        s.StepMinutes = 60;
        const std::vector<TrackPoint> fine = FineTrack(s, clock);
        const std::vector<TrackPoint> hourly = ComputeTrack(s, clock, true);
        // Two-minute steps over 24 h give 720 intervals, so 721 points plus the present moment.
        ASSERT_EQ(fine.size(), 720u + 1u + 1u) << source;
        for (std::size_t h = 0; h <= 24; ++h) {
            // Every 30th fine point falls on the hour. The hourly track at a 60-minute step is
            // indexed by hour h, from 0 to 24.
            const TrackPoint& f = fine[h * 30];
            EXPECT_DOUBLE_EQ(f.Hours, static_cast<double>(h));
            // std::remainder compares azimuths across north, so 359.9995 against 0.0005 counts as
            // 0.001 apart.
            EXPECT_NEAR(std::remainder(f.Azimuth - hourly[h].Azimuth, 360.0), 0.0, 1e-3) << source << h;
            EXPECT_NEAR(f.Elevation, hourly[h].Elevation, 1e-3) << source << h;
            EXPECT_EQ(f.Visible, hourly[h].Visible) << source << h;
            EXPECT_FALSE(f.Tabulated);
        }
        // Both tracks end with the present moment, at the same hours and a close elevation.
        EXPECT_NEAR(fine.back().Elevation, hourly.back().Elevation, 1e-3) << source;
        EXPECT_DOUBLE_EQ(fine.back().Hours, hourly.back().Hours);
    }
    SelectSource(s, *FindSource("Earth"));
    // FineTrack for the Earth returns no points.
    EXPECT_TRUE(FineTrack(s, clock).empty());
}
