// Places of date: the time scales of a clock reading from the leap-second
// table, and the observed place of a catalogue (ICRS, J2000.0) source by the
// IAU 2006/2000A chain of ERFA (precession-nutation, annual and diurnal
// aberration, light deflection by the Sun, topocentric).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "EarthOrientation.h"

namespace kelvo {

// The time scales of an instant of universal time.
struct TimeScales {
    double Ut1;           // Julian Date, UT1: UTC + (UT1 - UTC) from the IERS table in use,
                          // else UTC
    double Tt;            // Julian Date, TT
    double TtMinusUt1;    // seconds
    bool FromLeapSeconds; // TT = UTC + (TAI - UTC) + 32.184 s; false before 1960,
                          // where there is no UTC: TT = UT + Delta T (Meeus ch. 10)
    EarthOrientation Eop; // UT1 - UTC and the pole from the table (EarthOrientation.h)
};

// The time scales of universalTime (Julian Date of the clock reading plus
// the zone's hours, UTC). TAI - UTC from ERFA's leap-second table (eraDat).
TimeScales TimeScalesOf(double universalTime);

// The observed place of date of a source with ICRS (J2000.0) right
// ascension and declination (radians) from a site at longitude (degrees,
// positive west), latitude (degrees, geodetic) and height (m) at the
// universal time ut (Julian Date): azimuth (degrees from north through east,
// 0..360) and airless elevation (degrees); the topocentric apparent right
// ascension (radians, 0..2 pi, from the true equinox of date) and
// declination (radians). ERFA eraApco / eraAtciq / eraAtioq, no refraction;
// UT1 and the polar motion from the IERS table in use (without one, UT1 =
// UTC and no polar motion).
void ObservedPlaceOfDate(double rightAscension, double declination, double longitude,
                         double latitude, double height, double ut, double& azimuth,
                         double& elevation, double& apparentRa, double& apparentDec);

struct SlowParts;

// The observed places of date of one sweep of instants: as
// ObservedPlaceOfDate, the slow parts (precession-nutation, the Earth's
// position and velocity) fitted by Chebyshev series of 12 nodes over spans of
// four days of TT instead of interpolated between half hours: 3.25
// evaluations a day instead of 48, each fit checked at its midpoint to
// 1e-12 (2e-7" in the CIP) and its span halved until it holds.
class OfDateSweep {
public:
    void ObservedPlace(double rightAscension, double declination, double longitude,
                       double latitude, double height, double ut, double& azimuth,
                       double& elevation, double& apparentRa, double& apparentDec);

    static constexpr int Nodes = 12;
    static constexpr int Functions = 16;  // X, Y, s, EO, the Earth's two pv
    static constexpr double SpanDays = 4.0;

private:
    struct Span {
        double Start = 0.0, End = 0.0;
        std::array<std::array<double, Functions>, Nodes> Coefficients{};  // [node][function]
    };
    static bool Fit(double start, double end, Span& span);
    // The slow parts at tt from the fits; false where none holds.
    bool Slow(double tt, SlowParts& out);
    std::vector<Span> spans_;  // the last two spans used
    std::size_t next_ = 0;
};

// The rotation of a J2000.0 (GCRS) equatorial direction to the true equator
// and equinox of date at TT tt (Julian Date): ERFA eraPnm06a, IAU 2006/2000A.
void ToTrueEquatorOfDate(double tt, double& alpha, double& delta);

// The inverse: a direction of the true equator and equinox of date at TT tt
// back to the J2000.0 (GCRS) equator.
void FromTrueEquatorOfDate(double tt, double& alpha, double& delta);

}  // namespace kelvo
