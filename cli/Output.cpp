/*
 * Holds the program's exit statuses and its instant readouts. Fail returns 2, NoPlace 3 and NoSite
 * 4, each after one line on standard error. Finish returns 0 or 1 depending on whether standard
 * output was flushed without error, so callers print first and call it last. PrintText writes the
 * readouts converted from Latin-1 to UTF-8, then the site, the tabulated track lines, the events
 * and the Sun's approaches, with the radio lines last. PrintJson routes the same report through
 * WriteJson as a single line.
 */
#include "Output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "EarthOrientation.h"
#include "EphemerisConstants.h"
#include "Instants.h"
#include "Text.h"

namespace kelvo::cli {

int Fail(const std::string& message) {
    std::fprintf(stderr, "kelvo-ephem: %s\n", message.c_str());
    return 2;
}

int Finish() {
    // fflush pushes out whatever is still buffered, and ferror also catches a failure from an
    // earlier printf whose error flag is still set. errno is read at once, before the fprintf
    // below can change it.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int error = errno;
    std::fprintf(stderr, "kelvo-ephem: cannot write the output: %s\n",
                 error ? std::strerror(error) : "write error");
    return 1;
}

int NoPlace(const ObservationState& s, const std::string& why) {
    std::fprintf(stderr, "kelvo-ephem: no place for %s: %s\n", NameAsUtf8(s.SourceName).c_str(),
                 why.c_str());
    return 3;
}

int NoSite(const FileLocations& where) {
    std::string folders;
    const std::vector<std::string> names = where.StationFolderNames();
    // Joins the folder names the way an English list is written: A, B and C become "A, B or C",
    // and a single name stands alone.
    for (std::size_t i = 0; i < names.size(); ++i)
        folders += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    std::fprintf(stderr,
                 "kelvo-ephem: no kelvo.cfg in %s: every answer depends on the site; give it "
                 "with --site LAT,LON,HEIGHT (degrees north, degrees east, metres)\n",
                 folders.c_str());
    return 4;
}

void Warn(const std::string& text) {
    std::fprintf(stderr, "kelvo-ephem: warning: %s\n", text.c_str());
}

std::string Ut1Warning(double utc) {
    // Empty when no IERS table is in use, or when the table covers utc and UT1 comes from it.
    if (!EarthOrientationInUse() || EarthOrientationAt(utc).FromTable) return {};
    return "UT1 taken as " + Ut1Source(utc) + ": up to 15\" per second of UT1 - UTC";
}

void WriteJson(const Json& value, std::FILE* out) {
    // An indent of -1 keeps the dump on one line, and the replace handler substitutes invalid
    // UTF-8 instead of throwing.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

namespace {

// Hours of the day of UT of a Julian Date.
double UtHours(double ut) { return (ut - std::floor(ut - 0.5) - 0.5) * 24.0; }

}  // namespace

void PrintText(const InstantReport& report) {
    const Readouts& r = report.Shown;
    for (const std::string* t : {&r.Date, &r.LocalTime, &r.TimeZone, &r.Source, &r.Lst, &r.Gha,
                                 &r.AziEle, &r.RaDec, &r.Jd, &r.Tjd})
        std::printf("%s\n", Latin1ToUtf8(*t).c_str());
    const ObservationState& s = report.State;
    std::printf("Site: %s, %s\n", NameAsUtf8(s.SiteName).c_str(),
                Latin1ToUtf8(FormatSite(s.SiteLongitude, s.SiteLatitude, s.SiteHeight)).c_str());
    if (!r.Galactic.empty()) std::printf("Galactic %s\n", Latin1ToUtf8(r.Galactic).c_str());
    // Only points flagged Tabulated are printed; the track may hold other points besides.
    if (report.Table)
        for (const TrackPoint& p : *report.Table)
            if (p.Tabulated) std::printf("%s\n", Latin1ToUtf8(p.Line).c_str());
    auto printDay = [&](const DayEvents& events) {
        if (events.AlwaysUp) std::printf("Always up\n");
        if (events.NeverUp) std::printf("Never up\n");
        for (const SkyEvent& e : events.Events)
            std::printf("%-7s %s  UT %s  a=%07.3f\u00b0  e=%+07.3f\u00b0\n", EventName(e.Kind),
                        ClockText(e.Hours).c_str(), ClockText(UtHours(e.Ut)).c_str(), Printed(e.Azimuth, 3, 360.0),
                        Printed(e.Elevation, 3));
        // Spans above the minimum elevation are printed only when --min-el was given and the day's
        // events are usable.
        if (report.MinElevationDeg && events.Usable)
            std::printf("%s\n", SpansAbove(events, *report.MinElevationDeg).c_str());
    };
    // A single day's events are printed only when there is no list of dated days, which the loop
    // below prints instead.
    if (report.Days.empty() && report.Events) printDay(*report.Events);
    // Local clock hours come from the clock's Julian Date in the same way UtHours works on UT:
    // 2451545.25 gives 2451545.25 - floor(2451544.75) - 0.5 = 0.75 of a day, which is 18 h,
    // because a Julian day begins at noon.
    for (const SunApproach& a : report.SunApproaches)
        std::printf("Sun     %s  UT %s  a=%07.3f\u00b0  e=%+07.3f\u00b0  closest approach to the "
                    "Sun: %.3f\u00b0\n",
                    ClockText((ClockJulianDate(report.State, a.Ut) - 0.5 -
                               std::floor(ClockJulianDate(report.State, a.Ut) - 0.5)) * 24.0)
                        .c_str(),
                    ClockText(UtHours(a.Ut)).c_str(), Printed(a.AzimuthDeg, 3, 360.0), Printed(a.ElevationDeg, 3),
                    a.DistanceDeg);
    for (const InstantReport::DatedEvents& d : report.Days) {
        std::printf("Events of %s\n", d.Date.c_str());
        printDay(d.Events);
    }
    if (report.Events) std::printf("Events: %s\n", report.Events->Definition.c_str());
    // The radio readouts last: the lines before keep their places.
    if (report.Radio)
        for (const std::string& line : RadioSkyLines(*report.Radio)) std::printf("%s\n", line.c_str());
    if (report.VlsrOfSkyFrequency)
        std::printf("v_LSR of the sky frequency: %+.3f km/s\n", *report.VlsrOfSkyFrequency);
}

void PrintJson(const InstantReport& report) { WriteJson(InstantJson(report)); }

}  // namespace kelvo::cli
