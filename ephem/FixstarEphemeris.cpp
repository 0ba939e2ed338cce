/*
 * Finds where a catalogue place (right ascension, declination) stands in a site's sky.
 * FixstarEphemeris gets the sidereal time and Julian date from the shared preamble and turns the
 * place with the preamble's theta and phi. The of-date path passes the preamble's universal time
 * to FixstarOfDateAt, which also returns the apparent place.
 */
#include "Constants.h"
#include "Coordinates.h"
#include "DriverSteps.h"
#include "Ephemeris.h"
#include "OfDate.h"

namespace kelvo {

// The height is ignored here; only the of-date path uses it.
void FixstarEphemeris(double longitude, double latitude, double timeZone, double /*height*/,
                      int year, int month, int day, double hours, double rightAscension,
                      double declination, double& lst, double& azimuth, double& elevation,
                      double& julianDate) {
    EphemerisPreamble p{};
    EphemerisPreambleSteps(longitude, latitude, timeZone, year, month, day, hours, false, false, p,
                           lst, julianDate);
    HorizontalPlace(rightAscension, declination, p.theta, p.phi, 0.0, azimuth, elevation);
}

void FixstarEphemerisOfDate(double longitude, double latitude, double timeZone, double height,
                            int year, int month, int day, double hours, double rightAscension,
                            double declination, double& lst, double& azimuth, double& elevation,
                            double& julianDate, double& apparentRa, double& apparentDec) {
    EphemerisPreamble p{};
    EphemerisPreambleSteps(longitude, latitude, timeZone, year, month, day, hours, false, false, p,
                           lst, julianDate, true);
    FixstarOfDateAt(p.ut, longitude, latitude, height, rightAscension, declination, azimuth,
                    elevation, apparentRa, apparentDec);
}

namespace {

// The refraction of the fixed-source driver, with its threshold.
double RefractedElevation(double airless) {
    const double h = airless * DegToRad;
    // An elevation at or below zero (h <= 0) is returned unchanged. Only above the horizon is
    // Refraction, taken in radians, added, and the sum is converted back to degrees.
    return (h > 0.0 ? h + Refraction(h) : h) * RadToDeg;
}

}  // namespace

void FixstarOfDateAt(double ut, double longitude, double latitude, double height,
                     double rightAscension, double declination, double& azimuth,
                     double& elevation, double& apparentRa, double& apparentDec) {
    double airless = 0.0;
    // The elevation returned here has no refraction in it; RefractedElevation adds it below.
    ObservedPlaceOfDate(rightAscension, declination, longitude, latitude, height, ut, azimuth,
                        airless, apparentRa, apparentDec);
    elevation = RefractedElevation(airless);
}

void FixstarOfDateAt(const TimeScales& t, double longitude, double latitude, double height,
                     double rightAscension, double declination, double& azimuth,
                     double& elevation, double& apparentRa, double& apparentDec,
                     OfDateSweep& fitted) {
    double airless = 0.0;
    // The sweep keeps its fits between calls, so one object should serve a run of instants.
    fitted.ObservedPlace(rightAscension, declination, longitude, latitude, height, t, azimuth,
                         airless, apparentRa, apparentDec);
    elevation = RefractedElevation(airless);
}

}  // namespace kelvo
