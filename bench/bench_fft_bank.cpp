// The spectrometer's speed: complex samples a second through 4096 channels
// (Hann, Blackman-Harris, the polyphase filter bank) on one core; items
// are samples, so Google Benchmark's items_per_second is the figure to hold
// against the targets (40 MS/s windowed, 25 MS/s with the filter bank).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "FftBank.h"

namespace {

std::vector<kelvo::Sample> Noise(std::size_t count) {
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<kelvo::Sample> x(count);
    for (kelvo::Sample& s : x) s = {normal(random), normal(random)};
    return x;
}

void Channels(benchmark::State& state, kelvo::SpectralWindow window, bool pfb) {
    kelvo::SpectrometerSettings s;
    s.Channels = static_cast<int>(state.range(0));
    s.SampleRateHz = 10e6;
    s.IntegrationS = 1.0;
    s.Window = window;
    s.Pfb = pfb;
    kelvo::Spectrometer m(s);
    const std::vector<kelvo::Sample> x = Noise(1 << 20);
    for (auto _ : state) {
        m.Push(x.data(), x.size());
        benchmark::DoNotOptimize(m.Take());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}

void BM_Hann(benchmark::State& state) { Channels(state, kelvo::SpectralWindow::Hann, false); }
void BM_BlackmanHarris(benchmark::State& state) {
    Channels(state, kelvo::SpectralWindow::BlackmanHarris, false);
}
void BM_Pfb(benchmark::State& state) { Channels(state, kelvo::SpectralWindow::Hann, true); }

}  // namespace

BENCHMARK(BM_Hann)->Arg(1024)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackmanHarris)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pfb)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
