/*
 * Runs a device stream and a Spectrometer on a worker thread and passes timed integrations, stream
 * counts and problems to other threads under mutex_. Open starts the device and spectrometer on
 * the caller's thread, so its failures come back directly, and then starts Run. Retune and
 * RecordIq only post requests; Run takes them at the top of its next pass, so while it runs only
 * Run touches the stream, spectrometer and raw-sample writer. Each integration's UT is startUt_
 * plus its first sample's index divided by the rate.
 */
#include "Recorder.h"

#include <chrono>

#include "Instants.h"

namespace kelvo {

namespace {

double SteadySeconds() {
    // A steady clock, so the delay between a Retune call and its handling is measured
    // independently of wall-clock changes.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The counts of a and b together (b's problem and failure the latest).
StreamCounts Sum(const StreamCounts& a, const StreamCounts& b) {
    // Starting from b keeps b's Problem when it has one, and falls back to a's otherwise.
    StreamCounts c = b;
    c.Samples += a.Samples;
    c.Overflows += a.Overflows;
    c.Timeouts += a.Timeouts;
    c.DroppedBlocks += a.DroppedBlocks;
    c.DroppedSamples += a.DroppedSamples;
    c.Failed = a.Failed || b.Failed;
    if (c.Problem.empty()) c.Problem = a.Problem;
    return c;
}

}  // namespace

SpectrometerSettings SpectrometerOf(const Tuning& tuning) {
    const ReceiverDevice& d = tuning.Device;
    SpectrometerSettings s;
    s.Channels = d.Channels;
    s.SampleRateHz = d.SampleRateHz;
    s.CenterHz = tuning.FrequencyHz;
    // A window name that is not known falls back to Hann.
    s.Window = SpectralWindowNamed(d.Window).value_or(SpectralWindow::Hann);
    s.Pfb = d.Pfb;
    s.IntegrationS = d.IntegrationS;
    return s;
}

std::optional<std::string> TuningProblem(const Tuning& tuning) {
    if (const std::optional<std::string> bad = SettingsProblem(SpectrometerOf(tuning)))
        return "the receiver's settings: " + *bad;
    return std::nullopt;
}

std::unique_ptr<SpectrumRecorder> SpectrumRecorder::Open(const Tuning& tuning, double startUt,
                                                         std::string& why) {
    std::unique_ptr<SpectrumRecorder> r(new SpectrumRecorder);
    if (!r->Start(tuning, startUt, why)) return nullptr;
    r->asked_ = tuning;
    // The thread holds a raw pointer; the destructor's Stop joins it before the object is gone.
    r->thread_ = std::thread([p = r.get()] { p->Run(); });
    return r;
}

// Opens the device of tuning and its spectrometer (on the caller's thread
// at Open, on the recorder's at a retuning).
bool SpectrumRecorder::Start(const Tuning& tuning, double startUt, std::string& why) {
    const ReceiverDevice& d = tuning.Device;
    DeviceSettings device;
    device.Args = d.Device;
    device.SampleRateHz = d.SampleRateHz;
    device.FrequencyHz = tuning.FrequencyHz;
    device.GainDb = d.GainDb;
    device.Ppm = d.Ppm;
    SpectrometerSettings s = SpectrometerOf(tuning);
    if (const std::optional<std::string> bad = TuningProblem(tuning)) {
        why = *bad;
        return false;
    }
    std::unique_ptr<SampleStream> stream = OpenDevice(device, why);
    if (!stream) return false;
    // The rate and frequency the device actually took replace those asked for, so the axis and
    // times follow the device.
    s.SampleRateHz = stream->SampleRateHz();  // as the device took them
    s.CenterHz = stream->FrequencyHz();
    // Shared, so each TimedIntegration keeps the tuning it was measured with after later retunes.
    auto tuned = std::make_shared<TunedSpectrometer>();
    tuned->Asked = tuning;
    tuned->Settings = s;
    tuned->Simulated = stream->Simulated();
    tuned_ = std::move(tuned);
    stream_ = std::move(stream);
    meter_ = std::make_unique<Spectrometer>(s);
    startUt_ = startUt;
    return true;
}

SpectrumRecorder::~SpectrumRecorder() { Stop(); }

void SpectrumRecorder::Stop() {
    // Run checks stop_ at the top of each pass; the join waits for that pass to end.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseIq();
    stream_.reset();
}

void SpectrumRecorder::Retune(const Tuning& tuning, double ut) {
    asked_ = tuning;
    std::lock_guard lock(mutex_);
    // A newer request replaces one not yet taken; retuneSteadyS_ marks when it was asked.
    retune_ = {tuning, ut};
    retuneSteadyS_ = SteadySeconds();
}

void SpectrumRecorder::RecordIq(std::optional<IqOrder> order) {
    std::lock_guard lock(mutex_);
    // An empty order stops the raw-sample recording; in Run the outer optional tells whether any
    // order came.
    iqOrder_ = std::move(order);
}

void SpectrumRecorder::CloseIq() {
    if (!iq_) return;
    const bool closed = iq_->Close();
    std::lock_guard lock(mutex_);
    // Only the first raw-sample problem is kept. The file is still listed as closed, with its
    // sample count.
    if (!closed && !iqProblem_)
        iqProblem_ = "cannot write the raw samples " + iqBase_ + ": " + iq_->Problem().value_or("an error");
    iqClosed_.emplace_back(iqBase_, iqSamples_);
    iq_.reset();
}

void SpectrumRecorder::Run() {
    SampleBlock b;
    while (!stop_) {
        std::optional<std::pair<Tuning, double>> retune;
        std::optional<std::optional<IqOrder>> iqOrder;
        double askedS = 0.0;
        {
            std::lock_guard lock(mutex_);
            // The requests are taken and emptied under the lock, so a concurrent Retune is either
            // taken now or on the next pass.
            retune.swap(retune_);
            iqOrder.swap(iqOrder_);
            askedS = retuneSteadyS_;
        }
        if (retune) {
            CloseIq();  // (a recording holds one tuning)
            // The old stream's counts are folded into before_, so Counts stays cumulative across
            // retunes.
            if (stream_) before_ = Sum(before_, stream_->Counts());
            stream_.reset();
            meter_.reset();
            std::string why;
            // The retuning's start UT is the asked UT plus the steady seconds since asking, in
            // days: 0.5 s adds about 5.8e-6 day.
            const double ut = retune->second + (SteadySeconds() - askedS) / 86400.0;
            // On failure stream_ stays empty and the loop idles until another request.
            if (!Start(retune->first, ut, why)) {
                std::lock_guard lock(mutex_);
                problem_ = "the receiver cannot be retuned: " + why;
            }
        }
        if (iqOrder) {
            CloseIq();
            if (*iqOrder && stream_) {
                IqOrder& o = **iqOrder;
                o.Meta.SampleRateHz = tuned_->Settings.SampleRateHz;
                o.Meta.FrequencyHz = tuned_->Settings.CenterHz;
                o.Meta.Simulated = tuned_->Simulated;
                // The UT of the next sample to reach the spectrometer, since SamplesSeen counts
                // from Start.
                const double first = startUt_ + static_cast<double>(meter_->SamplesSeen()) /
                                                    tuned_->Settings.SampleRateHz / 86400.0;
                o.Meta.Datetime = IsoText(first) + "Z";
                std::string why;
                iq_ = SigmfWriter::Create(o.Base, o.Meta, why);
                iqBase_ = o.Base;
                iqSamples_ = 0;
                if (!iq_) {
                    std::lock_guard lock(mutex_);
                    if (!iqProblem_) iqProblem_ = "cannot keep the raw samples: " + why;
                }
            }
        }
        if (!stream_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const bool got = stream_->Next(b, 0.1);
        {
            std::lock_guard lock(mutex_);
            counts_ = Sum(before_, stream_->Counts());
        }
        if (!got) continue;
        // The gap is told before the new samples are pushed, so the block under way is dropped
        // rather than joined across the gap.
        if (b.GapBefore) meter_->Gap(b.LostBefore);
        if (iq_) {
            if (iq_->Write(b.Samples.data(), b.Samples.size())) {
                iqSamples_ += static_cast<std::int64_t>(b.Samples.size());
            } else {
                // A failed write closes the file; CloseIq records the problem.
                CloseIq();
            }
        }
        meter_->Push(b.Samples.data(), b.Samples.size());
        std::vector<Integration> done = meter_->Take();
        if (done.empty()) continue;
        std::lock_guard lock(mutex_);
        for (Integration& i : done) {
            const double ut = startUt_ + static_cast<double>(i.FirstSample) / tuned_->Settings.SampleRateHz / 86400.0;
            done_.push_back({std::move(i), ut, tuned_});
        }
        while (done_.size() > 3600) done_.pop_front();  // (an hour unread at most)
    }
}

std::vector<TimedIntegration> SpectrumRecorder::Take() {
    std::lock_guard lock(mutex_);
    std::vector<TimedIntegration> out(std::make_move_iterator(done_.begin()),
                                      std::make_move_iterator(done_.end()));
    done_.clear();
    return out;
}

StreamCounts SpectrumRecorder::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

std::optional<std::string> SpectrumRecorder::TakeProblem() {
    std::lock_guard lock(mutex_);
    std::optional<std::string> out;
    out.swap(problem_);
    return out;
}

std::optional<std::string> SpectrumRecorder::IqProblem() const {
    std::lock_guard lock(mutex_);
    return iqProblem_;
}

std::vector<std::pair<std::string, std::int64_t>> SpectrumRecorder::TakeIqClosed() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::int64_t>> out;
    out.swap(iqClosed_);
    return out;
}

}  // namespace kelvo
