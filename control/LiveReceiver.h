// The station's receiver seen live: station.toml's [receiver] streaming on
// its own thread while it is switched on between sessions, and a session's
// own integrations while one records (the session holds the device then).
// Kept: the latest spectrum, the band's power of every integration for the
// last hour, the count of integrations, the stream's overflows and drops.
// No Qt; used on the control's thread.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "Recorder.h"
#include "StationSettings.h"

namespace kelvo {

// The band's power of one integration.
struct PowerPoint {
    double StartUt = 0.0;  // Julian Date of UT of its first sample
    double ExposureS = 0.0;
    double Power = 0.0;    // linear, the receiver's units
};

// The integrations since the tuning or the source last changed, averaged
// by their exposures: the profile growing out of the noise.
struct RunningAverage {
    std::vector<double> Power;  // per channel
    double ExposureS = 0.0;
    long long Count = 0;
    double FirstUt = 0.0;       // Julian Date of UT of the first one's first sample
    std::shared_ptr<const TunedSpectrometer> Tuned;
};

class LiveReceiver {
public:
    LiveReceiver() = default;
    ~LiveReceiver() { Stop(); }
    LiveReceiver(const LiveReceiver&) = delete;
    LiveReceiver& operator=(const LiveReceiver&) = delete;

    // Streaming on its own (not a session's).
    bool On() const { return recorder_ != nullptr; }
    // Opens device (station.toml's [receiver]) tuned to frequencyHz at ut
    // (Julian Date of UT); the reason when it cannot.
    std::optional<Problem> Start(const ReceiverDevice& device, double frequencyHz, double ut);
    // The device let go.
    void Stop();
    // Takes what the receiver has completed (call it about once a second).
    void Collect();
    // A session's integrations, as its receiver completed them.
    void Take(const std::vector<TimedIntegration>& list);

    // The latest integration (none yet).
    const std::optional<TimedIntegration>& Latest() const { return latest_; }
    // The average since the tuning changed or ResetAverage (none: Count 0).
    const RunningAverage& Average() const { return average_; }
    void ResetAverage() { average_ = {}; }
    // Integrations taken since the program began (a count that grows).
    long long Integrations() const { return integrations_; }
    // The band's power of the integrations begun at or after ut.
    std::vector<PowerPoint> PowerSince(double ut) const;
    // The band's power of the last count integrations, oldest first.
    std::vector<PowerPoint> LatestPower(std::size_t count) const;
    // The stream's counts (overflows, drops) of the receiver's own stream.
    StreamCounts Counts() const;
    // The last integrations' power (newest first, at most an hour of them),
    // each in at most 1024 columns (neighbouring channels averaged): kept
    // only once a window has asked for them (a server without one keeps its
    // memory flat).
    void KeepWaterfall() { keepRows_ = true; }
    const std::deque<std::vector<float>>& Waterfall() const { return rows_; }
    // A session's steps as they began (Julian Date of UT, what), the last hour.
    void Mark(double ut, std::string what);
    const std::deque<std::pair<double, std::string>>& Marks() const { return marks_; }
    // Why it stopped or could not start, until it starts again.
    const std::optional<std::string>& Trouble() const { return trouble_; }

private:
    std::unique_ptr<SpectrumRecorder> recorder_;
    std::optional<TimedIntegration> latest_;
    RunningAverage average_;
    long long integrations_ = 0;
    std::deque<PowerPoint> power_;  // the last hour
    bool keepRows_ = false;
    std::deque<std::vector<float>> rows_;
    std::deque<std::pair<double, std::string>> marks_;
    std::optional<std::string> trouble_;
};

}  // namespace kelvo
