// The reduction's speed: an hour of one-second integrations of 4096
// channels (a track whose LSR correction drifts by 0.5 km/s) to kelvins on
// one LSR grid, averaged, its baseline found and two lines fitted — the
// target is a second (Google Benchmark's real time per iteration). Beside
// it, the same hour read from a session's spectra file first, as
// kelvo-ephem --reduce FILE.jsonl and a session's end do.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Recorded.h"
#include "Reduce.h"
#include "StationSettings.h"

namespace {

constexpr int kChannels = 4096;
constexpr int kSeconds = 3600;
constexpr double kRate = 2.4e6;
constexpr double kRest = kelvo::HydrogenLineMhz * 1e6;

// The hour's integrations: a flat passband of 1e-3 per kelvin over a 50 K
// receiver, 20 K of sky and two Gaussian lines at fixed LSR velocities,
// with radiometer noise, each at its own LSR correction.
std::vector<kelvo::TrackIntegration> Hour() {
    std::mt19937 random(1);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<kelvo::TrackIntegration> out(kSeconds);
    const kelvo::FrequencyAxis axis{kChannels, kRest, kRate / kChannels};
    const double noise = 1.0 / std::sqrt(kRate / kChannels);  // of a second, relative
    for (int j = 0; j < kSeconds; ++j) {
        kelvo::TrackIntegration& i = out[static_cast<std::size_t>(j)];
        i.LsrCorrectionKms = -12.0 + 0.5 * j / kSeconds;
        i.ExposureS = 1.0;
        const std::vector<double> v = kelvo::VelocityAxis(axis, kRest, i.LsrCorrectionKms, kelvo::VelocityConvention::Radio);
        i.Power.resize(kChannels);
        for (std::size_t k = 0; k < kChannels; ++k) {
            const double a = (v[k] + 20.0) / 12.0, b = (v[k] - 35.0) / 8.0;
            const double t = 70.0 + 40.0 * std::exp(-4.0 * std::log(2.0) * a * a) +
                             15.0 * std::exp(-4.0 * std::log(2.0) * b * b);
            i.Power[k] = t * (1.0 + noise * normal(random)) * 1e-3;
        }
    }
    return out;
}

kelvo::HotCold Flat() {
    kelvo::HotCold c;
    c.Y = 2.0;
    c.TrxK = 50.0;
    c.Gain.assign(kChannels, 1e-3);
    return c;
}

kelvo::ReducedSpectrum Axis() {
    kelvo::ReducedSpectrum s;
    s.Axis = {kChannels, kRest, kRate / kChannels};
    s.RestHz = kRest;
    s.LsrCorrectionKms = -11.75;
    return s;
}

kelvo::ReduceOptions Options() {
    kelvo::ReduceOptions o;
    o.BaselineOrder = 1;
    o.Components = 2;
    return o;
}

void BM_ReduceAnHourInMemory(benchmark::State& state) {
    kelvo::ReduceInput in;
    in.Track = Hour();
    in.Kept = Flat();
    in.On.assign(kChannels, 0.0);
    for (const kelvo::TrackIntegration& i : in.Track)
        for (std::size_t k = 0; k < kChannels; ++k) in.On[k] += i.Power[k] / kSeconds;
    std::string why;
    for (auto _ : state) {
        const std::optional<kelvo::Reduction> r = kelvo::Reduce(in, Axis(), Options(), why);
        if (!r || !r->Lines || r->Lines->Lines.size() != 2) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(r);
    }
}

void BM_ReduceAnHourFromItsSpectraFile(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kelvo-bench-" + std::to_string(::getpid()) + ".spectra.jsonl")).string();
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        const std::vector<kelvo::TrackIntegration> hour = Hour();
        char head[400];
        for (int j = 0; j < kSeconds; ++j) {
            const kelvo::TrackIntegration& i = hour[static_cast<std::size_t>(j)];
            std::snprintf(head, sizeof head,
                          "{\"ut\":\"2026-12-13T%02d:%02d:%02dZ\",\"on_source\":true,\"channels\":%d,"
                          "\"channel_hz\":%.6f,\"center_frequency_hz\":%.3f,\"exposure_s\":1,"
                          "\"lsr_correction_kms\":%.6f,\"power\":[",
                          j / 3600, j / 60 % 60, j % 60, kChannels, kRate / kChannels, kRest, i.LsrCorrectionKms);
            std::fputs(head, f);
            for (std::size_t k = 0; k < kChannels; ++k) std::fprintf(f, k ? ",%.17g" : "%.17g", i.Power[k]);
            std::fputs("]}\n", f);
        }
        std::fclose(f);
    }
    std::string why;
    for (auto _ : state) {
        auto lines = kelvo::ReadRecordedIntegrations(path, why);
        std::optional<kelvo::RecordedObservation> o;
        if (lines) o = kelvo::ObservationOf(std::move(*lines), kRest, nullptr, why);
        if (!o) {
            state.SkipWithError(why.c_str());
            break;
        }
        o->Input.Kept = Flat();
        const std::optional<kelvo::Reduction> r = kelvo::Reduce(o->Input, o->Spectrum, Options(), why);
        if (!r) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_ReduceAnHourInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReduceAnHourFromItsSpectraFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_MAIN();
