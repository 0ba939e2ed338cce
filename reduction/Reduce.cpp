#include "Reduce.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

std::optional<Reduction> Reduce(const ReduceInput& in, ReducedSpectrum spectrum,
                                const ReduceOptions& options, std::string& why) {
    const std::size_t n = in.On.size();
    if (n == 0 || static_cast<int>(n) != spectrum.Axis.Channels) {
        why = "the on-source spectrum and its axis differ in channels";
        return std::nullopt;
    }
    for (const auto* other : {&in.Off, &in.Hot, &in.Cold})
        if (*other && (*other)->size() != n) {
            why = "every spectrum must have the same channels (the same --channels and recordings "
                  "of one rate)";
            return std::nullopt;
        }
    Reduction r;
    std::vector<bool> flagged = in.Flagged;
    flagged.resize(n, false);
    const std::vector<bool> rfi = InterferenceFlags(spectrum.Axis, options.InterferenceHz,
                                                    options.InterferenceHalfWidthHz);
    for (std::size_t k = 0; k < n; ++k) flagged[k] = flagged[k] || rfi[k];

    // To kelvins.
    std::vector<double> t;
    if ((in.Hot && in.Cold) || (in.Kept && !in.TsysK)) {
        if (in.Hot && in.Cold) {
            const int smooth = options.GainSmoothChannels > 0
                                   ? options.GainSmoothChannels
                                   : std::max(15, static_cast<int>(n) / 16);
            r.Calibration = HotColdOf(*in.Hot, *in.Cold, flagged, in.HotK, in.ColdK, smooth, why);
            if (!r.Calibration) return std::nullopt;
        } else {
            r.Calibration = in.Kept;
            if (r.Calibration->Gain.size() != n) {
                why = "the kept calibration has other channels than the spectrum";
                return std::nullopt;
            }
        }
        t = TemperatureOf(in.On, *r.Calibration);
        if (in.Off) {
            const std::vector<double> off = TemperatureOf(*in.Off, *r.Calibration);
            for (std::size_t k = 0; k < n; ++k) t[k] -= off[k];
            spectrum.TsysK = SystemTemperatureOf(*in.Off, *r.Calibration, flagged);
        } else {
            spectrum.TsysK = SystemTemperatureOf(in.On, *r.Calibration, flagged);
        }
        spectrum.TrxK = r.Calibration->TrxK;
    } else if (in.Off && in.TsysK) {
        t = OnOffTemperature(in.On, *in.Off, *in.TsysK);
        spectrum.TsysK = in.TsysK;
    } else {
        why = "no calibration to kelvins: give a hot load and cold sky (--hot F --cold F, a Y "
              "factor, kept in the station's calibration.json for later spectra), or an off "
              "position with a system temperature (--off F --tsys K)";
        return std::nullopt;
    }

    // Spikes: narrower than the running median's window and far from it.
    const std::vector<bool> spikes = SpikeFlags(t, options.SpikeWindow, options.SpikeThreshold);
    for (std::size_t k = 0; k < n; ++k)
        if (spikes[k] && !flagged[k]) {
            flagged[k] = true;
            ++r.SpikesFlagged;
        }

    const std::vector<double> v = spectrum.Velocities();
    if (options.Baseline) {
        r.Fitted = FitBaseline(v, t, flagged, options.Exclude, options.BaselineOrder,
                               options.Exclude.empty(), why);
        if (!r.Fitted) return std::nullopt;
        for (std::size_t k = 0; k < n; ++k) t[k] -= r.Fitted->At(v[k]);
        r.RmsK = r.Fitted->RmsK;
    }
    spectrum.TemperatureK = t;
    spectrum.Flagged = flagged;
    if (options.Components > 0) {
        r.Lines = FitGaussians(v, t, flagged, options.Components, why);
        if (!r.Lines) return std::nullopt;
        if (!options.Baseline) r.RmsK = r.Lines->RmsK;
    }
    r.Spectrum = std::move(spectrum);
    return r;
}

}  // namespace kelvo
