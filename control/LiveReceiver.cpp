#include "LiveReceiver.h"

namespace kelvo {

namespace {

constexpr double kHourUt = 1.0 / 24.0;

}  // namespace

std::optional<Problem> LiveReceiver::Start(double frequencyHz, double ut) {
    if (!device_) return Refusal("no receiver: station.toml has no [receiver]");
    if (recorder_) return std::nullopt;
    Tuning t;
    t.Device = *device_;
    t.FrequencyHz = frequencyHz;
    if (const std::optional<std::string> bad = TuningProblem(t)) return Refusal("the receiver: " + *bad);
    std::string why;
    recorder_ = SpectrumRecorder::Open(t, ut, why);
    if (!recorder_) {
        trouble_ = "the receiver does not open: " + why;
        return Refusal(*trouble_);
    }
    trouble_.reset();
    return std::nullopt;
}

void LiveReceiver::Stop() {
    if (!recorder_) return;
    recorder_->Stop();
    recorder_.reset();
}

void LiveReceiver::Collect() {
    if (!recorder_) return;
    Take(recorder_->Take());
    const StreamCounts c = recorder_->Counts();
    if (c.Failed) {
        trouble_ = "the receiver stopped: " + c.Problem;
        Stop();
    } else if (std::optional<std::string> problem = recorder_->TakeProblem()) {
        trouble_ = std::move(problem);
    }
}

void LiveReceiver::Take(const std::vector<TimedIntegration>& list) {
    for (const TimedIntegration& t : list) {
        latest_ = t;
        ++integrations_;
        power_.push_back({t.StartUt, t.Value.ExposureS, t.Value.BandPower});
    }
    if (!power_.empty())
        while (power_.front().StartUt < power_.back().StartUt - kHourUt) power_.pop_front();
}

std::vector<PowerPoint> LiveReceiver::PowerSince(double ut) const {
    std::vector<PowerPoint> out;
    for (const PowerPoint& p : power_)
        if (p.StartUt >= ut) out.push_back(p);
    return out;
}

StreamCounts LiveReceiver::Counts() const { return recorder_ ? recorder_->Counts() : StreamCounts{}; }

}  // namespace kelvo
