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
    s.OfDate = true;
    const ClockReading c = ClockReadingOf(ClockJulianDate(s, ut));
    return PlaceAtUt(RequestFor(s, c.Year, c.Month, c.Day, ClockHours(c)), ut);
}

}  // namespace

std::string NextEventText(const ObservationState& s, const std::optional<double>& ut,
                          double nowUt) {
    if (!ut) return "-";
    const double day = std::floor(ClockJulianDate(s, nowUt) - 0.5);
    const double clock = ClockJulianDate(s, *ut) - 0.5;
    std::string text = ClockText((clock - std::floor(clock)) * 24.0);
    if (std::floor(clock) > day) text += "+" + std::to_string(static_cast<int>(std::floor(clock) - day));
    return text;
}

std::vector<KnownSource> KnownSources(const ObservationState& state, const Catalogue& catalogue) {
    std::vector<KnownSource> sources;
    for (const SourceEntry& e : MenuSources) {
        ObservationState s = state;
        SelectSource(s, e);
        if (!IsEarth(SourceOf(s))) sources.push_back({s, NameAsUtf8(s.SourceName), false});
    }
    for (const CatalogueEntry& e : catalogue.Entries) {
        ObservationState s = state;
        SelectCatalogueEntry(s, e);
        sources.push_back({s, e.Name, true});
    }
    return sources;
}

std::vector<WhatsUpRow> WhatsUp(const ObservationState& state, const Catalogue& catalogue,
                                double ut, const EventRule& rule) {
    const std::vector<KnownSource> sources = KnownSources(state, catalogue);
    ObservationState sunState = state;
    SelectSource(sunState, MenuSources[0]);
    const Place sun = OfDateAt(sunState, ut);
    const ClockReading today = ClockReadingOf(ClockJulianDate(state, ut));
    const double midnight = JulianDay({today.Year, today.Month, static_cast<double>(today.Day)});
    std::vector<WhatsUpRow> rows;
    for (const KnownSource& candidate : sources) {
        const ObservationState& s = candidate.State;
        const ClockReading c = ClockReadingOf(ClockJulianDate(s, ut));
        const Place p = PlaceAtUt(RequestFor(s, c.Year, c.Month, c.Day, ClockHours(c)), ut);
        if (!p.InSky()) continue;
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
                if (next) continue;
                next = e.Ut;
                if (e.Kind == EventKind::Transit) row.TransitElevationDeg = e.Elevation;
            }
        }
        const Place ofDate = OfDateAt(s, ut);
        row.SunDistanceDeg =
            AngleBetweenRad(ofDate.RaRad, ofDate.DecRad, sun.RaRad, sun.DecRad) / DegToRad;
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const WhatsUpRow& a, const WhatsUpRow& b) {
        return a.ElevationDeg > b.ElevationDeg;
    });
    return rows;
}

}  // namespace kelvo
