// A receiver recording: a sample stream through the spectrometer on a
// thread of its own (never the window's), its integrations handed over in
// order with the instant each began and the tuning that made them. Opened
// by a session when the station has a [receiver]; retuned (the device
// reopened) on that thread when an observation asks another tuning; its
// raw samples kept in a SigMF recording while asked.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FftBank.h"
#include "SampleStream.h"
#include "SigMF.h"
#include "StationSettings.h"

namespace kelvo {

// A device's settings at one frequency, as asked.
struct Tuning {
    ReceiverDevice Device;
    double FrequencyHz = 0.0;
    bool operator==(const Tuning&) const = default;
};

// How the spectrometer ran for an integration: the tuning asked, the
// settings the device took, whether the sky was simulated.
struct TunedSpectrometer {
    Tuning Asked;
    SpectrometerSettings Settings;
    bool Simulated = false;
    // The frequency of channel i (Hz), as the spectrometer gives it.
    double ChannelFrequency(int i) const {
        return Settings.CenterHz + (i - Settings.Channels / 2) * Settings.SampleRateHz / Settings.Channels;
    }
};

// The spectrometer's settings of a tuning, and what is wrong with them
// (none: they can be used).
SpectrometerSettings SpectrometerOf(const Tuning& tuning);
std::optional<std::string> TuningProblem(const Tuning& tuning);

// An integration with its instant (Julian Date of UT of its first sample,
// on the computer's clock when the stream began) and its tuning.
struct TimedIntegration {
    Integration Value;
    double StartUt = 0.0;
    std::shared_ptr<const TunedSpectrometer> Tuned;
};

// Raw samples to keep: the recording's base path (NAME of NAME.sigmf-meta)
// and its description (the site, the source, ...); its rate, frequency
// and start are the stream's.
struct IqOrder {
    std::string Base;
    SigmfMeta Meta;
};

class SpectrumRecorder {
public:
    // The device of tuning, streaming from now (startUt: the Julian Date of
    // UT now); none with the reason.
    static std::unique_ptr<SpectrumRecorder> Open(const Tuning& tuning, double startUt, std::string& why);
    ~SpectrumRecorder();
    // Stops the stream and closes the raw recording (its close then in
    // TakeIqClosed); nothing more is recorded.
    void Stop();

    // Another tuning: the device closed and reopened so on the recorder's
    // thread (the caller never waits); the integration under way is
    // dropped. ut: the Julian Date of UT now. A tuning that cannot be
    // opened leaves the recorder without a stream (Problem says why).
    void Retune(const Tuning& tuning, double ut);
    // The tuning last asked.
    const Tuning& Asked() const { return asked_; }

    // Keeps the raw samples from the next block on in order's recording
    // (none: the recording under way closed).
    void RecordIq(std::optional<IqOrder> order);

    // The integrations completed since the last call.
    std::vector<TimedIntegration> Take();
    // What the streams have counted since the recorder opened, over every
    // tuning.
    StreamCounts Counts() const;
    // Why a retuning failed, once since the last call.
    std::optional<std::string> TakeProblem();
    // Why the raw samples could not be kept, once they could not.
    std::optional<std::string> IqProblem() const;
    // The raw recordings closed since the last call: base path and samples.
    std::vector<std::pair<std::string, std::int64_t>> TakeIqClosed();

private:
    SpectrumRecorder() = default;
    bool Start(const Tuning& tuning, double startUt, std::string& why);
    void Run();
    void CloseIq();

    // The recorder's thread's own.
    std::unique_ptr<SampleStream> stream_;
    std::unique_ptr<Spectrometer> meter_;
    std::shared_ptr<const TunedSpectrometer> tuned_;
    double startUt_ = 0.0;
    std::unique_ptr<SigmfWriter> iq_;
    std::string iqBase_;
    std::int64_t iqSamples_ = 0;
    StreamCounts before_;  // of the streams closed

    Tuning asked_;  // the caller's
    mutable std::mutex mutex_;
    std::optional<std::pair<Tuning, double>> retune_;  // asked, with the steady clock's seconds then
    double retuneSteadyS_ = 0.0;
    std::optional<std::optional<IqOrder>> iqOrder_;
    std::deque<TimedIntegration> done_;
    StreamCounts counts_;
    std::optional<std::string> problem_, iqProblem_;
    std::vector<std::pair<std::string, std::int64_t>> iqClosed_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kelvo
