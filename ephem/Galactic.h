// For the hydrogen line: galactic coordinates of a source and the velocity
// correction to the local standard of rest, through ERFA.
#pragma once

namespace kelvo {

// Galactic longitude l (0..2 pi) and latitude b (radians) of an ICRS
// (J2000.0) place (radians): the IAU 1958 system as the Hipparcos Catalogue
// realises it from the ICRS (ERFA eraIcrs2g).
void GalacticOf(double rightAscension, double declination, double& l, double& b);

// The ICRS (J2000.0) place (radians, right ascension 0..2 pi) of galactic
// longitude l and latitude b (radians): the inverse of GalacticOf (ERFA
// eraG2icrs).
void IcrsOfGalactic(double l, double b, double& rightAscension, double& declination);

// An FK4 place of B1950.0 (radians) to the FK5 place of J2000.0, taken as
// ICRS (ERFA eraFk45z, no proper motion: the E-terms of aberration removed).
void B1950ToJ2000(double ra1950, double dec1950, double& ra2000, double& dec2000);

// The line-of-sight velocity correction to the kinematic local standard of
// rest (km/s) for a source at ICRS rightAscension, declination (radians),
// seen from a site at longitude (degrees, positive west), latitude
// (degrees), height (m) at universal time ut (Julian Date): the velocity of
// the observer relative to the LSR projected on the direction of the
// source. Sign: added to a topocentric radial velocity (positive away) it
// gives the radial velocity relative to the LSR. Parts:
//  - Diurnal: the site's rotation with the Earth (ERFA eraPvtob, at most
//    0.465 km/s at the equator);
//  - Annual: the Earth's barycentric velocity (ERFA eraEpv00, up to 30 km/s);
//  - Solar: the standard solar motion, 20 km/s toward RA 18h, Dec +30 deg of
//    the equinox B1900 (FK4), precessed to B1950 and carried to J2000.0.
// TT from the leap-second table, UT1 taken as UTC.
struct LsrCorrection {
    double Total, Diurnal, Annual, Solar;  // km/s
};
LsrCorrection LsrCorrectionOf(double rightAscension, double declination, double longitude,
                              double latitude, double height, double ut);
// The same with the celestial-to-intermediate matrix and the Earth's
// velocity from a sweep's fits (OfDateSweep: within 1e-8 km/s), for rows of
// many instants.
class OfDateSweep;
LsrCorrection LsrCorrectionOf(double rightAscension, double declination, double longitude,
                              double latitude, double height, double ut, OfDateSweep& sweep);

// The LSR velocities (km/s) at which the Galaxy's hydrogen can be seen at
// galactic longitude l (radians), for a flat rotation curve of the IAU 1985
// constants (R0 = 8.5 kpc, Theta0 = 220 km/s; Kerr & Lynden-Bell 1986,
// MNRAS 221, 1023): v(R) = Theta0 sin l (R0 / R - 1) from the tangent point
// (or the Sun) out to R -> infinity, widened by 20 km/s for the gas's own
// motions.
inline constexpr double GalacticCentreKpc = 8.5;      // R0, the Sun's distance from the centre
inline constexpr double GalacticRotationKms = 220.0;  // Theta0, the flat curve's speed
struct VelocityRange {
    double LowKms, HighKms;
};
VelocityRange GalacticHiVelocities(double l);

}  // namespace kelvo
