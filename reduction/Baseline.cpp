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
    std::nth_element(w.begin(), w.begin() + static_cast<long>(w.size() / 2), w.end());
    return w[w.size() / 2];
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
        const std::optional<double> predicted = LocalQuadratic(t, i, reach, first, true, 6);
        out[k] = !predicted || std::fabs(t[k] - *predicted) > threshold * sigma;
    }
    return out;
}

std::optional<double> LocalQuadratic(const std::vector<double>& v, int i, int half,
                                     const std::vector<bool>& skip, bool leaveOut, int minimum) {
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
    if (m[0][0] == 0.0) return std::nullopt;
    return m[0][3] / m[0][0];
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
    for (int pass = 0; pass < 10; ++pass) {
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
        // Channels of emission (beyond 3 rms) left out, each run of them
        // widened by half its length on either side (at least 3 channels):
        // a line's wings below 3 rms would lift the baseline under it.
        std::vector<bool> line(n, false);
        for (std::size_t k = 0; k < n; ++k)
            line[k] = b.Used[k] && std::fabs(t[k] - b.At(x[k])) > 3.0 * b.RmsK;
        bool changed = false;
        for (std::size_t k = 0; k < n;) {
            if (!line[k]) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < n && line[end]) ++end;
            const std::size_t grow = std::max<std::size_t>(3, (end - k) / 2);
            for (std::size_t j = k >= grow ? k - grow : 0; j < std::min(n, end + grow); ++j)
                if (b.Used[j]) {
                    b.Used[j] = false;
                    changed = true;
                }
            k = end;
        }
        if (!changed) break;
    }
    return b;
}

}  // namespace kelvo
