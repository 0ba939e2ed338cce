/*
 * Turns an InstantReport into the JSON object and the CSV of events that are printed or sent.
 * Number maps NaN, infinities and an absent optional to null, and AddRadio and AddEvents add their
 * keys to an object they are handed. InstantJson writes keys in a fixed order, which ordered_json
 * keeps as inserted. It reuses AddEvents for the top-level events and for each day of Days.
 * EventsCsv walks the same events, merging the Sun approaches into them by UT.
 */
#include "InstantReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Constants.h"
#include "Instants.h"
#include "Text.h"

namespace kelvo {

double Degrees(double radians, bool wrap) {
    const double d = radians / DegToRad;
    // Whole turns are taken off through floor, so negative angles land in 0..360 as well: -10°
    // gives -10 - 360·floor(-0.028) = 350.
    return wrap ? d - 360.0 * std::floor(d / 360.0) : d;
}

namespace {

// A number, or null when it is none (NaN).
Json Number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
// Both an absent optional and a present NaN are written as null.
Json Number(const std::optional<double>& v) { return v ? Number(*v) : Json(nullptr); }

}  // namespace

void AddRadio(Json& o, const RadioSky& r) {
    o["frequency_mhz"] = r.FrequencyMhz;
    o["flux_density_jy"] = Number(r.Flux.Jy);
    o["flux_scale"] = r.Flux.Scale.empty() ? Json(nullptr) : Json(r.Flux.Scale);
    o["flux_epoch"] = Number(r.Flux.EpochYear);
    o["flux_unfaded_jy"] = Number(r.Flux.UnfadedJy);
    // The fade rate is only written when UnfadedJy tests true; otherwise the key is null.
    o["flux_fade_percent_per_year"] = r.Flux.UnfadedJy ? Json(r.Flux.FadePerCentPerYear)
                                                       : Json(nullptr);
    o["flux_note"] = r.Flux.Why.empty() ? Json(nullptr) : Json(r.Flux.Why);
    o["hpbw_deg"] = Number(r.Dish.HpbwDeg);
    o["antenna_temperature_k"] = Number(r.Dish.AntennaTemperatureK);
    o["beam_dilution"] = r.Dish.Diluted ? Json(r.Dish.DilutionFactor) : Json(nullptr);
    o["snr"] = Number(r.Dish.Snr);
    o["integration_for_snr5_s"] = Number(r.Dish.IntegrationForSnr5S);
    o["sun_distance_deg"] = Number(r.SunDistanceDeg);
    o["moon_distance_deg"] = Number(r.MoonDistanceDeg);
    o["geo_distance_deg"] = Number(r.GeoDistanceDeg);
    o["sun_avoid_deg"] = Number(r.SunAvoidDeg);
    o["near_sun"] = r.NearSun;
    o["rest_frequency_mhz"] = r.RestFrequencyMhz;
    o["vlsr_kms"] = r.VlsrKms;
    o["sky_frequency_mhz"] = Number(r.SkyFrequencyMhz);
    o["sky_frequency_drift_hz_per_h"] = Number(r.SkyFrequencyDriftHzPerH);
}

void AddEvents(Json& o, const ObservationState& s, const DayEvents& events,
               const std::vector<SunApproach>& approaches) {
    o["events_definition"] = events.Definition;
    // events_definition is written before this test, so even an unusable day keeps it; always_up
    // and never_up are then left out, not false.
    if (!events.Usable) {
        o["events"] = nullptr;
        return;
    }
    o["always_up"] = events.AlwaysUp;
    o["never_up"] = events.NeverUp;
    Json& list = o["events"] = Json::array();
    for (const SkyEvent& e : events.Events)
        list.push_back({{"event", EventName(e.Kind)},
                        {"local_time", IsoText(ClockJulianDate(s, e.Ut))},
                        {"ut", IsoText(e.Ut) + "Z"},
                        {"azimuth_deg", e.Azimuth},
                        {"elevation_deg", e.Elevation}});
    // Closest approaches to the Sun within the avoidance, in time order.
    for (const SunApproach& a : approaches) {
        Json item = {{"event", "closest approach to the Sun"},
                     {"local_time", IsoText(ClockJulianDate(s, a.Ut))},
                     {"ut", IsoText(a.Ut) + "Z"},
                     {"azimuth_deg", a.AzimuthDeg},
                     {"elevation_deg", a.ElevationDeg},
                     {"sun_distance_deg", a.DistanceDeg}};
        // Each approach goes before the first entry whose "ut" text compares greater, so one with
        // an equal text follows that entry, and one later than all goes at the end.
        auto at = std::find_if(list.begin(), list.end(), [&](const Json& e) {
            return e["ut"].get<std::string>() > item["ut"].get<std::string>();
        });
        list.insert(at, item);
    }
}

Json InstantJson(const InstantReport& report) {
    const ObservationState& s = report.State;
    const Readouts& r = report.Shown;
    const Place& p = r.Place;
    // GHA in hours from LST and the site longitude, written again as degrees (×15) under gha_deg.
    const double gha = GreenwichHours(p.LstRad, s.SiteLongitude);
    Json o;
    o["source"] = NameAsUtf8(s.SourceName);
    // ut comes from the report's clock reading through UtOfClock, while local_time is the Place's
    // own Julian Date.
    o["ut"] = IsoText(UtOfClock(s, report.Clock)) + "Z";
    o["local_time"] = IsoText(p.JulianDate);
    o["julian_date"] = p.JulianDate;
    o["lst_rad"] = p.LstRad;
    o["gha_hours"] = gha;
    o["azimuth_deg"] = p.AzimuthDeg;
    o["elevation_deg"] = p.ElevationDeg;
    o["ra_rad"] = p.RaRad;
    o["dec_rad"] = p.DecRad;
    // LST and declination are converted unwrapped; only RA is wrapped into 0..360.
    o["lst_deg"] = Degrees(p.LstRad, false);
    o["gha_deg"] = gha * 15.0;
    o["ra_deg"] = Degrees(p.RaRad, true);
    o["dec_deg"] = Degrees(p.DecRad, false);
    o["visible"] = report.Visible;
    o["of_date"] = s.OfDate;
    // The UT1 source is only written for of-date coordinates; otherwise it is null.
    o["ut1_source"] = s.OfDate ? Json(r.Ut1From) : Json(nullptr);
    o["ut1_minus_utc_s"] = r.Ut1MinusUtc;
    o["gal_l_deg"] = r.GalacticL;  // NaN (none) is written as null
    o["gal_b_deg"] = r.GalacticB;
    o["vlsr_correction_kms"] = r.LsrCorrection;
    if (report.Radio) AddRadio(o, *report.Radio);
    if (report.VlsrOfSkyFrequency) o["vlsr_of_sky_frequency_kms"] = *report.VlsrOfSkyFrequency;
    // SiteLongitude is written as the west longitude and its negation as the east one:
    // SiteLongitude 5 gives west 5, east -5.
    o["site"] = {{"name", NameAsUtf8(s.SiteName)},
                 {"file", report.SiteFile.empty() ? Json(nullptr) : Json(report.SiteFile)},
                 {"longitude_east_deg", -s.SiteLongitude},
                 {"longitude_west_deg", s.SiteLongitude},
                 {"latitude_deg", s.SiteLatitude},
                 {"height_m", s.SiteHeight}};
    Json& readouts = o["readouts"] = Json::object();
    // Each pair names a readouts key and points at the Latin-1 text in r; the loop stores it as
    // UTF-8 under that key.
    const std::pair<const char*, const std::string*> texts[] = {
        {"date", &r.Date},   {"local_time", &r.LocalTime}, {"time_zone", &r.TimeZone},
        {"source", &r.Source}, {"lst", &r.Lst},             {"gha", &r.Gha},
        {"azi_ele", &r.AziEle}, {"ra_dec", &r.RaDec},       {"jd", &r.Jd},
        {"tjd", &r.Tjd}};
    for (const auto& [key, text] : texts) readouts[key] = Latin1ToUtf8(*text);
    if (report.Table) {
        Json& table = o["table"] = Json::array();
        // Only points marked Tabulated become rows; the others are skipped.
        for (const TrackPoint& t : *report.Table)
            if (t.Tabulated)
                table.push_back({{"hours", t.Hours},
                                 {"azimuth_deg", t.Azimuth},
                                 {"elevation_deg", t.Elevation},
                                 {"line", Latin1ToUtf8(t.Line)}});
    }
    if (report.Events) AddEvents(o, s, *report.Events, report.SunApproaches);
    if (!report.Days.empty()) {
        Json& days = o["days"] = Json::array();
        for (const InstantReport::DatedEvents& d : report.Days) {
            Json day = {{"date", d.Date}};
            // Days get no Sun approaches, and their events_definition is erased, so a day object
            // carries only date, events and the up flags.
            AddEvents(day, s, d.Events, {});
            day.erase("events_definition");
            days.push_back(day);
        }
    }
    o["warnings"] = report.Warnings;
    return o;
}

std::string EventsCsv(const InstantReport& report) {
    const ObservationState& s = report.State;
    std::string out = "date,event,local_time,ut,azimuth_deg,elevation_deg,sun_distance_deg\n";
    // The value goes through Printed with its places and period before formatting; only azimuth
    // passes a period (360).
    auto number = [](double v, int places, double period = 0.0) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", places, Printed(v, places, period));
        return std::string(text);
    };
    auto line = [&](const std::string& date, const char* event, double ut, double az, double el,
                    std::optional<double> sun) {
        out += date + "," + event + "," + IsoText(ClockJulianDate(s, ut)) + "," + IsoText(ut) + "Z," +
               number(az, 6, 360.0) + "," + number(el, 6) + "," + (sun ? number(*sun, 6) : "") + "\n";
    };
    auto day = [&](const std::string& date, const DayEvents& events, const std::vector<SunApproach>& approaches) {
        if (!events.Usable) {
            // An unusable day is one "no place" line; the six commas leave the five remaining
            // columns empty.
            out += date + ",no place,,,,,\n";
            return;
        }
        if (events.AlwaysUp) out += date + ",always up,,,,,\n";
        if (events.NeverUp) out += date + ",never up,,,,,\n";
        // The closest approaches to the Sun among the events, in time order.
        std::size_t next = 0, approach = 0;
        // Both lists are merged by Ut: with approach Ut 0.3 and events at 0.2 and 0.5 the lines
        // come out event, approach, event; on equal Ut the event goes first.
        while (next < events.Events.size() || approach < approaches.size()) {
            if (next == events.Events.size() ||
                (approach < approaches.size() && approaches[approach].Ut < events.Events[next].Ut)) {
                const SunApproach& a = approaches[approach++];
                line(date, "closest approach to the Sun", a.Ut, a.AzimuthDeg, a.ElevationDeg, a.DistanceDeg);
            } else {
                const SkyEvent& e = events.Events[next++];
                line(date, EventName(e.Kind), e.Ut, e.Azimuth, e.Elevation, std::nullopt);
            }
        }
    };
    // With no Days the single date is the report's clock date, zero-padded; with no events either
    // only the header is returned.
    if (report.Days.empty()) {
        if (!report.Events) return out;
        char date[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", report.Clock.Year, report.Clock.Month, report.Clock.Day);
        day(date, *report.Events, report.SunApproaches);
    }
    // Sun approaches go to the first day only; later days get an empty list.
    for (std::size_t i = 0; i < report.Days.size(); ++i)
        day(report.Days[i].Date, report.Days[i].Events, i == 0 ? report.SunApproaches : std::vector<SunApproach>{});
    return out;
}

}  // namespace kelvo
