/*
 * Fits a sum of Gaussian components to a spectrum and integrates a line's area over a velocity
 * range. FitGaussians gathers the unflagged finite channels into the Gaussians functor, guesses
 * starting values by peeling the highest remaining peak off a copy of the spectrum one component
 * at a time, and minimises with Eigen's Levenberg-Marquardt. Errors then come from the Jacobian at
 * the solution, with the residual variance scaled up for correlated neighbouring channels.
 * MomentZero sums the temperature over the channels in a range, bridging flagged ones linearly.
 */
#include "Lines.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvo {

namespace {

// With this factor exp(-kFour d² / w²) is 1/2 at d = w / 2, so w is the full width at half
// maximum.
const double kFour = 4.0 * std::log(2.0);  // 4 ln 2
// About 1.0645: the integral of peak * exp(-kFour d² / w²) over d is kArea * peak * w.
const double kArea = std::sqrt(std::numbers::pi / kFour);

// The residuals of count Gaussians (peak, centre, fwhm each) at the
// usable channels, and their Jacobian, for MINPACK's lmder.
struct Gaussians {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    // The parameters lie as p(3j) peak, p(3j + 1) centre and p(3j + 2) width for component j.
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    std::vector<double> V, T;
    int Count = 1;
    int inputs() const { return 3 * Count; }
    int values() const { return static_cast<int>(V.size()); }
    int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& r) const {
        for (std::size_t k = 0; k < V.size(); ++k) {
            double m = 0.0;
            for (int j = 0; j < Count; ++j) {
                const double d = V[k] - p(3 * j + 1), w = p(3 * j + 2);
                m += p(3 * j) * std::exp(-kFour * d * d / (w * w));
            }
            r(static_cast<long>(k)) = m - T[k];
        }
        return 0;
    }
    int df(const Eigen::VectorXd& p, Eigen::MatrixXd& jac) const {
        for (std::size_t k = 0; k < V.size(); ++k)
            for (int j = 0; j < Count; ++j) {
                const double a = p(3 * j), d = V[k] - p(3 * j + 1), w = p(3 * j + 2);
                const double e = std::exp(-kFour * d * d / (w * w));
                const long row = static_cast<long>(k);
                jac(row, 3 * j) = e;
                // d/dcentre is a e 2 kFour d / w² and d/dwidth is a e 2 kFour d² / w³, the partial
                // derivatives of the model above.
                jac(row, 3 * j + 1) = a * e * 2.0 * kFour * d / (w * w);
                jac(row, 3 * j + 2) = a * e * 2.0 * kFour * d * d / (w * w * w);
            }
        return 0;
    }
};

}  // namespace

std::optional<LineFit> FitGaussians(const std::vector<double>& v, const std::vector<double>& t,
                                    const std::vector<bool>& flagged, int count, std::string& why) {
    if (count < 1 || count > 8) {
        why = "the number of components must be 1 to 8";
        return std::nullopt;
    }
    Gaussians f;
    f.Count = count;
    for (std::size_t k = 0; k < std::min(v.size(), t.size()); ++k) {
        if ((k < flagged.size() && flagged[k]) || !std::isfinite(t[k]) || !std::isfinite(v[k])) continue;
        f.V.push_back(v[k]);
        f.T.push_back(t[k]);
    }
    // Two components need at least 9 usable channels.
    if (f.V.size() < static_cast<std::size_t>(3 * count + 3)) {
        why = "too few usable channels for " + std::to_string(count) + " components";
        return std::nullopt;
    }
    // Sorted by velocity for the starting values.
    std::vector<std::size_t> order(f.V.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The half-maximum walk below needs the channels in velocity order; the fit itself uses V and
    // T unsorted.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return f.V[a] < f.V[b]; });
    std::vector<double> vs(order.size()), left(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        vs[k] = f.V[order[k]];
        left[k] = f.T[order[k]];
    }
    // The mean channel spacing: a span of 100 km/s over 51 channels gives 2 km/s.
    const double channel = std::fabs(vs.back() - vs.front()) / static_cast<double>(vs.size() - 1);
    Eigen::VectorXd p(3 * count);
    for (int j = 0; j < count; ++j) {
        const std::size_t top = static_cast<std::size_t>(std::max_element(left.begin(), left.end()) - left.begin());
        const double peak = left[top];
        if (!(peak > 0.0)) {
            why = "no line above the baseline for component " + std::to_string(j + 1);
            return std::nullopt;
        }
        // The walk stops at the first channel at or below half the peak on each side, and the
        // width is never less than two channels (4 km/s at a 2 km/s spacing).
        std::size_t lo = top, hi = top;
        while (lo > 0 && left[lo] > peak / 2.0) --lo;
        while (hi + 1 < left.size() && left[hi] > peak / 2.0) ++hi;
        const double fwhm = std::max(2.0 * channel, vs[hi] - vs[lo]);
        p(3 * j) = peak;
        p(3 * j + 1) = vs[top];
        p(3 * j + 2) = fwhm;
        // The guessed Gaussian is taken away so the next component starts at the next highest peak
        // left.
        for (std::size_t k = 0; k < left.size(); ++k) {
            const double d = vs[k] - vs[top];
            left[k] -= peak * std::exp(-kFour * d * d / (fwhm * fwhm));
        }
    }
    Eigen::LevenbergMarquardt<Gaussians> lm(f);
    // Two components allow 14000 evaluations.
    lm.parameters.maxfev = 2000 * (3 * count + 1);
    const int status = lm.minimize(p);
    LineFit out;
    // Status codes 1 to 4 are taken as convergence.
    out.Converged = status >= 1 && status <= 4;
    Eigen::VectorXd r(f.values());
    f(p, r);
    const double dof = std::max(1.0, static_cast<double>(f.values() - 3 * count));
    out.RmsK = std::sqrt(r.squaredNorm() / static_cast<double>(f.values()));
    // Neighbouring channels' noise is correlated (a window's leakage, the
    // gain's smoothing, what the baseline leaves): the residual's own
    // autocorrelation, summed over its lags while positive, scales the
    // variance to that of independent channels (the effective number of
    // independent samples).
    double correlated = 1.0;
    const double r0 = r.squaredNorm();
    // Lags reach 64 or an eighth of the residuals, stopping at the first non-positive one:
    // correlations of 0.5, 0.2 and then -0.1 give 1 + 1 + 0.4 = 2.4.
    for (Eigen::Index lag = 1; lag <= std::min<Eigen::Index>(64, r.size() / 8) && r0 > 0.0; ++lag) {
        const double rho = r.head(r.size() - lag).dot(r.tail(r.size() - lag)) / r0;
        if (!(rho > 0.0)) break;
        correlated += 2.0 * rho;
    }
    const double variance = r0 / dof * correlated;
    Eigen::MatrixXd jac(f.values(), 3 * count);
    f.df(p, jac);
    // The pseudo-inverse still yields a covariance when JᵀJ is singular, as with two components at
    // one centre.
    const Eigen::MatrixXd cov = (jac.transpose() * jac).completeOrthogonalDecomposition().pseudoInverse() * variance;
    for (int j = 0; j < count; ++j) {
        LineComponent c;
        c.PeakK = p(3 * j);
        c.VelocityKms = p(3 * j + 1);
        // The model uses only w², so a negative width fits the same line and its magnitude is
        // reported.
        c.FwhmKms = std::fabs(p(3 * j + 2));
        c.PeakErrK = std::sqrt(std::max(0.0, cov(3 * j, 3 * j)));
        c.VelocityErrKms = std::sqrt(std::max(0.0, cov(3 * j + 1, 3 * j + 1)));
        c.FwhmErrKms = std::sqrt(std::max(0.0, cov(3 * j + 2, 3 * j + 2)));
        c.IntegralKKms = kArea * c.PeakK * c.FwhmKms;
        // d(integral) = area (fwhm dpeak + peak dfwhm), with their covariance.
        const double ga = kArea * c.FwhmKms, gw = kArea * c.PeakK;
        // The width's sign flips the sign of the peak-width covariance for the reported magnitude.
        const double sign = p(3 * j + 2) < 0 ? -1.0 : 1.0;
        c.IntegralErrKKms = std::sqrt(std::max(
            0.0, ga * ga * cov(3 * j, 3 * j) + gw * gw * cov(3 * j + 2, 3 * j + 2) +
                     2.0 * ga * gw * sign * cov(3 * j, 3 * j + 2)));
        out.Lines.push_back(c);
    }
    std::sort(out.Lines.begin(), out.Lines.end(),
              [](const LineComponent& a, const LineComponent& b) { return a.VelocityKms < b.VelocityKms; });
    // The components are built and sorted first, but a fit that did not converge returns none with
    // the reason.
    if (!out.Converged) {
        why = "the line fit did not converge (try fewer components or a narrower window)";
        return std::nullopt;
    }
    return out;
}

double MomentZero(const std::vector<double>& v, const std::vector<double>& t,
                  const std::vector<bool>& flagged, double fromKms, double toKms) {
    const double lo = std::min(fromKms, toKms), hi = std::max(fromKms, toKms);
    const std::size_t n = std::min(v.size(), t.size());
    if (n < 2) return 0.0;
    // Channels are taken as evenly spaced: the mean spacing stands for every channel.
    const double dv = std::fabs(v[n - 1] - v[0]) / static_cast<double>(n - 1);
    auto usable = [&](std::size_t k) { return !(k < flagged.size() && flagged[k]); };
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        if (v[k] < lo || v[k] > hi) continue;
        if (usable(k)) {
            sum += t[k];
            continue;
        }
        // A flagged channel: the line between its nearest usable neighbours.
        std::size_t a = k, b = k;
        while (a > 0 && !usable(a)) --a;
        while (b + 1 < n && !usable(b)) ++b;
        // Worked example: flagged channel 5 with usable channels 4 and 7 adds t4 + (t7 - t4) / 3.
        const bool left = usable(a), right = usable(b);
        if (left && right) sum += t[a] + (t[b] - t[a]) * static_cast<double>(k - a) / static_cast<double>(b - a);
        else if (left) sum += t[a];
        else if (right) sum += t[b];
    }
    // The sum times the channel width gives K km/s.
    return sum * dv;
}

}  // namespace kelvo
