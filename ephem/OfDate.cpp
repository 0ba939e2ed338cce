#include "OfDate.h"

#include <erfa.h>
#include <erfam.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Calendar.h"
#include "Chebyshev.h"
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

}  // namespace

void ObservedPlaceOfDate(double rightAscension, double declination, double longitude,
                         double latitude, double height, double ut, double& azimuth,
                         double& elevation, double& apparentRa, double& apparentDec) {
    const TimeScales t = TimeScalesOf(ut);
    ObservedWith(SlowPartsInterpolated(t.Tt), t, rightAscension, declination, longitude,
                 latitude, height, azimuth, elevation, apparentRa, apparentDec);
}

// What a sweep fits: the CIO-based bias-precession-nutation matrix (eraC2ixys
// of X, Y, s), the equation of the origins, the Earth's heliocentric position
// and its barycentric position and velocity, as 19 functions.
struct SweepParts {
    double bpn[3][3];
    double eo;
    double ph[3], pvb[2][3];
};

namespace {

using SweepFunctions = std::array<double, OfDateSweep::Functions>;

SweepFunctions SweepFunctionsAt(double tt) {
    const SlowParts p = SlowPartsAt(tt);
    double bpn[3][3];
    eraC2ixys(p.x, p.y, p.s, bpn);
    SweepFunctions f{};
    int n = 0;
    for (const auto& row : bpn)
        for (double e : row) f[n++] = e;
    f[n++] = p.eo;
    for (double e : p.pvh[0]) f[n++] = e;
    for (const auto& v : p.pvb)
        for (double e : v) f[n++] = e;
    return f;
}

// sin a and cos a for an angle of the pole's size by their series (exact in
// double precision below 1e-4 rad), else by the library.
void SinCosOfSmall(double a, double& s, double& c) {
    if (std::fabs(a) < 1e-4) {
        const double a2 = a * a;
        s = a * (1.0 - a2 / 6.0);
        c = 1.0 - 0.5 * a2 * (1.0 - a2 / 12.0);
    } else {
        s = std::sin(a);
        c = std::cos(a);
    }
}

// r = R r for R the rotation of ERFA's eraRx, eraRy or eraRz (axis 0, 1, 2)
// by the angle whose sine and cosine are s, c.
void Rotate(int axis, double s, double c, double r[3][3]) {
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    for (int k = 0; k < 3; ++k) {
        const double a = c * r[i][k] + s * r[j][k], b = -s * r[i][k] + c * r[j][k];
        r[i][k] = a;
        r[j][k] = b;
    }
}

// The Earth's rotation rate (radians per second of UT1), as eraPvtob.
constexpr double kEarthRotationRate = 1.00273781191135448 * TwoPi / 86400.0;

// eraAnp, bit for bit, without its fmod for an angle of -2 pi..4 pi (the
// reduction there is exact): the common case of every instant.
double Anp(double a) {
    if (a >= 0.0 && a < ERFA_D2PI) return a;
    if (a >= ERFA_D2PI && a < 2.0 * ERFA_D2PI) return a - ERFA_D2PI;
    if (a < 0.0 && a > -ERFA_D2PI) return a + ERFA_D2PI;
    return eraAnp(a);
}

}  // namespace

bool OfDateSweep::Fit(double start, double end, Span& span) {
    span.Fit(start, end, SweepFunctionsAt);
    // The midpoint's check, to 1e-12 (radians: 2e-7"; au and au/day: far
    // below what moves a place by as much).
    const SweepFunctions exact = SweepFunctionsAt(0.5 * (start + end));
    for (int i = 0; i < Functions; ++i)
        if (!(std::fabs(span.AtMidpoint(i) - exact[i]) <= 1e-12)) return false;
    return true;
}

bool OfDateSweep::Slow(double tt, SweepParts& out) {
    // The fits depend on time alone: every sweep of a thread shares the
    // last few made (the thousands of sources of one list, the source, the
    // Sun and the Moon of one row, the same days).
    thread_local KeptSpans<Span, 8> shared;
    const Span* span = spans_.Find(tt);
    if (!span)
        if (const Span* made = shared.Find(tt)) span = &spans_.Keep(*made);
    if (!span) {
        // Spans of eight days of TT, halved where a fit falls short (to an
        // hour, below which the half-hourly interpolation takes over).
        double start = J2000 + SpanDays * std::floor((tt - J2000) / SpanDays);
        double end = start + SpanDays;
        Span fitted;
        while (!Fit(start, end, fitted)) {
            if (end - start <= 1.0 / 24.0) return false;
            const double mid = 0.5 * (start + end);
            (tt < mid ? end : start) = mid;
        }
        span = &spans_.Keep(fitted);
        shared.Keep(fitted);
    }
    const SweepFunctions f = span->AtAll(span->ArgumentOf(tt));
    int n = 0;
    for (auto& row : out.bpn)
        for (double& e : row) e = f[n++];
    out.eo = f[n++];
    for (double& e : out.ph) e = f[n++];
    for (auto& v : out.pvb)
        for (double& e : v) e = f[n++];
    return true;
}

bool OfDateSweep::SlowPartsAt(double tt, double rc2i[3][3], double& eo, double pvb[2][3]) {
    SweepParts parts;
    if (!Slow(tt, parts)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rc2i[i][j] = parts.bpn[i][j];
    eo = parts.eo;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) pvb[i][j] = parts.pvb[i][j];
    return true;
}

void OfDateSweep::KeepSite(double longitude, double latitude, double height) {
    if (site_ == std::array<double, 3>{longitude, latitude, height}) return;
    site_ = {longitude, latitude, height};
    const double elong = -longitude * DegToRad, phi = latitude * DegToRad;
    eraGd2gc(1, elong, phi, height, siteXyz_);  // WGS84, as eraPvtob
    sinPhi_ = std::sin(phi);
    cosPhi_ = std::cos(phi);
    sinLongitude_ = std::sin(elong);
    cosLongitude_ = std::cos(elong);
    pole_ = {NaN(), NaN(), NaN()};
}

void OfDateSweep::KeepPole(const TimeScales& t) {
    const double xp = t.Eop.XpRad, yp = t.Eop.YpRad;
    const double sp = t.Eop.FromTable ? eraSp00(J2000, t.Tt - J2000) : 0.0;
    if (pole_ == std::array<double, 3>{xp, yp, sp}) return;
    pole_ = {xp, yp, sp};
    // The polar-motion matrix of eraPom00: Rx(-yp) Ry(-xp) Rz(sp).
    double rpom[3][3];
    eraIr(rpom);
    double s = 0.0, c = 1.0;
    SinCosOfSmall(sp, s, c);
    Rotate(2, s, c, rpom);
    SinCosOfSmall(-xp, s, c);
    Rotate(1, s, c, rpom);
    SinCosOfSmall(-yp, s, c);
    Rotate(0, s, c, rpom);
    // The site in the terrestrial intermediate frame, as eraPvtob.
    eraTrxp(rpom, siteXyz_, siteTirs_);
    // eraApco's rotation from the intermediate frame to the local [-HA, Dec]
    // is Rz(elong) Rx(-yp) Ry(-xp) Rz(sp) Rz(theta): all but the last factor
    // stay while the Earth turns (eraAper: eral = theta + along).
    eraCr(rpom, local_);
    Rotate(2, sinLongitude_, cosLongitude_, local_);
    adjustedLongitude_ = local_[0][0] != 0.0 || local_[0][1] != 0.0
                             ? std::atan2(local_[0][1], local_[0][0])
                             : 0.0;
}

bool OfDateSweep::Intermediate(const TimeScales& t, SourceFunctions& out) {
    SweepParts slow{};
    if (!Slow(t.Tt, slow)) return false;
    KeepPole(t);
    // The Earth rotation angle; the site's geocentric position and velocity
    // in the intermediate frame (eraPvtob), then in the GCRS.
    const double theta = eraEra00(J2000, t.Ut1 - J2000);
    const double st = std::sin(theta), ct = std::cos(theta);
    const double x = siteTirs_[0], y = siteTirs_[1], z = siteTirs_[2];
    double cirs[2][3] = {{ct * x - st * y, st * x + ct * y, z},
                         {kEarthRotationRate * (-st * x - ct * y),
                          kEarthRotationRate * (ct * x - st * y), 0.0}};
    double gcrs[2][3];
    eraTrxpv(slow.bpn, cirs, gcrs);
    // The astrometry of the observer (eraApcs), then the source's light
    // deflection by the Sun, aberration and rotation into the intermediate
    // frame (eraAtciq).
    eraASTROM astrom{};
    eraApcs(J2000, t.Tt - J2000, gcrs, slow.pvb, slow.ph, &astrom);
    double deflected[3], aberrated[3], intermediate[3];
    eraLdsun(direction_, astrom.eh, astrom.em, deflected);
    eraAb(deflected, astrom.v, astrom.em, astrom.bm1, aberrated);
    eraRxp(slow.bpn, aberrated, intermediate);
    out = {intermediate[0], intermediate[1], intermediate[2], slow.eo};
    return true;
}

bool OfDateSweep::SourceFitAt(double ut, SourceFunctions& out) {
    const SourceSpan* span = sourceSpans_.Find(ut);
    if (!span) {
        // Spans of a day of UTC from 0h, where leap seconds fall and the
        // IERS tables' rows begin, halved where a fit falls short (to an
        // hour, below which each instant goes through the chain). A fit
        // costs thirteen instants: a day's first four go through the chain
        // (an events' scan touches the days on either side once).
        double start = std::floor(ut - 0.5) + 0.5, end = start + 1.0;
        if (start != pendingDay_) {
            pendingDay_ = start;
            pendingUses_ = 0;
        }
        if (++pendingUses_ <= 4) return false;
        SourceSpan fitted;
        bool made = false;
        for (;;) {
            bool complete = true;
            fitted.Fit(start, end, [&](double at) {
                SourceFunctions f{};
                complete = Intermediate(TimeScalesOf(at), f) && complete;
                return f;
            });
            SourceFunctions exact{};
            if (complete && Intermediate(TimeScalesOf(0.5 * (start + end)), exact)) {
                made = true;
                for (int i = 0; i < 4; ++i)
                    made = made && std::fabs(fitted.AtMidpoint(i) - exact[static_cast<std::size_t>(i)]) <= 1e-12;
            }
            if (made || end - start <= 1.0 / 24.0) break;
            const double mid = 0.5 * (start + end);
            (ut < mid ? end : start) = mid;
        }
        if (!made) {
            pendingUses_ = std::numeric_limits<int>::min();  // none this day: no more tries
            return false;
        }
        span = &sourceSpans_.Keep(fitted);
    }
    out = span->AtAll(span->ArgumentOf(ut));
    return true;
}

void OfDateSweep::ObservedPlace(double rightAscension, double declination, double longitude,
                                double latitude, double height, const TimeScales& t,
                                double& azimuth, double& elevation, double& apparentRa,
                                double& apparentDec) {
    const std::array<double, 3> site{longitude, latitude, height};
    if (site != site_ || source_ != std::array<double, 2>{rightAscension, declination}) {
        sourceSpans_.Clear();
        pendingDay_.reset();
    }
    KeepSite(longitude, latitude, height);
    if (source_ != std::array<double, 2>{rightAscension, declination}) {
        source_ = {rightAscension, declination};
        // eraPmpx without proper motion or parallax: the unit vector.
        double p[3], r = 0.0;
        eraS2c(rightAscension, declination, p);
        eraPn(p, &r, direction_);
    }
    // The source's intermediate direction (and the equation of the origins)
    // from its own fit over the day, which follows the Earth's turning in
    // the diurnal aberration; where none holds, through the chain.
    const double utc = t.FromLeapSeconds ? t.Ut1 - t.Eop.Ut1MinusUtc / 86400.0 : t.Ut1;
    SourceFunctions f{};
    if (!SourceFitAt(utc, f) && !Intermediate(t, f)) {
        ObservedWith(SlowPartsInterpolated(t.Tt), t, rightAscension, declination, longitude,
                     latitude, height, azimuth, elevation, apparentRa, apparentDec);
        return;
    }
    KeepPole(t);
    const double theta = eraEra00(J2000, t.Ut1 - J2000);
    const double st = std::sin(theta), ct = std::cos(theta);
    // To the local [-HA, Dec] (eraAtioq, no diurnal aberration term:
    // eraApco's velocity holds it), then azimuth and zenith distance.
    double turned[3] = {ct * f[0] + st * f[1], -st * f[0] + ct * f[1], f[2]};
    double hd[3];
    eraRxp(local_, turned, hd);
    const double xaet = sinPhi_ * hd[0] - cosPhi_ * hd[2], yaet = hd[1];
    const double zaet = cosPhi_ * hd[0] + sinPhi_ * hd[2];
    azimuth = Anp(xaet != 0.0 || yaet != 0.0 ? std::atan2(yaet, -xaet) : 0.0) * RadToDeg;
    elevation = 90.0 - std::atan2(std::sqrt(xaet * xaet + yaet * yaet), zaet) * RadToDeg;
    double minusHa = 0.0;
    eraC2s(hd, &minusHa, &apparentDec);
    // From the CIO to the equinox: alpha(equinox) = alpha(CIO) - EO.
    apparentRa = Anp(Anp(theta + adjustedLongitude_ + minusHa) - f[3]);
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

namespace {

// The direction seen (unit vector, GCRS axes) with the aberration of the
// Earth's barycentric velocity (au/d) taken out: eraAb inverted by
// fixed-point steps, each removing what the last left over (the aberration
// is 1e-4 rad: three steps reach 1e-16).
void WithoutAberration(double seen[3], const double velocity[3], double& alpha, double& delta) {
    double v[3], v2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        v[i] = velocity[i] * ERFA_AULT / ERFA_DAYSEC;
        v2 += v[i] * v[i];
    }
    const double bm1 = std::sqrt(1.0 - v2);
    double p[3], q[3], modulus = 0.0;
    eraCp(seen, p);
    for (int step = 0; step < 3; ++step) {
        eraAb(p, v, 1.0, bm1, q);  // (the Sun's distance only weighs its deflection: none)
        for (int i = 0; i < 3; ++i) p[i] += seen[i] - q[i];
        eraPn(p, &modulus, q);
        eraCp(q, p);
    }
    eraC2s(p, &alpha, &delta);
    alpha = eraAnp(alpha);
}

}  // namespace

void DeflectedBySun(double bodyLon, double bodyLat, double bodyRadius, double earthLon,
                    double earthLat, double earthRadius, double& lon, double& lat) {
    if (!(bodyRadius > 0.0) || !(earthRadius > 0.0)) return;  // the Sun, or no series
    double p[3], q[3], e[3], deflected[3];
    eraS2c(lon, lat, p);
    eraS2c(bodyLon, bodyLat, q);
    eraS2c(earthLon, earthLat, e);
    // eraLdsun's limit for a body straight behind the Sun.
    const double limit = 1e-6 / std::max(earthRadius * earthRadius, 1.0);
    eraLd(1.0, p, q, e, earthRadius, limit, deflected);
    eraC2s(deflected, &lon, &lat);
}

void AstrometricOfApparent(double ut, double& alpha, double& delta) {
    const double tt = TimeScalesOf(ut).Tt;
    FromTrueEquatorOfDate(tt, alpha, delta);
    double pvh[2][3], pvb[2][3], seen[3];
    eraEpv00(J2000, tt - J2000, pvh, pvb);
    eraS2c(alpha, delta, seen);
    WithoutAberration(seen, pvb[1], alpha, delta);
}

void AstrometricOfApparent(double ut, double& alpha, double& delta, OfDateSweep& sweep) {
    const double tt = TimeScalesOf(ut).Tt;
    double rc2i[3][3], eo = 0.0, pvb[2][3];
    if (!sweep.SlowPartsAt(tt, rc2i, eo, pvb)) {
        AstrometricOfApparent(ut, alpha, delta);
        return;
    }
    // From the equinox to the CIO, then back to the GCRS axes.
    double cirs[3], seen[3];
    eraS2c(alpha + eo, delta, cirs);
    eraTrxp(rc2i, cirs, seen);
    WithoutAberration(seen, pvb[1], alpha, delta);
}

}  // namespace kelvo
