#include "Pointing.h"

#include <nlohmann/json.hpp>

#include <Eigen/Dense>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>

#include "Instants.h"
#include "JsonFields.h"

namespace kelvo {

namespace {

constexpr double kDeg = M_PI / 180.0;
const double kFour = 4.0 * std::log(2.0);  // 4 ln 2: a Gaussian's exponent by its FWHM
constexpr std::size_t kLineLimit = 1 << 20;
// The rotator stood still (degrees): within this of every position it
// reported over an integration and the second before.
constexpr double kStill = 0.05;

// The beam's direction (az, el) seen from the source's (sa, se), on the
// plane of the sky tangent at the source (degrees): x toward increasing
// azimuth, y up.
void TangentOf(double az, double el, double sa, double se, double& x, double& y) {
    const double da = (az - sa) * kDeg, e = el * kDeg, s = se * kDeg;
    x = std::cos(e) * std::sin(da) / kDeg;
    y = (std::sin(e) * std::cos(s) - std::cos(e) * std::sin(s) * std::cos(da)) / kDeg;
}

// The model of a scan: its parameters by kind
//   cross:  e_az e_el w_az w_el peak  b_az slope_az  b_el slope_el
//   raster: e_az e_el w_az w_el peak  b slope_x slope_y
//   drift:  e_along w peak  b slope
// e the beam's error (degrees: azimuth in the rotator's, the rest on the
// sky), w the half-power widths.
struct ScanModel {
    using Scalar = double;
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    ScanKind Kind = ScanKind::Cross;
    const std::vector<ScanPoint>* Points = nullptr;
    std::vector<double> Xn, Yn, Sn;  // the nominal offsets (the rotator's own) and a drift's path coordinate
    std::vector<bool> AzCut;         // a cross: the point lies on the azimuth cut
    double Ux = 1.0, Uy = 0.0;       // a drift's path
    int inputs() const { return Kind == ScanKind::Cross ? 9 : Kind == ScanKind::Raster ? 8 : 5; }
    int values() const { return static_cast<int>(Points->size()); }

    double At(const Eigen::VectorXd& p, std::size_t i) const {
        if (Kind == ScanKind::Drift) {
            const double s = Sn[i] + p(0);
            return p(2) * std::exp(-kFour * s * s / (p(1) * p(1))) + p(3) + p(4) * Sn[i];
        }
        return Value(p, (*Points)[i], Xn[i], Yn[i], AzCut[i]);
    }
    // A cross's or raster's model at a point q whose nominal offsets are
    // (xn, yn), on the azimuth cut or not.
    double Value(const Eigen::VectorXd& p, const ScanPoint& q, double xn, double yn, bool azCut) const {
        double x, y;
        TangentOf(q.RotatorAz + p(0), q.RotatorEl + p(1), q.SourceAz, q.SourceEl, x, y);
        const double g = p(4) * std::exp(-kFour * (x * x / (p(2) * p(2)) + y * y / (p(3) * p(3))));
        if (Kind == ScanKind::Raster) return g + p(5) + p(6) * xn + p(7) * yn;
        return g + (azCut ? p(5) + p(6) * xn : p(7) + p(8) * yn);
    }
    int operator()(const Eigen::VectorXd& p, Eigen::VectorXd& r) const {
        for (std::size_t i = 0; i < Points->size(); ++i)
            r(static_cast<long>(i)) = At(p, i) - (*Points)[i].Power;
        return 0;
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const std::size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(h), v.end());
    const double upper = v[h];
    if (v.size() % 2) return upper;
    return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + static_cast<long>(h)));
}

// The FWHM of what stands above base around centre along coordinate c
// (its second moment), for a start.
double WidthGuess(const std::vector<double>& c, const std::vector<double>& power,
                  const std::vector<bool>& use, double base, double peak, double centre, double least) {
    double sw = 0.0, sx = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (!use[i]) continue;
        const double w = power[i] - base;
        if (w < peak / 4.0) continue;
        sw += w;
        sx += w * (c[i] - centre) * (c[i] - centre);
    }
    const double fwhm = sw > 0.0 ? 2.3548 * std::sqrt(sx / sw) * 1.6 : 0.0;
    return std::max(fwhm, least);
}

// The power-weighted mean of coordinate c over what stands a quarter of the
// peak above base: where the beam's centre lies, for a start.
double Centroid(const std::vector<double>& c, const std::vector<double>& power, const std::vector<bool>& use,
                double base, double peak, double fallback) {
    double sw = 0.0, sx = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double w = power[i] - base;
        if (!use[i] || w < peak / 4.0) continue;
        sw += w;
        sx += w * c[i];
    }
    return sw > 0.0 ? sx / sw : fallback;
}

std::string Fmt(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// The fit's cuts for a plot (FitCut): the points and the model along each,
// p the fitted parameters of m, top the highest point (the beam's centre is
// placed from the source's direction there).
std::vector<FitCut> CutsOf(ScanKind kind, const ScanModel& m, const Eigen::VectorXd& p, const ScanPoint& top) {
    constexpr int kAcross = 200;
    const std::vector<ScanPoint>& pts = *m.Points;
    const std::size_t n = pts.size();
    auto line = [&](FitCut& c, double from, double to, const auto& model) {
        for (int k = 0; k < kAcross; ++k) {
            const double o = from + (to - from) * k / (kAcross - 1);
            c.ModelOffset.push_back(o);
            c.Model.push_back(model(o));
        }
    };
    auto ends = [](const std::vector<double>& v) {
        return std::pair{*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
    };
    if (kind == ScanKind::Drift) {
        FitCut c{"along the path", m.Sn, {}, {}, {}};
        for (const ScanPoint& q : pts) c.Power.push_back(q.Power);
        const auto [lo, hi] = ends(c.Offset);
        line(c, lo, hi, [&](double s) {
            return p(2) * std::exp(-kFour * (s + p(0)) * (s + p(0)) / (p(1) * p(1))) + p(3) + p(4) * s;
        });
        return {c};
    }
    // The beam's centre in the scan's offsets: where the rotator points
    // when the beam is on the source.
    double cx, cy;
    TangentOf(top.SourceAz - p(0), top.SourceEl - p(1), top.SourceAz, top.SourceEl, cx, cy);
    const double wa = p(2), we = p(3);
    if (kind == ScanKind::Raster) {
        const double h = std::sqrt(std::fabs(wa * we));
        FitCut c{"distance from the beam's centre", {}, {}, {}, {}};
        for (std::size_t i = 0; i < n; ++i) {
            const double dx = (m.Xn[i] - cx) / wa, dy = (m.Yn[i] - cy) / we;
            c.Offset.push_back(h * std::hypot(dx, dy));
            c.Power.push_back(pts[i].Power - p(6) * m.Xn[i] - p(7) * m.Yn[i]);
        }
        line(c, 0.0, ends(c.Offset).second, [&](double r) { return p(4) * std::exp(-kFour * r * r / (h * h)) + p(5); });
        return {c};
    }
    // A cross: each cut's model at positions between its points (the
    // rotator's and the source's directions taken on the line between the
    // two points on either side, in the order of their offsets), so that
    // the line meets the model at every point.
    auto cutOf = [&](bool azCut) {
        FitCut c{azCut ? "azimuth cut" : "elevation cut", {}, {}, {}, {}};
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < n; ++i)
            if (m.AzCut[i] == azCut) order.push_back(i);
        auto offset = [&](std::size_t i) { return azCut ? m.Xn[i] : m.Yn[i]; };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offset(a) < offset(b); });
        for (const std::size_t i : order) {
            c.Offset.push_back(offset(i));
            c.Power.push_back(pts[i].Power);
        }
        std::size_t k = 0;
        line(c, c.Offset.front(), c.Offset.back(), [&](double o) {
            while (k + 2 < order.size() && offset(order[k + 1]) < o) ++k;
            const std::size_t a = order[k], b = order[std::min(k + 1, order.size() - 1)];
            const double span = offset(b) - offset(a);
            const double f = span > 0.0 ? std::clamp((o - offset(a)) / span, 0.0, 1.0) : 0.0;
            auto mix = [f](double u, double v) { return u + f * (v - u); };
            auto mixAz = [f](double u, double v) { return u + f * std::remainder(v - u, 360.0); };  // (across north)
            ScanPoint q;
            q.RotatorAz = mixAz(pts[a].RotatorAz, pts[b].RotatorAz);
            q.RotatorEl = mix(pts[a].RotatorEl, pts[b].RotatorEl);
            q.SourceAz = mixAz(pts[a].SourceAz, pts[b].SourceAz);
            q.SourceEl = mix(pts[a].SourceEl, pts[b].SourceEl);
            return m.Value(p, q, mix(m.Xn[a], m.Xn[b]), mix(m.Yn[a], m.Yn[b]), azCut);
        });
        return c;
    };
    return {cutOf(true), cutOf(false)};
}

}  // namespace

const char* ScanKindName(ScanKind kind) {
    switch (kind) {
        case ScanKind::Drift: return "drift";
        case ScanKind::Cross: return "cross";
        case ScanKind::Raster: return "raster";
    }
    return "";
}

std::optional<std::vector<Scan>> ReadScans(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read " + path;
        return std::nullopt;
    }
    std::vector<Scan> scans;
    std::map<std::string, std::size_t> byObservation;
    std::map<std::string, std::optional<double>> carried;  // the slew's power, until a new one
    struct Stood {
        double Ut, Az, El;
    };
    std::map<std::string, std::deque<Stood>> recent;  // the rotator's positions of the last seconds
    std::string line;
    long long number = 0;
    bool sawPower = false, sawSource = false, sawScanRecord = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > kLineLimit) {
            why = path + " line " + std::to_string(number) + ": longer than 1 MiB";
            return std::nullopt;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            why = path + " line " + std::to_string(number) +
                  ": not a JSON object (pointing reads a session's log of JSON lines)";
            return std::nullopt;
        }
        if (j.contains("event")) continue;
        const std::string pattern = TextAt(j, "pattern");
        ScanKind kind;
        if (pattern == "cross") kind = ScanKind::Cross;
        else if (pattern == "raster") kind = ScanKind::Raster;
        else if (pattern == "drift") kind = ScanKind::Drift;
        else continue;
        const std::string observation = TextAt(j, "observation");
        auto [it, added] = byObservation.try_emplace(observation, scans.size());
        if (added) {
            Scan s;
            s.File = path;
            s.Observation = observation;
            s.Source = TextAt(j, "source");
            s.Kind = kind;
            scans.push_back(std::move(s));
        }
        Scan& scan = scans[it->second];
        const std::optional<double> power = NumberAt(j, "power");
        if (!scan.FrequencyMhz) scan.FrequencyMhz = NumberAt(j, "sky_frequency_mhz");
        const std::optional<double> ut = UtOfIsoUtc(TextAt(j, "ut"));
        std::optional<double> ra = NumberAt(j, "rotator_az_deg"), re = NumberAt(j, "rotator_el_deg");
        if (!ra || !re) {  // a dry run: where it was commanded
            ra = NumberAt(j, "command_az_deg");
            re = NumberAt(j, "command_el_deg");
        }
        // Where the rotator stood over the last seconds: an integration
        // during which it moved saw more than one position.
        std::deque<Stood>& stood = recent[observation];
        const double integration = std::clamp(NumberAt(j, "integration_s").value_or(1.0), 0.0, 60.0);
        bool moved = !ra || !re;
        if (ut && ra && re) {
            while (!stood.empty() && (*ut - stood.front().Ut) * 86400.0 > integration + 1.0) stood.pop_front();
            for (const Stood& b : stood)
                moved = moved || std::fabs(std::remainder(b.Az - *ra, 360.0)) > kStill || std::fabs(b.El - *re) > kStill;
            stood.push_back({*ut, *ra, *re});
        }
        const auto slewing = j.find("slewing");
        if (slewing != j.end() && slewing->is_boolean() && slewing->get<bool>()) {
            carried[observation] = power;
            continue;
        }
        sawScanRecord = true;
        if (!power) continue;
        sawPower = true;
        // A power carried over from the slew is the integration before
        // the position was reached.
        std::optional<double>& before = carried[observation];
        if (before && *before == *power) continue;
        before.reset();
        const std::optional<double> sa = NumberAt(j, "source_az_deg"), se = NumberAt(j, "source_el_deg");
        if (!sa || !se) continue;
        sawSource = true;
        if (!ut || moved) continue;
        scan.Points.push_back({*ut, *power, *ra, *re, *sa, *se});
    }
    if (in.bad()) {
        why = "cannot read " + path;
        return std::nullopt;
    }
    if (scans.empty()) {
        why = "no drift, cross or raster observation in " + path;
        return std::nullopt;
    }
    if (!sawScanRecord) {
        why = "no record of " + path + " recorded a scan: the rotator never reached its positions";
        return std::nullopt;
    }
    if (!sawPower) {
        why = "no record of " + path +
              "'s scans carries a power: the session ran without a receiver ([receiver] in station.toml)";
        return std::nullopt;
    }
    if (!sawSource) {
        why = path + " has no source_az_deg and source_el_deg: a log from before they were written";
        return std::nullopt;
    }
    return scans;
}

std::optional<PointingFit> FitScan(const Scan& scan, std::optional<double> tsysK, std::string& why) {
    const std::vector<ScanPoint>& pts = scan.Points;
    ScanModel m;
    m.Kind = scan.Kind;
    m.Points = &pts;
    const std::size_t n = pts.size();
    const int params = m.inputs();
    const char* kind = ScanKindName(scan.Kind);
    const std::string named = "observation " + scan.Observation + " (" + kind + " of " + scan.Source + ")";
    if (n < static_cast<std::size_t>(params + 3)) {
        why = named + " has " + std::to_string(n) + " point" + (n == 1 ? "" : "s") +
              " with a power of its own; a " + kind + " needs at least " + std::to_string(params + 3);
        return std::nullopt;
    }
    std::vector<double> power(n);
    m.Xn.resize(n);
    m.Yn.resize(n);
    m.AzCut.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        TangentOf(pts[i].RotatorAz, pts[i].RotatorEl, pts[i].SourceAz, pts[i].SourceEl, m.Xn[i], m.Yn[i]);
        power[i] = pts[i].Power;
    }
    // A cross's cuts: the points across its centre (the median offsets)
    // rather than above or below it; a point near the centre (within a
    // tenth of the scan's extent either way) goes with the points recorded
    // nearest it in time, the cut it was scanned in.
    const double midX = Median(m.Xn), midY = Median(m.Yn);
    double extent = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        extent = std::max({extent, std::fabs(m.Xn[i] - midX), std::fabs(m.Yn[i] - midY)});
    std::vector<int> cut(n);  // 1 across, 2 up, 0 near the centre
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = std::fabs(m.Xn[i] - midX), dy = std::fabs(m.Yn[i] - midY);
        cut[i] = std::max(dx, dy) < 0.1 * extent ? 0 : dy <= dx ? 1 : 2;
    }
    for (std::size_t i = 0; i < n; ++i) {
        int label = cut[i];
        for (std::size_t k = 1; label == 0 && k < n; ++k) {
            const int before = i >= k ? cut[i - k] : 0, after = i + k < n ? cut[i + k] : 0;
            label = before ? before : after;
        }
        m.AzCut[i] = label != 2;
    }
    // A drift's path: from its first point to its last.
    if (scan.Kind == ScanKind::Drift) {
        const double dx = m.Xn.back() - m.Xn.front(), dy = m.Yn.back() - m.Yn.front();
        const double len = std::hypot(dx, dy);
        if (!(len > 0.0)) {
            why = named + ": the source did not move through the beam (the scan has no path)";
            return std::nullopt;
        }
        m.Ux = dx / len;
        m.Uy = dy / len;
        m.Sn.resize(n);
        for (std::size_t i = 0; i < n; ++i) m.Sn[i] = m.Xn[i] * m.Ux + m.Yn[i] * m.Uy;
    }
    if (scan.Kind == ScanKind::Cross) {
        const auto onAz = static_cast<std::size_t>(std::count(m.AzCut.begin(), m.AzCut.end(), true));
        if (onAz < 5 || n - onAz < 5) {
            why = named + " has " + std::to_string(onAz) + " points on its azimuth cut and " +
                  std::to_string(n - onAz) + " on its elevation cut; each needs at least 5";
            return std::nullopt;
        }
    }
    // The scan's extent (where its peak must lie) and its spacing.
    auto rangeOf = [&](const std::vector<double>& c, int cut) {
        double lo = 1e300, hi = -1e300;
        for (std::size_t i = 0; i < n; ++i) {
            if (cut == 1 && !m.AzCut[i]) continue;
            if (cut == 2 && m.AzCut[i]) continue;
            lo = std::min(lo, c[i]);
            hi = std::max(hi, c[i]);
        }
        return std::pair{lo, hi};
    };
    const bool cross = scan.Kind == ScanKind::Cross;
    const auto xr = scan.Kind == ScanKind::Drift ? rangeOf(m.Sn, 0) : rangeOf(m.Xn, cross ? 1 : 0);
    const auto yr = rangeOf(m.Yn, cross ? 2 : 0);
    const double spanX = xr.second - xr.first, spanY = yr.second - yr.first;
    // Starting values.
    std::vector<double> sorted = power;
    std::sort(sorted.begin(), sorted.end());
    const double base0 = Median(std::vector<double>(sorted.begin(), sorted.begin() + static_cast<long>(std::max<std::size_t>(1, n / 4))));
    const std::size_t top = static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
    const double peak0 = power[top] - base0;
    if (!(peak0 > 0.0)) {
        why = named + ": the power never rises above its baseline (the scan may never cross the source)";
        return std::nullopt;
    }
    const double cosEl = std::max(0.01, std::cos(pts[top].SourceEl * kDeg));
    std::vector<bool> all(n, true), azCut = m.AzCut, elCut(n);
    for (std::size_t i = 0; i < n; ++i) elCut[i] = !m.AzCut[i];
    const double least = std::max(spanX, spanY) / std::sqrt(static_cast<double>(n)) / 2.0;
    // Starts: the beam centred on the highest point and on the centroid of
    // the points well above the baseline (along each cut of a cross), each
    // with widths from half to twice the guess.
    std::vector<Eigen::VectorXd> starts;
    for (int centred = 0; centred < 2; ++centred) {
        Eigen::VectorXd start(params);
        if (scan.Kind == ScanKind::Drift) {
            const double c = centred ? Centroid(m.Sn, power, all, base0, peak0, m.Sn[top]) : m.Sn[top];
            const double w = WidthGuess(m.Sn, power, all, base0, peak0, c, least);
            start << -c, w, peak0, base0, 0.0;
        } else {
            const double cx = centred ? Centroid(m.Xn, power, cross ? azCut : all, base0, peak0, m.Xn[top]) : m.Xn[top];
            const double cy = centred ? Centroid(m.Yn, power, cross ? elCut : all, base0, peak0, m.Yn[top]) : m.Yn[top];
            const double wx = WidthGuess(m.Xn, power, cross ? azCut : all, base0, peak0, cx, least);
            const double wy = WidthGuess(m.Yn, power, cross ? elCut : all, base0, peak0, cy, least);
            if (cross)
                start << -cx / cosEl, -cy, wx, wy, peak0, base0, 0.0, base0, 0.0;
            else
                start << -cx / cosEl, -cy, wx, wy, peak0, base0, 0.0, 0.0;
        }
        for (const double scale : {1.0, 0.5, 0.75, 1.5, 2.0}) {
            Eigen::VectorXd p = start;
            if (scan.Kind == ScanKind::Drift) p(1) *= scale;
            else p(2) *= scale, p(3) *= scale;
            starts.push_back(p);
        }
    }
    // Levenberg-Marquardt (MINPACK's lmdif) from each start: the best that
    // converged (a cross's few positions a cut leave false minima).
    Eigen::NumericalDiff<ScanModel> f(m);
    std::optional<Eigen::VectorXd> best, unfinished;
    double bestCost = 0.0, unfinishedCost = 0.0;
    for (Eigen::VectorXd p : starts) {
        Eigen::LevenbergMarquardt<Eigen::NumericalDiff<ScanModel>> lm(f);
        lm.parameters.maxfev = 400 * (params + 1);
        const int status = lm.minimize(p);
        if (!p.allFinite()) continue;
        Eigen::VectorXd r(n);
        m(p, r);
        const double cost = r.squaredNorm();
        const bool converged = status >= 1 && status <= 4;
        auto& keep = converged ? best : unfinished;
        double& keepCost = converged ? bestCost : unfinishedCost;
        if (!keep || cost < keepCost) keep = p, keepCost = cost;
    }
    // Where the peak of a fit lies from the scan's positions: inside, or
    // the words saying where.
    auto outside = [&](const Eigen::VectorXd& p) -> std::optional<std::string> {
        if (scan.Kind == ScanKind::Drift) {
            const double centre = -p(0), w = std::fabs(p(1));
            if (centre >= xr.first && centre <= xr.second && w <= 2.0 * spanX) return std::nullopt;
            return Fmt(": the peak lies outside the scan (at %.3f deg along it, which covers %.3f to %.3f; "
                       "width %.3f deg)",
                       centre, xr.first, xr.second, w);
        }
        double cx, cy;  // the beam's centre on the source, in the scan's offsets
        const ScanPoint& q = pts[top];
        TangentOf(q.SourceAz - p(0), q.SourceEl - p(1), q.SourceAz, q.SourceEl, cx, cy);
        if (cx >= xr.first && cx <= xr.second && cy >= yr.first && cy <= yr.second &&
            std::fabs(p(2)) <= 2.0 * spanX && std::fabs(p(3)) <= 2.0 * spanY)
            return std::nullopt;
        return Fmt(": the peak lies outside the scan (at %+.3f, %+.3f deg from the source; the scan covers "
                   "%.3f to %.3f",
                   cx, cy, xr.first, xr.second) +
               Fmt(" across and %.3f to %.3f up)", yr.first, yr.second);
    };
    if (!best) {
        const std::optional<std::string> where = unfinished ? outside(*unfinished) : std::nullopt;
        why = named + (where ? *where : std::string(": the fit did not converge"));
        return std::nullopt;
    }
    const Eigen::VectorXd& p = *best;
    // The covariance from the Jacobian at the solution and the residual's variance.
    Eigen::MatrixXd jac(n, params);
    f.df(p, jac);
    const double dof = static_cast<double>(n) - params;
    const double variance = bestCost / dof;
    const Eigen::MatrixXd cov = (jac.transpose() * jac).completeOrthogonalDecomposition().pseudoInverse() * variance;
    auto est = [&](int k) { return Estimate{p(k), std::sqrt(std::max(0.0, cov(k, k)))}; };

    PointingFit out;
    out.File = scan.File;
    out.Observation = scan.Observation;
    out.Source = scan.Source;
    out.Kind = scan.Kind;
    out.Points = static_cast<int>(n);
    out.Ut = 0.5 * (pts.front().Ut + pts.back().Ut);
    double sumEl = 0.0, sx = 0.0, sy = 0.0;
    for (const ScanPoint& q : pts) {
        sumEl += q.SourceEl;
        sx += std::sin(q.SourceAz * kDeg);
        sy += std::cos(q.SourceAz * kDeg);
    }
    out.ElDeg = sumEl / static_cast<double>(n);
    out.AzDeg = std::fmod(std::atan2(sx, sy) / kDeg + 360.0, 360.0);
    out.Rms = std::sqrt(bestCost / static_cast<double>(n));
    const int peakAt = scan.Kind == ScanKind::Drift ? 2 : 4;
    const Estimate peak = est(peakAt);
    if (!(peak.Value > 0.0) || peak.Value < 5.0 * peak.Err || peak.Value < 3.0 * out.Rms) {
        // A rise well above the noise that the fit cannot pin down: too few
        // positions across the beam; else nothing stands out at all.
        if (peak0 > 10.0 * out.Rms)
            why = named + Fmt(": the scan does not pin the beam down (a peak of %.4g +- %.2g): its positions "
                              "must reach past the half power on both sides of the peak, in both cuts",
                              peak.Value, peak.Err);
        else
            why = named + std::string(": no peak stands above the noise") +
                  Fmt(" (%.4g +- %.2g over a residual rms of %.2g)", peak.Value, peak.Err, out.Rms) +
                  "; the scan may never cross the source";
        return std::nullopt;
    }
    if (scan.Kind == ScanKind::Drift) {
        const double w = std::fabs(p(1));
        out.AlongError = est(0);
        out.PathAngleDeg = std::atan2(m.Uy, m.Ux) / kDeg;
        out.Hpbw = {w, std::sqrt(std::max(0.0, cov(1, 1)))};
        out.Baseline = est(3);
    } else {
        const double wa = std::fabs(p(2)), we = std::fabs(p(3));
        const double cosMean = std::cos(out.ElDeg * kDeg);
        out.AzError = est(0);
        out.ElError = est(1);
        out.AzErrorSky = Estimate{out.AzError->Value * cosMean, out.AzError->Err * cosMean};
        out.HpbwAz = {wa, std::sqrt(std::max(0.0, cov(2, 2)))};
        out.HpbwEl = {we, std::sqrt(std::max(0.0, cov(3, 3)))};
        const double h = std::sqrt(wa * we);
        const double rel2 = cov(2, 2) / (wa * wa) + cov(3, 3) / (we * we) + 2.0 * cov(2, 3) / (wa * we);
        out.Hpbw = {h, 0.5 * h * std::sqrt(std::max(0.0, rel2))};
        if (cross)
            out.Baseline = {0.5 * (p(5) + p(7)), 0.5 * std::sqrt(std::max(0.0, cov(5, 5) + cov(7, 7) + 2.0 * cov(5, 7)))};
        else
            out.Baseline = est(5);
    }
    if (const std::optional<std::string> where = outside(p)) {
        why = named + *where;
        return std::nullopt;
    }
    out.Peak = peak;
    out.Cuts = CutsOf(scan.Kind, m, p, pts[top]);
    if (tsysK) {
        // The baseline is the system off the source: kelvins per unit of power.
        const double k = *tsysK / out.Baseline.Value;
        if (out.Baseline.Value > 0.0) {
            out.Peak = {out.Peak.Value * k, out.Peak.Err * k};
            out.Baseline = {*tsysK, out.Baseline.Err * k};
            out.Rms *= k;
            out.Unit = "K";
            for (FitCut& c : out.Cuts) {
                for (double& v : c.Power) v *= k;
                for (double& v : c.Model) v *= k;
            }
        }
    }
    return out;
}

std::string PointingFitText(const PointingFit& f) {
    auto pm = [](const Estimate& e, const char* format) { return Fmt(format, e.Value) + Fmt(" +- %.3g", e.Err); };
    std::string out = f.Observation + ": " + ScanKindName(f.Kind) + " of " + f.Source + " at " +
                      IsoText(f.Ut).substr(0, 19) + "Z" +
                      Fmt(", az %.2f el %.2f, %.0f points\n", f.AzDeg, f.ElDeg, f.Points);
    if (f.AzError) {
        out += "  az error   " + pm(*f.AzError, "%+.4f") + " deg" + Fmt(" (on the sky %+.4f)\n", f.AzErrorSky->Value);
        out += "  el error   " + pm(*f.ElError, "%+.4f") + " deg\n";
        out += "  HPBW       " + pm(f.Hpbw, "%.4f") + Fmt(" deg (az %.4f, el %.4f)\n", f.HpbwAz->Value, f.HpbwEl->Value);
    } else {
        out += "  error along the path " + pm(*f.AlongError, "%+.4f") +
               Fmt(" deg (the path %.1f deg from the azimuth axis); across it not measured\n", f.PathAngleDeg);
        out += "  HPBW       " + pm(f.Hpbw, "%.4f") + " deg along the path\n";
    }
    out += "  peak       " + pm(f.Peak, "%.5g") + " " + f.Unit + " over a baseline of " + pm(f.Baseline, "%.5g") +
           Fmt("; residual rms %.4g\n", f.Rms);
    return out;
}

std::optional<MeanPointing> MeanOf(const std::vector<PointingFit>& fits) {
    double wa = 0.0, sa = 0.0, we = 0.0, se = 0.0, wh = 0.0, sh = 0.0;
    int count = 0;
    for (const PointingFit& f : fits) {
        if (!f.AzError || !f.ElError) continue;
        ++count;
        auto add = [](double& w, double& s, const Estimate& e) {
            const double weight = 1.0 / std::max(e.Err * e.Err, 1e-12);
            w += weight;
            s += weight * e.Value;
        };
        add(wa, sa, *f.AzError);
        add(we, se, *f.ElError);
        add(wh, sh, f.Hpbw);
    }
    if (count == 0) return std::nullopt;
    MeanPointing m;
    m.Scans = count;
    m.AzError = {sa / wa, 1.0 / std::sqrt(wa)};
    m.ElError = {se / we, 1.0 / std::sqrt(we)};
    m.Hpbw = {sh / wh, 1.0 / std::sqrt(wh)};
    return m;
}

std::optional<PointingModelFit> FitPointingModel(const std::vector<PointingFit>& fits, const PointingModel& base,
                                                 std::string& why) {
    std::vector<const PointingFit*> used;
    for (const PointingFit& f : fits)
        if (f.AzError && f.ElError) used.push_back(&f);
    if (used.size() < static_cast<std::size_t>(PointingModelLeast)) {
        why = "a pointing model needs at least " + std::to_string(PointingModelLeast) +
              " cross or raster scans in different directions; there are " + std::to_string(used.size());
        return std::nullopt;
    }
    // Two equations a scan, each weighted by its error (at least 0.001 deg:
    // a scan's formal error is no better than the mount):
    //   e_az cos E = (IA + CA sec E + NPAE tan E - AN sin A tan E - AW cos A tan E) cos E
    //   e_el       =  IE - AN cos A + AW sin A + TF cos E
    // the azimuth's on the sky, where the scans measure alike.
    const long n = static_cast<long>(used.size());
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(2 * n, 7);
    Eigen::VectorXd b(2 * n);
    double before = 0.0;
    for (long i = 0; i < n; ++i) {
        const PointingFit& f = *used[static_cast<std::size_t>(i)];
        const double az = f.AzDeg * kDeg, el = std::clamp(f.ElDeg, -88.0, 88.0) * kDeg;
        const double c = std::cos(el), t = std::tan(el);
        const double wa = 1.0 / std::max(f.AzError->Err * c, 1e-3), we = 1.0 / std::max(f.ElError->Err, 1e-3);
        // Columns: IA IE CA AN AW NPAE TF.
        a.row(2 * i) << c * wa, 0.0, wa, -std::sin(az) * t * c * wa, -std::cos(az) * t * c * wa, t * c * wa, 0.0;
        b(2 * i) = f.AzError->Value * c * wa;
        a.row(2 * i + 1) << 0.0, we, 0.0, -std::cos(az) * we, std::sin(az) * we, 0.0, c * we;
        b(2 * i + 1) = f.ElError->Value * we;
        before += std::pow(f.AzError->Value * c, 2) + std::pow(f.ElError->Value, 2);
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd sv = svd.singularValues();
    if (!(sv(6) > 1e-6 * sv(0))) {
        why = "the scans' directions do not tell the model's terms apart: spread them in azimuth and "
              "elevation";
        return std::nullopt;
    }
    const Eigen::VectorXd x = svd.solve(b);
    const Eigen::VectorXd r = a * x - b;
    const double dof = std::max(1.0, static_cast<double>(2 * n - 7));
    const double scale = std::max(1.0, r.squaredNorm() / dof);
    const Eigen::MatrixXd cov = (a.transpose() * a).inverse() * scale;
    double after = 0.0;
    for (long i = 0; i < n; ++i) {
        const PointingFit& f = *used[static_cast<std::size_t>(i)];
        const double c = std::cos(std::clamp(f.ElDeg, -88.0, 88.0) * kDeg);
        const double wa = 1.0 / std::max(f.AzError->Err * c, 1e-3), we = 1.0 / std::max(f.ElError->Err, 1e-3);
        after += std::pow(r(2 * i) / wa, 2) + std::pow(r(2 * i + 1) / we, 2);
    }
    PointingModelFit out;
    out.Scans = static_cast<int>(n);
    out.RmsBefore = std::sqrt(before / static_cast<double>(n));
    out.RmsAfter = std::sqrt(after / static_cast<double>(n));
    auto err = [&](int k) { return std::sqrt(std::max(0.0, cov(k, k))); };
    out.Model = {base.IA + x(0), base.IE + x(1), base.CA + x(2), base.AN + x(3),
                 base.AW + x(4), base.NPAE + x(5), base.TF + x(6)};
    out.Err = {err(0), err(1), err(2), err(3), err(4), err(5), err(6)};
    return out;
}

}  // namespace kelvo
