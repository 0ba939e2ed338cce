/*
 * Turns a hot-load spectrum and a cold-sky spectrum into a receiver temperature and a smoothed
 * gain per channel, applies that calibration to later power spectra, and writes it to JSON and
 * reads it back with its band and time. HotColdOf builds the HotCold that TemperatureOf and
 * SystemTemperatureOf divide by, channel by channel. KeptCalibrationJson and ParseKeptCalibration
 * carry a HotCold between runs, and KeptCalibrationProblem decides whether a reloaded one fits a
 * new spectrum's channels, rate, tuning and age. OnOffTemperature stands apart from them and
 * scales an on-off difference by a given system temperature.
 */
#include "Calibration.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Baseline.h"
#include "Instants.h"

namespace kelvo {

namespace {

// v smoothed by a quadratic fitted by least squares over width channels
// (odd) about each channel, flagged ones left out (a Savitzky-Golay filter
// that skips them): it follows a passband's slope and curvature and
// averages the noise away; a channel with too few usable neighbours keeps
// its own value.
std::vector<double> Smoothed(const std::vector<double>& v, const std::vector<bool>& flagged, int width) {
    // With a width of 11, half is 5 and each fit spans 11 channels; widths 1 to 3 give half 1,
    // whose 3 channels never reach the 5 needed, so nothing is smoothed.
    const int half = std::max(1, width / 2);
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = LocalQuadratic(v, static_cast<int>(i), half, flagged, false, 5).value_or(v[i]);
    return out;
}

}  // namespace

std::optional<HotCold> HotColdOf(const std::vector<double>& hot, const std::vector<double>& cold,
                                 const std::vector<bool>& flaggedIn, double hotK, double coldK,
                                 int smoothChannels, std::string& why) {
    if (hot.size() != cold.size() || hot.empty()) {
        why = "the hot and cold spectra must have the same channels";
        return std::nullopt;
    }
    if (!(hotK > coldK) || !std::isfinite(hotK) || !std::isfinite(coldK)) {
        why = "the hot load must be hotter than the cold one (--hot-k above --cold-k)";
        return std::nullopt;
    }
    // The copy is resized so a shorter or empty flag list counts as unflagged beyond its end;
    // channels found unusable below are added, and so they also stay out of the smoothing and the
    // error estimate.
    std::vector<bool> flagged = flaggedIn;
    flagged.resize(hot.size(), false);
    double sumHot = 0.0, sumCold = 0.0;
    for (std::size_t k = 0; k < hot.size(); ++k) {
        if (flagged[k] || !std::isfinite(hot[k]) || !std::isfinite(cold[k]) || cold[k] <= 0.0) {
            flagged[k] = true;
            continue;
        }
        sumHot += hot[k];
        sumCold += cold[k];
    }
    // This also catches the case where every channel was flagged, since both sums then stay at 0.
    if (!(sumCold > 0.0)) {
        why = "no usable channel in the cold spectrum";
        return std::nullopt;
    }
    HotCold c;
    c.HotK = hotK;
    c.ColdK = coldK;
    // Y is the ratio of the band sums, not a mean of per-channel ratios, so a few noisy channels
    // cannot swing it.
    c.Y = sumHot / sumCold;
    if (!(c.Y > 1.0)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the Y factor is %.4f, not above 1: the hot load gave no more power than "
                      "the cold sky (point at the load or the ground for --hot, at empty sky for "
                      "--cold, and keep the gain fixed)",
                      c.Y);
        why = text;
        return std::nullopt;
    }
    // Worked example: hot 290 K, cold 10 K and Y = 3 give (290 - 30) / 2 = 130 K.
    c.TrxK = (hotK - c.Y * coldK) / (c.Y - 1.0);
    std::vector<double> gain(hot.size());
    // The raw gain is computed for every channel, flagged ones included; Smoothed skips the
    // flagged ones as sources.
    for (std::size_t k = 0; k < hot.size(); ++k) gain[k] = (hot[k] - cold[k]) / (hotK - coldK);
    // smoothChannels | 1 makes the width odd: 10 becomes 11, and 11 stays 11.
    c.Gain = Smoothed(gain, flagged, smoothChannels | 1);
    // A smoothed gain that is not positive (or NaN) is replaced by the band's mean gain: the
    // usable channels' summed difference over the total channel count and the load difference. It
    // is positive because Y > 1 makes sumHot exceed sumCold.
    for (double& g : c.Gain)
        if (!(g > 0.0)) g = (sumHot - sumCold) / static_cast<double>(hot.size()) / (hotK - coldK);
    // The smoothed gain's own error, relative: the raw gain's scatter about
    // it over the square root of the channels smoothed, times 1.5 (a local
    // quadratic's value at its middle has 9/4 of a mean's variance).
    double sum = 0.0;
    int used = 0;
    for (std::size_t k = 0; k < gain.size(); ++k)
        if (!flagged[k]) {
            const double d = gain[k] / c.Gain[k] - 1.0;
            sum += d * d;
            ++used;
        }
    // Worked example: a relative scatter of 0.03 over 9 smoothed channels gives 1.5 * 0.03 / 3 =
    // 0.015.
    if (used > 0) c.GainErrRel = 1.5 * std::sqrt(sum / used) / std::sqrt(static_cast<double>(smoothChannels | 1));
    return c;
}

std::vector<double> TemperatureOf(const std::vector<double>& power, const HotCold& c) {
    std::vector<double> t(power.size());
    // The loop stops at the shorter of the spectrum and the gain, so extra power channels stay at
    // 0 K.
    for (std::size_t k = 0; k < power.size() && k < c.Gain.size(); ++k) t[k] = power[k] / c.Gain[k] - c.TrxK;
    return t;
}

double SystemTemperatureOf(const std::vector<double>& power, const HotCold& c,
                           const std::vector<bool>& flagged) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = 0; k < power.size() && k < c.Gain.size(); ++k) {
        if (k < flagged.size() && flagged[k]) continue;
        // T_rx is not subtracted, so the mean holds the receiver's temperature plus the sky's: the
        // system temperature. The result is 0 when no channel is usable.
        sum += power[k] / c.Gain[k];
        ++n;
    }
    return n ? sum / n : 0.0;
}

std::string KeptCalibrationJson(const KeptCalibration& k) {
    // Both the ISO text and the Julian Date are written, but ParseKeptCalibration reads only
    // made_jd back.
    const nlohmann::json j = {{"made_ut", IsoText(k.MadeUt) + "Z"},
                              {"made_jd", k.MadeUt},
                              {"y_factor", k.Value.Y},
                              {"trx_k", k.Value.TrxK},
                              {"hot_k", k.Value.HotK},
                              {"cold_k", k.Value.ColdK},
                              {"channels", k.Channels},
                              {"center_frequency_hz", k.CentreHz},
                              {"sample_rate_hz", k.RateHz},
                              {"gain_error_relative", k.Value.GainErrRel},
                              {"gain", k.Value.Gain}};
    return j.dump(1) + "\n";
}

std::optional<KeptCalibration> ParseKeptCalibration(const std::string& text, std::string& why) {
    // Parsing does not throw: bad text yields a discarded value that is no object, so every number
    // below is none and the check fails.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    auto number = [&](const char* key) -> std::optional<double> {
        if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return std::nullopt;
        const double v = j[key].get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    KeptCalibration k;
    const std::optional<double> made = number("made_jd"), y = number("y_factor"), trx = number("trx_k"),
                                hot = number("hot_k"), cold = number("cold_k"), channels = number("channels"),
                                centre = number("center_frequency_hz"), rate = number("sample_rate_hz");
    // The channel count must lie between 16 and 4194304, the gain array must have that many
    // entries, and Y must exceed 1, as HotColdOf required when it was made.
    if (!made || !y || !trx || !hot || !cold || !channels || !centre || !rate || !(*rate > 0) ||
        *channels < 16 || *channels > (1 << 22) || !j.contains("gain") || !j["gain"].is_array() ||
        j["gain"].size() != static_cast<std::size_t>(*channels) || !(*y > 1.0)) {
        why = "not a calibration kelvo keeps (made_jd, y_factor, trx_k, hot_k, cold_k, channels, "
              "center_frequency_hz, sample_rate_hz and a gain for each channel)";
        return std::nullopt;
    }
    k.MadeUt = *made;
    // Only this field is optional; a file without it loads with no gain error.
    k.Value.GainErrRel = number("gain_error_relative").value_or(0.0);
    k.Value.Y = *y;
    k.Value.TrxK = *trx;
    k.Value.HotK = *hot;
    k.Value.ColdK = *cold;
    k.Channels = static_cast<int>(*channels);
    k.CentreHz = *centre;
    k.RateHz = *rate;
    for (const nlohmann::json& g : j["gain"]) {
        // Each gain must be positive and finite because TemperatureOf and SystemTemperatureOf
        // divide by it.
        if (!g.is_number() || !(g.get<double>() > 0.0) || !std::isfinite(g.get<double>())) {
            why = "a channel's gain is no positive number";
            return std::nullopt;
        }
        k.Value.Gain.push_back(g.get<double>());
    }
    return k;
}

std::optional<std::string> KeptCalibrationProblem(const KeptCalibration& k, int channels,
                                                  double centreHz, double rateHz, double ut,
                                                  double maxAgeDays) {
    char text[300];
    if (k.Channels != channels || k.RateHz != rateHz) {
        std::snprintf(text, sizeof text,
                      "the kept calibration is of %d channels at %.0f samples a second, the "
                      "spectrum of %d at %.0f: calibrate again with --hot and --cold at these settings",
                      k.Channels, k.RateHz, channels, rateHz);
        return std::string(text);
    }
    // The tuning may drift by a tenth of the sample rate: at 2.4 MHz, 240 kHz.
    if (std::fabs(k.CentreHz - centreHz) > rateHz / 10.0) {
        std::snprintf(text, sizeof text,
                      "the kept calibration was made at %.6f MHz, more than a tenth of the band "
                      "from %.6f MHz: calibrate again with --hot and --cold at this tuning",
                      k.CentreHz / 1e6, centreHz / 1e6);
        return std::string(text);
    }
    // The absolute difference counts a calibration made after the spectrum as aged too.
    const double age = std::fabs(ut - k.MadeUt);
    if (age > maxAgeDays) {
        std::snprintf(text, sizeof text,
                      "the kept calibration was made %.1f days before this spectrum, more than "
                      "the %g days station.toml's calibration_max_age_days allows: calibrate "
                      "again with --hot and --cold",
                      age, maxAgeDays);
        return std::string(text);
    }
    return std::nullopt;
}

std::vector<double> OnOffTemperature(const std::vector<double>& on, const std::vector<double>& off,
                                     double tsysK) {
    std::vector<double> t(on.size(), 0.0);
    for (std::size_t k = 0; k < on.size() && k < off.size(); ++k)
        if (off[k] > 0.0) t[k] = tsysK * (on[k] - off[k]) / off[k];
    return t;
}

}  // namespace kelvo
