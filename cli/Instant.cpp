/*
 * Answers for a single instant. It reads the clock from --at or the local clock, updates the
 * readouts and fills an InstantReport. The report gains radio figures, a UT1 warning, the day's
 * table, events over one or more days and Sun approaches as the options ask. A chart may be drawn
 * through the heavy modes; then the report is printed as CSV, JSON or text and Finish gives the
 * exit status.
 */
#include <algorithm>

#include "Calendar.h"
#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "Track.h"

namespace kelvo::cli {

int PrintInstant(const Options& o, const Station& station, ObservationState& s,
                 const std::vector<std::string>& warnings, const RadioInputs& radio,
                 const HeavyModes* heavy) {
    const ClockReading clock = o.at ? ClockOf(s, *o.at, o.utc) : ReadLocalClock();
    const Readouts shown = UpdateReadouts(s, clock);
    const Place& p = shown.Place;
    // Without a usable place nothing else can be computed, so NoPlace supplies the exit status.
    if (!p.Status.Usable) return NoPlace(s, p.Status.Detail);
    const bool visible = IsVisible(s, p.AzimuthDeg, p.ElevationDeg);
    InstantReport report{s, station.SiteFile, shown, clock, visible, {}, {}, warnings, {}, {}, {}, {}, {}};
    // Radio readouts are computed only while the source is in the sky. Later steps (the
    // sky-frequency velocity, the Sun approaches) test report.Radio and are skipped otherwise.
    if (p.InSky()) {
        const PlanetTerms sun = LoadTermsFor(s.Terms, 0);
        report.Radio = RadioSkyAt(RequestFor(s, InstantOf(clock)),
                                  p.UtJd, radio.Receiver, NameAsUtf8(s.SourceName), radio.Own, sun);
        // The LSR velocity uses the rest frequency and the LSR correction just computed, which is
        // why it stays inside this branch.
        if (radio.SkyMhz)
            report.VlsrOfSkyFrequency = LsrVelocityOf(report.Radio->RestFrequencyMhz, *radio.SkyMhz,
                                                      report.Radio->LsrCorrectionKms);
    }
    if (s.OfDate)
        if (const std::string ut1 = Ut1Warning(p.UtJd); !ut1.empty()) {
            Warn(ut1);
            report.Warnings.push_back(ut1);
        }
    // The terms are read once for the whole day here: the same numbers.
    if (o.table) report.Table = ComputeTrack(s, clock, true);
    if (o.events) {
        // The almanac flag and --min-el shape which events are found; the elevation limit is also
        // recorded in the report.
        EventRule rule;
        rule.Almanac = o.almanac;
        rule.MinElevationDeg = o.minEl;
        report.MinElevationDeg = o.minEl;
        // --days: the days after too, each a date of the clock from the first.
        const std::vector<DayEvents> days =
            EventsOfDays(s, clock.Year, clock.Month, clock.Day, std::max(o.days, 1), rule);
        // EventsOfDays is asked for at least one day, so front() always has an element; the first
        // day's events are the report's own.
        report.Events = days.front();
        if (o.days > 1) {
            const double first = JulianDay({clock.Year, clock.Month, static_cast<double>(clock.Day)});
            // Each label is the first date's Julian day plus d, converted back to a calendar date.
            // This way 2026-12-31 plus one day becomes 2027-01-01 rather than an invalid day
            // number.
            for (int d = 0; d < o.days; ++d) {
                const ClockReading c = ClockReadingOf(first + d);
                char date[32];
                std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.Year, c.Month, c.Day);
                report.Days.push_back({date, days[static_cast<std::size_t>(d)]});
            }
        }
        if (report.Radio) {
            // The Sun approaches cover one day from local midnight of the clock's date, converted
            // to UT, to one day later.
            const ClockReading midnight{clock.Year, clock.Month, clock.Day, 0, 0, 0, 0};
            const double from = UtOfClock(s, midnight);
            report.SunApproaches =
                SunApproaches(RequestFor(s, DayOf(clock)), from,
                              from + 1.0, report.Radio->SunAvoidDeg, LoadTermsFor(s.Terms, 0));
        }
    }
    if (o.chart)
        if (const std::optional<Problem> problem = heavy->DrawChart(o, station, s, report.Shown, clock)) {
            std::fprintf(stderr, "kelvo-ephem: cannot write the chart %s: %s\n",
                         Quoted(*o.chart).c_str(), problem->Text.c_str());
            return 1;
        }
    // CSV takes precedence over JSON, and JSON over text.
    if (o.csv)
        std::fputs(EventsCsv(report).c_str(), stdout);
    else if (o.json)
        PrintJson(report);
    else
        PrintText(report);
    return Finish();
}

}  // namespace kelvo::cli
