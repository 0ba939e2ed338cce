/*
 * Wraps a SpectrumRecorder. Start opens it at a tuning, and Collect, called repeatedly, drains its
 * integrations. Each integration feeds an exposure-weighted running average, a band-power history
 * kept to about an hour, and, when rows are kept, a waterfall of up to 3600 rows. The trouble text
 * records why the receiver failed or complained and outlives Stop. Collect and Counts do nothing
 * while no recorder is open.
 */
#include "LiveReceiver.h"

#include <algorithm>

namespace kelvo {

namespace {

// An hour in days, the unit of the UT values.
constexpr double kHourUt = 1.0 / 24.0;
constexpr std::size_t kColumns = 1024;  // of a waterfall's row
constexpr std::size_t kRows = 3600;     // an hour of one-second integrations

}  // namespace

std::optional<Problem> LiveReceiver::Start(const ReceiverDevice& device, double frequencyHz, double ut) {
    // When the receiver is already running, its tuning is kept and the new frequency is ignored.
    if (recorder_) return std::nullopt;
    Tuning t;
    t.Device = device;
    t.FrequencyHz = frequencyHz;
    // A refused tuning leaves the trouble text untouched.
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
    // A failed stream stops and drops the recorder. A lesser problem only replaces the trouble
    // text.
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
        // The average begun again at a new tuning.
        const SpectrometerSettings& now = t.Tuned->Settings;
        if (average_.Tuned) {
            const SpectrometerSettings& was = average_.Tuned->Settings;
            // A change of channel count, centre or sample rate starts the average again.
            if (was.Channels != now.Channels || was.CenterHz != now.CenterHz || was.SampleRateHz != now.SampleRateHz)
                average_ = {};
        }
        const double e = t.Value.ExposureS;
        // Integrations with no exposure or a mismatched channel count are left out of the average
        // but still counted and kept in the power history.
        if (e > 0.0 && t.Value.Power.size() == static_cast<std::size_t>(now.Channels)) {
            if (average_.Count == 0) {
                average_.Power.assign(t.Value.Power.size(), 0.0);
                average_.FirstUt = t.StartUt;
                average_.Tuned = t.Tuned;
            }
            // For example, with 2 s already averaged and a new 1 s integration, w is 1/3. The
            // first integration has w = 1 and is taken as it is.
            const double w = e / (average_.ExposureS + e);
            for (std::size_t k = 0; k < average_.Power.size(); ++k)
                average_.Power[k] += w * (t.Value.Power[k] - average_.Power[k]);
            average_.ExposureS += e;
            ++average_.Count;
        }
        power_.push_back({t.StartUt, t.Value.ExposureS, t.Value.BandPower});
        if (!keepRows_) continue;
        const std::vector<double>& power = t.Value.Power;
        // Channels are averaged into at most 1024 columns. For example, 4096 channels give 4 per
        // column; with 2000 channels the columns hold 1 or 2 each.
        const std::size_t columns = std::min<std::size_t>(power.size(), kColumns);
        std::vector<float> row(columns, 0.0f);
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t from = c * power.size() / columns, to = (c + 1) * power.size() / columns;
            double sum = 0.0;
            for (std::size_t k = from; k < to; ++k) sum += power[k];
            row[c] = static_cast<float>(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
        }
        // The newest row is kept at the front, and the oldest is dropped beyond 3600.
        rows_.push_front(std::move(row));
        if (rows_.size() > kRows) rows_.pop_back();
    }
    // Trimmed by time, to an hour behind the newest point, not by count.
    if (!power_.empty())
        while (power_.front().StartUt < power_.back().StartUt - kHourUt) power_.pop_front();
}

void LiveReceiver::Mark(double ut, std::string what) {
    marks_.emplace_back(ut, std::move(what));
    while (marks_.front().first < ut - kHourUt) marks_.pop_front();
}

std::vector<PowerPoint> LiveReceiver::PowerSince(double ut) const {
    std::vector<PowerPoint> out;
    for (const PowerPoint& p : power_)
        if (p.StartUt >= ut) out.push_back(p);
    return out;
}

// The last count points, or fewer when the history is shorter; a count of 0 gives none.
std::vector<PowerPoint> LiveReceiver::LatestPower(std::size_t count) const {
    return {power_.end() - static_cast<std::ptrdiff_t>(std::min(count, power_.size())), power_.end()};
}

// Zero counts while stopped.
StreamCounts LiveReceiver::Counts() const { return recorder_ ? recorder_->Counts() : StreamCounts{}; }

}  // namespace kelvo
