/*
 * Turns a stream of complex samples into integrated power spectra. The constructor fills the
 * coefficients (a window of N, or a windowed sinc of taps x N) and makes the FFTW plan under a
 * process-wide planner lock, with the wisdom cached on disk. Push copies samples into a ring of
 * taps blocks. Each block completed after the ring is full goes to Transform, which weights it,
 * runs the FFT and adds |X|^2 into sum_. Once an integration's span of samples has passed, Finish
 * scales the sums, reorders them lowest frequency first and queues the result for Take. Gap
 * restarts the ring so that no block straddles missing samples.
 */
#include "FftBank.h"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>

namespace kelvo {

namespace {

constexpr int kPfbTaps = 4;

// FFTW's planner is not thread-safe: one plan made at a time, the wisdom
// read once and written after each new plan.
std::mutex& PlannerLock() {
    // A function-local static, so every Fft of the process shares this one mutex.
    static std::mutex lock;
    return lock;
}

// w[n] for n of 0..length-1, periodic (the DFT's own symmetry).
double WindowAt(SpectralWindow window, double n, double length) {
    // Dividing by length rather than length - 1 makes the window periodic: Hann over 4 points
    // gives 0, 0.5, 1, 0.5.
    const double x = 2.0 * std::numbers::pi * n / length;
    switch (window) {
        case SpectralWindow::Hann: return 0.5 - 0.5 * std::cos(x);
        case SpectralWindow::BlackmanHarris:  // 4 terms, -92 dB (Harris 1978)
            return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) -
                   0.01168 * std::cos(3.0 * x);
        case SpectralWindow::Rectangular: return 1.0;
    }
    // Reached only for a value outside the enumeration.
    return 1.0;
}

}  // namespace

std::optional<SpectralWindow> SpectralWindowNamed(const std::string& name) {
    if (name == "hann") return SpectralWindow::Hann;
    if (name == "blackman-harris") return SpectralWindow::BlackmanHarris;
    if (name == "rectangular") return SpectralWindow::Rectangular;
    return std::nullopt;
}

const char* SpectralWindowName(SpectralWindow window) {
    switch (window) {
        case SpectralWindow::Hann: return "hann";
        case SpectralWindow::BlackmanHarris: return "blackman-harris";
        case SpectralWindow::Rectangular: return "rectangular";
    }
    return "hann";
}

std::optional<std::string> SettingsProblem(const SpectrometerSettings& s) {
    if (s.Channels < MinChannels || s.Channels > MaxChannels)
        return "channels takes a whole number from " + std::to_string(MinChannels) + " to " +
               std::to_string(MaxChannels) + ", not " + std::to_string(s.Channels);
    if (!std::isfinite(s.SampleRateHz) || !(s.SampleRateHz > 0.0) || s.SampleRateHz > 1e10)
        return "the sample rate must be a positive number of hertz (at most 1e10)";
    if (!std::isfinite(s.CenterHz) || std::fabs(s.CenterHz) > 1e12)
        return "the centre frequency must be a number of hertz";
    if (!std::isfinite(s.IntegrationS) || !(s.IntegrationS > 0.0) || s.IntegrationS > 86400.0)
        return "the integration must be a positive number of seconds (at most a day)";
    // At least one spectrum must fit in an integration: 4096 channels at 2.4e6 Hz take about 1.7
    // ms.
    if (s.IntegrationS * s.SampleRateHz < s.Channels)
        return "an integration of " + std::to_string(s.IntegrationS) + " s holds less than one spectrum of " +
               std::to_string(s.Channels) + " channels at this sample rate";
    return std::nullopt;
}

void MakeFftwThreadSafe() {
    static std::once_flag once;
    // call_once makes concurrent first calls run the setup only once.
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

std::string FftwWisdomPath() {
    std::filesystem::path base;
    // XDG_CACHE_HOME is tried first, then HOME/.cache; an empty result turns the wisdom file off.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        return "";
    return (base / "kelvo" / "fftw-wisdom").string();
}

struct Spectrometer::Fft {
    fftwf_complex* In = nullptr;
    fftwf_complex* Out = nullptr;
    fftwf_plan Plan = nullptr;
    explicit Fft(int n) {
        In = fftwf_alloc_complex(static_cast<std::size_t>(n));
        Out = fftwf_alloc_complex(static_cast<std::size_t>(n));
        MakeFftwThreadSafe();
        // Planning and the wisdom file's reading and writing are done under this lock, since the
        // planner's state is shared across the process.
        std::lock_guard lock(PlannerLock());
        // Static and guarded by the lock, so the wisdom file is read at most once per process.
        static bool wisdomRead = false;
        const std::string wisdom = FftwWisdomPath();
        if (!wisdomRead && !wisdom.empty()) {
            wisdomRead = true;
            fftwf_import_wisdom_from_filename(wisdom.c_str());  // (none yet: fine)
        }
        // Measured plans where measuring takes a moment; estimated beyond.
        const unsigned flags = n <= (1 << 16) ? FFTW_MEASURE : FFTW_ESTIMATE;
        Plan = fftwf_plan_dft_1d(n, In, Out, FFTW_FORWARD, flags);
        // The wisdom is written only after a measured plan.
        if (!wisdom.empty() && flags == FFTW_MEASURE) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(wisdom).parent_path(), ignored);
            // The wisdom is written to a .new file and then renamed, so the file is replaced
            // whole. On any error the old wisdom stays and nothing is reported.
            const std::string temporary = wisdom + ".new";
            if (fftwf_export_wisdom_to_filename(temporary.c_str()))
                std::filesystem::rename(temporary, wisdom, ignored);
        }
    }
    ~Fft() {
        // Destroying a plan also touches the planner's state, so it takes the same lock.
        std::lock_guard lock(PlannerLock());
        if (Plan) fftwf_destroy_plan(Plan);
        fftwf_free(In);
        fftwf_free(Out);
    }
};

Spectrometer::Spectrometer(const SpectrometerSettings& settings) : settings_(settings) {
    n_ = settings.Channels;
    taps_ = settings.Pfb ? kPfbTaps : 1;
    const double perSpectrum = n_ / settings.SampleRateHz;
    // With 1 s, 4096 channels and 2.4e6 Hz, the ratio is 585.94, so an integration has 585
    // spectra. The 1e-9 keeps an exact ratio from flooring one short, and the least is 1.
    perIntegration_ = std::max(1, static_cast<int>(std::floor(settings.IntegrationS / perSpectrum + 1e-9)));
    const std::size_t length = static_cast<std::size_t>(taps_) * static_cast<std::size_t>(n_);
    coefficients_.resize(length);
    coefficientPower_ = 0.0;
    for (std::size_t m = 0; m < length; ++m) {
        double c;
        if (settings.Pfb) {
            // A windowed sinc over the taps, its main lobe one channel wide.
            const double x = (static_cast<double>(m) + 0.5) / n_ - taps_ / 2.0;
            const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            c = sinc * WindowAt(SpectralWindow::Hann, static_cast<double>(m) + 0.5,
                                static_cast<double>(length));
        } else {
            c = WindowAt(settings.Window, static_cast<double>(m), static_cast<double>(n_));
        }
        coefficients_[m] = static_cast<float>(c);
        // The sum of w^2 over all taps x N weights; dividing by it makes white noise of variance s
        // give Power s in every channel.
        coefficientPower_ += static_cast<double>(coefficients_[m]) * coefficients_[m];
    }
    history_.assign(length, Sample{});
    sum_.assign(static_cast<std::size_t>(n_), 0.0);
    fft_ = std::make_unique<Fft>(n_);
}

Spectrometer::~Spectrometer() = default;

double Spectrometer::ChannelFrequency(int i) const {
    return settings_.CenterHz + (i - n_ / 2) * settings_.SampleRateHz / n_;
}

void Spectrometer::Push(const Sample* samples, std::size_t count) {
    const std::size_t n = static_cast<std::size_t>(n_);
    while (count > 0) {
        // filled_ counts the samples since the last gap; the block being
        // filled is history_'s slot (filled_ / n) % taps.
        const std::size_t slot = (filled_ / n) % static_cast<std::size_t>(taps_);
        const std::size_t at = filled_ % n;
        // At most the rest of the current block is taken, so a copy never crosses a block
        // boundary.
        const std::size_t take = std::min(count, n - at);
        std::memcpy(history_.data() + slot * n + at, samples, take * sizeof(Sample));
        samples += take;
        count -= take;
        filled_ += take;
        // position_ counts every sample pushed and every known lost one, so it is the stream index
        // used for FirstSample.
        position_ += static_cast<std::int64_t>(take);
        if (filled_ % n != 0) continue;
        // A whole block: a spectrum once the filter bank has its taps.
        const std::size_t blocks = filled_ / n;
        // With 4 taps, the first three blocks after a start or a gap only fill the ring and are
        // counted as dropped.
        if (blocks >= static_cast<std::size_t>(taps_)) {
            // The index of the first sample of the block just completed.
            if (spectra_ == 0) first_ = position_ - n_;  // an integration starts with its first spectrum
            Transform(history_.data() + slot * n);
        } else {
            dropped_ += n_;  // filling the filter bank's taps
        }
        // An integration ends once perIntegration x N samples have passed since its first
        // spectrum. It is complete only with no gap and every spectrum present; lost samples count
        // toward that span.
        if (spectra_ > 0 && position_ - first_ >= static_cast<std::int64_t>(perIntegration_) * n_)
            Finish(gaps_ == 0 && spectra_ == perIntegration_);
    }
}

void Spectrometer::Transform(const Sample* newest) {
    const std::size_t n = static_cast<std::size_t>(n_);
    auto* in = reinterpret_cast<Sample*>(fft_->In);
    if (taps_ == 1) {
        for (std::size_t j = 0; j < n; ++j) in[j] = newest[j] * coefficients_[j];
    } else {
        // The oldest block first: slot (filled_/n) % taps is the newest.
        const std::size_t newestSlot = (filled_ / n - 1) % static_cast<std::size_t>(taps_);
        std::fill(in, in + n, Sample{});
        for (int t = 0; t < taps_; ++t) {
            // Tap t = 0 pairs the oldest block with the first N coefficients, so the filter's
            // weights run in the samples' time order.
            const std::size_t slot = (newestSlot + 1 + static_cast<std::size_t>(t)) % static_cast<std::size_t>(taps_);
            const Sample* block = history_.data() + slot * n;
            const float* h = coefficients_.data() + static_cast<std::size_t>(t) * n;
            for (std::size_t j = 0; j < n; ++j) in[j] += block[j] * h[j];
        }
    }
    fftwf_execute(fft_->Plan);
    const auto* out = reinterpret_cast<const Sample*>(fft_->Out);
    double* sum = sum_.data();
    for (std::size_t k = 0; k < n; ++k) sum[k] += static_cast<double>(std::norm(out[k]));
    double band = 0.0;
    // The newest block's unweighted power in the time domain, summed for BandPower.
    for (std::size_t j = 0; j < n; ++j) band += static_cast<double>(std::norm(newest[j]));
    bandSum_ += band;
    ++spectra_;
}

void Spectrometer::Gap(std::int64_t lost) {
    const std::size_t n = static_cast<std::size_t>(n_);
    // The samples of a partial block are dropped, and the ring starts afresh after the gap.
    dropped_ += static_cast<std::int64_t>(filled_ % n);  // the block under way
    filled_ = 0;
    ++gaps_;
    position_ += std::max<std::int64_t>(0, lost);
    // The lost samples may carry the integration past its span; it then ends incomplete.
    if (spectra_ > 0 && position_ - first_ >= static_cast<std::int64_t>(perIntegration_) * n_)
        Finish(false);
}

void Spectrometer::Finish(bool complete) {
    Integration out;
    const std::size_t n = static_cast<std::size_t>(n_);
    out.Power.resize(n);
    out.Flagged.assign(n, false);
    // Dividing by spectra x sum(w^2) turns the sum into a mean normalised power; with no spectra
    // every channel is 0.
    const double scale = spectra_ > 0 ? 1.0 / (static_cast<double>(spectra_) * coefficientPower_) : 0.0;
    // With N = 4, half is 2: channel 0 takes bin 2 (-rate/2) and channel 2 takes bin 0 (DC),
    // matching ChannelFrequency's (i - N/2) offset.
    const std::size_t half = (n + 1) / 2;  // channel i holds FFT bin (i + ceil(N/2)) mod N
    for (std::size_t i = 0; i < n; ++i) out.Power[i] = sum_[(i + half) % n] * scale;
    // The centre channel holds the receiver's own DC offset: interpolated
    // from its neighbours, and flagged.
    const std::size_t dc = n / 2;
    // dc - 1 and dc + 1 always exist, since there are at least 16 channels.
    out.Power[dc] = 0.5 * (out.Power[dc - 1] + out.Power[dc + 1]);
    out.Flagged[dc] = true;
    out.Spectra = spectra_;
    out.Samples = spectra_ * n_;
    out.ExposureS = static_cast<double>(out.Samples) / settings_.SampleRateHz;
    out.BandPower = out.Samples > 0 ? bandSum_ / static_cast<double>(out.Samples) : 0.0;
    out.Gaps = gaps_;
    out.DroppedSamples = dropped_;
    out.Complete = complete;
    out.FirstSample = first_;
    done_.push_back(std::move(out));
    std::fill(sum_.begin(), sum_.end(), 0.0);
    bandSum_ = 0.0;
    spectra_ = gaps_ = dropped_ = 0;
    // first_ is set again by the next integration's first spectrum in Push.
    first_ = position_;
}

std::vector<Integration> Spectrometer::Take() {
    std::vector<Integration> out;
    out.swap(done_);
    return out;
}

std::optional<Integration> Spectrometer::Flush() {
    // Finish queues its result on done_; it is popped back off, so Take never returns it as well.
    if (spectra_ == 0) return std::nullopt;
    Finish(false);
    std::optional<Integration> out = std::move(done_.back());
    done_.pop_back();
    return out;
}

}  // namespace kelvo
