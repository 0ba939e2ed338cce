/*
 * Turns a place request and a clock reading into one Place by picking the planet, Moon or
 * fixed-source driver from the source's kind; the driver fills the sidereal time, azimuth,
 * elevation and Julian Date, and for bodies the right ascension and declination. PlaceAtUt turns a
 * UT Julian Date into a zone-free clock reading and then calls PlaceAt. DirectionOf keeps only
 * places that are in the sky.
 */
#include "Place.h"

#include <cmath>

#include "Calendar.h"

namespace kelvo {

bool IsEarth(const Source& source) {
    // Planet number 3 counts as the Earth only for the Planet kind; a Moon or Fixstar source with
    // Planet 3 is not the Earth.
    return source.Kind == SourceKind::Planet && source.Planet == 3;
}

Place PlaceAt(const PlaceRequest& r, const ClockInstant& at) {
    // Used when the request gives neither loaded terms nor a terms source; Loaded is checked
    // first, so it wins over Terms.
    static const TermsSource workingDirectory{};
    constexpr double kHoursToDays = 0.041666666666666664;  // as the drivers take the zone
    const Site& w = r.Site;
    Place out;
    // The planet and Moon drivers write the body's place; the fixed-source
    // driver reads the catalogue place. A driver that leaves azimuth and
    // elevation alone (the Earth) gives 0, 0.
    double ra = r.Source.RaRad, dec = r.Source.DecRad;
    switch (r.Source.Kind) {
        case SourceKind::Planet:
            out.Status =
                r.Loaded
                    ? PlanetEphemeris(*r.Loaded, w.LongitudeWestDeg, w.LatitudeDeg, r.ZoneHours,
                                      w.HeightM, r.Source.Planet, at.Year, at.Month, at.Day,
                                      at.Hours, out.LstRad, out.AzimuthDeg, out.ElevationDeg, ra,
                                      dec, out.JulianDate, r.OfDate)
                    : PlanetEphemeris(r.Terms ? *r.Terms : workingDirectory, w.LongitudeWestDeg,
                                      w.LatitudeDeg, r.ZoneHours, w.HeightM, r.Source.Planet,
                                      at.Year, at.Month, at.Day, at.Hours, out.LstRad,
                                      out.AzimuthDeg, out.ElevationDeg, ra, dec, out.JulianDate,
                                      r.OfDate);
            break;
        case SourceKind::Moon:
            MoonEphemeris(w.LongitudeWestDeg, w.LatitudeDeg, r.ZoneHours, w.HeightM, at.Year,
                          at.Month, at.Day, at.Hours, out.LstRad, out.AzimuthDeg,
                          out.ElevationDeg, ra, dec, out.JulianDate, r.OfDate);
            break;
        case SourceKind::Fixstar:
            // Only the of-date fixed-source driver writes ra and dec; the catalogue driver leaves
            // them at the source's catalogue place.
            if (r.OfDate)
                FixstarEphemerisOfDate(w.LongitudeWestDeg, w.LatitudeDeg, r.ZoneHours, w.HeightM,
                                       at.Year, at.Month, at.Day, at.Hours, r.Source.RaRad,
                                       r.Source.DecRad, out.LstRad, out.AzimuthDeg,
                                       out.ElevationDeg, out.JulianDate, ra, dec);
            else
                FixstarEphemeris(w.LongitudeWestDeg, w.LatitudeDeg, r.ZoneHours, w.HeightM,
                                 at.Year, at.Month, at.Day, at.Hours, r.Source.RaRad,
                                 r.Source.DecRad, out.LstRad, out.AzimuthDeg, out.ElevationDeg,
                                 out.JulianDate);
            break;
    }
    out.Earth = IsEarth(r.Source);
    // The zone is added back to the clock's Julian Date: with ZoneHours 2, UtJd = JulianDate +
    // 2/24 = JulianDate + 0.0833 d.
    out.UtJd = out.JulianDate + r.ZoneHours * kHoursToDays;
    out.RaRad = ra;
    out.DecRad = dec;
    return out;
}

Place PlaceAtUt(const PlaceRequest& request, double ut) {
    PlaceRequest r = request;
    r.ZoneHours = 0.0;
    const CalendarDate d = CalendarDateOf(ut);
    // The day's fraction becomes the hours: d.Day 15.75 gives day 15 and (0.75) * 24 = 18 hours.
    const double day = std::floor(d.Day);
    return PlaceAt(r, {d.Year, d.Month, static_cast<int>(day), (d.Day - day) * 24.0});
}

std::optional<Direction> DirectionOf(const Place& place) {
    if (!place.InSky()) return std::nullopt;
    return Direction{place.AzimuthDeg, place.ElevationDeg};
}

}  // namespace kelvo
