/*
 * Builds the status JSON beside the instant's. RotatorJson turns the follower's status into
 * numbers, with null for a missing position, and adds its log lines as messages. SessionJson gives
 * null until a session file is loaded. DayJson dates a day's events and, when they are usable,
 * adds the Sun's closest approaches over that day.
 */
#include "StatusJson.h"

#include <cmath>
#include <cstdio>

#include "Instants.h"

namespace kelvo {

Json RotatorJson(const RotatorStatus& r, bool following) {
    // Picks azimuth or elevation from an optional direction, so that a position not yet known
    // shows as JSON null.
    auto number = [](const std::optional<Direction>& d, bool azimuth) {
        return d ? Json(azimuth ? d->AzimuthDeg : d->ElevationDeg) : Json(nullptr);
    };
    Json o = {{"state", StateName(r.What)},
              {"detail", r.Detail},
              {"following", following},
              {"reported_az_deg", number(r.Reported, true)},
              {"reported_el_deg", number(r.Reported, false)},
              {"commanded_az_deg", number(r.Commanded, true)},
              {"commanded_el_deg", number(r.Commanded, false)},
              {"plan", r.Plan}};
    Json messages = Json::array();
    for (const FollowerEvent& e : r.Log) messages.push_back(EventLine(e));
    o["messages"] = messages;
    return o;
}

Json SessionJson(const SessionStatus& s) {
    if (s.File.empty()) return nullptr;
    return {{"file", s.File},
            {"state", SessionStateName(s.What)},
            {"now", s.Current},
            {"next", s.Next},
            {"log", s.LogFile}};
}

Json DayJson(const ObservationState& state, int year, int month, int day,
             const ReceiverSettings& receiver, const PlanetTerms& sunTerms) {
    char date[16];
    // Zero-padded to four, two and two digits, so the date reads as ISO year-month-day.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    Json o = {{"date", date}};
    const DayEvents events = EventsOfDay(state, year, month, day);
    std::vector<SunApproach> approaches;
    // With unusable events the approach list stays empty, and AddEvents gets none.
    if (events.Usable) {
        const ClockReading midnight{static_cast<std::uint16_t>(year),
                                    static_cast<std::uint16_t>(month),
                                    static_cast<std::uint16_t>(day), 0, 0, 0, 0};
        // The search starts at the station clock's midnight turned into UT and runs to from + 1.0.
        const double from = UtOfClock(state, midnight);
        approaches = SunApproaches(RequestFor(state, {year, month, day, 0.0}), from, from + 1.0,
                                   receiver.SunAvoidHpbw *
                                       DishResponseOf(receiver, std::nan("")).HpbwDeg,
                                   sunTerms);
    }
    AddEvents(o, state, events, approaches);
    return o;
}

}  // namespace kelvo
