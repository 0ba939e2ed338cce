// The spectrometer: complex samples in, integrated power spectra out. Each
// spectrum is the FFT (FFTW, single precision) of one block of N samples,
// windowed (Hann, Blackman-Harris or none) or through a 4-tap polyphase
// filter bank; an integration sums an exact number of spectra, so that its
// exposure is exactly spectra x N / sample rate. A gap in the samples (an
// overflow of the device, samples dropped) drops the block under way: the
// integration goes on with fewer spectra and says so. No threads of its own
// and no locks: the caller feeds it from one thread.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

using Sample = std::complex<float>;

enum class SpectralWindow { Hann, BlackmanHarris, Rectangular };

// "hann", "blackman-harris", "rectangular" (and back); none for another name.
std::optional<SpectralWindow> SpectralWindowNamed(const std::string& name);
const char* SpectralWindowName(SpectralWindow window);

// Channels a spectrum may have: 16 to 2^22 (any count; powers of two are
// the fastest).
inline constexpr int MinChannels = 16;
inline constexpr int MaxChannels = 1 << 22;

struct SpectrometerSettings {
    int Channels = 4096;
    SpectralWindow Window = SpectralWindow::Hann;
    bool Pfb = false;             // a 4-tap polyphase filter bank instead of a window
    double SampleRateHz = 2.4e6;  // > 0
    double CenterHz = 0.0;        // the tuned frequency (the axis only)
    double IntegrationS = 1.0;    // the length of an integration (> 0; at least one spectrum)
};

// The settings' problem in words, if any (channels out of range, a rate or
// an integration that is no positive finite number).
std::optional<std::string> SettingsProblem(const SpectrometerSettings& settings);

// One integration: the average power spectrum, lowest frequency first.
struct Integration {
    std::vector<double> Power;   // per channel: |X|^2 / sum(w^2), the sample variance for white noise
    std::vector<bool> Flagged;   // channels not measured (the centre: interpolated)
    std::int64_t Spectra = 0;    // spectra summed
    std::int64_t Samples = 0;    // samples in them (Spectra x N)
    double ExposureS = 0.0;      // Samples / the sample rate
    double BandPower = 0.0;      // mean |x|^2 of those samples (linear, the whole band)
    std::int64_t Gaps = 0;       // overflows or drops within it
    std::int64_t DroppedSamples = 0;  // samples of partial blocks dropped at gaps
    bool Complete = false;       // all the spectra it was to have (no gap cut it short)
    std::int64_t FirstSample = 0;     // the index of its first sample in the stream
};

class Spectrometer {
public:
    // settings must have no SettingsProblem. Plans are made through FFTW's
    // wisdom (kept in the cache folder: FftwWisdomPath).
    explicit Spectrometer(const SpectrometerSettings& settings);
    ~Spectrometer();
    Spectrometer(const Spectrometer&) = delete;
    Spectrometer& operator=(const Spectrometer&) = delete;

    // Samples in stream order.
    void Push(const Sample* samples, std::size_t count);
    // count samples never arrived here (an overflow: count unknown, 0): the
    // block under way is dropped.
    void Gap(std::int64_t lost = 0);
    // The integrations completed since the last call.
    std::vector<Integration> Take();
    // The integration under way so far (Complete false), or none when it
    // has no spectrum yet; it is ended (the next one starts afresh).
    std::optional<Integration> Flush();

    const SpectrometerSettings& Settings() const { return settings_; }
    int SpectraPerIntegration() const { return perIntegration_; }
    // The frequency of channel i (Hz): the centre plus (i - N/2) x rate / N.
    double ChannelFrequency(int i) const;
    std::int64_t SamplesSeen() const { return position_; }

private:
    void Transform(const Sample* block);
    void Finish(bool complete);

    SpectrometerSettings settings_;
    int n_ = 0, taps_ = 1;
    int perIntegration_ = 1;
    std::vector<float> coefficients_;    // the window, or the PFB's taps x N
    double coefficientPower_ = 1.0;      // sum of w^2 over one spectrum's weights
    std::vector<Sample> history_;        // the PFB's last taps x N samples (or one block)
    std::size_t filled_ = 0;             // samples in history_ since the last gap
    struct Fft;
    std::unique_ptr<Fft> fft_;
    std::vector<double> sum_;            // |X|^2 summed, in the FFT's order
    double bandSum_ = 0.0;               // |x|^2 of the samples of the spectra summed
    std::int64_t spectra_ = 0, gaps_ = 0, dropped_ = 0, first_ = 0;
    std::int64_t position_ = 0;          // samples pushed (and lost, when known)
    std::vector<Integration> done_;
};

// Makes FFTW's planner safe to call from any thread of the process (the
// simulated sky's module plans on its device's thread while the
// spectrometer plans on its own); once, before any plan.
void MakeFftwThreadSafe();

// Where FFTW's wisdom is kept: $XDG_CACHE_HOME/kelvo/fftw-wisdom (or
// ~/.cache/kelvo/...); empty when there is no home.
std::string FftwWisdomPath();

}  // namespace kelvo
