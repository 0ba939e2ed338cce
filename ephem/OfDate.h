// Places of date: the time scales of a clock reading from the leap-second
// table, and the observed place of a catalogue (ICRS, J2000.0) source by the
// IAU 2006/2000A chain of ERFA (precession-nutation, annual and diurnal
// aberration, light deflection by the Sun, topocentric).
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "Chebyshev.h"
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

struct SweepParts;

// The observed places of date of one sweep of instants: as
// ObservedPlaceOfDate, the slow parts (the CIO-based bias-precession-nutation
// matrix, the equation of the origins, the Earth's position and velocity)
// fitted by Chebyshev series of 12 nodes over spans of eight days of TT
// instead of interpolated between half hours: 1.6 evaluations a day instead
// of 48, each fit checked at its midpoint to 1e-12 (2e-7") and its span
// halved until it holds. Each instant then turns the Earth and goes through
// the steps of eraApco, eraAtciq and eraAtioq (no refraction), with what
// does not change as the Earth turns (the site's geocentric position, the
// pole's rotation, the source's direction) kept while it stays.
class OfDateSweep {
public:
    // t: the time scales of the instant (TimeScalesOf).
    void ObservedPlace(double rightAscension, double declination, double longitude,
                       double latitude, double height, const TimeScales& t, double& azimuth,
                       double& elevation, double& apparentRa, double& apparentDec);

    // The slow parts at TT tt from the fits: the celestial-to-intermediate
    // matrix (eraC2ixys), the equation of the origins (radians) and the
    // Earth's barycentric position and velocity (au, au/d; eraEpv00); false
    // where no fit holds.
    bool SlowPartsAt(double tt, double rc2i[3][3], double& eo, double pvb[2][3]);

    static constexpr int Nodes = 12;
    static constexpr int Functions = 19;  // the matrix, EO, the Earth's position and pv
    static constexpr double SpanDays = 8.0;

private:
    using Span = ChebyshevSpan<Nodes, Functions>;
    static bool Fit(double start, double end, Span& span);
    // The slow parts at tt from the fits; false where none holds.
    bool Slow(double tt, SweepParts& out);
    void KeepSite(double longitude, double latitude, double height);
    void KeepPole(const TimeScales& t);
    // The source's direction in the intermediate frame seen from the site
    // (deflected and aberrated, the site's velocity included) and the
    // equation of the origins at t, through the chain; false where the slow
    // parts have no fit.
    using SourceFunctions = std::array<double, 4>;
    bool Intermediate(const TimeScales& t, SourceFunctions& out);
    // The same from the source's own fit over the UTC day of utc (Julian
    // Date), made on the first call of the day; false where none holds.
    bool SourceFitAt(double utc, SourceFunctions& out);
    using SourceSpan = ChebyshevSpan<Nodes, 4>;
    KeptSpans<SourceSpan, 2> sourceSpans_;  // this source's last two
    std::optional<double> pendingDay_;       // the day without a fit yet, and its instants so far
    int pendingUses_ = 0;

    KeptSpans<Span, 2> spans_;  // the last two spans used
    // The site: its longitude (degrees west), latitude, height as given; its
    // geocentric position (m, ITRS), the sine and cosine of its latitude.
    std::array<double, 3> site_{NaN(), NaN(), NaN()};
    double siteXyz_[3]{}, sinPhi_ = 0.0, cosPhi_ = 0.0, sinLongitude_ = 0.0, cosLongitude_ = 1.0;
    // The pole (xp, yp, s', radians) and what follows from it: the rotation
    // from the intermediate frame turned by the Earth rotation angle to the
    // local [-HA, Dec], the site's longitude adjusted for it (radians), the
    // site in the terrestrial intermediate frame (m).
    std::array<double, 3> pole_{NaN(), NaN(), NaN()};
    double local_[3][3]{}, adjustedLongitude_ = 0.0, siteTirs_[3]{};
    // The source (radians) and its direction.
    std::array<double, 2> source_{NaN(), NaN()};
    double direction_[3]{};

    static constexpr double NaN() { return std::numeric_limits<double>::quiet_NaN(); }
};

// The rotation of a J2000.0 (GCRS) equatorial direction to the true equator
// and equinox of date at TT tt (Julian Date): ERFA eraPnm06a, IAU 2006/2000A.
void ToTrueEquatorOfDate(double tt, double& alpha, double& delta);

// The inverse: a direction of the true equator and equinox of date at TT tt
// back to the J2000.0 (GCRS) equator.
void FromTrueEquatorOfDate(double tt, double& alpha, double& delta);

// The direction of a body of the solar system seen from the Earth, bent by
// the Sun's gravity: lon and lat (radians, read and overwritten) of the body
// from the Earth's centre, given the body's place at the time its light left
// it and the Earth's, both heliocentric (longitude and latitude in radians,
// radius in au) in the frame of lon and lat. ERFA eraLd (IERS Conventions
// 2010, ch. 7): 1.75" at the Sun's limb for light from far beyond the Sun,
// 0.004" at 90 degrees from it; nothing for a body at the Sun's centre.
void DeflectedBySun(double bodyLon, double bodyLat, double bodyRadius, double earthLon,
                    double earthLat, double earthRadius, double& lon, double& lat);

// The astrometric direction (ICRS axes, radians) of a body seen at the
// topocentric apparent place alpha, delta (radians, true equator and
// equinox of date) at universal time ut (Julian Date): the
// precession-nutation undone (eraPnm06a) and the annual aberration of the
// Earth's barycentric velocity (eraEpv00) taken out by inverting eraAb. The
// direction of what lies behind the body as the solar system's barycentre
// sees it: the one the LSR correction projects on. Diurnal aberration
// (0.3") is left in.
void AstrometricOfApparent(double ut, double& alpha, double& delta);
// The same with the slow parts from a sweep's fits (the matrix and the
// equation of the origins for eraPnm06a's; the same within 1e-9 rad).
void AstrometricOfApparent(double ut, double& alpha, double& delta, OfDateSweep& sweep);

}  // namespace kelvo
