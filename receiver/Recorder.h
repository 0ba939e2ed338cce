// A receiver recording: a sample stream through the spectrometer on a
// thread of its own (never the window's), its integrations handed over in
// order with the instant each began. Opened by a session when the station
// has a [receiver].
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SampleStream.h"
#include "FftBank.h"
#include "StationSettings.h"

namespace kelvo {

// An integration with its instant (Julian Date of UT of its first sample,
// on the computer's clock when the stream began).
struct TimedIntegration {
    Integration Value;
    double StartUt = 0.0;
};

class SpectrumRecorder {
public:
    // The device of settings tuned to frequencyHz, streaming from now
    // (startUt: the Julian Date of UT now); none with the reason.
    static std::unique_ptr<SpectrumRecorder> Open(const ReceiverDevice& settings, double frequencyHz,
                                                  double startUt, std::string& why);
    ~SpectrumRecorder();

    // The integrations completed since the last call.
    std::vector<TimedIntegration> Take();
    StreamCounts Counts() const;
    bool Simulated() const { return simulated_; }
    const SpectrometerSettings& Settings() const { return settings_; }
    double ChannelFrequency(int i) const;

private:
    SpectrumRecorder() = default;
    void Run();
    std::unique_ptr<SampleStream> stream_;
    std::unique_ptr<Spectrometer> meter_;
    SpectrometerSettings settings_;
    double startUt_ = 0.0;
    bool simulated_ = false;
    mutable std::mutex mutex_;
    std::deque<TimedIntegration> done_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kelvo
