// kelvo-ephem --reduce end to end: a two-component hydrogen profile whose
// sky frequencies astropy's SpectralCoord gave (tests/data/
// hi_two_components.json, made by tools/reference/hi_case_astropy.py)
// synthesised as hot-load, cold-sky and on-source recordings through a
// rippled gain, then reduced: the receiver's temperature within 3 %, both
// velocities within 0.5 km/s, peaks, widths and integrals within 5 %; the
// FITS file's peak at the brighter line's frequency and velocity on its own
// axes, and astropy and specutils read it clean and in kelvins. The
// calibration is kept for the spectra after it (and refused when too old);
// the station's known interference is flagged. Bad calls are refused with
// the reason.
#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "FitsReaders.h"
#include "ScratchDir.h"
#include "SigMF.h"
#include "SkySim.h"

using namespace kelvo;

namespace {

constexpr double kTrx = 74.0;          // the receiver
constexpr double kRate = 1e6;          // samples a second
constexpr int kChannels = 512;
constexpr std::size_t kSamples = 16000u * kChannels;  // 16000 spectra a recording (8 s)

struct EphemRun {
    int Status;
    std::string Out, Err;
};

EphemRun Ephem(const std::filesystem::path& folder, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.start(KELVO_EPHEM, args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// A recording NAME of noise whose power per channel is kelvins (times the
// gain's ripple), tuned to centreHz, made at the case's site and instant.
void Synthesise(const std::string& base, const std::vector<double>& kelvins, double centreHz,
                const nlohmann::json& c, std::uint64_t seed) {
    std::vector<double> powered(kelvins.size());
    for (std::size_t k = 0; k < kelvins.size(); ++k)  // a gain with a slow ripple across the band
        powered[k] = kelvins[k] * (1.0 + 0.25 * std::sin(static_cast<double>(k) / 60.0));
    SkyNoise noise(kChannels, seed);
    SigmfMeta meta;
    meta.SampleRateHz = kRate;
    meta.FrequencyHz = centreHz;
    meta.Datetime = c["utc"].get<std::string>();
    meta.LongitudeEastDeg = c["site"]["lon_east"].get<double>();
    meta.LatitudeDeg = c["site"]["lat"].get<double>();
    meta.HeightM = c["site"]["height"].get<double>();
    std::string why;
    std::unique_ptr<SigmfWriter> w = SigmfWriter::Create(base, meta, why);
    ASSERT_TRUE(w) << why;
    std::vector<Sample> block(1 << 16);
    for (std::size_t done = 0; done < kSamples; done += block.size()) {
        const std::size_t n = std::min(block.size(), kSamples - done);
        noise.Fill(block.data(), n, powered, 0.0);
        ASSERT_TRUE(w->Write(block.data(), n));
    }
    ASSERT_TRUE(w->Close()) << *w->Problem();
}

}  // namespace

TEST(Reduce, ATwoComponentProfileFromHotColdAndOnSourceRecordings) {
    ScratchDir dir("kelvo-reduce");
    std::ifstream in(KELVO_TEST_DATA_DIR "/hi_two_components.json");
    const nlohmann::json c = nlohmann::json::parse(in);
    const auto& lines = c["components"];
    // Tuned between the two lines; channel k at centre + (k - N/2) rate / N.
    const double centre = 1420.30e6;
    std::vector<double> hot(kChannels), cold(kChannels), on(kChannels);
    for (int k = 0; k < kChannels; ++k) {
        const double f = centre + (k - kChannels / 2) * kRate / kChannels;
        double line = 0.0;
        for (const auto& l : lines) {
            const double d = f - l["sky_centre_hz"].get<double>(), w = l["sky_fwhm_hz"].get<double>();
            line += l["peak_k"].get<double>() * std::exp(-4.0 * std::log(2.0) * d * d / (w * w));
        }
        hot[static_cast<std::size_t>(k)] = kTrx + 290.0;
        cold[static_cast<std::size_t>(k)] = kTrx + 10.0;
        on[static_cast<std::size_t>(k)] = kTrx + 10.0 + line;
    }
    Synthesise(dir.prefix() + "hot", hot, centre, c, 11);
    Synthesise(dir.prefix() + "cold", cold, centre, c, 12);
    Synthesise(dir.prefix() + "on", on, centre, c, 13);

    char l[32], b[32];
    std::snprintf(l, sizeof l, "%.6f", c["l_deg"].get<double>());
    std::snprintf(b, sizeof b, "%.6f", c["b_deg"].get<double>());
    const EphemRun r = Ephem(dir.path(), {"--reduce", "on.sigmf-meta", "--hot", "hot.sigmf-meta", "--cold",
                                     "cold.sigmf-meta", "--channels", QString::number(kChannels),
                                     "--l", l, "--b", b, "--fit", "2", "--baseline", "1", "--json",
                                     "--fits", "on.fits", "--csv", "on.csv", "--sdfits", "on.sdfits",
                                     "--plot", "on.svg"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    EXPECT_NEAR(j["trx_k"].get<double>(), kTrx, 0.03 * kTrx);
    EXPECT_EQ(j["velocity_convention"], "radio");
    EXPECT_EQ(j["frame"], "LSRK");
    ASSERT_EQ(j["lines"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& got = j["lines"][i];
        const auto& want = lines[i];
        const double peak = want["peak_k"], v = want["vlsr_kms"], fwhm = want["fwhm_kms"];
        EXPECT_NEAR(got["velocity_kms"].get<double>(), v, 0.5) << i;
        EXPECT_NEAR(got["peak_k"].get<double>(), peak, 0.05 * peak) << i;
        EXPECT_NEAR(got["fwhm_kms"].get<double>(), fwhm, 0.05 * fwhm) << i;
        const double integral = peak * fwhm * std::sqrt(M_PI / (4.0 * std::log(2.0)));
        EXPECT_NEAR(got["integral_k_kms"].get<double>(), integral, 0.05 * integral) << i;
        EXPECT_GT(got["velocity_kms_err"].get<double>(), 0.0);
    }
    EXPECT_EQ(j["channels"]["temperature_k"].size(), static_cast<std::size_t>(kChannels));
    // The plot: the profile against LSR velocity with each component named
    // by its fitted values, and the residual below.
    {
        std::ifstream in(dir.path() / "on.svg");
        const std::string svg((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(svg.find("viewBox=\"0 0 1600 1000\""), std::string::npos);
        for (const char* said : {"km/s (LSR, radio)", "component 1: ", "component 2: ", "the fit", "residual, rms "})
            EXPECT_NE(svg.find(said), std::string::npos) << said;
    }

    // The FITS file read by astropy and specutils (independent readers of
    // the format): clean, in kelvins, its peak at the brighter line.
    nlohmann::json fits;
    ASSERT_NO_FATAL_FAILURE(kelvo::testing::ReadWithAstropy("fits_check.py", dir.path() / "on.fits", fits));
    EXPECT_EQ(fits["unit"], "K");
    // The peak pixel on the line's flat top (noise picks it within a few
    // channels); the centroid of its upper half within a channel, and its
    // velocity on the file's own LSR axis within 0.5 km/s.
    const double channel = kRate / kChannels;
    EXPECT_NEAR(fits["peak_frequency_hz"].get<double>(), lines[0]["sky_centre_hz"].get<double>(), 6 * channel);
    EXPECT_NEAR(fits["centroid_frequency_hz"].get<double>(), lines[0]["sky_centre_hz"].get<double>(), channel);
    EXPECT_NEAR(fits["centroid_velocity_kms"].get<double>(), lines[0]["vlsr_kms"].get<double>(), 0.5);

    // The single-dish table: one row (the recording's average), read by
    // astropy's Table with DATA in kelvins on the row's own axis.
    nlohmann::json sd;
    ASSERT_NO_FATAL_FAILURE(kelvo::testing::ReadWithAstropy("sdfits_check.py", dir.path() / "on.sdfits", sd));
    EXPECT_EQ(sd["hdus"], nlohmann::json({"PRIMARY", "SINGLE DISH"}));
    EXPECT_EQ(sd["rows"], 1);
    EXPECT_EQ(sd["channels"], kChannels);
    EXPECT_EQ(sd["data_unit"], "K");
    EXPECT_EQ(sd["veldef"], "RADI-LSR");
    EXPECT_EQ(sd["ctype1"], "FREQ-OBS");
    EXPECT_EQ(sd["crpix1"], kChannels / 2 + 1);
    EXPECT_NEAR(sd["peak_frequency_hz"].get<double>(), lines[0]["sky_centre_hz"].get<double>(), 6 * channel);

    // The calibration is kept in the station's folder and serves the next
    // spectrum without a hot load; the station's known interference is
    // flagged; a kept calibration too old is refused, saying what to do.
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "calibration.json"));
    WriteFile(dir.path() / "station.toml", "rfi_mhz = [1420.45]\n");
    const EphemRun kept = Ephem(dir.path(), {"--reduce", "on.sigmf-meta", "--channels", QString::number(kChannels),
                                             "--l", l, "--b", b, "--fit", "2", "--json", "--plot", "kept.png"});
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    {
        std::ifstream in(dir.path() / "kept.png", std::ios::binary);
        const std::string png((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto word = [&](std::size_t at) {  // the IHDR's width and height, big-endian
            return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        EXPECT_EQ(word(16), 1600);
        EXPECT_EQ(word(20), 1000);
    }
    const nlohmann::json k = nlohmann::json::parse(kept.Out);
    EXPECT_EQ(k["calibration"], "kept");
    EXPECT_EQ(k["trx_k"], j["trx_k"]);
    for (std::size_t i = 0; i < 2; ++i) {  // (the interference's channels left out of the baseline)
        EXPECT_NEAR(k["lines"][i]["velocity_kms"].get<double>(), j["lines"][i]["velocity_kms"].get<double>(), 0.1);
        EXPECT_NEAR(k["lines"][i]["peak_k"].get<double>(), j["lines"][i]["peak_k"].get<double>(),
                    0.01 * j["lines"][i]["peak_k"].get<double>());
    }
    const auto& flags = k["channels"]["flag"];
    const auto rfiChannel = static_cast<std::size_t>(std::lround((1420.45e6 - centre) / (kRate / kChannels))) + kChannels / 2;
    EXPECT_TRUE(flags[rfiChannel].get<bool>());
    EXPECT_FALSE(flags[rfiChannel + 10].get<bool>());
    {
        std::ifstream file(dir.path() / "calibration.json");
        nlohmann::json calibration = nlohmann::json::parse(file);
        calibration["made_jd"] = calibration["made_jd"].get<double>() - 30.0;
        WriteFile(dir.path() / "calibration.json", calibration.dump());
    }
    const EphemRun old = Ephem(dir.path(), {"--reduce", "on.sigmf-meta", "--channels", QString::number(kChannels),
                                            "--l", l, "--b", b});
    EXPECT_NE(old.Status, 0);
    EXPECT_NE(old.Err.find("30.0 days before this spectrum, more than the 7 days"), std::string::npos) << old.Err;
    EXPECT_NE(old.Err.find("calibrate again with --hot and --cold"), std::string::npos) << old.Err;
    std::filesystem::remove(dir.path() / "calibration.json");

    // Refusals, each with what to do.
    const struct {
        QStringList Args;
        const char* Says;
    } bad[] = {
        {{"--reduce", "on.sigmf-meta", "--l", l, "--b", b}, "no calibration to kelvins"},
        {{"--reduce", "on.sigmf-meta", "--hot", "cold.sigmf-meta", "--cold", "hot.sigmf-meta", "--l", l, "--b", b},
         "not above 1"},
        {{"--reduce", "on.sigmf-meta", "--hot", "hot.sigmf-meta", "--l", l, "--b", b}, "--hot and --cold go together"},
        {{"--reduce", "on.sigmf-meta", "--hot", "hot.sigmf-meta", "--cold", "cold.sigmf-meta"},
         "needs the direction observed"},
        {{"--reduce", "missing.sigmf-meta", "--l", l, "--b", b}, "missing"},
        {{"--reduce", "on.sigmf-meta", "--l", l, "--b", b, "--baseline", "7"}, "--baseline takes"},
        {{"--reduce", "on.sigmf-meta", "--l", l, "--b", b, "--exclude", "ten"}, "--exclude takes"},
        {{"--fit", "2"}, "go with --reduce"},
        {{"--reduce", "on.sigmf-meta", "--l", l, "--b", b, "--plot", "on.txt"}, "--plot writes a PNG or an SVG"},
        {{"--plot", "on.png"}, "--plot goes with --reduce or --pointing"},
        {{"--pointing-model", "log.jsonl", "--plot", "on.png"}, "--plot goes with --reduce or --pointing"},
    };
    for (const auto& k : bad) {
        const EphemRun refused = Ephem(dir.path(), k.Args);
        EXPECT_NE(refused.Status, 0) << k.Args.join(' ').toStdString();
        EXPECT_NE(refused.Err.find(k.Says), std::string::npos) << refused.Err;
    }
}

// A calibrator through the simulated sky's dish (3 m, aperture efficiency
// 0.5): Cas A on source and an off position 10 degrees along the Galactic
// plane (the same sky background, Cas A out of the 4.9 degree beam), a band clear of the hydrogen line. The
// continuum over the off position gives the station's K/Jy and its
// aperture efficiency back. And a frequency-switched pair is folded.
TEST(Reduce, ACalibratorGivesTheApertureEfficiency) {
    ScratchDir dir("kelvo-reduce-calibrator");
    const double centre = 1423e6, ut = 2461388.0;  // 2026-12-14 12:00 UT
    SkySettings sky;
    sky.GroundK = 0.0;
    sky.SunSfu = 0.0;
    sky.DishM = 3.0;
    sky.Efficiency = 0.5;
    const SkyView on = SkyTemperatures(sky, {true, 111.735, -2.130}, ut, centre, kRate, kChannels);
    const SkyView off = SkyTemperatures(sky, {true, 121.735, -2.130}, ut, centre, kRate, kChannels);
    ASSERT_GT(on.ContinuumK - off.ContinuumK, 1.0);  // Cas A in the beam
    auto write = [&](const char* name, const std::vector<double>& kelvins, std::uint64_t seed, double tuned) {
        SkyNoise noise(kChannels, seed);
        SigmfMeta meta;
        meta.SampleRateHz = kRate;
        meta.FrequencyHz = tuned;
        meta.Datetime = "2026-12-14T12:00:00Z";
        meta.LongitudeEastDeg = 15.0;
        meta.LatitudeDeg = 50.0;
        meta.HeightM = 250.0;
        std::string why;
        std::unique_ptr<SigmfWriter> w = SigmfWriter::Create(dir.prefix() + name, meta, why);
        ASSERT_TRUE(w) << why;
        std::vector<Sample> block(1 << 16);
        for (std::size_t done = 0; done < kSamples / 2; done += block.size()) {
            noise.Fill(block.data(), block.size(), kelvins, 0.0);
            ASSERT_TRUE(w->Write(block.data(), block.size()));
        }
        ASSERT_TRUE(w->Close());
    };
    write("on", on.ChannelK, 31, centre);
    write("off", off.ChannelK, 32, centre);
    write("hot", std::vector<double>(kChannels, sky.TrxK + 290.0), 33, centre);
    write("cold", std::vector<double>(kChannels, sky.TrxK + 10.0), 34, centre);
    const EphemRun r = Ephem(dir.path(), {"--reduce", "on.sigmf-meta", "--off", "off.sigmf-meta", "--hot", "hot.sigmf-meta",
                                          "--cold", "cold.sigmf-meta", "--source", "Cas A", "--channels",
                                          QString::number(kChannels), "--json"});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    ASSERT_TRUE(j["calibrator"].is_object()) << r.Out.substr(0, 400);
    const double area = M_PI * 3.0 * 3.0 / 4.0;
    EXPECT_NEAR(j["continuum_k"].get<double>(), on.ContinuumK - off.ContinuumK, 0.05 * (on.ContinuumK - off.ContinuumK));
    EXPECT_NEAR(j["calibrator"]["aperture_efficiency"].get<double>(), 0.5, 0.05);
    EXPECT_NEAR(j["calibrator"]["k_per_jy"].get<double>(), 0.5 * area / 2.0 / 1380.649, 0.1 * 0.5 * area / 2760.0);

    // Frequency switching: the hydrogen line off the plane (local gas, a
    // line narrower than the throw) in two tunings 150 channels apart,
    // folded: its peak where the sky's model has it.
    const double step = kRate / kChannels, hi = 1420.40e6;
    const SkyView plane = SkyTemperatures(sky, {true, 180.0, 10.0}, ut, hi, kRate, kChannels);
    const SkyView other = SkyTemperatures(sky, {true, 180.0, 10.0}, ut, hi - 150 * step, kRate, kChannels);
    write("sig", plane.ChannelK, 35, hi);
    write("ref", other.ChannelK, 36, hi - 150 * step);
    const EphemRun folded = Ephem(dir.path(), {"--reduce", "sig.sigmf-meta", "--fsw", "ref.sigmf-meta", "--tsys",
                                               QString::number(plane.ContinuumK, 'f', 3), "--l", "180", "--b", "10",
                                               "--channels", QString::number(kChannels), "--baseline", "none", "--json"});
    ASSERT_EQ(folded.Status, 0) << folded.Err;
    const nlohmann::json f = nlohmann::json::parse(folded.Out);
    EXPECT_EQ(f["fold_channels"], 150);
    std::size_t top = 0;
    double peak = -1e9, modelPeak = -1e9;
    std::size_t modelTop = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kChannels); ++k) {
        const double line = plane.ChannelK[k] - plane.ContinuumK;
        if (line > modelPeak) {
            modelPeak = line;
            modelTop = k;
        }
        if (!f["channels"]["flag"][k].get<bool>() && f["channels"]["temperature_k"][k].get<double>() > peak) {
            peak = f["channels"]["temperature_k"][k].get<double>();
            top = k;
        }
    }
    EXPECT_NEAR(static_cast<double>(top), static_cast<double>(modelTop), 3.0);
    EXPECT_NEAR(peak, modelPeak, 0.1 * modelPeak);
    const EphemRun both = Ephem(dir.path(), {"--reduce", "sig.sigmf-meta", "--fsw", "ref.sigmf-meta", "--off",
                                             "off.sigmf-meta", "--tsys", "100", "--l", "60", "--b", "0"});
    EXPECT_NE(both.Status, 0);
    EXPECT_NE(both.Err.find("--fsw and --off exclude each other"), std::string::npos) << both.Err;
}
