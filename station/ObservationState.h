// The main window's shared state: site, time zone, selected source, display
// flags, the update cycle's counters and the horizon profile.
#pragma once

#include <array>
#include <cstdint>

#include "Ephemeris.h"
#include "Place.h"

namespace kelvo {

// Horizon elevation in degrees for each whole degree of azimuth from north
// through east (entry i: azimuth i deg).
using HorizonProfile = std::array<float, 360>;

// Text fields hold at most 39 characters: UTF-8 (up to four bytes a
// character) or, from older files, Latin-1, and the terminating NUL.
inline constexpr int TextCharacters = 39;
inline constexpr int TextBufferSize = 4 * TextCharacters + 1;

struct ObservationState {
    char SiteName[TextBufferSize] = "";
    double SiteHeight = 0.0;     // metres above sea level
    double SiteLongitude = 0.0;  // degrees, positive west
    double SiteLatitude = 0.0;   // degrees, positive north
    std::int32_t TimeZoneCode = 0;  // hours to add to the clock to obtain UT
    SourceKind Kind = SourceKind::Planet;
    std::int32_t PlanetNumber = 0;  // 0 Sun .. 9 Pluto (3 also for the Moon)
    double SourceRa = 0.0;          // radians
    double SourceDec = 0.0;         // radians
    double JulianDate = 0.0;        // of the clock reading of the last driver call
    char SourceName[TextBufferSize] = "";
    bool RedrawPending = true;
    bool ShowHorizon = true;
    bool ShowGeostationary = true;
    std::int32_t StepMinutes = 30;
    std::int16_t TickCount = 0;
    std::uint16_t CurrentSecond = 65535;
    std::uint16_t LastSecond = 0;
    HorizonProfile Horizon{};
    // Where the planet driver reads the terms files and where their messages
    // go (the working directory and standard output unless set).
    TermsSource Terms;
    // Places of date through ERFA instead of the catalogue places (and TT
    // from the leap-second table); off: the numbers of the drivers as ever.
    bool OfDate = false;
    // The zone is this computer's own at each clock reading (summer time and
    // half-hour zones included) instead of TimeZoneCode.
    bool SystemZone = false;
};

// The state's site and selected source.
Site SiteOf(const ObservationState& state);
Source SourceOf(const ObservationState& state);

// The site and source of the state as a place request (pointing at the
// state's Terms, so it lives no longer than the state), for a clock reading
// at (its date and hours set the system zone's offset).
PlaceRequest RequestFor(const ObservationState& state, const ClockInstant& at);

// Keeps in the state what the drivers write back through their arguments:
// the Julian Date of the clock reading and a body's place (SourceRa,
// SourceDec; a fixed source's catalogue place stays).
void StoreDriverOutputs(ObservationState& state, const Place& place);

// Hours to add to this computer's local clock reading (date, hours of the
// day) to obtain UT: minus the local offset from UT then, summer time
// included. Hours beyond 24 run into the next day.
double SystemZoneHours(int year, int month, int day, double hours);

// The zone of the state at a clock reading, in hours to add to the clock to
// obtain UT.
double ZoneHours(const ObservationState& state, int year, int month, int day, double hours);

}  // namespace kelvo
