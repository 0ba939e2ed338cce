#include "OfDate.h"

#include <erfa.h>

#include <array>
#include <cmath>
#include <limits>

#include "Calendar.h"
#include "Constants.h"
#include "EphemerisConstants.h"

namespace kelvo {

TimeScales TimeScalesOf(double ut) {
    TimeScales t{ut, ut, 0.0, false, {}};
    // TAI - UTC, kept for the UTC day: from 1972 on it changes only at 0h
    // (before, UTC drifted within the day).
    thread_local double keptDay = std::numeric_limits<double>::quiet_NaN(), keptTai = 0.0;
    const double day0 = std::floor(ut - 0.5) + 0.5;
    bool fromTable = day0 == keptDay;
    double taiMinusUtc = keptTai;
    if (!fromTable) {
        int year = 0, month = 0, day = 0;
        double fraction = 0.0;
        // eraDat warns of a year before 1960 (no UTC) and of one past its
        // table (the last value stays in force): only the first leaves the
        // table.
        fromTable = std::isfinite(ut) && eraJd2cal(ut, 0.0, &year, &month, &day, &fraction) == 0 &&
                    year >= 1960 && eraDat(year, month, day, fraction, &taiMinusUtc) >= 0;
        if (fromTable && year >= 1972) {
            keptDay = day0;
            keptTai = taiMinusUtc;
        }
    }
    if (fromTable) {
        t.Eop = EarthOrientationAt(ut);
        t.Ut1 = ut + t.Eop.Ut1MinusUtc / 86400.0;
        t.TtMinusUt1 = taiMinusUtc + 32.184 - t.Eop.Ut1MinusUtc;
        t.FromLeapSeconds = true;
    } else {
        t.TtMinusUt1 = DeltaT(JulianCenturies(ut));
    }
    t.Tt = t.Ut1 + t.TtMinusUt1 / 86400.0;
    return t;
}

// The slowly varying, star- and site-independent parts of a place of date:
// the CIP X, Y, the CIO locator s, the equation of the origins and the
// Earth's heliocentric and barycentric position and velocity. They cost
// about 45 us (the 1365 terms of the IAU 2000A nutation among them).
struct SlowParts {
    double x, y, s, eo;
    double pvh[2][3], pvb[2][3];
};

namespace {

SlowParts SlowPartsAt(double tt) {
    SlowParts p{};
    // Two-part dates about J2000.0 keep the resolution.
    const double tt1 = J2000, tt2 = tt - J2000;
    eraEpv00(tt1, tt2, p.pvh, p.pvb);
    double rnpb[3][3];
    eraPnm06a(tt1, tt2, rnpb);
    eraBpn2xy(rnpb, &p.x, &p.y);
    p.s = eraS06(tt1, tt2, p.x, p.y);
    p.eo = eraEors(rnpb, p.s);
    return p;
}

// The slow parts at tt, interpolated linearly between half hours of TT.
// Over half an hour the fastest of them (the 13.66-day nutation term,
// 0.23") is a straight line to within 3e-6", the annual aberration to within
// 3e-7": the interpolation costs nothing in accuracy and makes a call about
// ten times cheaper, since the two half hours about an instant are kept per
// thread and a sweep forward computes each once.
SlowParts SlowPartsInterpolated(double tt) {
    constexpr double kPerDay = 48.0;
    thread_local double hour = std::numeric_limits<double>::quiet_NaN();
    thread_local SlowParts a{}, b{};
    const double hours = (tt - J2000) * kPerDay;
    const double h = std::floor(hours);
    if (!(h == hour)) {
        a = h == hour + 1.0 ? b : SlowPartsAt(J2000 + h / kPerDay);
        b = SlowPartsAt(J2000 + (h + 1.0) / kPerDay);
        hour = h;
    }
    const double f = hours - h, g = 1.0 - f;
    SlowParts p{};
    p.x = g * a.x + f * b.x;
    p.y = g * a.y + f * b.y;
    p.s = g * a.s + f * b.s;
    p.eo = g * a.eo + f * b.eo;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            p.pvh[i][k] = g * a.pvh[i][k] + f * b.pvh[i][k];
            p.pvb[i][k] = g * a.pvb[i][k] + f * b.pvb[i][k];
        }
    return p;
}

}  // namespace

namespace {

// The chain from the catalogue place to the observed place with the slow
// parts given.
void ObservedWith(SlowParts slow, const TimeScales& t, double rightAscension,
                  double declination, double longitude, double latitude, double height,
                  double& azimuth, double& elevation, double& apparentRa, double& apparentDec) {
    const double theta = eraEra00(J2000, t.Ut1 - J2000);
    eraASTROM astrom{};
    const double sp = t.Eop.FromTable ? eraSp00(J2000, t.Tt - J2000) : 0.0;
    eraApco(J2000, t.Tt - J2000, slow.pvb, slow.pvh[0], slow.x, slow.y, slow.s, theta,
            -longitude * DegToRad, latitude * DegToRad, height, t.Eop.XpRad, t.Eop.YpRad, sp, 0.0,
            0.0, &astrom);
    double ri = 0.0, di = 0.0;
    eraAtciq(rightAscension, declination, 0.0, 0.0, 0.0, 0.0, &astrom, &ri, &di);
    double aob = 0.0, zob = 0.0, hob = 0.0, dob = 0.0, rob = 0.0;
    eraAtioq(ri, di, &astrom, &aob, &zob, &hob, &dob, &rob);
    azimuth = aob * RadToDeg;
    elevation = 90.0 - zob * RadToDeg;
    // From the CIO to the equinox: alpha(equinox) = alpha(CIO) - EO.
    apparentRa = eraAnp(rob - slow.eo);
    apparentDec = dob;
}

// The slow parts as one array of functions for fitting, and back.
constexpr int kSlowFunctions = OfDateSweep::Functions;
std::array<double, kSlowFunctions> Flat(const SlowParts& p) {
    return {p.x,         p.y,         p.s,         p.eo,        p.pvh[0][0], p.pvh[0][1],
            p.pvh[0][2], p.pvh[1][0], p.pvh[1][1], p.pvh[1][2], p.pvb[0][0], p.pvb[0][1],
            p.pvb[0][2], p.pvb[1][0], p.pvb[1][1], p.pvb[1][2]};
}
SlowParts Unflat(const std::array<double, kSlowFunctions>& f) {
    SlowParts p{};
    p.x = f[0], p.y = f[1], p.s = f[2], p.eo = f[3];
    for (int k = 0; k < 3; ++k) {
        p.pvh[0][k] = f[4 + k];
        p.pvh[1][k] = f[7 + k];
        p.pvb[0][k] = f[10 + k];
        p.pvb[1][k] = f[13 + k];
    }
    return p;
}

}  // namespace

void ObservedPlaceOfDate(double rightAscension, double declination, double longitude,
                         double latitude, double height, double ut, double& azimuth,
                         double& elevation, double& apparentRa, double& apparentDec) {
    const TimeScales t = TimeScalesOf(ut);
    ObservedWith(SlowPartsInterpolated(t.Tt), t, rightAscension, declination, longitude,
                 latitude, height, azimuth, elevation, apparentRa, apparentDec);
}

// A span's Chebyshev series of the slow parts (Numerical Recipes, 3rd ed.,
// section 5.8: the coefficients from the values at the nodes).
bool OfDateSweep::Fit(double start, double end, Span& span) {
    span.Start = start;
    span.End = end;
    const double mid = 0.5 * (start + end), half = 0.5 * (end - start);
    std::array<std::array<double, Nodes>, kSlowFunctions> values{};
    for (int k = 0; k < Nodes; ++k) {
        const auto f = Flat(SlowPartsAt(mid + half * std::cos(Pi * (k + 0.5) / Nodes)));
        for (int i = 0; i < kSlowFunctions; ++i) values[i][k] = f[i];
    }
    for (int i = 0; i < kSlowFunctions; ++i)
        for (int j = 0; j < Nodes; ++j) {
            double sum = 0.0;
            for (int k = 0; k < Nodes; ++k) sum += values[i][k] * std::cos(Pi * j * (k + 0.5) / Nodes);
            span.Coefficients[j][i] = 2.0 * sum / Nodes;
        }
    // The midpoint is not a node: the fit's check, to 1e-12 (radians: 2e-7";
    // au and au/day: far below what moves a place by as much).
    const auto exact = Flat(SlowPartsAt(mid));
    for (int i = 0; i < kSlowFunctions; ++i) {
        const auto& c = span.Coefficients;
        double value = 0.5 * c[0][i];  // T_j(0): 1, 0, -1, 0, 1, ...
        for (int j = 2; j < Nodes; j += 2) value += (j % 4 == 0 ? 1.0 : -1.0) * c[j][i];
        if (!(std::fabs(value - exact[i]) <= 1e-12)) return false;
    }
    return true;
}

bool OfDateSweep::Slow(double tt, SlowParts& out) {
    const Span* span = nullptr;
    for (const Span& s : spans_)
        if (s.Start <= tt && tt < s.End) span = &s;
    if (!span) {
        // Spans of four days of TT, halved where a fit falls short (to an
        // hour, below which the half-hourly interpolation takes over).
        double start = J2000 + SpanDays * std::floor((tt - J2000) / SpanDays);
        double end = start + SpanDays;
        Span fitted;
        while (!Fit(start, end, fitted)) {
            if (end - start <= 1.0 / 24.0) return false;
            const double mid = 0.5 * (start + end);
            (tt < mid ? end : start) = mid;
        }
        if (spans_.size() < 2) {
            spans_.push_back(fitted);
            span = &spans_.back();
        } else {
            spans_[next_] = fitted;
            span = &spans_[next_];
            next_ = (next_ + 1) % spans_.size();
        }
    }
    const double x = (tt - 0.5 * (span->Start + span->End)) / (0.5 * (span->End - span->Start));
    // Clenshaw's recurrence, all the functions at once.
    std::array<double, kSlowFunctions> b1{}, b2{}, f{};
    for (int j = Nodes - 1; j >= 1; --j)
        for (int i = 0; i < kSlowFunctions; ++i) {
            const double b = 2.0 * x * b1[i] - b2[i] + span->Coefficients[j][i];
            b2[i] = b1[i];
            b1[i] = b;
        }
    for (int i = 0; i < kSlowFunctions; ++i)
        f[i] = x * b1[i] - b2[i] + 0.5 * span->Coefficients[0][i];
    out = Unflat(f);
    return true;
}

void OfDateSweep::ObservedPlace(double rightAscension, double declination, double longitude,
                                double latitude, double height, double ut, double& azimuth,
                                double& elevation, double& apparentRa, double& apparentDec) {
    const TimeScales t = TimeScalesOf(ut);
    SlowParts slow{};
    if (!Slow(t.Tt, slow)) slow = SlowPartsInterpolated(t.Tt);
    ObservedWith(slow, t, rightAscension, declination, longitude, latitude, height, azimuth,
                 elevation, apparentRa, apparentDec);
}

namespace {

// Turns a direction by the precession-nutation matrix of tt, or back.
void TurnByPrecessionNutation(double tt, bool back, double& alpha, double& delta) {
    double rnpb[3][3];
    eraPnm06a(J2000, tt - J2000, rnpb);
    double p[3], q[3];
    eraS2c(alpha, delta, p);
    if (back)
        eraTrxp(rnpb, p, q);
    else
        eraRxp(rnpb, p, q);
    eraC2s(q, &alpha, &delta);
    alpha = eraAnp(alpha);
}

}  // namespace

void ToTrueEquatorOfDate(double tt, double& alpha, double& delta) {
    TurnByPrecessionNutation(tt, false, alpha, delta);
}

void FromTrueEquatorOfDate(double tt, double& alpha, double& delta) {
    TurnByPrecessionNutation(tt, true, alpha, delta);
}

}  // namespace kelvo
