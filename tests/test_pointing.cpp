// Pointing and beam from scans. Logs are synthesised here as a session
// writes them (a record a second, slews, events, a power carried over from
// the slew) for a source moving across the sky, seen through a Gaussian
// beam whose direction is the rotator's reported one plus a hidden error;
// the angle from the beam to the source is the great circle's (haversine),
// not the fit's own tangent plane. The fits must find the error within
// 0.05 deg and the width within 2 %; bad logs end with "cannot fit: why"
// and exit status 1, and --apply writes rotator.cfg only from good fits,
// its comments and other keys untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "EphemRun.h"
#include "Instants.h"
#include "Pointing.h"
#include "RotatorConfig.h"
#include "ScratchDir.h"

using namespace kelvo;

namespace {

constexpr double kDeg = M_PI / 180.0;

// The great-circle angle between two directions (degrees), by haversine.
double Haversine(double az1, double el1, double az2, double el2) {
    const double a = std::pow(std::sin((el2 - el1) * kDeg / 2.0), 2) +
                     std::cos(el1 * kDeg) * std::cos(el2 * kDeg) * std::pow(std::sin((az2 - az1) * kDeg / 2.0), 2);
    return 2.0 * std::asin(std::sqrt(a)) / kDeg;
}

struct Synth {
    std::string Pattern = "cross";       // cross, raster or drift
    double El = 40.0, Az = 150.0;        // the source at the start
    double AzRate = 0.25, ElRate = 0.1;  // degrees a minute
    double ErrAz = 0.3, ErrEl = -0.2;    // the hidden error (the rotator's azimuth degrees, up)
    double Hpbw = 2.0;
    double Peak = 50.0, Base = 100.0, Noise = 0.3;
    double Span = 6.0;                   // a cross's cut, a raster's side (degrees on the sky)
    int Points = 9;                      // along a cut or a raster's side
    int Dwell = 6;                       // seconds at each position
    std::optional<double> Power = 0.0;   // none: the records carry no power
    double SourceShiftDeg = 0.0;         // the source placed that far from where the scan looks (up)
    bool SourceKeys = true;
    std::string Source = "Sun";
    unsigned Seed = 7;
};

// The log's text.
std::string Log(const Synth& s) {
    std::mt19937 random(s.Seed);
    std::normal_distribution<double> noise(0.0, s.Noise);
    std::ostringstream out;
    const double start = 2461388.0;  // a JD of UT
    int second = 0;
    double lastPower = s.Base;
    auto record = [&](const std::string& step, bool slewing, double rotAz, double rotEl) {
        const double t = second / 60.0;
        const double srcAz = s.Az + s.AzRate * t, srcEl = s.El + s.ElRate * t + s.SourceShiftDeg;
        const double theta = Haversine(rotAz + s.ErrAz, rotEl + s.ErrEl, srcAz, srcEl);
        nlohmann::json j;
        j["ut"] = IsoText(start + second / 86400.0) + "Z";
        j["observation"] = "scan-1";
        j["source"] = s.Source;
        j["pattern"] = s.Pattern;
        j["step"] = step;
        j["target_az_deg"] = rotAz;
        j["target_el_deg"] = rotEl;
        if (s.SourceKeys) {
            j["source_az_deg"] = srcAz;
            j["source_el_deg"] = srcEl - s.SourceShiftDeg * 0.0;
        }
        j["rotator_az_deg"] = rotAz;
        j["rotator_el_deg"] = rotEl;
        j["slewing"] = slewing;
        j["sky_frequency_mhz"] = 1420.4;
        // The integration completes as the record is written, but not while
        // settling onto a position: the slew's power carries over.
        if (!slewing) lastPower = s.Base + 0.02 * t + s.Peak * std::exp(-4.0 * std::log(2.0) * theta * theta / (s.Hpbw * s.Hpbw)) + noise(random);
        j["power"] = s.Power ? nlohmann::json(lastPower) : nlohmann::json(nullptr);
        out << j.dump() << "\n";
        ++second;
    };
    auto event = [&](const std::string& what) {
        out << nlohmann::json{{"ut", IsoText(start + second / 86400.0) + "Z"}, {"observation", "scan-1"},
                              {"pattern", s.Pattern}, {"event", what}, {"text", what}}
                   .dump()
            << "\n";
    };
    event("observation start");
    // A position at sky offsets (dx across, dy up) from where the source is
    // now: held for the dwell, the rotator following the source.
    auto position = [&](double dx, double dy, int dwell) {
        const double t = second / 60.0;
        const double el = s.El + s.ElRate * t + dy;
        const double az = s.Az + s.AzRate * t + dx / std::cos((s.El + s.ElRate * t) * kDeg);
        record("slew", true, az - 3.0, el);
        for (int k = 0; k < dwell; ++k) {
            const double tk = second / 60.0;
            const double elk = s.El + s.ElRate * tk + dy;
            const double azk = s.Az + s.AzRate * tk + dx / std::cos((s.El + s.ElRate * tk) * kDeg);
            // The rotator reports to a hundredth of a degree.
            record("pos", false, std::round(azk * 100.0) / 100.0, std::round(elk * 100.0) / 100.0);
        }
    };
    if (s.Pattern == "cross") {
        for (int cut = 0; cut < 2; ++cut)
            for (int i = 0; i < s.Points; ++i) {
                const double d = s.Points == 1 ? 0.0 : -s.Span / 2.0 + i * s.Span / (s.Points - 1);
                position(cut == 0 ? d : 0.0, cut == 0 ? 0.0 : d, s.Dwell);
            }
    } else if (s.Pattern == "raster") {
        for (int j = 0; j < s.Points; ++j)
            for (int i = 0; i < s.Points; ++i)
                position(-s.Span / 2.0 + i * s.Span / (s.Points - 1), -s.Span / 2.0 + j * s.Span / (s.Points - 1),
                         s.Dwell);
    } else {  // a drift: the rotator holds where the source will be in half the time
        const int length = s.Dwell;
        const double az = s.Az + s.AzRate * length / 120.0, el = s.El + s.ElRate * length / 120.0;
        record("slew", true, az, el);
        for (int k = 0; k < length; ++k) record("drift", false, az, el);
    }
    event("observation end");
    return out.str();
}

std::optional<PointingFit> FitOf(const Synth& s, std::string& why) {
    ScratchDir dir("kelvo-pointing-fit");
    const std::string path = dir.prefix() + "scan.jsonl";
    WriteFile(path, Log(s));
    const auto scans = ReadScans(path, why);
    if (!scans) return std::nullopt;
    EXPECT_EQ(scans->size(), 1u);
    return FitScan(scans->front(), std::nullopt, why);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Crosses and rasters at low and high elevation, narrow and wide beams,
// errors of either sign: the hidden error within 0.05 deg and the width
// within 2 %, and the 1-sigma errors not far below the misses.
TEST(PointingFits, CrossesAndRastersFindTheHiddenError) {
    struct Case {
        const char* Pattern;
        double El, ErrAz, ErrEl, Hpbw, Span;
        int Points;
    } cases[] = {
        {"cross", 40.0, 0.3, -0.2, 2.0, 6.0, 9},
        {"cross", 15.0, -0.8, 0.5, 5.0, 15.0, 11},
        {"cross", 72.0, 0.6, 0.1, 2.0, 6.0, 9},  // cos el 0.3: the azimuth error three times the sky's
        {"raster", 40.0, 0.3, -0.2, 2.0, 6.0, 7},
        {"raster", 25.0, -0.8, 0.5, 5.0, 15.0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " at el " + std::to_string(c.El));
        Synth s;
        s.Pattern = c.Pattern;
        s.El = c.El;
        s.ErrAz = c.ErrAz;
        s.ErrEl = c.ErrEl;
        s.Hpbw = c.Hpbw;
        s.Span = c.Span;
        s.Points = c.Points;
        std::string why;
        const std::optional<PointingFit> f = FitOf(s, why);
        ASSERT_TRUE(f) << why;
        ASSERT_TRUE(f->AzError && f->ElError && f->AzErrorSky);
        EXPECT_NEAR(f->AzError->Value, c.ErrAz, 0.05);
        EXPECT_NEAR(f->ElError->Value, c.ErrEl, 0.05);
        EXPECT_NEAR(f->AzErrorSky->Value, c.ErrAz * std::cos(f->ElDeg * kDeg), 0.05);
        EXPECT_NEAR(f->Hpbw.Value, c.Hpbw, 0.02 * c.Hpbw);
        EXPECT_NEAR(f->HpbwAz->Value, c.Hpbw, 0.03 * c.Hpbw);
        EXPECT_NEAR(f->HpbwEl->Value, c.Hpbw, 0.03 * c.Hpbw);
        EXPECT_NEAR(f->Peak.Value, s.Peak, 0.03 * s.Peak);
        EXPECT_LT(std::fabs(f->ElError->Value - c.ErrEl), 5.0 * f->ElError->Err + 0.005);
        EXPECT_GT(f->ElError->Err, 0.0);
        EXPECT_NEAR(f->Rms, s.Noise, 0.1);
    }
}

// The cuts a plot draws (FitCut): the fitted line through each cut's
// points (their scatter about it the noise), its peak where the hidden
// error puts the beam's centre (a cross's azimuth cut at -error x cos el on
// the sky, its elevation cut at -error; a raster's at distance 0 with the
// peak over the baseline).
TEST(PointingFits, ThePlottedCutsRunThroughThePointsAndPeakWhereTheBeamIs) {
    struct Case {
        const char* Pattern;
        double El, ErrAz, ErrEl;
        int Points;
    } cases[] = {{"cross", 40.0, 0.3, -0.2, 9}, {"cross", 65.0, -0.5, 0.4, 11}, {"raster", 30.0, 0.3, -0.2, 7}};
    auto at = [](const FitCut& c, double o) {  // the drawn line at offset o
        for (std::size_t k = 1; k < c.ModelOffset.size(); ++k)
            if (o <= c.ModelOffset[k] + 1e-12) {
                const double f = (o - c.ModelOffset[k - 1]) / (c.ModelOffset[k] - c.ModelOffset[k - 1]);
                return c.Model[k - 1] + f * (c.Model[k] - c.Model[k - 1]);
            }
        return c.Model.back();
    };
    auto peakAt = [](const FitCut& c) {
        return c.ModelOffset[static_cast<std::size_t>(std::max_element(c.Model.begin(), c.Model.end()) - c.Model.begin())];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " at el " + std::to_string(c.El));
        Synth s;
        s.Pattern = c.Pattern;
        s.El = c.El;
        s.ErrAz = c.ErrAz;
        s.ErrEl = c.ErrEl;
        s.Points = c.Points;
        std::string why;
        const std::optional<PointingFit> f = FitOf(s, why);
        ASSERT_TRUE(f) << why;
        ASSERT_EQ(f->Cuts.size(), std::string(c.Pattern) == "cross" ? 2u : 1u);
        for (const FitCut& cut : f->Cuts) {
            SCOPED_TRACE(cut.Name);
            ASSERT_EQ(cut.Offset.size(), cut.Power.size());
            ASSERT_EQ(cut.ModelOffset.size(), 200u);
            double sum = 0.0;
            for (std::size_t i = 0; i < cut.Offset.size(); ++i)
                sum += (cut.Power[i] - at(cut, cut.Offset[i])) * (cut.Power[i] - at(cut, cut.Offset[i]));
            EXPECT_LT(std::sqrt(sum / static_cast<double>(cut.Offset.size())), 2.0 * s.Noise);
        }
        const double step = s.Hpbw / 100.0;  // the drawn line's own sampling, a little coarser
        if (f->Cuts.size() == 2) {
            EXPECT_EQ(f->Cuts[0].Name, "azimuth cut");
            EXPECT_NEAR(peakAt(f->Cuts[0]), -c.ErrAz * std::cos(c.El * kDeg), 0.05 + step);
            EXPECT_EQ(f->Cuts[1].Name, "elevation cut");
            EXPECT_NEAR(peakAt(f->Cuts[1]), -c.ErrEl, 0.05 + step);
        } else {
            EXPECT_EQ(f->Cuts[0].Name, "distance from the beam's centre");
            EXPECT_EQ(f->Cuts[0].ModelOffset.front(), 0.0);
            EXPECT_NEAR(f->Cuts[0].Model.front() - f->Baseline.Value, s.Peak, 0.03 * s.Peak);
        }
    }
}

// A drift measures the error along its path only: the source passing a
// held beam, the along-path component of the hidden error found.
TEST(PointingFits, ADriftGivesTheErrorAlongItsPath) {
    Synth s;
    s.Pattern = "drift";
    s.AzRate = 1.0;  // a fast source, for a short log: 1 deg a minute in azimuth
    s.ElRate = 0.0;
    s.El = 30.0;
    s.ErrAz = 0.4;
    s.ErrEl = 0.0;
    s.Hpbw = 2.0;
    s.Dwell = 600;  // 10 min: 10 deg of azimuth, 8.7 on the sky
    std::string why;
    const std::optional<PointingFit> f = FitOf(s, why);
    ASSERT_TRUE(f) << why;
    EXPECT_FALSE(f->AzError);
    ASSERT_TRUE(f->AlongError);
    // The path runs toward decreasing x (the source moves up in azimuth, so
    // the beam falls behind it): along it the error is minus the sky's.
    EXPECT_NEAR(std::fabs(f->AlongError->Value), 0.4 * std::cos(30.0 * kDeg), 0.05);
    EXPECT_NEAR(f->Hpbw.Value, 2.0, 0.04);
}

// Two sessions' logs from the window (the simulated sky's 2-deg beam, a
// mount error of +0.8 deg in azimuth and -0.5 in elevation, settle = 1 s, 5
// points a cut): the first integration at each position saw the end of the
// slew (once taken in, a wrong fit of +2.17 deg with a 4.3-deg beam had the
// lower residual), and one cross began late, its azimuth cut without its
// first position. The integrations during which the rotator moved are left
// out, the centre's points go with the cut they were scanned in, and the
// mount's error is found.
TEST(PointingFits, SessionLogsWithShortSettlingGiveTheMountsError) {
    for (const char* log : {"pointing_cross_begun_late.jsonl", "pointing_cross_short_settle.jsonl"}) {
        SCOPED_TRACE(log);
        std::string why;
        const auto scans = ReadScans(std::string(KELVO_TEST_DATA_DIR "/") + log, why);
        ASSERT_TRUE(scans) << why;
        ASSERT_EQ(scans->size(), 1u);
        const std::optional<PointingFit> f = FitScan(scans->front(), std::nullopt, why);
        ASSERT_TRUE(f) << why;
        EXPECT_NEAR(f->AzError->Value, 0.8, 0.05);
        EXPECT_NEAR(f->ElError->Value, -0.5, 0.05);
        EXPECT_NEAR(f->Hpbw.Value, 2.0, 0.06);
    }
}

// Logs that cannot be fitted say why, and kelvo-ephem exits 1 having
// written nothing.
TEST(PointingFits, BadLogsEndWithTheReason) {
    ScratchDir dir("kelvo-pointing-bad");
    struct Case {
        const char* Name;
        std::string Text;
        const char* Said;
    };
    Synth noPower;
    noPower.Power.reset();
    Synth single;
    single.Points = 1;
    single.Dwell = 1;
    Synth away;
    away.SourceShiftDeg = 30.0;  // never within 25 deg of the scan
    Synth edge;
    edge.SourceShiftDeg = 4.2;  // beyond the cross's elevation cut (+-3), its flank inside
    Synth sparse;  // a point every 2.5 beam widths: one sees the beam
    sparse.Points = 5;
    sparse.Span = 20.0;
    sparse.ErrAz = sparse.ErrEl = 0.0;
    Synth old;
    old.SourceKeys = false;
    Synth track;
    track.Pattern = "track";
    std::vector<Case> cases = {
        {"no power", Log(noPower), "carries a power"},
        {"a single point", Log(single), "needs at least"},
        {"never crosses", Log(away), "no peak stands above the noise"},
        {"peak outside", Log(edge), "lies outside the scan"},
        {"too sparse", Log(sparse), "does not pin the beam down"},
        {"no source place", Log(old), "source_az_deg"},
        {"no scan", Log(track), "no drift, cross or raster observation"},
        {"not JSON", "{\"ut\": 1}\nnot json at all\n", "line 2: not a JSON object"},
        {"empty", "", "no drift, cross or raster observation"},
    };
    const std::string cfg = "# the dish\nmodel = 1\naz_offset = 0.25  # measured in May\n";
    WriteFile(dir.path() / "rotator.cfg", cfg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.prefix() + "bad.jsonl";
        WriteFile(path, c.Text);
        EphemRun r = Ephem(dir.path(), {"--pointing", QString::fromStdString(path), "--apply", "--rotator",
                                              QString::fromStdString(dir.prefix() + "rotator.cfg")});
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_NE(r.err.toStdString().find("cannot fit: "), std::string::npos) << r.err.toStdString();
        EXPECT_NE(r.err.toStdString().find(c.Said), std::string::npos) << r.err.toStdString();
        EXPECT_EQ(r.out.toStdString().find("wrote"), std::string::npos);
        EXPECT_EQ(ReadAll(dir.path() / "rotator.cfg"), cfg);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "rotator.cfg~"));
    }
    // A missing log and a bad option are said too.
    EXPECT_EQ(Ephem(dir.path(), {"--pointing", "missing.jsonl"}).status, 1);
    EXPECT_EQ(Ephem(dir.path(), {"--pointing"}).status, 2);
    EXPECT_EQ(Ephem(dir.path(), {"--apply"}).status, 2);
}

// A calibrator's cross with the system temperature off it: the peak in
// kelvins, and the flux table's density gives K/Jy and the aperture
// efficiency of station.toml's dish (2 k T / (S pi D^2 / 4)).
TEST(PointingFits, ACalibratorGivesKelvinsPerJansky) {
    ScratchDir dir("kelvo-pointing-calibrator");
    Synth s;
    s.Source = "Cas A";
    s.Peak = 5.0;
    s.Base = 100.0;
    s.Noise = 0.05;
    WriteFile(dir.path() / "casa.jsonl", Log(s));
    WriteFile(dir.path() / "station.toml", "dish_diameter_m = 7\n");
    const EphemRun r = Ephem(dir.path(), {"--pointing", "casa.jsonl", "--tsys", "80", "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const nlohmann::json scan = nlohmann::json::parse(r.out.toStdString())["scans"][0];
    EXPECT_EQ(scan["unit"], "K");
    const double peakK = scan["peak"].get<double>();
    EXPECT_NEAR(peakK, 5.0 / 100.0 * 80.0, 0.1);  // the peak over the baseline, times T_sys
    ASSERT_TRUE(scan["calibrator"].is_object()) << scan.dump();
    const double jy = scan["calibrator"]["flux_jy"].get<double>();
    EXPECT_GT(jy, 1000.0);  // Cas A at 1420 MHz: some 1500 Jy
    EXPECT_LT(jy, 2000.0);
    EXPECT_NEAR(scan["calibrator"]["k_per_jy"].get<double>(), peakK / jy, 1e-9);
    const double area = M_PI * 7.0 * 7.0 / 4.0;
    EXPECT_NEAR(scan["calibrator"]["aperture_efficiency"].get<double>(), 2.0 * 1.380649e-23 * peakK / (jy * 1e-26 * area),
                1e-6);
}

// Two scans' weighted mean written into rotator.cfg: the old offsets less
// the errors, the comments, order and other keys as they were, the old
// file kept; JSON gives each scan and the mean.
TEST(PointingFits, ApplyWritesTheCorrectedOffsets) {
    ScratchDir dir("kelvo-pointing-apply");
    Synth a, b;
    b.Pattern = "raster";
    b.Points = 7;
    b.Seed = 11;
    b.El = 55.0;
    WriteFile(dir.path() / "a.jsonl", Log(a));
    WriteFile(dir.path() / "b.jsonl", Log(b));
    const std::string cfg =
        "# the dish on the roof\nmodel = 1\r\naz_offset = 0.25  # measured in May\n\nel_min = 0\ndead_band = 0.2";
    WriteFile(dir.path() / "rotator.cfg", cfg);
    EphemRun r = Ephem(dir.path(), {"--pointing", "a.jsonl", "b.jsonl", "--apply", "--json", "--rotator",
                                          "rotator.cfg", "--plot", "scans.svg"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The plot: a panel for each of the cross's cuts and one for the raster.
    const std::string svg = ReadAll(dir.path() / "scans.svg");
    EXPECT_NE(svg.find("viewBox=\"0 0 1600 1000\""), std::string::npos);
    for (const char* said : {"cross): azimuth cut", "cross): elevation cut", "raster): distance from the beam",
                             "fit: HPBW "})
        EXPECT_NE(svg.find(said), std::string::npos) << said;
    const nlohmann::json j = nlohmann::json::parse(r.out.toStdString());
    ASSERT_EQ(j["scans"].size(), 2u);
    EXPECT_EQ(j["scans"][1]["pattern"], "raster");
    EXPECT_NEAR(j["mean"]["az_error_deg"].get<double>(), 0.3, 0.03);
    EXPECT_NEAR(j["mean"]["el_error_deg"].get<double>(), -0.2, 0.03);
    EXPECT_GT(j["mean"]["az_error_deg_err"].get<double>(), 0.0);
    const double az = j["applied"]["az_offset"].get<double>(), el = j["applied"]["el_offset"].get<double>();
    EXPECT_NEAR(az, 0.25 - j["mean"]["az_error_deg"].get<double>(), 1e-4);
    EXPECT_NEAR(el, 0.0 - j["mean"]["el_error_deg"].get<double>(), 1e-4);
    EXPECT_EQ(ReadAll(dir.path() / "rotator.cfg~"), cfg);
    const std::string now = ReadAll(dir.path() / "rotator.cfg");
    char azText[32], elText[32];
    std::snprintf(azText, sizeof azText, "%.4f", az);
    std::snprintf(elText, sizeof elText, "%.4f", el);
    EXPECT_EQ(now, "# the dish on the roof\nmodel = 1\r\naz_offset = " + std::string(azText) +
                       "  # measured in May\n\nel_min = 0\ndead_band = 0.2\nel_offset = " + elText + "\n");
    const RotatorConfigReading read = ReadRotatorConfig((dir.path() / "rotator.cfg").string());
    EXPECT_TRUE(read.Problems.empty());
    EXPECT_DOUBLE_EQ(read.Config.DeadBand, 0.2);
}

namespace {

// The beam of a mount with the model's faults built in geometrically (not
// by the model's formulas): the encoders off by IA and IE, the beam off
// its elevation plane by CA, sagging by TF cos E, the azimuth axis tilted
// toward north by AN and toward west by AW. Where it points (degrees) when
// it reports az, el.
Direction FaultyBeam(const PointingModel& m, double az, double el) {
    const double a = (az + m.IA) * kDeg, e = (el + m.IE + m.TF * std::cos(el * kDeg)) * kDeg;
    // (north, east, up) of the mount's frame: the boresight, and the
    // collimation toward increasing azimuth.
    double v[3] = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    const double right[3] = {-std::sin(a), std::cos(a), 0.0};
    const double c = m.CA * kDeg;
    for (int k = 0; k < 3; ++k) v[k] = std::cos(c) * v[k] + std::sin(c) * right[k];
    // The axis tilted toward north: the mount's up leans north (a turn
    // about the east axis); toward west: up leans west (about north).
    const double n = m.AN * kDeg, w = m.AW * kDeg;
    double t[3] = {v[0] * std::cos(n) + v[2] * std::sin(n), v[1], -v[0] * std::sin(n) + v[2] * std::cos(n)};
    double u[3] = {t[0], t[1] * std::cos(w) - t[2] * std::sin(w), t[1] * std::sin(w) + t[2] * std::cos(w)};
    return {std::fmod(std::atan2(u[1], u[0]) / kDeg + 360.0, 360.0), std::asin(u[2]) / kDeg};
}

}  // namespace

// Twelve crosses around the sky through a mount built with IA, IE, CA,
// AN, AW and TF: --pointing-model recovers IA, IE, CA, AN and AW within
// 0.02 deg (the check) and writes them into rotator.cfg with
// --apply; the rms after is the scans' noise. Fewer than six scans, or
// scans all in one direction, are refused.
TEST(PointingModels, TwelveScansGiveTheMountsTerms) {
    ScratchDir dir("kelvo-pointing-model");
    const PointingModel truth{0.30, -0.20, 0.15, 0.10, -0.08, 0.0, 0.05};
    QStringList logs;
    for (int k = 0; k < 12; ++k) {
        Synth s;
        s.Az = 15.0 + 30.0 * k;
        s.El = 20.0 + 55.0 * std::fabs(std::sin(k * 1.3));
        s.Seed = 100 + static_cast<unsigned>(k);
        s.Noise = 0.1;  // the Sun or Cas A: a peak 500 times the noise
        const Direction beam = FaultyBeam(truth, s.Az, s.El);
        s.ErrAz = std::remainder(beam.AzimuthDeg - s.Az, 360.0);
        s.ErrEl = beam.ElevationDeg - s.El;
        const std::string name = "scan" + std::to_string(k) + ".jsonl";
        WriteFile(dir.path() / name, Log(s));
        logs << QString::fromStdString(name);
    }
    WriteFile(dir.path() / "rotator.cfg", "model = 1  # the dummy\naz_offset = 0.1\n");
    EphemRun r = Ephem(dir.path(), QStringList{"--pointing-model"} + logs +
                                       QStringList{"--json", "--apply", "--rotator", "rotator.cfg"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const nlohmann::json j = nlohmann::json::parse(r.out.toStdString());
    const auto& t = j["terms"];
    EXPECT_NEAR(t["IA_deg"].get<double>(), truth.IA, 0.02) << j.dump();
    EXPECT_NEAR(t["IE_deg"].get<double>(), truth.IE, 0.02) << j.dump();
    EXPECT_NEAR(t["CA_deg"].get<double>(), truth.CA, 0.02) << j.dump();
    EXPECT_NEAR(t["AN_deg"].get<double>(), truth.AN, 0.02) << j.dump();
    EXPECT_NEAR(t["AW_deg"].get<double>(), truth.AW, 0.02) << j.dump();
    EXPECT_EQ(j["scans"], 12);
    EXPECT_GT(j["rms_before_deg"].get<double>(), 0.2);
    EXPECT_LT(j["rms_after_deg"].get<double>(), 0.01);
    const RotatorConfigReading read = ReadRotatorConfig((dir.path() / "rotator.cfg").string());
    ASSERT_TRUE(read.Problems.empty());
    ASSERT_TRUE(read.Config.Pointing);
    EXPECT_NEAR(read.Config.Pointing->IA, t["IA_deg"].get<double>(), 1e-4);
    EXPECT_NEAR(read.Config.Pointing->AW, t["AW_deg"].get<double>(), 1e-4);
    EXPECT_DOUBLE_EQ(read.Config.AzOffset, 0.1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rotator.cfg~"));

    // Five scans, and twelve all at one azimuth and elevation.
    r = Ephem(dir.path(), QStringList{"--pointing-model"} + logs.mid(0, 5));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.toStdString().find("cannot fit: a pointing model needs at least 6"), std::string::npos) << r.err.toStdString();
    QStringList same;
    for (int k = 0; k < 12; ++k) {
        Synth s;
        s.Seed = 200 + static_cast<unsigned>(k);
        const std::string name = "same" + std::to_string(k) + ".jsonl";
        WriteFile(dir.path() / name, Log(s));
        same << QString::fromStdString(name);
    }
    r = Ephem(dir.path(), QStringList{"--pointing-model"} + same);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.toStdString().find("do not tell the model's terms apart"), std::string::npos) << r.err.toStdString();
}

// The model in rotator.cfg: read with its seven terms (anything else
// refused), taken off every command and added to every report, so that a
// command read back is where the beam points.
TEST(PointingModels, CommandsAndReportsCarryTheModel) {
    const RotatorConfigReading good =
        ParseRotatorConfig("az_offset = -0.5\npointing_model = 0.3 -0.2 0.15 0.1 -0.08 0.02 0.05\n", "r.cfg");
    ASSERT_TRUE(good.Problems.empty());
    ASSERT_TRUE(good.Config.Pointing);
    EXPECT_DOUBLE_EQ(good.Config.Pointing->NPAE, 0.02);
    for (const char* bad : {"pointing_model = 0.3 -0.2 0.15 0.1 -0.08 0.02", "pointing_model = 1 2 3 4 5 6 7 8",
                            "pointing_model = 0 0 0 0 0 0 11", "pointing_model = 0 0 0 0 x 0 0", "pointing_model ="}) {
        SCOPED_TRACE(bad);
        const RotatorConfigReading r = ParseRotatorConfig(bad, "r.cfg");
        ASSERT_EQ(r.Problems.size(), 1u);
        EXPECT_NE(r.Problems[0].Text.find("pointing_model takes seven terms"), std::string::npos);
    }
    PointingModel m = *good.Config.Pointing;
    for (const auto& [az, el] : {std::pair{10.0, 15.0}, std::pair{135.0, 45.0}, std::pair{250.0, 80.0}, std::pair{359.0, 30.0}}) {
        SCOPED_TRACE(std::to_string(az) + " " + std::to_string(el));
        const Direction reading = RotatorReadingFor(good.Config, Direction{az, el});
        const Direction beam = DirectionOfReading(good.Config, reading.AzimuthDeg, reading.ElevationDeg);
        EXPECT_NEAR(beam.AzimuthDeg, az, 1e-4);
        EXPECT_NEAR(beam.ElevationDeg, el, 1e-4);
        // The model agrees with the faulty mount's geometry to first order
        // (the mount built without NPAE).
        PointingModel built = m;
        built.NPAE = 0.0;
        const Direction faulty = FaultyBeam(built, az, el);
        const Direction e = ModelError(built, az, el);
        EXPECT_NEAR(std::remainder(faulty.AzimuthDeg - az, 360.0) * std::cos(el * kDeg), e.AzimuthDeg * std::cos(el * kDeg), 0.01);
        EXPECT_NEAR(faulty.ElevationDeg - el, e.ElevationDeg, 0.01);
    }
}

// A pointing session on the Sun: crosses of three beam widths with a
// point every third of one, spread over its time above 20 deg, that the
// planner takes; a source that never rises is refused.
TEST(PointingModels, APointingSessionOfCrossesPlans) {
    ScratchDir dir("kelvo-pointing-session");
    for (const char* f : {"PLANETS.NDX", "PLANETS.DAT"})
        std::filesystem::copy_file(std::filesystem::path(KELVO_DATA_DIR) / f, dir.path() / f);
    WriteFile(dir.path() / "station.toml", "dish_diameter_m = 7\n");
    EphemRun r = Ephem(dir.path(), {"--pointing-session", "Sun", "--count", "8", "--site", "50,15,250",
                                    "--at", "2026-06-21T04:00Z"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    WriteFile(dir.path() / "pointing.toml", r.out.toStdString());
    const double hpbw = 70.0 * 299792458.0 / 1420.405751768e6 / 7.0;  // 70 lambda / D
    char span[32];
    std::snprintf(span, sizeof span, "span = %.4f", 3.0 * hpbw);
    EXPECT_NE(r.out.toStdString().find(span), std::string::npos) << r.out.toStdString();
    EXPECT_NE(r.out.toStdString().find("points = 10"), std::string::npos);
    const EphemRun plan = Ephem(dir.path(), {"--session", "pointing.toml", "--plan", "--json", "--site", "50,15,250",
                                             "--at", "2026-06-21T04:00Z"});
    ASSERT_EQ(plan.status, 0) << plan.err.toStdString() << r.out.toStdString();
    const nlohmann::json j = nlohmann::json::parse(plan.out.toStdString());
    ASSERT_EQ(j["observations"].size(), 8u);
    EXPECT_EQ(j["steps"].size(), 8u * 20u);
    double first = 400.0, last = -400.0;
    for (const auto& step : j["steps"]) {
        const double az = step["az_deg"].get<double>();
        first = std::min(first, az);
        last = std::max(last, az);
    }
    EXPECT_GT(last - first, 120.0);  // spread in azimuth over the day
    r = Ephem(dir.path(), {"--pointing-session", "Sun", "--site", "-80,15,0", "--at", "2026-06-21T04:00Z"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.toStdString().find("does not rise above 20 deg"), std::string::npos) << r.err.toStdString();
}
