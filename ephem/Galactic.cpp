#include "Galactic.h"

#include <algorithm>
#include <cmath>

#include <erfa.h>
#include <erfam.h>

#include <array>

#include "Constants.h"
#include "OfDate.h"

namespace kelvo {

void GalacticOf(double rightAscension, double declination, double& l, double& b) {
    eraIcrs2g(rightAscension, declination, &l, &b);
}

void IcrsOfGalactic(double l, double b, double& rightAscension, double& declination) {
    eraG2icrs(l, b, &rightAscension, &declination);
}

void B1950ToJ2000(double ra1950, double dec1950, double& ra2000, double& dec2000) {
    eraFk45z(ra1950, dec1950, 1950.0, &ra2000, &dec2000);
}

namespace {

// The apex of the standard solar motion as a unit vector of J2000.0: RA 18h,
// Dec +30 deg of the mean equinox B1900 (FK4; Gordon 1975, in Meth. Exp.
// Phys. 12C, the definition of the kinematic LSR), precessed to B1950 (IAU
// 1976 precession, eraPmat76: Newcomb's differs by less than 1" over these
// fifty years) and carried to J2000.0 by eraFk45z at the epoch B1950.
// 270.9596, +30.0047 deg.
std::array<double, 3> SolarApex() {
    double b1900a = 0.0, b1900b = 0.0, b1950a = 0.0, b1950b = 0.0;
    eraEpb2jd(1900.0, &b1900a, &b1900b);
    eraEpb2jd(1950.0, &b1950a, &b1950b);
    double p1900[3][3], p1950[3][3];
    eraPmat76(b1900a, b1900b, p1900);  // J2000.0 to B1900
    eraPmat76(b1950a, b1950b, p1950);
    double v1900[3], v2000[3], v1950[3];
    eraS2c(18.0 * HourToRad, 30.0 * DegToRad, v1900);
    eraTrxp(p1900, v1900, v2000);
    eraRxp(p1950, v2000, v1950);
    double ra1950 = 0.0, dec1950 = 0.0, ra = 0.0, dec = 0.0;
    eraC2s(v1950, &ra1950, &dec1950);
    eraFk45z(eraAnp(ra1950), dec1950, 1950.0, &ra, &dec);
    std::array<double, 3> apex{};
    eraS2c(ra, dec, apex.data());
    return apex;
}

}  // namespace

namespace {

// The correction from the celestial-to-intermediate matrix and the Earth's
// barycentric velocity (au/d) at the time scales t.
LsrCorrection LsrFrom(double rightAscension, double declination, double longitude, double latitude,
                      double height, const TimeScales& t, double rc2i[3][3], double velocity[3]) {
    double n[3];
    eraS2c(rightAscension, declination, n);
    // The site's velocity in the celestial intermediate system, turned into
    // the GCRS by the inverse of the celestial-to-intermediate matrix.
    double pv[2][3];
    eraPvtob(-longitude * DegToRad, latitude * DegToRad, height, 0.0, 0.0, 0.0,
             eraEra00(J2000, t.Ut1 - J2000), pv);
    double rotation[3];
    eraTrxp(rc2i, pv[1], rotation);  // m/s
    constexpr double kAuPerDayToKms = ERFA_DAU / 1000.0 / 86400.0;

    static const std::array<double, 3> apex = SolarApex();

    LsrCorrection c{};
    c.Diurnal = eraPdp(rotation, n) / 1000.0;
    c.Annual = eraPdp(velocity, n) * kAuPerDayToKms;
    c.Solar = 20.0 * (apex[0] * n[0] + apex[1] * n[1] + apex[2] * n[2]);
    c.Total = c.Diurnal + c.Annual + c.Solar;
    return c;
}

}  // namespace

LsrCorrection LsrCorrectionOf(double rightAscension, double declination, double longitude,
                              double latitude, double height, double ut) {
    const TimeScales t = TimeScalesOf(ut);
    double x = 0.0, y = 0.0;
    eraXy06(J2000, t.Tt - J2000, &x, &y);
    const double s = eraS06(J2000, t.Tt - J2000, x, y);
    double rc2i[3][3];
    eraC2ixys(x, y, s, rc2i);
    double pvh[2][3], pvb[2][3];
    eraEpv00(J2000, t.Tt - J2000, pvh, pvb);  // au/day
    return LsrFrom(rightAscension, declination, longitude, latitude, height, t, rc2i, pvb[1]);
}

LsrCorrection LsrCorrectionOf(double rightAscension, double declination, double longitude,
                              double latitude, double height, double ut, OfDateSweep& sweep) {
    const TimeScales t = TimeScalesOf(ut);
    double rc2i[3][3], eo = 0.0, pvb[2][3];
    if (!sweep.SlowPartsAt(t.Tt, rc2i, eo, pvb))
        return LsrCorrectionOf(rightAscension, declination, longitude, latitude, height, ut);
    return LsrFrom(rightAscension, declination, longitude, latitude, height, t, rc2i, pvb[1]);
}

VelocityRange GalacticHiVelocities(double l) {
    constexpr double kTheta0 = GalacticRotationKms, kDispersion = 20.0;  // km/s
    const double s = std::sin(l), c = std::cos(l);
    const double far = -kTheta0 * s;  // R -> infinity
    // Toward the inner Galaxy the tangent point's terminal velocity; toward
    // the outer, the Sun's own circle (v = 0).
    const double near = c > 0.0 ? kTheta0 * ((s >= 0.0 ? 1.0 : -1.0) - s) : 0.0;
    return {std::min({0.0, far, near}) - kDispersion, std::max({0.0, far, near}) + kDispersion};
}

}  // namespace kelvo
