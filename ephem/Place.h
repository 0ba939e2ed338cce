// The place layer: where a source stands for a site at an instant, as one
// value whose names carry their units. Everything above the drivers (the
// readouts, the day's track, sweeps, events, the rotator, the command line)
// asks here; the drivers (Ephemeris.h) keep their argument lists underneath.
#pragma once

#include <limits>
#include <optional>

#include "Ephemeris.h"
#include "PlanetTerms.h"

namespace kelvo {

// A site on the Earth.
struct Site {
    double LongitudeWestDeg = 0.0;  // degrees, positive west of Greenwich (east negative)
    double LatitudeDeg = 0.0;       // degrees, positive north
    double HeightM = 0.0;           // metres above sea level
};

// A source: a body of the planet driver, the Moon, or a fixed source at its
// catalogue place.
struct Source {
    SourceKind Kind = SourceKind::Planet;
    int Planet = 0;       // Planet kind: 0 Sun, 1 Mercury .. 9 Pluto; 3 is the Earth
    double RaRad = 0.0;   // Fixstar kind: right ascension, ICRS (J2000.0), radians
    double DecRad = 0.0;  // Fixstar kind: declination, radians
};

// Whether the source is the Earth itself, which has no place in the sky.
bool IsEarth(const Source& source);

// Everything a place depends on but the instant.
struct PlaceRequest {
    kelvo::Site Site;
    kelvo::Source Source;
    double ZoneHours = 0.0;  // hours to add to a clock reading to obtain UT
    bool OfDate = false;     // places of date (ERFA) instead of the catalogue places
    // Where the planet driver reads the terms files on every call (null: the
    // working directory, its lines on standard output), unless terms already
    // loaded are given (Loaded: the same numbers, nothing read).
    const TermsSource* Terms = nullptr;
    const PlanetTerms* Loaded = nullptr;
};

// A reading of the clock: its calendar date and the time of day in decimal
// hours (0..24), on the zone of the request.
struct ClockInstant {
    int Year = 2000, Month = 1, Day = 1;
    double Hours = 0.0;
};

struct Place {
    PlaceStatus Status;  // whether the numbers are a place in the sky (the planetary terms)
    bool Earth = false;  // the source is the Earth: azimuth and elevation 0, RA and Dec 0
    double JulianDate = std::numeric_limits<double>::quiet_NaN();  // of the clock reading;
                                                                   // NaN from a sweep
    double UtJd = 0.0;          // Julian Date of UT
    double LstRad = 0.0;        // local apparent sidereal time, radians, 0..2 pi
    double AzimuthDeg = 0.0;    // degrees from north through east, (0, 360]
    double ElevationDeg = 0.0;  // degrees, the driver's refraction included
    // The right ascension and declination shown with the place (radians): a
    // body's apparent topocentric place; a fixed source's catalogue place, or
    // of date its topocentric apparent place of date.
    double RaRad = 0.0, DecRad = 0.0;

    // Whether there is a direction in the sky to point at.
    bool InSky() const { return Status.Usable && !Earth; }
};

// A direction to point at: azimuth from north through east and elevation,
// degrees (an antenna's own degrees may lie beyond 0..360 and above 90).
struct Direction {
    double AzimuthDeg = 0.0;
    double ElevationDeg = 0.0;
    bool operator==(const Direction&) const = default;
};

// The direction of a place, or none when it has none in the sky (its
// numbers could not be computed, or the source is the Earth).
std::optional<Direction> DirectionOf(const Place& place);

// The place of request's source at a clock reading: one driver call.
Place PlaceAt(const PlaceRequest& request, const ClockInstant& at);

// The place at the Julian Date of UT ut (the request's zone not used): one
// driver call at the UT calendar date and hours of ut.
Place PlaceAtUt(const PlaceRequest& request, double ut);

}  // namespace kelvo
