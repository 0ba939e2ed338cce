/*
 * Reduces hot-load and cold-sky spectra to a receiver calibration: a Y factor from their summed
 * usable channels, the receiver temperature derived from it, and a smoothed per-channel gain.
 * TemperatureOf and SystemTemperatureOf then turn a power spectrum into kelvin with that HotCold.
 * OnOffTemperature scales an on-source spectrum against an off-source one by a given system
 * temperature instead.
 */
#include "Calibration.h"

#include <cmath>

namespace kelvo {

namespace {

// A running mean of v over width channels (odd), skipping flagged ones; a
// channel with no usable neighbour keeps its own value.
std::vector<double> Smoothed(const std::vector<double>& v, const std::vector<bool>& flagged, int width) {
    // The window is i-half..i+half, clipped at both ends; a width of 5 gives half 2. A flagged
    // channel is itself skipped, so it takes its unflagged neighbours' mean.
    const int n = static_cast<int>(v.size()), half = std::max(0, width / 2);
    std::vector<double> out(v.size());
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        int count = 0;
        for (int k = std::max(0, i - half); k <= std::min(n - 1, i + half); ++k) {
            if (flagged[static_cast<std::size_t>(k)]) continue;
            sum += v[static_cast<std::size_t>(k)];
            ++count;
        }
        out[static_cast<std::size_t>(i)] = count ? sum / count : v[static_cast<std::size_t>(i)];
    }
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
    std::vector<bool> flagged = flaggedIn;
    // A short flag list is padded with unflagged channels, so flags may cover fewer channels than
    // the spectra.
    flagged.resize(hot.size(), false);
    double sumHot = 0.0, sumCold = 0.0;
    for (std::size_t k = 0; k < hot.size(); ++k) {
        // Non-finite values and non-positive cold power are flagged here, which keeps them out of
        // the sums and out of the gain smoothing below.
        if (flagged[k] || !std::isfinite(hot[k]) || !std::isfinite(cold[k]) || cold[k] <= 0.0) {
            flagged[k] = true;
            continue;
        }
        sumHot += hot[k];
        sumCold += cold[k];
    }
    // Reached when every channel is flagged, leaving the cold sum at zero.
    if (!(sumCold > 0.0)) {
        why = "no usable channel in the cold spectrum";
        return std::nullopt;
    }
    HotCold c;
    c.HotK = hotK;
    c.ColdK = coldK;
    c.Y = sumHot / sumCold;
    // A Y of 1 or less would divide by zero or give a negative denominator in the receiver
    // temperature below.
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
    // Solves Y = (Th + Trx) / (Tc + Trx); with Th 300 K, Tc 10 K and Y 2, Trx = (300 - 20) / 1 =
    // 280 K.
    c.TrxK = (hotK - c.Y * coldK) / (c.Y - 1.0);
    std::vector<double> gain(hot.size());
    for (std::size_t k = 0; k < hot.size(); ++k) gain[k] = (hot[k] - cold[k]) / (hotK - coldK);
    // OR with 1 makes the width odd: 4 becomes 5, 0 becomes 1.
    c.Gain = Smoothed(gain, flagged, smoothChannels | 1);
    for (double& g : c.Gain)
        if (!(g > 0.0)) g = (sumHot - sumCold) / static_cast<double>(hot.size()) / (hotK - coldK);
    return c;
}

std::vector<double> TemperatureOf(const std::vector<double>& power, const HotCold& c) {
    std::vector<double> t(power.size());
    // Channels beyond the gain's length stay 0.
    for (std::size_t k = 0; k < power.size() && k < c.Gain.size(); ++k) t[k] = power[k] / c.Gain[k] - c.TrxK;
    return t;
}

double SystemTemperatureOf(const std::vector<double>& power, const HotCold& c,
                           const std::vector<bool>& flagged) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t k = 0; k < power.size() && k < c.Gain.size(); ++k) {
        if (k < flagged.size() && flagged[k]) continue;
        sum += power[k] / c.Gain[k];
        ++n;
    }
    // With no unflagged channel the result is 0.
    return n ? sum / n : 0.0;
}

std::vector<double> OnOffTemperature(const std::vector<double>& on, const std::vector<double>& off,
                                     double tsysK) {
    std::vector<double> t(on.size(), 0.0);
    for (std::size_t k = 0; k < on.size() && k < off.size(); ++k)
        if (off[k] > 0.0) t[k] = tsysK * (on[k] - off[k]) / off[k];
    return t;
}

}  // namespace kelvo
