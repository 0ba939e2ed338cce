/*
 * Lists every menu and catalogue source at one instant, with its place, next events and distance
 * from the Sun. VisitKnownSources hands each source, selected in a fresh copy of the state, to a
 * callback that may stop the walk. WhatsUp uses that walk to build one row per source in the sky
 * and then sorts the rows by elevation. NextEventText turns a row's event time into the clock text
 * the lists show.
 */
#include "WhatsUp.h"

#include <algorithm>
#include <cmath>

#include "Calendar.h"
#include "Constants.h"
#include "Instants.h"
#include "RadioSky.h"
#include "Sources.h"
#include "Text.h"

namespace kelvo {

namespace {

// The place of date of the state's source at ut (for distances).
Place OfDateAt(ObservationState s, double ut) {
    // The state is a copy, so forcing places of date here leaves the caller's setting alone.
    s.OfDate = true;
    const ClockReading c = ClockReadingOf(ClockJulianDate(s, ut));
    return PlaceAtUt(RequestFor(s, InstantOf(c)), ut);
}

}  // namespace

std::string NextEventText(const ObservationState& s, const std::optional<double>& ut,
                          double nowUt) {
    if (!ut) return "-";
    // Subtracting 0.5 moves the Julian Day's noon boundary to midnight. With now at 2460000.7 the
    // day is 2460000; an event at 2460001.6 gives a clock value of 2460001.1, which is 2.4 h with
    // "+1".
    const double day = std::floor(ClockJulianDate(s, nowUt) - 0.5);
    const double clock = ClockJulianDate(s, *ut) - 0.5;
    std::string text = ClockText((clock - std::floor(clock)) * 24.0);
    if (std::floor(clock) > day) text += "+" + std::to_string(static_cast<int>(std::floor(clock) - day));
    return text;
}

void VisitKnownSources(const ObservationState& state, const Catalogue& catalogue,
                       const std::function<bool(const KnownSource&)>& visit) {
    KnownSource k;
    for (const SourceEntry& e : MenuSources) {
        // The state is reset for each entry, so no earlier selection carries over.
        k.State = state;
        SelectSource(k.State, e);
        if (IsEarth(SourceOf(k.State))) continue;
        k.Name = NameAsUtf8(k.State.SourceName);
        k.FromCatalogue = false;
        if (!visit(k)) return;
    }
    for (const CatalogueEntry& e : catalogue.Entries) {
        k.State = state;
        SelectCatalogueEntry(k.State, e);
        k.Name = e.Name;
        k.FromCatalogue = true;
        if (!visit(k)) return;
    }
}

std::size_t KnownSourceCount(const Catalogue& catalogue) {
    std::size_t n = catalogue.Entries.size();
    // This mirrors the Earth skip in VisitKnownSources; each bool adds 0 or 1.
    for (const SourceEntry& e : MenuSources) n += !IsEarth(Source{e.Kind, e.Planet, 0.0, 0.0});
    return n;
}

std::vector<WhatsUpRow> WhatsUp(const ObservationState& state, const Catalogue& catalogue,
                                double ut, const EventRule& rule, std::stop_token stop) {
    ObservationState sunState = state;
    // The first menu entry's place of date is the reference for every Sun distance and is computed
    // once, before the walk.
    SelectSource(sunState, MenuSources[0]);
    const Place sun = OfDateAt(sunState, ut);
    const ClockReading today = ClockReadingOf(ClockJulianDate(state, ut));
    const double midnight = JulianDay({today.Year, today.Month, static_cast<double>(today.Day)});
    std::vector<WhatsUpRow> rows;
    VisitKnownSources(state, catalogue, [&](const KnownSource& candidate) {
        // Stop is checked before each source, so the rows gathered so far are still sorted and
        // returned.
        if (stop.stop_requested()) return false;
        const ObservationState& s = candidate.State;
        const ClockReading c = ClockReadingOf(ClockJulianDate(s, ut));
        const Place p = PlaceAtUt(RequestFor(s, InstantOf(c)), ut);
        if (!p.InSky()) return true;
        WhatsUpRow row;
        row.Name = candidate.Name;
        row.FromCatalogue = candidate.FromCatalogue;
        row.AzimuthDeg = p.AzimuthDeg;
        row.ElevationDeg = p.ElevationDeg;
        row.Up = UpByRule(s, rule, p.AzimuthDeg, p.ElevationDeg);
        // The events of today and tomorrow on the clock: the first of each
        // kind after ut.
        const ClockReading first = ClockReadingOf(midnight);
        for (const DayEvents& day : EventsOfDays(s, first.Year, first.Month, first.Day, 2, rule)) {
            for (const SkyEvent& e : day.Events) {
                if (e.Ut <= ut) continue;
                std::optional<double>& next = e.Kind == EventKind::Rise   ? row.RiseUt
                                              : e.Kind == EventKind::Set ? row.SetUt
                                                                         : row.TransitUt;
                // Only the first event of each kind after ut is kept, in the order EventsOfDays
                // gives them.
                if (next) continue;
                next = e.Ut;
                if (e.Kind == EventKind::Transit) row.TransitElevationDeg = e.Elevation;
            }
        }
        const Place ofDate = OfDateAt(s, ut);
        row.SunDistanceDeg =
            AngleBetweenRad(ofDate.RaRad, ofDate.DecRad, sun.RaRad, sun.DecRad) / DegToRad;
        rows.push_back(row);
        return true;
    });
    // The sort is stable, so sources of equal elevation keep the walk's order, menu before
    // catalogue.
    std::stable_sort(rows.begin(), rows.end(), [](const WhatsUpRow& a, const WhatsUpRow& b) {
        return a.ElevationDeg > b.ElevationDeg;
    });
    return rows;
}

}  // namespace kelvo
