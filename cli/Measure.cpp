// kelvo-ephem --spectrum INPUT: a recording or a receiver through the
// spectrometer; the average spectrum (or each integration) as text, JSON
// or CSV.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "SampleStream.h"

namespace kelvo::cli {

namespace {

// The SIGINT and SIGTERM handlers set this flag. The read loop checks it before each block, so
// stopping still prints what was gathered.
volatile std::sig_atomic_t spectrumStop = 0;

// Sums integrations into their average (weighted by their spectra).
struct Average {
    // Per-channel power summed with each integration's spectrum count as its weight. It is sized
    // by the first integration that has spectra.
    std::vector<double> Sum;
    std::int64_t Spectra = 0, Samples = 0;
    double BandSum = 0.0;
    void Add(const Integration& i) {
        // An integration with no spectra adds nothing, so it can neither size Sum nor shift the
        // weights.
        if (i.Spectra == 0) return;
        if (Sum.empty()) Sum.assign(i.Power.size(), 0.0);
        // For example, integrations of 10 and 30 spectra with power 1 and 2 in a channel sum to
        // 70. Dividing by the 40 spectra gives 1.75.
        for (std::size_t k = 0; k < Sum.size(); ++k) Sum[k] += i.Power[k] * static_cast<double>(i.Spectra);
        Spectra += i.Spectra;
        Samples += i.Samples;
        // Band power is weighted by samples, not spectra, so its average divides BandSum by
        // Samples.
        BandSum += i.BandPower * static_cast<double>(i.Samples);
    }
};

// Builds the single record of a spectrum that every output form uses; the text and CSV forms read
// their values back out of it in Print.
Json SpectrumJson(const Spectrometer& m, const std::vector<double>& power, std::int64_t spectra,
                  std::int64_t samples, const StreamCounts& counts, double startUt,
                  const SampleStream& input, double bandPower) {
    Json frequency = Json::array(), values = Json::array();
    for (std::size_t k = 0; k < power.size(); ++k) {
        frequency.push_back(m.ChannelFrequency(static_cast<int>(k)));
        values.push_back(power[k]);
    }
    // Exposure is samples divided by the sample rate, so 2,048,000 samples at 2.048 MHz give 1 s.
    // The window is reported as "pfb" whenever the filter bank is on.
    return {{"frequency_hz", frequency},
            {"power", values},
            {"channels", m.Settings().Channels},
            {"spectra", spectra},
            {"samples", samples},
            {"exposure_s", static_cast<double>(samples) / m.Settings().SampleRateHz},
            {"band_power", bandPower},
            {"overflows", counts.Overflows},
            {"dropped_samples", counts.DroppedSamples},
            {"start_ut", IsoText(startUt) + "Z"},
            {"sample_rate_hz", m.Settings().SampleRateHz},
            {"center_frequency_hz", m.Settings().CenterHz},
            {"window", m.Settings().Pfb ? "pfb" : SpectralWindowName(m.Settings().Window)},
            {"simulated", input.Simulated()}};
}

void Print(const Options& o, const Json& j, bool header) {
    // With --each every integration is written as a JSON line, even if --csv or plain text was
    // asked for.
    if (o.json || o.each) {
        WriteJson(j);
        return;
    }
    if (o.csv) {
        // Only the first CSV record gets the column header; the caller clears header after the
        // first emitted integration.
        if (header) std::printf("frequency_hz,power\n");
        for (std::size_t k = 0; k < j["power"].size(); ++k)
            std::printf("%.3f,%.9g\n", j["frequency_hz"][k].get<double>(), j["power"][k].get<double>());
        return;
    }
    // A simulated input is marked on the summary line so it cannot be mistaken for real data.
    std::printf("%s%d channels, %lld spectra, %.6f s exposure, %lld overflows, %lld samples dropped\n",
                j["simulated"].get<bool>() ? "SIMULATED: " : "", j["channels"].get<int>(),
                j["spectra"].get<long long>(), j["exposure_s"].get<double>(),
                j["overflows"].get<long long>(), j["dropped_samples"].get<long long>());
    for (std::size_t k = 0; k < j["power"].size(); ++k)
        std::printf("%14.3f  %.6g\n", j["frequency_hz"][k].get<double>(), j["power"][k].get<double>());
}

}  // namespace

int MeasureSpectrum(const Options& o) {
    DeviceSettings device;
    std::string why;
    std::unique_ptr<SampleStream> input = OpenInput(*o.spectrum, device, why);
    if (!input) return Fail(why);
    SpectrometerSettings s;
    // Defaults to 4096 channels.
    s.Channels = o.channels.value_or(4096);
    s.SampleRateHz = input->SampleRateHz();
    s.CenterHz = input->FrequencyHz();
    s.Pfb = o.pfb;
    if (o.window) s.Window = *SpectralWindowNamed(*o.window);
    // One integration of the whole input unless --integration says.
    const bool fromDevice = o.spectrum->rfind("soapy:", 0) == 0;
    // Without --duration, a receiver runs for 1 s of wall time. A recording's 1e9 s means reading
    // until it ends.
    const double duration = o.duration.value_or(fromDevice ? 1.0 : 1e9);
    // The integration defaults to the duration capped at a day: 1 s for a default receiver and
    // 86400 s for a recording.
    s.IntegrationS = o.integration.value_or(std::min(duration, 86400.0));
    if (const std::optional<std::string> bad = SettingsProblem(s)) {
        // A rejected integration is an error if the user chose it or the input is a receiver. For
        // a recording, the default falls back to 86400 s.
        if (o.integration || fromDevice) return Fail(*bad);
        s.IntegrationS = 86400.0;  // a recording shorter than that: all of it
    }
    Spectrometer m(s);
    // The lambdas capture nothing, so they convert to plain handler functions; they only set the
    // flag.
    std::signal(SIGINT, [](int) { spectrumStop = 1; });
    std::signal(SIGTERM, [](int) { spectrumStop = 1; });
    // The instant of the first sample: a recording's own (core:datetime),
    // a receiver's now.
    double startUt = UtNow();
    // A recording's own datetime is used only when it parses and is in UTC; otherwise the start is
    // now.
    if (const std::optional<std::string> at = input->Datetime())
        if (const std::optional<TypedInstant> t = ParseInstant(*at); t && t->Utc)
            startUt = UtOf(ObservationState{}, *t, true);
    // A steady clock times the receiver's duration, so changes to the system clock do not stretch
    // or cut the run.
    const auto began = std::chrono::steady_clock::now();
    Average all;
    bool header = true;
    auto emit = [&](const Integration& i) {
        if (o.each) {
            // Each integration's start is startUt plus FirstSample divided by the rate, converted
            // to days. Sample 2,048,000 at 2.048 MHz is 1 s, or 1/86400 day, after the start.
            Json j = SpectrumJson(m, i.Power, i.Spectra, i.Samples, input->Counts(),
                                  startUt + static_cast<double>(i.FirstSample) / s.SampleRateHz / 86400.0,
                                  *input, i.BandPower);
            j["complete"] = i.Complete;
            Print(o, j, header);
            header = false;
        }
        all.Add(i);
    };
    SampleBlock block;
    while (!spectrumStop) {
        // The receiver's wall-time limit is checked before each block, so the run can overrun by
        // at most the 0.5 s wait of Next.
        if (fromDevice && std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >= duration)
            break;
        // A false return with the input neither finished nor failed means no data yet, so the loop
        // goes round to check the stop flag and the time again.
        if (!input->Next(block, 0.5)) {
            if (input->Finished() || input->Counts().Failed) break;
            continue;
        }
        // Lost samples before this block are passed to the spectrometer before the new ones are
        // pushed.
        if (block.GapBefore) m.Gap(block.LostBefore);
        std::size_t use = block.Samples.size();
        if (!fromDevice && o.duration) {
            // For a recording, --duration limits the sample count, not the wall time. For example,
            // 2 s at 1 MHz allows 2,000,000 samples.
            const double left = *o.duration * s.SampleRateHz - static_cast<double>(m.SamplesSeen());
            if (left <= 0) break;
            // The block that crosses the limit is trimmed to the samples still allowed.
            use = std::min(use, static_cast<std::size_t>(left));
        }
        m.Push(block.Samples.data(), use);
        for (const Integration& i : m.Take()) emit(i);
    }
    const StreamCounts counts = input->Counts();
    // The integration under way: a receiver that stopped ends it, said
    // incomplete; at the end of a recording or of --duration it is kept
    // unless whole integrations were asked for.
    if (std::optional<Integration> rest = m.Flush();
        rest && (!o.integration || all.Spectra == 0 || counts.Failed))
        emit(*rest);
    // A receiver failure is reported. Status 2 is returned only when nothing was measured;
    // otherwise the partial result is still printed.
    if (counts.Failed) {
        std::fprintf(stderr, "kelvo-ephem: %s\n", counts.Problem.c_str());
        if (all.Spectra == 0) return 2;
    }
    if (all.Spectra == 0) return Fail("no spectrum: the input ended before one block of " +
                                      std::to_string(s.Channels) + " samples");
    if (!o.each) {
        std::vector<double> average(all.Sum.size());
        // Dividing each channel by the total spectrum count turns the weighted sum into the
        // average.
        for (std::size_t k = 0; k < average.size(); ++k) average[k] = all.Sum[k] / static_cast<double>(all.Spectra);
        // The band power average is guarded against zero samples and falls back to 0.
        Print(o, SpectrumJson(m, average, all.Spectra, all.Samples, counts, startUt, *input,
                              all.Samples ? all.BandSum / static_cast<double>(all.Samples) : 0.0),
              true);
    }
    // Overflows and dropped samples only warn; the result above stands.
    if (counts.Overflows > 0 || counts.DroppedSamples > 0)
        std::fprintf(stderr, "kelvo-ephem: warning: %lld overflows, %lld samples dropped\n",
                     static_cast<long long>(counts.Overflows),
                     static_cast<long long>(counts.DroppedSamples));
    if (counts.Failed) return 6;  // a receiver that stopped: what came before it is above
    return Finish();
}

}  // namespace kelvo::cli
