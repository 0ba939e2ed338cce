#include "Baseline.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// The median of the finite channels of t within half of i, i itself left
// out (with it, the median leans toward every channel it judges and the
// noise seems smaller than it is).
std::optional<double> RunningMedian(const std::vector<double>& t, int i, int half, std::vector<double>& w) {
    const int n = static_cast<int>(t.size());
    w.clear();
    for (int k = std::max(0, i - half); k <= std::min(n - 1, i + half); ++k) {
        const double v = t[static_cast<std::size_t>(k)];
        if (k != i && std::isfinite(v)) w.push_back(v);
    }
    if (w.empty()) return std::nullopt;
    // (of an even count, the mean of the middle two: on a line's flank the
    // mean of the neighbours either side, not one of them)
    const auto middle = w.begin() + static_cast<long>(w.size() / 2);
    std::nth_element(w.begin(), middle, w.end());
    if (w.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(w.begin(), middle)) / 2.0;
}

}  // namespace

std::vector<bool> SpikeFlags(const std::vector<double>& t, int window, double threshold) {
    const int n = static_cast<int>(t.size());
    const int half = std::max(1, window / 2);
    std::vector<bool> out(t.size(), false);
    // Each channel less the running median of its neighbours: a line wider
    // than the window is followed, a spike narrower than half of it stands
    // out.
    std::vector<double> residual(t.size(), 0.0), w, d;
    for (int i = 0; i < n; ++i) {
        const std::optional<double> m = RunningMedian(t, i, half, w);
        if (!std::isfinite(t[static_cast<std::size_t>(i)]) || !m) {
            out[static_cast<std::size_t>(i)] = true;
            continue;
        }
        residual[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)] - *m;
        d.push_back(std::fabs(residual[static_cast<std::size_t>(i)]));
    }
    // The noise: the median absolute residual, as a standard deviation
    // (x 1.4826 for Gaussian noise).
    if (d.size() < 5) return out;
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    const double sigma = 1.4826 * d[d.size() / 2];
    if (!(sigma > 0.0)) return out;
    std::vector<bool> first = out;
    for (std::size_t k = 0; k < residual.size(); ++k)
        first[k] = out[k] || std::fabs(residual[k]) > threshold * sigma;
    // A channel found is judged again against a quadratic fitted by least
    // squares to the channels about it (a window and a channel either
    // side) that were not found: it follows a line's slope and curvature,
    // so neither a line's top nor a big spike's neighbours on its flank are
    // taken for spikes.
    const int reach = 2 * half + 2;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (out[k] || !first[k]) continue;
        // The quadratic's own misfit stands for the noise where the
        // spectrum curves more than a quadratic follows (a bright line's
        // top and flanks at a high signal-to-noise ratio).
        // And a third of the range its neighbours span: at a very high
        // signal-to-noise ratio no smooth model follows a line to the
        // noise, while a spike stands far above its neighbours' range.
        // The quadratic is judged only between neighbours on both sides
        // (from one side it extrapolates a line's flank).
        double misfit = 0.0, low = HUGE_VAL, high = -HUGE_VAL;
        int left = 0, right = 0;
        for (int j = std::max(0, i - reach); j <= std::min(n - 1, i + reach); ++j)
            if (j != i && !first[static_cast<std::size_t>(j)]) {
                low = std::min(low, t[static_cast<std::size_t>(j)]);
                high = std::max(high, t[static_cast<std::size_t>(j)]);
                ++(j < i ? left : right);
            }
        const std::optional<double> predicted =
            left >= 2 && right >= 2 ? LocalQuadratic(t, i, reach, first, true, 6, &misfit) : std::nullopt;
        if (predicted) {
            out[k] = std::fabs(t[k] - *predicted) > std::max(threshold * std::max(sigma, misfit), (high - low) / 3.0);
            continue;
        }
        // Too few neighbours left for the quadratic: a spike when the run
        // of channels found about it is no wider than a spike can be, else
        // the top of a line brighter than its window.
        int lo = i, hi = i;
        while (lo > 0 && first[static_cast<std::size_t>(lo - 1)]) --lo;
        while (hi + 1 < n && first[static_cast<std::size_t>(hi + 1)]) ++hi;
        out[k] = hi - lo + 1 <= half;
    }
    return out;
}

std::optional<double> LocalQuadratic(const std::vector<double>& v, int i, int half,
                                     const std::vector<bool>& skip, bool leaveOut, int minimum,
                                     double* rms) {
    const int n = static_cast<int>(v.size());
    double m[3][4] = {};
    int used = 0;
    for (int k = std::max(0, i - half); k <= std::min(n - 1, i + half); ++k) {
        const std::size_t q = static_cast<std::size_t>(k);
        if ((leaveOut && k == i) || (q < skip.size() && skip[q]) || !std::isfinite(v[q])) continue;
        const double u = static_cast<double>(k - i) / half, x[3] = {1.0, u, u * u};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) m[a][b] += x[a] * x[b];
            m[a][3] += x[a] * v[q];
        }
        ++used;
    }
    if (used < minimum) return std::nullopt;
    for (int a = 0; a < 3; ++a)  // Gauss-Jordan on the normal equations
        for (int b = 0; b < 3; ++b) {
            if (b == a || m[a][a] == 0.0) continue;
            const double f = m[b][a] / m[a][a];
            for (int c = 0; c < 4; ++c) m[b][c] -= f * m[a][c];
        }
    if (m[0][0] == 0.0 || m[1][1] == 0.0 || m[2][2] == 0.0) return std::nullopt;
    const double c[3] = {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
    if (rms) {
        double sum = 0.0;
        for (int k = std::max(0, i - half); k <= std::min(n - 1, i + half); ++k) {
            const std::size_t q = static_cast<std::size_t>(k);
            if ((leaveOut && k == i) || (q < skip.size() && skip[q]) || !std::isfinite(v[q])) continue;
            const double u = static_cast<double>(k - i) / half;
            const double r = v[q] - (c[0] + c[1] * u + c[2] * u * u);
            sum += r * r;
        }
        *rms = std::sqrt(sum / std::max(1, used - 3));
    }
    return c[0];
}

std::vector<bool> InterferenceFlags(const FrequencyAxis& axis, const std::vector<double>& frequenciesHz,
                                    double halfWidthHz) {
    std::vector<bool> out(static_cast<std::size_t>(axis.Channels), false);
    for (int i = 0; i < axis.Channels; ++i)
        for (double f : frequenciesHz)
            if (std::fabs(axis.At(i) - f) <= halfWidthHz + std::fabs(axis.StepHz) / 2.0)
                out[static_cast<std::size_t>(i)] = true;
    return out;
}

double Baseline::At(double x) const {
    const double u = (x - XMid) / XHalf;
    double v = 0.0;
    for (auto c = Coefficients.rbegin(); c != Coefficients.rend(); ++c) v = v * u + *c;
    return v;
}

std::optional<Baseline> FitBaseline(const std::vector<double>& x, const std::vector<double>& t,
                                    const std::vector<bool>& flagged,
                                    const std::vector<std::pair<double, double>>& exclude, int order,
                                    bool found, std::string& why) {
    if (order < 0 || order > 5) {
        why = "the baseline's order must be 0 to 5";
        return std::nullopt;
    }
    const std::size_t n = std::min(x.size(), t.size());
    Baseline b;
    b.Order = order;
    b.Used.assign(n, false);
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
        if ((k < flagged.size() && flagged[k]) || !std::isfinite(t[k]) || !std::isfinite(x[k])) continue;
        bool out = false;
        for (const auto& [a, c] : exclude)
            if (x[k] >= std::min(a, c) && x[k] <= std::max(a, c)) out = true;
        if (out) continue;
        b.Used[k] = true;
        lo = any ? std::min(lo, x[k]) : x[k];
        hi = any ? std::max(hi, x[k]) : x[k];
        any = true;
    }
    b.XMid = (lo + hi) / 2.0;
    b.XHalf = hi > lo ? (hi - lo) / 2.0 : 1.0;
    // Found by the fit: the radiometer noise from the differences of
    // neighbouring channels (a line is smooth, the noise is not), and the
    // first baseline over the band's outer eighths (a line tuned to the
    // band's middle leaves them; a bright line filling half the band would
    // otherwise pull a first fit over everything up to itself).
    double noise = 0.0;
    const std::vector<bool> usable = b.Used;
    if (found) {
        std::vector<double> steps;
        for (std::size_t k = 0; k + 1 < n; ++k)
            if (usable[k] && usable[k + 1]) steps.push_back(std::fabs(t[k + 1] - t[k]));
        if (!steps.empty()) {
            std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
            noise = 1.4826 * steps[steps.size() / 2] / std::sqrt(2.0);
        }
        std::vector<bool> edges(n, false);
        long count = 0;
        for (std::size_t k = 0; k < n; ++k)
            if (usable[k] && (k < n / 8 || k >= n - n / 8)) {
                edges[k] = true;
                ++count;
            }
        if (noise > 0.0 && count >= 2L * (order + 1) + 2) b.Used = edges;
    }
    for (int pass = 0; pass < 12; ++pass) {
        const long used = std::count(b.Used.begin(), b.Used.end(), true);
        if (used < 2L * (order + 1) + 2) {
            why = "too few line-free channels for a baseline of order " + std::to_string(order) +
                  " (" + std::to_string(used) + " left)";
            return std::nullopt;
        }
        Eigen::MatrixXd a(used, order + 1);
        Eigen::VectorXd y(used);
        long row = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!b.Used[k]) continue;
            const double u = (x[k] - b.XMid) / b.XHalf;
            double p = 1.0;
            for (int j = 0; j <= order; ++j, p *= u) a(row, j) = p;
            y(row++) = t[k];
        }
        const Eigen::VectorXd c = a.colPivHouseholderQr().solve(y);
        b.Coefficients.assign(c.data(), c.data() + c.size());
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            if (b.Used[k]) sum += (t[k] - b.At(x[k])) * (t[k] - b.At(x[k]));
        b.RmsK = std::sqrt(sum / static_cast<double>(used));
        if (!found) break;
        // Every usable channel within 3 sigma of this baseline is line-free
        // (sigma: the noise, or the rms when the noise is unknown); the
        // runs beyond it (lines) left out, each widened by half its length
        // on either side (at least 3 channels): a line's wings below 3
        // sigma would lift the baseline under it.
        const double limit = 3.0 * (noise > 0.0 ? noise : b.RmsK);
        std::vector<bool> line(n, false);
        for (std::size_t k = 0; k < n; ++k)
            line[k] = usable[k] && std::fabs(t[k] - b.At(x[k])) > limit;
        std::vector<bool> next = usable;
        for (std::size_t k = 0; k < n;) {
            if (!line[k]) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < n && line[end]) ++end;
            const std::size_t grow = std::max<std::size_t>(3, (end - k) / 2);
            for (std::size_t j = k >= grow ? k - grow : 0; j < std::min(n, end + grow); ++j) next[j] = false;
            k = end;
        }
        if (std::count(next.begin(), next.end(), true) < 2L * (order + 1) + 2 || next == b.Used) break;
        b.Used = std::move(next);
    }
    return b;
}

}  // namespace kelvo
