/*
 * Turns the shared observation state into the request the place drivers take, and stores back what
 * they return. RequestFor assembles the site, source, zone and terms. ZoneHours chooses between
 * the fixed TimeZoneCode and this computer's zone at the given clock reading.
 */
#include "ObservationState.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kelvo {

double SystemZoneHours(int year, int month, int day, double hours) {
    // Non-finite hours return 0 before the value is converted to an int.
    if (!std::isfinite(hours)) return 0.0;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // The time of day enters as seconds past local midnight and mktime normalises it, so 25.5 h
    // becomes 01:30 next day; the clamp to about 11.6 days keeps the int in range.
    const double whole = std::floor(hours * 3600.0);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = static_cast<int>(std::clamp(whole, -1e6, 1e6));
    local.tm_isdst = -1;  // as the clock shows it: summer time or not
    if (std::mktime(&local) == static_cast<std::time_t>(-1)) return 0.0;
    // tm_gmtoff counts seconds east of UT, so +7200 gives -2 hours to add.
    return -static_cast<double>(local.tm_gmtoff) / 3600.0;
}

double ZoneHours(const ObservationState& s, int year, int month, int day, double hours) {
    return s.SystemZone ? SystemZoneHours(year, month, day, hours)
                        : static_cast<double>(s.TimeZoneCode);
}

Site SiteOf(const ObservationState& s) { return {s.SiteLongitude, s.SiteLatitude, s.SiteHeight}; }

Source SourceOf(const ObservationState& s) {
    return {s.Kind, s.PlanetNumber, s.SourceRa, s.SourceDec};
}

void StoreDriverOutputs(ObservationState& s, const Place& p) {
    s.JulianDate = p.JulianDate;
    if (s.Kind == SourceKind::Fixstar) return;
    s.SourceRa = p.RaRad;
    s.SourceDec = p.DecRad;
}

PlaceRequest RequestFor(const ObservationState& s, const ClockInstant& at) {
    PlaceRequest r;
    r.Site = SiteOf(s);
    r.Source = SourceOf(s);
    r.ZoneHours = ZoneHours(s, at.Year, at.Month, at.Day, at.Hours);
    r.OfDate = s.OfDate;
    r.Terms = &s.Terms;
    return r;
}

}  // namespace kelvo
