// Rise, transit and set of the selected source over a day of the clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ObservationState.h"

namespace kelvo {

enum class EventKind { Rise, Transit, Set };

struct SkyEvent {
    EventKind Kind;
    double Hours;      // clock time, decimal hours of the day (0..24), as the clock shows it
    double Ut;         // Julian Date of UT
    double Azimuth;    // degrees from north through east
    double Elevation;  // degrees, as the driver gives it (refraction included)
};

struct DayEvents {
    std::string Definition;  // what makes a rise and a set (EventDefinition)
    bool Usable = true;     // false: no place (planetary terms unusable, or the Earth)
    std::string Problem;    // why not usable
    std::vector<SkyEvent> Events;  // in time order
    bool AlwaysUp = false;  // above the horizon the whole day, no rise or set
    bool NeverUp = false;   // below it the whole day
};

// The rises, transits and sets of the state's source from the clock's
// midnight of the date year-month-day to the next (23 or 25 hours of UT on
// the days the computer's clock changes to or from summer time; each
// event's Hours the clock's, as it shows them that day). Up is what the track shows as visible
// (IsVisible: above the horizon profile when it is shown, else elevation > 0
// after the drivers' refraction, which is where the airless elevation
// crosses 0). Transit: the topocentric hour angle passes 0 (upper
// culmination). The day is scanned at ten-minute steps where the source
// stays at least 2 deg clear of every horizon it passes, elsewhere at
// one-minute steps, finer where the azimuth moves more than half a degree
// between steps; with the profile, each passage from one of its one-degree
// entries to the next is found to 0.01 s (the up state may change there,
// and back again seconds later). Places through a Sweep (the drivers'
// places); each change is narrowed by bisection to 0.01 s.
//
// rule: the almanac's definition instead, or a lowest elevation as well.
struct EventRule {
    // As almanacs define sunrise and moonrise: the upper limb of the Sun and
    // the Moon (a mean semidiameter of 16') or the centre of any other
    // source at the astronomical horizon with the standard refraction of
    // 34': the airless centre at -0.833 deg (Sun, Moon) or -0.567 deg; the
    // horizon profile not used.
    bool Almanac = false;
    // Up only at or above this elevation too (degrees, the driver's).
    std::optional<double> MinElevationDeg;
};
DayEvents EventsOfDay(const ObservationState& state, int year, int month, int day,
                      const EventRule& rule = {});

// The events of days days from the date on (each a date of the clock), the
// source's places computed once for all of them.
std::vector<DayEvents> EventsOfDays(const ObservationState& state, int year, int month, int day,
                                    int days, const EventRule& rule = {});

// Whether the state's source at azimuth and elevation (degrees, the
// driver's) is up by rule.
bool UpByRule(const ObservationState& state, const EventRule& rule, double azimuth,
              double elevation);

// The rule in words for the state's source, e.g. "centre of the source at
// the horizon profile (at 0 deg the geometric centre, no refraction)",
// "almanac: upper limb at the astronomical horizon, 34' of refraction
// (centre at -0.833 deg)", "... and at or above 15.0 deg".
std::string EventDefinition(const ObservationState& state, const EventRule& rule);

// The events of a day computed once and kept while the state's site, zone,
// source (for a fixed source its place), horizon and the date stay the same:
// a server asked for the status every second computes them once a day.
class DayEventsMemo {
public:
    const DayEvents& Of(const ObservationState& state, int year, int month, int day);
    // (the default rule)

private:
    bool Same(const ObservationState& state, int year, int month, int day) const;
    bool kept_ = false;
    ObservationState key_;
    int date_[3] = {0, 0, 0};
    DayEvents events_;
};

// The spans of the day at or above a lowest elevation from the events of
// EventsOfDay with that rule (UTF-8): "above 15.0° from 06:51:10 to
// 23:27:44" (more spans joined with ", "), "above 15.0° all day", "never
// above 15.0°"; the day's start and end as 00:00:00 and 24:00:00.
std::string SpansAbove(const DayEvents& events, double lowestDeg);

// The clock time of hours as "HH:MM:SS" (rounded to the second, the
// rounding carried: the day's end, 24 h, is 00:00:00).
std::string ClockText(double hours);

// One line for the window (Latin-1), e.g. "Rise 07:58:12  Transit 12:05:40
// (17.2°)  Set 16:13:02", "Always up  Transit ...", "Never up  Transit ...".
std::string EventsLine(const DayEvents& events);

// "rise", "transit", "set".
const char* EventName(EventKind kind);

}  // namespace kelvo
