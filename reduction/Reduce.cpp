/*
 * Turns an observation's power spectra into a calibrated, baselined spectrum, with optional line
 * fits and a moment. Reduce checks the channel counts, merges the given flags with interference
 * flags, and chooses a conversion to kelvins: a hot/cold calibration (fresh or kept), or an off
 * position with a system temperature. The on spectrum goes through that conversion, or else each
 * track integration does, shifted onto the spectrum's LSR velocity grid and averaged by exposure.
 * Then optional frequency-switch folding, a continuum level, spike flags, baseline subtraction,
 * Gaussian fits and the zeroth moment follow in that order, each working on the previous step's
 * temperatures and flags.
 */
#include "Reduce.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kelvo {

std::optional<Reduction> Reduce(const ReduceInput& in, ReducedSpectrum spectrum,
                                const ReduceOptions& options, std::string& why) {
    const std::size_t n = in.On.size();
    // Every later loop relies on all spectra having these n channels.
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
    // Flags shorter than n are padded as unflagged.
    flagged.resize(n, false);
    const std::vector<bool> rfi = InterferenceFlags(spectrum.Axis, options.InterferenceHz,
                                                    options.InterferenceHalfWidthHz);
    for (std::size_t k = 0; k < n; ++k) flagged[k] = flagged[k] || rfi[k];

    // To kelvins: toK takes a power spectrum to antenna temperature less
    // the off position's (when there is one).
    std::function<std::vector<double>(const std::vector<double>&)> toK;
    std::vector<double> offK;
    // A fresh hot/cold pair wins over a kept calibration, and the kept one is used only when no
    // system temperature is given; otherwise an off position with a system temperature is needed.
    if ((in.Hot && in.Cold) || (in.Kept && !in.TsysK)) {
        if (in.Hot && in.Cold) {
            // The default smoothing is n/16 channels, at least 15: 4096 channels give 256, 128
            // give 15.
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
        const HotCold& c = *r.Calibration;
        if (in.Off) {
            offK = TemperatureOf(*in.Off, c);
            // Tsys comes from the off spectrum when there is one, else from the on one, with the
            // current flags passed in.
            spectrum.TsysK = SystemTemperatureOf(*in.Off, c, flagged);
        } else {
            spectrum.TsysK = SystemTemperatureOf(in.On, c, flagged);
        }
        // This captures c and offK by reference, so both must stay unchanged while toK is in use.
        // offK stays empty without an off position, leaving the temperatures as they are.
        toK = [&c, &offK](const std::vector<double>& power) {
            std::vector<double> t = TemperatureOf(power, c);
            for (std::size_t k = 0; k < offK.size() && k < t.size(); ++k) t[k] -= offK[k];
            return t;
        };
        spectrum.TrxK = r.Calibration->TrxK;
    } else if (in.Off && in.TsysK) {
        const double tsys = *in.TsysK;
        const std::vector<double>& off = *in.Off;
        toK = [tsys, &off](const std::vector<double>& power) { return OnOffTemperature(power, off, tsys); };
        spectrum.TsysK = in.TsysK;
    } else {
        why = "no calibration to kelvins: give a hot load and cold sky (--hot F --cold F, a Y "
              "factor, kept in the station's calibration.json for later spectra), or an off "
              "position with a system temperature (--off F --tsys K)";
        return std::nullopt;
    }
    for (const TrackIntegration& i : in.Track)
        if (i.Power.size() != n) {
            why = "every integration of a track must have the same channels";
            return std::nullopt;
        }

    // Rows take the flags as they stand now (given plus interference), before regridding or spike
    // flagging change them; flagged channels become NaN.
    auto keepRow = [&](const std::vector<double>& t, double correction, double exposure,
                       std::optional<double> ut, std::optional<double> az, std::optional<double> el) {
        TableRow row;
        row.TemperatureK.resize(n);
        for (std::size_t k = 0; k < n; ++k)
            row.TemperatureK[k] = flagged[k] ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(t[k]);
        row.LsrCorrectionKms = correction;
        row.ExposureS = exposure;
        row.TsysK = spectrum.TsysK;
        row.StartUt = ut;
        row.AzimuthDeg = az;
        row.ElevationDeg = el;
        r.Rows.push_back(std::move(row));
    };
    std::vector<double> t;
    if (in.Track.empty()) {
        t = toK(in.On);
        if (options.KeepRows) keepRow(t, spectrum.LsrCorrectionKms, spectrum.ExposureS, spectrum.StartUt, spectrum.AzimuthDeg,
                                        spectrum.ElevationDeg);
    } else {
        // Each integration to the spectrum's LSR grid: the velocity of
        // reference channel k lies at channel k + shift of the integration
        // (both axes linear in channel about the centre), interpolated
        // between its two neighbours when both are usable.
        const std::vector<double> reference = spectrum.Velocities();
        const int c = static_cast<int>(n) / 2;
        std::vector<double> sum(n, 0.0), weight(n, 0.0);
        for (const TrackIntegration& i : in.Track) {
            const std::vector<double> ti = toK(i.Power);
            if (options.KeepRows) keepRow(ti, i.LsrCorrectionKms, i.ExposureS, i.StartUt, i.AzimuthDeg, i.ElevationDeg);
            const double vc = LsrVelocityKms(spectrum.RestHz, spectrum.Axis.At(c), i.LsrCorrectionKms, spectrum.Convention);
            const double vn = LsrVelocityKms(spectrum.RestHz, spectrum.Axis.At(c + 1), i.LsrCorrectionKms, spectrum.Convention);
            // shift is how many integration channels the reference centre velocity lies from this
            // integration's centre. With the reference at 10.0 km/s, vc 10.5 and vn 10.3, shift =
            // (10.0 - 10.5) / (-0.2) = 2.5, so reference channel k reads halfway between
            // integration channels k+2 and k+3.
            const double shift = (reference[static_cast<std::size_t>(c)] - vc) / (vn - vc);
            // The exposure is floored at 1e-9 so a zero-exposure integration still counts.
            const double w = std::max(i.ExposureS, 1e-9);
            for (std::size_t k = 0; k < n; ++k) {
                const double x = static_cast<double>(k) + shift;
                const double lo = std::floor(x), f = x - lo;
                // Positions before channel 0 or past the last channel contribute nothing.
                if (lo < 0.0 || lo > static_cast<double>(n - 1)) continue;
                const std::size_t a = static_cast<std::size_t>(lo);
                double value;
                // A whole-channel position reads channel a alone, which also serves the last
                // channel, where a + 1 does not exist.
                if (f < 1e-9) {
                    if (flagged[a]) continue;
                    value = ti[a];
                } else {
                    if (a + 1 >= n || flagged[a] || flagged[a + 1]) continue;
                    value = ti[a] * (1.0 - f) + ti[a + 1] * f;
                }
                sum[k] += w * value;
                weight[k] += w;
            }
        }
        t.assign(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            // The flags are rebuilt from the weights alone: a channel is flagged exactly when no
            // integration gave it a usable value.
            flagged[k] = !(weight[k] > 0.0);
            if (!flagged[k]) t[k] = sum[k] / weight[k];
        }
    }
    // Frequency switching: the line at k in the on tuning's phase and at
    // k + FoldChannels in the other's (the other tuning less the on one,
    // scaled by the on one when by a system temperature: a line brighter
    // than the system is then exact in both); folded, their mean where both
    // are usable.
    if (in.FoldChannels != 0) {
        // Folding needs an off spectrum (the other tuning), a fold smaller than the band and no
        // track.
        if (!in.Off || std::abs(in.FoldChannels) >= static_cast<int>(n) || !in.Track.empty()) {
            why = "frequency switching needs the other tuning within the band (and no track)";
            return std::nullopt;
        }
        std::vector<double> other(n);
        if (r.Calibration) {
            // With a calibration, t is on less off in kelvins, so its negation is the other tuning
            // less the on one.
            for (std::size_t k = 0; k < n; ++k) other[k] = -t[k];
        } else {
            // Without a calibration, on and off swap roles in OnOffTemperature.
            other = OnOffTemperature(*in.Off, in.On, *in.TsysK);
        }
        std::vector<double> folded(n, 0.0);
        std::vector<bool> out(n, true);
        for (std::size_t k = 0; k < n; ++k) {
            // With FoldChannels 100 and 1024 channels, only k from 0 to 923 has a partner; the
            // rest, and any pair with a flagged side, end up flagged.
            const long j = static_cast<long>(k) + in.FoldChannels;
            if (j < 0 || j >= static_cast<long>(n) || flagged[k] || flagged[static_cast<std::size_t>(j)]) continue;
            folded[k] = (t[k] + other[static_cast<std::size_t>(j)]) / 2.0;
            out[k] = false;
        }
        t = std::move(folded);
        flagged = std::move(out);
    }
    // The continuum is the mean of the unflagged channels before spike flagging and the baseline,
    // taken only with an off position and no folding.
    if (in.Off && in.FoldChannels == 0) {
        double total = 0.0;
        int used = 0;
        for (std::size_t k = 0; k < n; ++k)
            if (!flagged[k]) {
                total += t[k];
                ++used;
            }
        if (used > 0) r.ContinuumK = total / used;
    }

    // Spikes: narrower than the running median's window and far from it.
    const std::vector<bool> spikes = SpikeFlags(t, options.SpikeWindow, options.SpikeThreshold);
    // Only channels not already flagged are counted as spikes.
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
        // The fitted baseline is subtracted from every channel, flagged ones included.
        for (std::size_t k = 0; k < n; ++k) t[k] -= r.Fitted->At(v[k]);
        r.RmsK = r.Fitted->RmsK;
    }
    // The stored spectrum is baseline-subtracted, and the line fits and the moment below use the
    // same t.
    spectrum.TemperatureK = t;
    spectrum.Flagged = flagged;
    if (options.Components > 0) {
        r.Lines = FitGaussians(v, t, flagged, options.Components, why);
        if (!r.Lines) return std::nullopt;
        // The calibration's gain error scales a line as a whole.
        if (r.Calibration)
            for (LineComponent& c : r.Lines->Lines) {
                const double g = r.Calibration->GainErrRel;
                // The gain error is added in quadrature: a peak of 2 K with error 0.1 K and
                // GainErrRel 0.05 gives hypot(0.1, 0.1) ≈ 0.14 K.
                c.PeakErrK = std::hypot(c.PeakErrK, g * c.PeakK);
                c.IntegralErrKKms = std::hypot(c.IntegralErrKKms, g * c.IntegralKKms);
            }
        // Without a baseline, the rms is taken from the line fit.
        if (!options.Baseline) r.RmsK = r.Lines->RmsK;
    }
    if (options.Moment) {
        const auto [from, to] = *options.Moment;
        r.MomentKKms = MomentZero(v, t, flagged, from, to);
        // Its radiometer error: the rms of a channel times the channel's
        // width, over the square root of the channels summed.
        int inWindow = 0;
        for (std::size_t k = 0; k < n; ++k)
            if (!flagged[k] && v[k] >= std::min(from, to) && v[k] <= std::max(from, to)) ++inWindow;
        const double dv = n > 1 ? std::fabs(v[1] - v[0]) : 0.0;
        // dv is the width of the first channel. An rms of 0.1 K, a channel width of 0.2 km/s and
        // 100 channels give 0.1 × 0.2 × 10 = 0.2 K km/s.
        r.MomentErrKKms = r.RmsK * dv * std::sqrt(static_cast<double>(inWindow));
    }
    r.Spectrum = std::move(spectrum);
    return r;
}

}  // namespace kelvo
