// A device stream from the simulated sky: a receiver that stops delivering
// is said to have failed, and once reopened it is set as it was asked
// (here its gain: a reopened device at its own default gain would give
// spectra a hundred times too weak, as if nothing had happened).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SampleStream.h"

using namespace kelvo;

namespace {

// The mean power of the samples of the blocks taken until count are seen,
// or until a gap when stopAtGap (sawGap says whether one came).
double MeanPower(SampleStream& s, std::size_t count, bool stopAtGap, bool& sawGap) {
    SampleBlock b;
    double sum = 0.0;
    std::size_t n = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (n < count && std::chrono::steady_clock::now() < limit) {
        if (!s.Next(b, 0.2)) continue;
        if (b.GapBefore) {
            sawGap = true;
            if (stopAtGap) break;
        }
        for (const Sample& x : b.Samples) sum += std::norm(x);
        n += b.Samples.size();
    }
    return n ? sum / static_cast<double>(n) : 0.0;
}

}  // namespace

TEST(DeviceStream, AReceiverThatStopsIsReopenedAsItWasAsked) {
    DeviceSettings d;
    d.Args = "driver=kelvosky,az=180,el=45,stop_after=0.6";
    d.SampleRateHz = 1e6;
    d.GainDb = 20.0;
    std::string why;
    std::unique_ptr<SampleStream> s = OpenDevice(d, why);
    ASSERT_TRUE(s) << why;
    bool gap = false;
    const double before = MeanPower(*s, 300000, true, gap);
    ASSERT_GT(before, 0.0);
    // Silent for 3 s: failed, said, and reopened after the back-off.
    gap = false;
    SampleBlock b;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gap && std::chrono::steady_clock::now() < limit)
        if (s->Next(b, 0.2) && b.GapBefore) gap = true;
    ASSERT_TRUE(gap) << "the reopened device never delivered";
    EXPECT_TRUE(s->Counts().Failed);
    EXPECT_NE(s->Counts().Problem.find("stopped delivering"), std::string::npos) << s->Counts().Problem;
    double sum = 0.0;
    for (const Sample& x : b.Samples) sum += std::norm(x);
    const double after = sum / static_cast<double>(b.Samples.size());
    EXPECT_NEAR(after / before, 1.0, 0.1) << "before " << before << ", after " << after;
}
