// kelvo-ephem --whats-up: every source of the menu and the catalogue at one
// instant, highest first, as a table, CSV or JSON.
#include <cmath>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "WhatsUp.h"

namespace kelvo::cli {

namespace {

// Gives an empty string for an event that does not come, so the CSV leaves that field blank.
// Otherwise the UT is shown on the station's clock.
std::string Iso(const ObservationState& s, const std::optional<double>& ut) {
    return ut ? IsoText(ClockJulianDate(s, *ut)) : std::string();
}

}  // namespace

int PrintWhatsUp(const Options& o, const Station& station, const ObservationState& s) {
    const double ut = o.at ? UtOf(s, *o.at, o.utc) : UtNow();
    EventRule rule;
    rule.Almanac = o.almanac;
    rule.MinElevationDeg = o.minEl;
    // The instant is --at, or now when it is not given.
    std::vector<WhatsUpRow> rows = WhatsUp(s, station.Catalogue, ut, rule);
    // With a lowest elevation, only the sources up now.
    if (o.minEl)
        std::erase_if(rows, [](const WhatsUpRow& r) { return !r.Up; });
    // In JSON an event that does not come is null rather than an empty string. The transit
    // elevation is null too when there is no transit.
    if (o.json) {
        Json list = Json::array();
        for (const WhatsUpRow& r : rows)
            list.push_back({{"source", r.Name},
                            {"catalogue", r.FromCatalogue},
                            {"azimuth_deg", r.AzimuthDeg},
                            {"elevation_deg", r.ElevationDeg},
                            {"up", r.Up},
                            {"next_rise", r.RiseUt ? Json(Iso(s, r.RiseUt)) : Json(nullptr)},
                            {"next_set", r.SetUt ? Json(Iso(s, r.SetUt)) : Json(nullptr)},
                            {"next_transit", r.TransitUt ? Json(Iso(s, r.TransitUt)) : Json(nullptr)},
                            {"transit_elevation_deg", r.TransitUt ? Json(r.TransitElevationDeg)
                                                                  : Json(nullptr)},
                            {"sun_distance_deg", r.SunDistanceDeg}});
        // The instant is given twice, on the station's clock and as UT with a Z. It comes with the
        // rule that defines the events.
        WriteJson({{"local_time", IsoText(ClockJulianDate(s, ut))},
                   {"ut", IsoText(ut) + "Z"},
                   {"events_definition", EventDefinition(s, rule)},
                   {"sources", list}});
        return Finish();
    }
    if (o.csv) {
        std::printf("source,azimuth_deg,elevation_deg,up,next_rise,next_set,next_transit,"
                    "transit_elevation_deg,sun_distance_deg\n");
        for (const WhatsUpRow& r : rows) {
            std::string name = r.Name;  // quoted when it holds a comma or a quote
            // Names are quoted as CSV requires: a comma, quote or newline wraps the name in
            // quotes, and each quote inside is doubled. For example, a"b becomes "a""b".
            if (name.find_first_of(",\"\n") != std::string::npos) {
                std::string quoted = "\"";
                for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                name = quoted + "\"";
            }
            // The transit elevation is printed only when there is a transit; otherwise the field
            // is left empty.
            std::printf("%s,%.6f,%.6f,%d,%s,%s,%s,%s,%.6f\n", name.c_str(), r.AzimuthDeg,
                        r.ElevationDeg, r.Up ? 1 : 0, Iso(s, r.RiseUt).c_str(),
                        Iso(s, r.SetUt).c_str(), Iso(s, r.TransitUt).c_str(),
                        r.TransitUt ? std::to_string(r.TransitElevationDeg).c_str() : "",
                        r.SunDistanceDeg);
        }
        return Finish();
    }
    // std::to_string always gives six decimals, so the first four characters are kept. For
    // example, 10 becomes "10.0", 5 becomes "5.00" and -2.5 becomes "-2.5".
    std::printf("What's up at %s (UT %s)%s\n", IsoText(ClockJulianDate(s, ut), ' ').c_str(),
                IsoText(ut, ' ').c_str(),
                o.minEl ? (", at or above " + std::to_string(*o.minEl).substr(0, 4) + "\u00b0").c_str()
                        : "");
    std::printf("%-20s %8s %8s  %-10s %-10s %-10s %7s %7s\n", "source", "az", "el", "rise", "set",
                "transit", "at", "Sun");
    // Names are cut to 20 characters to keep the columns aligned. Without a transit, NAN is passed
    // and printf shows nan in the "at" column.
    for (const WhatsUpRow& r : rows)
        std::printf("%-20.20s %7.2f\u00b0 %+7.2f\u00b0  %-10s %-10s %-10s %+6.1f\u00b0 %6.1f\u00b0%s\n",
                    r.Name.c_str(), r.AzimuthDeg, r.ElevationDeg, NextEventText(s, r.RiseUt, ut).c_str(),
                    NextEventText(s, r.SetUt, ut).c_str(), NextEventText(s, r.TransitUt, ut).c_str(),
                    r.TransitUt ? r.TransitElevationDeg : NAN, r.SunDistanceDeg, r.Up ? "" : "  (down)");
    std::printf("Events: %s\n", EventDefinition(s, rule).c_str());
    return Finish();
}

}  // namespace kelvo::cli
