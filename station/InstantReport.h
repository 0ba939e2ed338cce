// What the station says of one instant: the readouts, the site, the table,
// the events and the radio sky, and the one JSON object of it that
// kelvo-ephem --json prints and the server sends. Every JSON goes through
// nlohmann::json.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Events.h"
#include "ObservationState.h"
#include "RadioSky.h"
#include "Readouts.h"
#include "Track.h"

namespace kelvo {

using Json = nlohmann::ordered_json;

// An angle in degrees; wrap: into 0..360.
double Degrees(double radians, bool wrap);

struct InstantReport {
    const ObservationState& State;
    std::string SiteFile;
    Readouts Shown;
    ClockReading Clock;
    bool Visible = false;
    std::optional<std::vector<TrackPoint>> Table;  // with --table
    std::optional<DayEvents> Events;               // with --events
    std::vector<std::string> Warnings;
    std::optional<RadioSky> Radio;                 // none for the Earth
    std::optional<double> VlsrOfSkyFrequency;      // with --sky-frequency, km/s
    std::vector<SunApproach> SunApproaches;        // with --events: within the avoidance
    // With --days N: the events of each day from the first ("YYYY-MM-DD").
    struct DatedEvents {
        std::string Date;
        DayEvents Events;
    };
    std::vector<DatedEvents> Days;
    std::optional<double> MinElevationDeg;         // the events' lowest elevation (--min-el)
};

// The radio keys of a JSON object.
void AddRadio(Json& object, const RadioSky& radio);

// The day's events (rise, transit, set; the closest approaches to the Sun
// among them in time order) as "events", "always_up" and "never_up" keys
// and what makes them as "events_definition"; "events" null when the
// source has no place.
void AddEvents(Json& object, const ObservationState& state, const DayEvents& events,
               const std::vector<SunApproach>& approaches);

// The events of the report's days as CSV: a header, then a line an event
// (date, event, local_time, ut, azimuth_deg, elevation_deg and, for a
// closest approach to the Sun, sun_distance_deg), in time order, each day
// of --days by its date; a day without a rise or a set says "always up" or
// "never up" on a line of its own, one without a place "no place".
std::string EventsCsv(const InstantReport& report);

// The report as one JSON object, every number in full precision (none: null).
Json InstantJson(const InstantReport& report);

}  // namespace kelvo
