// The spectrometer against what a DFT must give: a tone lands in its own
// channel on either side of the centre, for even and odd channel counts and
// every window; the noise of an averaged white-noise spectrum falls as
// 1/sqrt(spectra) (the radiometer equation); an integration holds exactly
// the samples it says; a gap drops the block under way and shortens the
// exposure. SigMF recordings read back as written in each datatype, and a
// recording that is not what its metadata says is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <random>

#include "ScratchDir.h"
#include "SigMF.h"
#include "FftBank.h"

using namespace kelvo;


namespace {

std::vector<Sample> Tone(double cyclesPerSample, std::size_t count, double amplitude = 1.0) {
    std::vector<Sample> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double phase = 2.0 * std::numbers::pi * cyclesPerSample * static_cast<double>(i);
        x[i] = Sample(static_cast<float>(amplitude * std::cos(phase)),
                      static_cast<float>(amplitude * std::sin(phase)));
    }
    return x;
}

std::vector<Sample> Noise(std::size_t count, unsigned seed, double variance = 1.0) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, static_cast<float>(std::sqrt(variance / 2.0)));
    std::vector<Sample> x(count);
    for (Sample& s : x) s = Sample(normal(random), normal(random));
    return x;
}

SpectrometerSettings Settings(int channels, double integrationS, double rate = 1e6) {
    SpectrometerSettings s;
    s.Channels = channels;
    s.SampleRateHz = rate;
    s.CenterHz = 1420e6;
    s.IntegrationS = integrationS;
    return s;
}

}  // namespace

// A tone at channel offset k from the centre (k whole: on a channel's
// centre) is that channel's, for even and odd counts, both sides, every
// window and the filter bank; the axis puts it at its frequency.
TEST(Spectrometer, AToneLandsInItsChannelOnBothSidesOfTheCentre) {
    struct Case {
        int Channels;
        int Offset;  // channels from the centre
    } cases[] = {{64, 1}, {64, -1}, {64, 31}, {64, -32}, {65, 32}, {65, -32},
                 {1024, 100}, {1024, -511}, {1023, 7}, {1023, -7}, {17, 8}, {17, -8}};
    for (const SpectralWindow window :
         {SpectralWindow::Hann, SpectralWindow::BlackmanHarris, SpectralWindow::Rectangular})
        for (const bool pfb : {false, true})
            for (const Case& c : cases) {
                SpectrometerSettings s = Settings(c.Channels, 40.0 * c.Channels / 1e6);
                s.Window = window;
                s.Pfb = pfb;
                Spectrometer m(s);
                const std::vector<Sample> x =
                    Tone(static_cast<double>(c.Offset) / c.Channels, 40 * c.Channels);
                m.Push(x.data(), x.size());
                std::optional<Integration> got = m.Flush();
                const std::vector<Integration> taken = m.Take();
                if (!taken.empty()) got = taken.front();
                ASSERT_TRUE(got) << c.Channels;
                const int peak = static_cast<int>(
                    std::max_element(got->Power.begin(), got->Power.end()) - got->Power.begin());
                const std::string what = std::string(SpectralWindowName(window)) +
                                         (pfb ? " pfb " : " ") + std::to_string(c.Channels) +
                                         " channels, offset " + std::to_string(c.Offset);
                EXPECT_EQ(peak, c.Channels / 2 + c.Offset) << what;
                EXPECT_NEAR(m.ChannelFrequency(peak), 1420e6 + c.Offset * 1e6 / c.Channels, 1e-3)
                    << what;
                // The power of a unit tone: all in the channel (for the window's own gain).
                EXPECT_GT(got->Power[static_cast<std::size_t>(peak)], 0.2 * c.Channels) << what;
            }
}

// White noise of variance 1: every channel's mean is 1, and its scatter
// over the channels is 1/sqrt(spectra) (within 10 %) for a table of channel
// counts and integrations; the band's power is the variance.
TEST(Spectrometer, TheNoisePerChannelFallsAsOneOverTheRootOfTheSpectra) {
    struct Case {
        int Channels, Spectra;
    } cases[] = {{1024, 16}, {1024, 400}, {2048, 64}, {4096, 25}, {1000, 100}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        Spectrometer m(Settings(c.Channels, static_cast<double>(c.Spectra) * c.Channels / 1e6));
        const std::vector<Sample> x = Noise(static_cast<std::size_t>(c.Spectra) * c.Channels, seed++);
        m.Push(x.data(), x.size());
        const std::vector<Integration> got = m.Take();
        ASSERT_EQ(got.size(), 1u) << c.Channels;
        const Integration& i = got.front();
        EXPECT_EQ(i.Spectra, c.Spectra);
        double mean = 0.0, square = 0.0;
        int used = 0;
        for (std::size_t k = 0; k < i.Power.size(); ++k) {
            if (i.Flagged[k]) continue;
            mean += i.Power[k];
            square += i.Power[k] * i.Power[k];
            ++used;
        }
        mean /= used;
        const double scatter = std::sqrt(square / used - mean * mean);
        EXPECT_NEAR(mean, 1.0, 0.05) << c.Channels << " x " << c.Spectra;
        // (A window correlates neighbouring channels but leaves each one's
        // own scatter as the radiometer equation has it.)
        EXPECT_NEAR(scatter * std::sqrt(static_cast<double>(c.Spectra)), 1.0, 0.1)
            << c.Channels << " x " << c.Spectra;
        EXPECT_NEAR(i.BandPower, 1.0, 0.05);
    }
}

// Integrations of an exact number of samples: 0.1 s at 1 MHz with 1000
// channels is 100 spectra, 100000 samples, 0.1 s, whatever the pieces the
// samples come in; the centre channel is interpolated and flagged.
TEST(Spectrometer, AnIntegrationHoldsExactlyItsSamples) {
    Spectrometer m(Settings(1000, 0.1));
    EXPECT_EQ(m.SpectraPerIntegration(), 100);
    const std::vector<Sample> x = Noise(350000, 7);
    std::size_t at = 0;
    for (std::size_t piece : {1u, 999u, 4096u, 77u, 100000u, 244827u})
        m.Push(x.data() + at, piece), at += piece;
    const std::vector<Integration> got = m.Take();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].Spectra, 100);
        EXPECT_EQ(got[k].Samples, 100000);
        EXPECT_DOUBLE_EQ(got[k].ExposureS, 0.1);
        EXPECT_TRUE(got[k].Complete);
        EXPECT_EQ(got[k].FirstSample, static_cast<std::int64_t>(k) * 100000);
        EXPECT_TRUE(got[k].Flagged[500]);
        EXPECT_EQ(std::count(got[k].Flagged.begin(), got[k].Flagged.end(), true), 1);
        EXPECT_DOUBLE_EQ(got[k].Power[500], 0.5 * (got[k].Power[499] + got[k].Power[501]));
    }
    // The rest (50000 samples) is the integration under way.
    const std::optional<Integration> rest = m.Flush();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->Spectra, 50);
    EXPECT_FALSE(rest->Complete);
}

// An overflow in the middle of a block: that block is dropped (its samples
// counted), the integration is marked and its exposure shortened by the
// block; the samples lost, when known, move the stream on.
TEST(Spectrometer, AGapDropsTheBlockUnderWayAndShortensTheExposure) {
    for (const bool pfb : {false, true}) {
        SpectrometerSettings s = Settings(100, 0.001);  // 10 spectra an integration
        s.Pfb = pfb;
        Spectrometer m(s);
        const std::vector<Sample> x = Noise(3000, 9);
        m.Push(x.data(), 450);  // 4 blocks and half of the fifth
        m.Gap(200);             // then 200 samples lost
        m.Push(x.data() + 450, 2550);
        const std::vector<Integration> got = m.Take();
        ASSERT_GE(got.size(), 1u);
        const Integration& first = got.front();
        EXPECT_FALSE(first.Complete);
        EXPECT_EQ(first.Gaps, 1);
        // Without the filter bank: the half block (50 samples) dropped; the
        // integration holds the blocks that begin within its 1000 samples of
        // the stream: 4 before the gap and 4 after it (from sample 650), 8
        // spectra of the 10.
        if (!pfb) {
            EXPECT_EQ(first.DroppedSamples, 50);
            EXPECT_EQ(first.Spectra, 8);
        } else {
            EXPECT_LT(first.Spectra, 8);  // the filter bank refills its taps too
        }
        EXPECT_DOUBLE_EQ(first.ExposureS, first.Spectra * 100 / 1e6);
        EXPECT_EQ(first.Samples, first.Spectra * 100);
        if (got.size() > 1) {
            EXPECT_TRUE(got[1].Complete || pfb);
        }
    }
}

TEST(Spectrometer, SettingsOutOfRangeAreSaid) {
    struct Case {
        SpectrometerSettings S;
        const char* Says;
    } cases[] = {
        {Settings(8, 1.0), "channels takes a whole number from 16 to 4194304, not 8"},
        {Settings((1 << 22) + 1, 10.0), "channels takes"},
        {Settings(1024, 1.0, 0.0), "sample rate"},
        {Settings(1024, 1.0, std::nan("")), "sample rate"},
        {Settings(1024, -1.0), "integration"},
        {Settings(1024, 1e-6), "less than one spectrum"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> why = SettingsProblem(c.S);
        ASSERT_TRUE(why) << c.Says;
        EXPECT_NE(why->find(c.Says), std::string::npos) << *why;
    }
    EXPECT_FALSE(SettingsProblem(Settings(4096, 1.0)));
}

// A recording written and read back, and each datatype's scaling; bad
// recordings refused with the reason.
TEST(SigMF, RecordingsReadBackAndBadOnesAreRefused) {
    ScratchDir dir("kelvo-sigmf");
    const std::string base = dir.prefix() + "tone";
    SigmfMeta meta;
    meta.SampleRateHz = 2.4e6;
    meta.FrequencyHz = 1420.4e6;
    meta.Datetime = "2026-12-13T18:00:00Z";
    meta.LongitudeEastDeg = 15.0;
    meta.LatitudeDeg = 50.0;
    meta.HeightM = 250.0;
    std::string why;
    {
        std::unique_ptr<SigmfWriter> w = SigmfWriter::Create(base, meta, why);
        ASSERT_TRUE(w) << why;
        const std::vector<Sample> x = Tone(0.125, 1000, 0.5);
        ASSERT_TRUE(w->Write(x.data(), x.size()));
        ASSERT_TRUE(w->Close()) << *w->Problem();
    }
    std::unique_ptr<SigmfReader> r = SigmfReader::Open(base + ".sigmf-meta", why);
    ASSERT_TRUE(r) << why;
    EXPECT_EQ(r->SampleCount(), 1000);
    EXPECT_EQ(r->Meta().SampleRateHz, 2.4e6);
    EXPECT_EQ(r->Meta().FrequencyHz, 1420.4e6);
    EXPECT_EQ(r->Meta().Datetime, "2026-12-13T18:00:00Z");
    EXPECT_EQ(r->Meta().LongitudeEastDeg, 15.0);
    EXPECT_EQ(r->Meta().HeightM, 250.0);
    std::vector<Sample> back(2000);
    EXPECT_EQ(r->Read(back.data(), back.size()), 1000u);
    EXPECT_FLOAT_EQ(back[8].real(), 0.5f);
    EXPECT_FALSE(r->Problem());

    // The integer datatypes: a byte pattern and what it stands for.
    struct Case {
        const char* Datatype;
        std::vector<unsigned char> Bytes;
        Sample Is;
    } cases[] = {
        {"ci16_le", {0x00, 0x40, 0x00, 0xC0}, {0.5f, -0.5f}},
        {"ci8", {0x40, 0xC0}, {0.5f, -0.5f}},
        {"cu8", {0xFF, 0x00}, {127.5f / 128.0f, -127.5f / 128.0f}},
    };
    for (const Case& c : cases) {
        WriteFile(dir.prefix() + "int.sigmf-meta",
                  std::string("{\"global\":{\"core:datatype\":\"") + c.Datatype +
                      "\",\"core:sample_rate\":1e6},\"captures\":[]}");
        WriteFile(dir.prefix() + "int.sigmf-data", std::string(c.Bytes.begin(), c.Bytes.end()));
        std::unique_ptr<SigmfReader> i = SigmfReader::Open(dir.prefix() + "int", why);
        ASSERT_TRUE(i) << why;
        Sample s;
        ASSERT_EQ(i->Read(&s, 1), 1u);
        EXPECT_FLOAT_EQ(s.real(), c.Is.real()) << c.Datatype;
        EXPECT_FLOAT_EQ(s.imag(), c.Is.imag()) << c.Datatype;
    }

    struct Bad {
        std::string Meta;
        std::optional<std::string> Data;  // none: no data file
        const char* Says;
    } bad[] = {
        {R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6}})", std::nullopt, "missing"},
        {R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6}})", std::string(12, '\0'),
         "not a whole number of cf32_le samples"},
        {R"({"global":{"core:datatype":"rf64_be","core:sample_rate":1e6}})", std::string(16, '\0'),
         "datatype \"rf64_be\" is not read"},
        {R"({"global":{"core:datatype":"cf32_le","core:sample_rate":0}})", std::string(16, '\0'),
         "core:sample_rate must be a positive"},
        {R"({"global":{"core:datatype":"cf32_le"}})", std::string(16, '\0'), "core:sample_rate"},
        {"not json", std::string(16, '\0'), "no JSON object"},
    };
    for (const Bad& b : bad) {
        std::filesystem::remove(dir.prefix() + "bad.sigmf-data");
        WriteFile(dir.prefix() + "bad.sigmf-meta", b.Meta);
        if (b.Data) WriteFile(dir.prefix() + "bad.sigmf-data", *b.Data);
        why.clear();
        EXPECT_FALSE(SigmfReader::Open(dir.prefix() + "bad.sigmf-meta", why)) << b.Says;
        EXPECT_NE(why.find(b.Says), std::string::npos) << why;
    }
}
