/*
 * Computes a source's track over the clock's day and the table lines that go with it. ComputeTrack
 * runs the state's place computation at StepMinutes and writes each result back into the state.
 * FineTrack samples a Sweep at a finer step instead. Both add the present moment last and judge
 * visibility through IsVisible and HorizonAt. ListNumber reads numbers back from the columns that
 * FormatTableLine writes.
 */
#include "Track.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "Calendar.h"
#include "Sweep.h"
#include "Text.h"

namespace kelvo {

std::string FormatTableLine(double hours, double azimuth, double elevation) {
    char buffer[96];
    // The fixed widths put the azimuth at column 8 and the elevation at column 19, where Track.h's
    // constants look; \xB0 is the one-byte Latin-1 degree sign.
    std::snprintf(buffer, sizeof buffer, "%04.1fh a=%06.2f\xB0  e=%+05.2f\xB0", hours, Printed(azimuth, 2, 360.0),
                  Printed(elevation, 2));
    return buffer;
}

float HorizonAt(const HorizonProfile& horizon, double azimuth) {
    if (!std::isfinite(azimuth)) return 90.0f;
    // (Azimuths of 0..720 need no fmod, the common case by far.)
    long k = azimuth >= 0.0 && azimuth < 720.0 ? static_cast<long>(azimuth)
                                                : static_cast<long>(std::fmod(azimuth, 360.0));
    // The casts truncate toward zero, so -10.5 goes through fmod to -10.5, is cast to -10 and
    // becomes 350 here; 360.4 becomes 360 and the % 360 below turns it into entry 0.
    if (k < 0) k += 360;
    return horizon[static_cast<std::size_t>(k % 360)];
}

bool IsVisible(const ObservationState& s, double azimuth, double elevation) {
    if (!s.ShowHorizon) return elevation > 0.0;
    return HorizonAt(s.Horizon, azimuth) < elevation;
}

std::vector<TrackPoint> ComputeTrack(ObservationState& s, const ClockReading& clock,
                                     bool loadTermsOnce) {
    // A non-positive step falls back to 30 minutes, which gives n = 48 and 50 points: 0 to 24 h in
    // half hours, plus the present moment.
    const int step = s.StepMinutes > 0 ? s.StepMinutes : 30;
    const int n = 1440 / step;
    PlaceRequest request = RequestFor(s, DayOf(clock));
    std::optional<PlanetTerms> terms;
    // The terms live in this optional until the function returns, so request.Loaded stays valid
    // for the whole pass.
    if (loadTermsOnce && s.Kind == SourceKind::Planet) {
        terms = LoadTermsFor(s.Terms, s.PlanetNumber);
        request.Loaded = &*terms;
    }
    std::vector<TrackPoint> points;
    points.reserve(static_cast<std::size_t>(n) + 2);
    for (int i = 0; i <= n + 1; ++i) {
        const double t = i <= n ? (static_cast<double>(i) / n) * 24.0 : ClockHours(clock);
        if (s.SystemZone)
            request.ZoneHours = SystemZoneHours(clock.Year, clock.Month, clock.Day, t);
        const Place p = PlaceAt(request, {clock.Year, clock.Month, clock.Day, t});
        // Each point overwrites the state's outputs, so after the loop they hold the values of the
        // last point, the present moment.
        StoreDriverOutputs(s, p);  // as in the cycle
        const bool usable = p.Status.Usable;
        TrackPoint point{t, p.AzimuthDeg, p.ElevationDeg,
                         usable && IsVisible(s, p.AzimuthDeg, p.ElevationDeg), false, {}};
        // The present moment (i = n + 1) and unusable places never get a table line.
        if (usable && i <= n && std::lround(t * 60.0) % step == 0) {
            point.Tabulated = true;
            point.Line = FormatTableLine(t, p.AzimuthDeg, p.ElevationDeg);
        }
        points.push_back(std::move(point));
    }
    return points;
}

std::vector<TrackPoint> FineTrack(const ObservationState& s, const ClockReading& clock,
                                  int minutes) {
    if (minutes <= 0 || IsEarth(SourceOf(s))) return {};
    Sweep sweep(RequestFor(s, DayOf(clock)), minutes / 1440.0);
    if (!sweep.Status().Usable) return {};
    constexpr double kHoursToDays = 0.041666666666666664;  // as the drivers take the clock
    auto at = [&](double hours) {
        const double jd = JulianDay({clock.Year, clock.Month, clock.Day + hours * kHoursToDays});
        const Place p =
            sweep.At(jd + ZoneHours(s, clock.Year, clock.Month, clock.Day, hours) * kHoursToDays);
        return TrackPoint{hours, p.AzimuthDeg, p.ElevationDeg,
                          IsVisible(s, p.AzimuthDeg, p.ElevationDeg), false, {}};
    };
    const int n = 1440 / minutes;
    std::vector<TrackPoint> points;
    points.reserve(static_cast<std::size_t>(n) + 2);
    // With 2 minutes, n = 720 and the grid runs 0, 2/60, ..., 24 h; any step that divides 60 lands
    // exactly on every whole hour.
    for (int i = 0; i <= n; ++i) points.push_back(at(i * minutes / 60.0));
    points.push_back(at(ClockHours(clock)));
    return points;
}

double ListNumber(const std::string& text, int start, int count) {
    // A start at or past the end gives 0, and substr clips a count that runs past the end.
    if (start < 0 || count <= 0 || static_cast<std::size_t>(start) >= text.size()) return 0.0;
    return ParseReal(std::string_view(text).substr(static_cast<std::size_t>(start),
                                                   static_cast<std::size_t>(count)));
}

}  // namespace kelvo
