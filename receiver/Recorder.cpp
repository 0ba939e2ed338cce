#include "Recorder.h"

namespace kelvo {

std::unique_ptr<SpectrumRecorder> SpectrumRecorder::Open(const ReceiverDevice& d, double frequencyHz,
                                                         double startUt, std::string& why) {
    DeviceSettings device;
    device.Args = d.Device;
    device.SampleRateHz = d.SampleRateHz;
    device.FrequencyHz = frequencyHz;
    device.GainDb = d.GainDb;
    device.Ppm = d.Ppm;
    SpectrometerSettings s;
    s.Channels = d.Channels;
    s.SampleRateHz = d.SampleRateHz;
    s.CenterHz = frequencyHz;
    s.Window = SpectralWindowNamed(d.Window).value_or(SpectralWindow::Hann);
    s.Pfb = d.Pfb;
    s.IntegrationS = d.IntegrationS;
    if (const std::optional<std::string> bad = SettingsProblem(s)) {
        why = "station.toml [receiver]: " + *bad;
        return nullptr;
    }
    std::unique_ptr<SampleStream> stream = OpenDevice(device, why);
    if (!stream) return nullptr;
    std::unique_ptr<SpectrumRecorder> r(new SpectrumRecorder);
    s.SampleRateHz = stream->SampleRateHz();  // as the device took it
    s.CenterHz = stream->FrequencyHz();
    r->settings_ = s;
    r->simulated_ = stream->Simulated();
    r->stream_ = std::move(stream);
    r->meter_ = std::make_unique<Spectrometer>(s);
    r->startUt_ = startUt;
    r->thread_ = std::thread([p = r.get()] { p->Run(); });
    return r;
}

SpectrumRecorder::~SpectrumRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void SpectrumRecorder::Run() {
    SampleBlock b;
    while (!stop_) {
        if (!stream_->Next(b, 0.1)) continue;
        if (b.GapBefore) meter_->Gap(b.LostBefore);
        meter_->Push(b.Samples.data(), b.Samples.size());
        std::vector<Integration> done = meter_->Take();
        if (done.empty()) continue;
        std::lock_guard lock(mutex_);
        for (Integration& i : done) {
            const double ut = startUt_ + static_cast<double>(i.FirstSample) / settings_.SampleRateHz / 86400.0;
            done_.push_back({std::move(i), ut});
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

StreamCounts SpectrumRecorder::Counts() const { return stream_->Counts(); }

double SpectrumRecorder::ChannelFrequency(int i) const { return meter_->ChannelFrequency(i); }

}  // namespace kelvo
