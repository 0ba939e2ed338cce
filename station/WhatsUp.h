// "What's up": every source the station knows (the object menu's and the
// catalogue's) at one instant: its place, the next rise, set and transit,
// and its distance from the Sun; for the command line's --whats-up and the
// window's list alike.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Events.h"
#include "ObservationState.h"

namespace kelvo {

// A source the station knows: the state with it selected, its name (UTF-8).
struct KnownSource {
    ObservationState State;
    std::string Name;
    bool FromCatalogue = false;
};

// The object menu's sources (the Earth left out), then the catalogue's, each
// selected in a copy of state, one at a time without holding them all (a
// catalogue may have a hundred thousand entries): visit is called with each
// in turn until it returns false.
void VisitKnownSources(const ObservationState& state, const Catalogue& catalogue,
                       const std::function<bool(const KnownSource&)>& visit);

// How many they are.
std::size_t KnownSourceCount(const Catalogue& catalogue);

struct WhatsUpRow {
    std::string Name;        // UTF-8: the menu's caption or the catalogue's name
    bool FromCatalogue = false;
    double AzimuthDeg = 0.0, ElevationDeg = 0.0;
    bool Up = false;         // up now by the rule (the horizon, the lowest elevation)
    // The next rise, set and transit after the instant (Julian Dates of UT),
    // within two days; none when there is none (always or never up).
    std::optional<double> RiseUt, SetUt, TransitUt;
    double TransitElevationDeg = 0.0;
    double SunDistanceDeg = 0.0;  // between the places of date, degrees
};

// Every source of the menu (the Earth left out) and of catalogue at ut
// (Julian Date of UT) for the state's site, zone and horizon, by rule;
// sorted by elevation, highest first. Sources without a place (a planet
// whose terms cannot be read) are left out. About 0.1 ms a source: stop
// ends the work between two sources (the rows then are those so far).
std::vector<WhatsUpRow> WhatsUp(const ObservationState& state, const Catalogue& catalogue,
                                double ut, const EventRule& rule = {},
                                std::stop_token stop = {});

// A next event's clock time as the lists show it: "HH:MM:SS", with "+1"
// (+2 ...) when it falls on a later clock day than nowUt; "-" for none.
std::string NextEventText(const ObservationState& state, const std::optional<double>& ut,
                          double nowUt);

}  // namespace kelvo
