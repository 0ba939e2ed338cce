// Spectra in kelvins against LSR velocity. The velocity of channels for
// sites, instants and directions against astropy's SpectralCoord (moved to
// an observer at rest in the LSRK), in every convention; the Y factor's
// receiver temperature and its refusals; spikes flagged and lines left
// alone; baselines over the line-free channels; Gaussian components
// recovered within their errors; files written whole or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include <unistd.h>

#include "Calendar.h"
#include "Constants.h"
#include "Galactic.h"
#include "Recorded.h"
#include "Reduce.h"
#include "ScratchDir.h"
#include "VelocityAxisReferences.h"
#include "StationSettings.h"

using namespace kelvo;

namespace {

double Gauss(double v, double peak, double centre, double fwhm) {
    const double d = v - centre;
    return peak * std::exp(-4.0 * std::log(2.0) * d * d / (fwhm * fwhm));
}

}  // namespace

class SpectralAxisAgainstAstropy : public ::testing::TestWithParam<SpectralAxisReference> {};

// Each channel's LSR velocity within 0.05 km/s of astropy's in each
// convention (the LSR correction itself agrees to 0.005 km/s: test_galactic).
TEST_P(SpectralAxisAgainstAstropy, ChannelVelocities) {
    const SpectralAxisReference& r = GetParam();
    const double ut = JulianDay({r.year, r.month, r.day + r.hours / 24.0});
    const double correction =
        LsrCorrectionOf(r.ra * DegToRad, r.dec * DegToRad, -r.lonEast, r.lat, r.height, ut).Total;
    const FrequencyAxis axis{4096, r.centreHz, r.stepHz};
    const int channels[5] = {0, 1024, 2048, 3072, 4095};
    const struct {
        VelocityConvention Convention;
        const double* Expected;
    } conventions[] = {{VelocityConvention::Radio, r.radio},
                       {VelocityConvention::Optical, r.optical},
                       {VelocityConvention::Relativistic, r.relativistic}};
    for (const auto& c : conventions) {
        const std::vector<double> v = VelocityAxis(axis, HydrogenLineMhz * 1e6, correction, c.Convention);
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(v[static_cast<std::size_t>(channels[k])], c.Expected[k], 0.05)
                << VelocityConventionName(c.Convention) << " channel " << channels[k];
            // And back: the sky frequency of that velocity.
            EXPECT_NEAR(SkyFrequencyHz(HydrogenLineMhz * 1e6, c.Expected[k], correction, c.Convention),
                        axis.At(channels[k]), 1.0);  // (0.05 km/s is 237 Hz; 1 Hz, 0.2 m/s)
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Astropy, SpectralAxisAgainstAstropy, ::testing::ValuesIn(kVelocityAxisReferences));

// The reference pixel is the centre channel, 1-based, exact.
TEST(SpectralAxis, TheReferencePixelHoldsTheCentre) {
    for (int n : {16, 17, 4096, 4097}) {
        const FrequencyAxis axis{n, 1420.4e6, 1e3};
        EXPECT_EQ(axis.At(static_cast<int>(axis.ReferencePixel()) - 1), 1420.4e6) << n;
    }
}

// T_rx from the Y factor of noise-free spectra with a rippled gain is
// exact; an on-source spectrum comes back in kelvins; a Y of 1 or less and
// loads the wrong way round are refused with what to do.
TEST(HotCold, TheReceiverTemperatureAndItsRefusals) {
    const int n = 256;
    const double trx = 63.0, hot = 290.0, cold = 10.0;
    std::vector<double> gain(n), h(n), c(n), on(n);
    for (int k = 0; k < n; ++k) {
        gain[static_cast<std::size_t>(k)] = 2.0 + 0.3 * std::sin(k / 40.0);  // slow ripple
        h[static_cast<std::size_t>(k)] = gain[static_cast<std::size_t>(k)] * (trx + hot);
        c[static_cast<std::size_t>(k)] = gain[static_cast<std::size_t>(k)] * (trx + cold);
        on[static_cast<std::size_t>(k)] = gain[static_cast<std::size_t>(k)] * (trx + 12.0 + Gauss(k, 30.0, 128.0, 20.0));
    }
    std::string why;
    const std::optional<HotCold> cal = HotColdOf(h, c, {}, hot, cold, 1, why);
    ASSERT_TRUE(cal) << why;
    EXPECT_NEAR(cal->TrxK, trx, 1e-9);
    const std::vector<double> t = TemperatureOf(on, *cal);
    EXPECT_NEAR(t[128], 42.0, 1e-9);
    EXPECT_NEAR(t[0], 12.0 + Gauss(0, 30.0, 128.0, 20.0), 1e-9);

    const struct {
        std::vector<double> Hot, Cold;
        double HotK, ColdK;
        const char* Says;
    } bad[] = {
        {c, c, hot, cold, "the Y factor is 1.0000, not above 1"},
        {c, h, hot, cold, "not above 1"},
        {h, c, cold, hot, "the hot load must be hotter"},
        {h, std::vector<double>(10, 1.0), hot, cold, "the same channels"},
        {h, std::vector<double>(n, 0.0), hot, cold, "no usable channel"},
    };
    for (const auto& b : bad) {
        why.clear();
        EXPECT_FALSE(HotColdOf(b.Hot, b.Cold, {}, b.HotK, b.ColdK, 15, why));
        EXPECT_NE(why.find(b.Says), std::string::npos) << why;
    }
}

// Spikes of a table of heights and widths on noise and a broad line: every
// spike flagged, no channel of the line.
TEST(Spikes, EverySpikeFlaggedAndNoLineChannel) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.1);
    const int n = 2048;
    std::vector<double> t(n);
    for (int k = 0; k < n; ++k) t[static_cast<std::size_t>(k)] = Gauss(k, 40.0, 1000.0, 120.0) + Gauss(k, 8.0, 1300.0, 60.0) + noise(random);
    const struct {
        int Channel, Width;
        double Height;
    } spikes[] = {{100, 1, 2.0}, {400, 1, -3.0}, {700, 2, 5.0}, {960, 1, 50.0}, {1040, 1, 4.0},
                  {1290, 3, 10.0}, {1800, 1, 1.5}};
    for (const auto& s : spikes)
        for (int w = 0; w < s.Width; ++w) t[static_cast<std::size_t>(s.Channel + w)] += s.Height;
    const std::vector<bool> flags = SpikeFlags(t, 7, 6.0);
    for (const auto& s : spikes)
        for (int w = 0; w < s.Width; ++w)
            EXPECT_TRUE(flags[static_cast<std::size_t>(s.Channel + w)]) << "spike at " << s.Channel + w;
    int others = 0;
    for (int k = 0; k < n; ++k) {
        bool spike = false;
        for (const auto& s : spikes) spike = spike || (k >= s.Channel && k < s.Channel + s.Width);
        if (!spike && flags[static_cast<std::size_t>(k)]) {
            ++others;
            ADD_FAILURE() << "channel " << k << " flagged, " << t[static_cast<std::size_t>(k)] << " K";
        }
    }
    EXPECT_EQ(others, 0);
}

// Bright lines a dozen to sixty channels wide, at signal-to-noise ratios
// up to 1000 (an hour on the Galactic plane): no channel of theirs is taken
// for a spike (a line's top and feet curve more than a local quadratic
// follows to the noise), while spikes of 15 sigma beside them still are.
TEST(Spikes, BrightLinesKeepEveryChannel) {
    for (const double fwhm : {12.0, 20.0, 60.0})
        for (const double snr : {100.0, 300.0, 1000.0}) {
            std::mt19937 random(11);
            std::normal_distribution<double> noise(0.0, 1.0);
            std::vector<double> t(1024);
            for (int k = 0; k < 1024; ++k) t[static_cast<std::size_t>(k)] = Gauss(k, snr, 500.0, fwhm) + noise(random);
            for (const int k : {100, 200, 201, 800}) t[static_cast<std::size_t>(k)] += 15.0;
            const std::vector<bool> flags = SpikeFlags(t, 7, 6.0);
            for (const int k : {100, 200, 201, 800}) EXPECT_TRUE(flags[static_cast<std::size_t>(k)]) << k;
            for (int k = 500 - 3 * static_cast<int>(fwhm); k <= 500 + 3 * static_cast<int>(fwhm); ++k)
                EXPECT_FALSE(flags[static_cast<std::size_t>(k)]) << "FWHM " << fwhm << ", S/N " << snr << ": channel " << k;
        }
}

// A quadratic baseline under a line: found without being told where the
// line is, or over the ranges given; too high an order refused.
TEST(Baselines, FittedOverTheLineFreeChannels) {
    const int n = 1024;
    std::vector<double> v(n), t(n);
    for (int k = 0; k < n; ++k) {
        v[static_cast<std::size_t>(k)] = -200.0 + 400.0 * k / n;
        const double x = v[static_cast<std::size_t>(k)];
        t[static_cast<std::size_t>(k)] = 5.0 + 0.01 * x + 2e-5 * x * x + Gauss(x, 20.0, 15.0, 25.0);
    }
    std::string why;
    for (const bool found : {true, false}) {
        const std::vector<std::pair<double, double>> exclude =
            found ? std::vector<std::pair<double, double>>{} : std::vector<std::pair<double, double>>{{60.0, -40.0}};
        const std::optional<Baseline> b = FitBaseline(v, t, {}, exclude, 2, found, why);
        ASSERT_TRUE(b) << why;
        for (const double x : {-200.0, 0.0, 15.0, 199.0})
            EXPECT_NEAR(b->At(x), 5.0 + 0.01 * x + 2e-5 * x * x, 0.01) << "found " << found << " at " << x;
        EXPECT_FALSE(b->Used[static_cast<std::size_t>((15.0 + 200.0) / 400.0 * n)]);
    }
    // A bright profile over half the band (the Galactic plane) on noise:
    // found, the baseline stays under it, not through it.
    std::mt19937 random(13);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> wide(n);
    for (int k = 0; k < n; ++k) {
        const double x = v[static_cast<std::size_t>(k)];
        wide[static_cast<std::size_t>(k)] = 5.0 + 0.01 * x + Gauss(x, 60.0, -20.0, 60.0) + Gauss(x, 45.0, 40.0, 40.0) + noise(random);
    }
    const std::optional<Baseline> under = FitBaseline(v, wide, {}, {}, 1, true, why);
    ASSERT_TRUE(under) << why;
    for (const double x : {-190.0, 0.0, 190.0}) EXPECT_NEAR(under->At(x), 5.0 + 0.01 * x, 0.1) << "at " << x;
    EXPECT_NEAR(under->RmsK, 0.3, 0.03);
    EXPECT_FALSE(FitBaseline(v, t, {}, {}, 6, true, why));
    EXPECT_NE(why.find("0 to 5"), std::string::npos);
    EXPECT_FALSE(FitBaseline(v, t, std::vector<bool>(n, true), {}, 1, true, why));
    EXPECT_NE(why.find("too few line-free channels"), std::string::npos) << why;
}

// Two blended components on radiometer noise, white or correlated between
// neighbouring channels: each parameter within 4 of its own errors, the
// errors as large as the noise makes them (a hundred fits: the spread of
// the velocities within 30 % of the error said).
TEST(LineFits, TwoComponentsWithinTheirErrors) {
    const int n = 800;
    std::vector<double> v(n);
    for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = -100.0 + 200.0 * k / n;
    // White noise, and noise whose neighbours are correlated as a Hann
    // window's channels are (the same noise smoothed by 1/4, 1/2, 1/4).
    for (const bool correlated : {false, true}) {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, correlated ? 0.2 / std::sqrt(0.375) : 0.2);
        double sum = 0.0, sum2 = 0.0, errs = 0.0;
        const int runs = 100;
        for (int run = 0; run < runs; ++run) {
            std::vector<double> white(n + 2), t(n);
            for (double& w : white) w = noise(random);
            for (int k = 0; k < n; ++k) {
                const double x = v[static_cast<std::size_t>(k)];
                const std::size_t u = static_cast<std::size_t>(k);
                const double e = correlated ? 0.25 * white[u] + 0.5 * white[u + 1] + 0.25 * white[u + 2] : white[u];
                t[u] = Gauss(x, 12.0, -20.0, 18.0) + Gauss(x, 5.0, 14.0, 10.0) + e;
            }
            std::string why;
            const std::optional<LineFit> fit = FitGaussians(v, t, {}, 2, why);
            ASSERT_TRUE(fit) << why;
            const LineComponent& a = fit->Lines[0];
            const LineComponent& b = fit->Lines[1];
            EXPECT_NEAR(a.PeakK, 12.0, 4 * a.PeakErrK);
            EXPECT_NEAR(a.VelocityKms, -20.0, 4 * a.VelocityErrKms);
            EXPECT_NEAR(a.FwhmKms, 18.0, 4 * a.FwhmErrKms);
            EXPECT_NEAR(b.PeakK, 5.0, 4 * b.PeakErrK);
            EXPECT_NEAR(b.VelocityKms, 14.0, 4 * b.VelocityErrKms);
            EXPECT_NEAR(b.IntegralKKms, 5.0 * 10.0 * 1.0644670194, 4 * b.IntegralErrKKms);
            EXPECT_NEAR(fit->RmsK, 0.2, 0.03);
            sum += b.VelocityKms;
            sum2 += b.VelocityKms * b.VelocityKms;
            errs += b.VelocityErrKms;
        }
        const double spread = std::sqrt(sum2 / runs - (sum / runs) * (sum / runs));
        EXPECT_NEAR(spread / (errs / runs), 1.0, 0.3) << (correlated ? "correlated" : "white");
    }
    std::string why;
    EXPECT_FALSE(FitGaussians(v, std::vector<double>(n, -1.0), {}, 1, why));
    EXPECT_NE(why.find("no line above the baseline"), std::string::npos) << why;
}

// Files are whole or absent: a write that cannot be finished leaves what
// was there before, and no file of the new name that looks whole.
TEST(SpectrumFiles, WrittenWholeOrNotAtAll) {
    ScratchDir dir("kelvo-spectrum-files");
    ReducedSpectrum s;
    s.Axis = {64, 1420.4e6, 1e4};
    s.RestHz = HydrogenLineMhz * 1e6;
    s.TemperatureK.assign(64, 1.0);
    s.Flagged.assign(64, false);
    std::string why;
    const std::string fits = (dir.path() / "a.fits").string(), csv = (dir.path() / "a.csv").string();
    ASSERT_TRUE(WriteFitsSpectrum(fits, s, why)) << why;
    ASSERT_TRUE(WriteCsvSpectrum(csv, s, why)) << why;
    const auto fitsSize = std::filesystem::file_size(fits);
    EXPECT_EQ(fitsSize % 2880, 0u);
    // Their temporaries cannot be made (a folder stands in the way): the
    // write fails, the files before it stay as they were.
    for (const std::string& path : {fits, csv})
        std::filesystem::create_directory(path + ".partial-" + std::to_string(::getpid()));
    s.TemperatureK.assign(64, 2.0);
    EXPECT_FALSE(WriteFitsSpectrum(fits, s, why));
    EXPECT_FALSE(WriteCsvSpectrum(csv, s, why));
    EXPECT_NE(why.find("cannot be written"), std::string::npos) << why;
    EXPECT_EQ(std::filesystem::file_size(fits), fitsSize);
    std::ifstream in(csv);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    EXPECT_EQ(header, "channel,frequency_hz,velocity_kms,temperature_k,flag");
    EXPECT_NE(first.find(",1,0"), std::string::npos) << first;
    // Into a folder that is not there: nothing written.
    EXPECT_FALSE(WriteFitsSpectrum((dir.path() / "none" / "b.fits").string(), s, why));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
}

namespace {

// A calibration of a flat passband: power = (T + trx) x 1e-3 per channel.
HotCold FlatCalibration(std::size_t n, double trx) {
    HotCold c;
    c.Y = 2.0;
    c.TrxK = trx;
    c.Gain.assign(n, 1e-3);
    return c;
}

}  // namespace

// A long track: the LSR correction drifts across the integrations (here by
// 4 km/s, 20 channels, to show it plainly); each is shifted to the
// spectrum's LSR grid before the average, so the line keeps its velocity
// and width. The plain average of the same powers smears it.
TEST(Tracks, ShiftedToOneLsrGridBeforeAveraging) {
    const int n = 1024;
    const double rest = HydrogenLineMhz * 1e6, step = 1e3;  // 0.21 km/s a channel
    ReducedSpectrum s;
    s.RestHz = rest;
    s.Axis = {n, SkyFrequencyHz(rest, 5.0, 0.0, VelocityConvention::Radio), step};
    ReduceInput in;
    in.Kept = FlatCalibration(n, 50.0);
    in.On.assign(n, 0.0);
    const int count = 41;
    double mean = 0.0;
    for (int j = 0; j < count; ++j) {
        TrackIntegration i;
        i.LsrCorrectionKms = -2.0 + 4.0 * j / (count - 1);
        i.ExposureS = 1.0;
        const std::vector<double> v = VelocityAxis(s.Axis, rest, i.LsrCorrectionKms, VelocityConvention::Radio);
        for (int k = 0; k < n; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            i.Power.push_back((50.0 + 20.0 + Gauss(v[u], 10.0, 5.0, 3.0)) * 1e-3);
            in.On[u] += i.Power.back() / count;
        }
        mean += i.LsrCorrectionKms / count;
        in.Track.push_back(std::move(i));
    }
    s.LsrCorrectionKms = mean;
    ReduceOptions options;
    options.Components = 1;
    options.BaselineOrder = 0;
    options.Exclude = {{-5.0, 15.0}};
    std::string why;
    const std::optional<Reduction> tracked = Reduce(in, s, options, why);
    ASSERT_TRUE(tracked) << why;
    ASSERT_EQ(tracked->Lines->Lines.size(), 1u);
    const LineComponent& line = tracked->Lines->Lines[0];
    EXPECT_NEAR(line.VelocityKms, 5.0, 0.01);
    EXPECT_NEAR(line.FwhmKms, 3.0, 0.03);   // (linear interpolation widens it by a hair)
    EXPECT_NEAR(line.PeakK, 10.0, 0.15);
    // Averaged as they came, the line is 4 km/s wider at its foot.
    in.Track.clear();
    const std::optional<Reduction> plain = Reduce(in, s, options, why);
    ASSERT_TRUE(plain) << why;
    EXPECT_GT(plain->Lines->Lines[0].FwhmKms, 3.8);
    // A track of other channels is refused.
    in.Track.push_back({std::vector<double>(10, 1.0), 0.0, 1.0, {}, {}, {}});
    EXPECT_FALSE(Reduce(in, s, options, why));
}

// Frequency switching: the line at channel k of one tuning lies D channels
// higher in the other; the difference folded over the throw gives it back
// whole, and the channels whose partner is outside the band are flagged.
// The moment 0 over the line is its integral, a flagged channel at its peak
// counted as its neighbours' mean.
TEST(FrequencySwitching, FoldedOverTheThrow) {
    const int n = 512, throwChannels = 100;
    const double rest = HydrogenLineMhz * 1e6, step = 2e3;
    ReducedSpectrum s;
    s.RestHz = rest;
    s.Axis = {n, rest, step};
    ReduceInput in;
    in.Kept = FlatCalibration(n, 50.0);
    in.FoldChannels = throwChannels;
    in.On.resize(n);
    in.Off = std::vector<double>(n);
    const int at = 200;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (int k = 0; k < n; ++k) {
        const std::size_t u = static_cast<std::size_t>(k);
        in.On[u] = (80.0 + Gauss(k, 10.0, at, 12.0) + noise(random)) * 1e-3;
        (*in.Off)[u] = (80.0 + Gauss(k, 10.0, at + throwChannels, 12.0) + noise(random)) * 1e-3;
    }
    ReduceOptions options;
    options.Baseline = false;
    options.Components = 1;
    const std::vector<double> v = VelocityAxis(s.Axis, rest, 0.0, VelocityConvention::Radio);
    const double lineV = v[at], width = 12.0 * std::fabs(v[1] - v[0]);
    options.Moment = std::make_pair(lineV - 3 * width, lineV + 3 * width);
    std::string why;
    const std::optional<Reduction> r = Reduce(in, s, options, why);
    ASSERT_TRUE(r) << why;
    EXPECT_NEAR(r->Lines->Lines[0].PeakK, 10.0, 0.03);
    EXPECT_NEAR(r->Lines->Lines[0].VelocityKms, lineV, 0.01);
    for (int k = n - throwChannels; k < n; ++k) EXPECT_TRUE(r->Spectrum.Flagged[static_cast<std::size_t>(k)]) << k;
    EXPECT_FALSE(r->Spectrum.Flagged[static_cast<std::size_t>(at)]);
    const double integral = 10.0 * width * std::sqrt(std::numbers::pi / (4.0 * std::log(2.0)));
    EXPECT_NEAR(*r->MomentKKms, integral, 0.01 * integral);
    std::vector<bool> flagged(n, false);
    flagged[at] = true;
    EXPECT_NEAR(MomentZero(v, r->Spectrum.TemperatureK, flagged, options.Moment->first, options.Moment->second),
                integral, 0.01 * integral);
    // A throw as wide as the band leaves nothing to fold.
    in.FoldChannels = n;
    EXPECT_FALSE(Reduce(in, s, options, why));
    EXPECT_NE(why.find("within the band"), std::string::npos) << why;
}

// A session's spectra file read back: an observation of its on-source
// lines (a track) and its off lines (averaged); every bad line refused by
// its number and what is wrong, never read past.
TEST(RecordedSpectra, ReadBackOrRefusedByLine) {
    ScratchDir dir("kelvo-recorded");
    auto line = [](const std::string& ut, bool on, double correction, const std::string& power,
                   int channels = 16) {
        return "{\"ut\":\"" + ut + "\",\"on_source\":" + (on ? "true" : "false") +
               ",\"source\":\"Cas A\",\"channels\":" + std::to_string(channels) +
               ",\"channel_hz\":1000,\"center_frequency_hz\":1420000000,\"frequency_hz_first\":1419992000,"
               "\"exposure_s\":1,\"lsr_correction_kms\":" + std::to_string(correction) +
               ",\"ra_deg\":350.85,\"dec_deg\":58.815,\"site_lat_deg\":50,\"site_lon_east_deg\":15,"
               "\"site_height_m\":250,\"power\":[" + power + "]}\n";
    };
    std::string ones, twos;
    for (int k = 0; k < 16; ++k) {
        ones += std::string(k ? "," : "") + "1.5";
        twos += std::string(k ? "," : "") + "2";
    }
    const std::string good = dir.prefix() + "good.jsonl";
    {
        std::ofstream out(good);
        out << line("2026-12-13T18:00:00Z", true, -10.0, ones) << "\n"
            << line("2026-12-13T18:00:01Z", true, -10.2, ones) << line("2026-12-13T18:00:02Z", false, -10.4, twos);
    }
    std::string why;
    const auto lines = ReadRecordedIntegrations(good, why);
    ASSERT_TRUE(lines) << why;
    ASSERT_EQ(lines->size(), 3u);
    const std::optional<RecordedObservation> o = ObservationOf(*lines, 0.0, nullptr, why);
    ASSERT_TRUE(o) << why;
    EXPECT_EQ(o->OnCount, 2);
    EXPECT_EQ(o->OffCount, 1);
    EXPECT_NEAR(o->Spectrum.LsrCorrectionKms, -10.1, 1e-9);
    EXPECT_EQ(o->Spectrum.Object, "Cas A");
    EXPECT_NEAR(*o->Spectrum.GlonDeg, 111.7, 0.1);
    EXPECT_EQ((*o->Input.Off)[3], 2.0);
    EXPECT_TRUE(o->Input.Flagged[8]);  // the centre channel

    const struct {
        std::string Text;
        const char* Says;
    } bad[] = {
        {"not json\n", "line 1 is not a JSON object"},
        {line("2026-12-13T18:00:00Z", true, 0, ones) + line("2026-12-13T18:00:01Z", true, 0, "1,2"),
         "line 2 has no power of its channels' length"},
        {line("2026-12-13T18:00:00Z", true, 0, "-1," + ones.substr(4)), "not a finite number of at least 0"},
        {line("yesterday", true, 0, ones), "is no UT instant"},
        {line("2026-12-13T18:00:00Z", true, 0, ones, 8), "lacks channels"},
        {"", "no integration in it"},
        {line("2026-12-13T18:00:00Z", true, 0, ones).substr(0, 100), "line 1 is not a JSON object"},
    };
    for (const auto& b : bad) {
        const std::string path = dir.prefix() + "bad.jsonl";
        std::ofstream(path) << b.Text;
        EXPECT_FALSE(ReadRecordedIntegrations(path, why)) << b.Says;
        EXPECT_NE(why.find(b.Says), std::string::npos) << why;
    }
    // Off lines alone: nothing on the source.
    EXPECT_FALSE(ObservationOf({lines->back()}, 0.0, nullptr, why));
    EXPECT_NE(why.find("no integration on the source"), std::string::npos) << why;
}
