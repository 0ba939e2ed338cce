/*
 * Reads a SigMF recording block by block through one Spectrometer set to the recording's own rate
 * and centre frequency, and joins the integrations it yields into a single average spectrum. The
 * integration is set to a day, the longest SettingsProblem allows. A recording longer than that
 * yields several integrations, which are weighted by their spectra counts here. Every failure
 * returns none, with why set.
 */
#include "Averaging.h"

#include <algorithm>

namespace kelvo {

std::optional<RecordingAverage> AverageRecording(const std::string& path, int channels,
                                                 SpectralWindow window, bool pfb, std::string& why,
                                                 const std::function<void(double)>& progress) {
    std::unique_ptr<SigmfReader> reader = SigmfReader::Open(path, why);
    if (!reader) return std::nullopt;
    RecordingAverage out;
    out.Meta = reader->Meta();
    if (!out.Meta.FrequencyHz) {
        why = path + ": the recording has no core:frequency (its first capture's): the "
                     "channels' frequencies are unknown";
        return std::nullopt;
    }
    SpectrometerSettings& s = out.Settings;
    s.Channels = channels;
    s.Window = window;
    s.Pfb = pfb;
    s.SampleRateHz = out.Meta.SampleRateHz;
    s.CenterHz = *out.Meta.FrequencyHz;
    s.IntegrationS = 86400.0;  // one integration: the whole recording
    if (const std::optional<std::string> bad = SettingsProblem(s)) {
        why = path + ": " + *bad;
        return std::nullopt;
    }
    Spectrometer m(s);
    std::vector<Sample> block(1 << 16);
    std::vector<Integration> done;
    std::int64_t read = 0;
    for (std::size_t got; (got = reader->Read(block.data(), block.size())) > 0;) {
        m.Push(block.data(), got);
        read += static_cast<std::int64_t>(got);
        // Progress is reported only when the reader knows its sample count, and it is clamped at 1
        // in case more samples arrive than that count.
        if (progress && reader->SampleCount() > 0)
            progress(std::min(1.0, static_cast<double>(read) / static_cast<double>(reader->SampleCount())));
        for (Integration& i : m.Take()) done.push_back(std::move(i));
    }
    if (reader->Problem()) {
        why = *reader->Problem();
        return std::nullopt;
    }
    // Flush ends the integration still under way, which holds the recording's tail; without it a
    // recording shorter than a day would give no integration at all.
    if (std::optional<Integration> last = m.Flush()) done.push_back(std::move(*last));
    for (const Integration& i : done) {
        if (i.Spectra == 0) continue;
        // The first integration with spectra sets the channel count and the flags; later ones are
        // expected to match it, since they come from the same settings.
        if (out.Power.empty()) {
            out.Power.assign(i.Power.size(), 0.0);
            out.Flagged = i.Flagged;
        }
        // Each Power is a mean over its spectra, so multiplying by Spectra turns it back into a
        // sum: integrations of 3 and 1 spectra with powers 2 and 6 average to (6 + 6) / 4 = 3.
        for (std::size_t k = 0; k < out.Power.size(); ++k) out.Power[k] += i.Power[k] * static_cast<double>(i.Spectra);
        out.Spectra += i.Spectra;
        out.Samples += i.Samples;
    }
    if (out.Spectra == 0) {
        why = path + ": fewer samples than one spectrum of " + std::to_string(channels) + " channels";
        return std::nullopt;
    }
    for (double& p : out.Power) p /= static_cast<double>(out.Spectra);
    out.ExposureS = static_cast<double>(out.Samples) / s.SampleRateHz;
    return out;
}

}  // namespace kelvo
