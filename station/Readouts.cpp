/*
 * Makes the Latin-1 readout lines of the station display from one clock reading. UpdateReadouts
 * builds the source's request and place for that instant, stores the place back into the state,
 * and formats each figure into fixed-width text. Hour values pass through HoursToHms, which
 * truncates hours and minutes, rounds seconds and carries. Angles are wrapped into their ranges
 * before printing, and every text goes through Format's fixed buffer. PrintWhenChanged and
 * ChartInstantText then turn these results into terminal output and chart captions.
 */
#include "Readouts.h"

#include "Instants.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>
#include <ctime>

#include "Calendar.h"
#include "EphemerisConstants.h"
#include "Events.h"
#include "Galactic.h"
#include "OfDate.h"
#include "Text.h"

namespace kelvo {

using C = EphemerisConstants;

ClockReading ReadLocalClock() {
    struct timespec now {};
    // Whole seconds come from localtime_r in the computer's zone; the nanoseconds only give the
    // milliseconds.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // The computer's calendar is the proleptic Gregorian one.
    return DriverReadingOf({static_cast<std::uint16_t>(local.tm_year + 1900),
            static_cast<std::uint16_t>(local.tm_mon + 1),
            static_cast<std::uint16_t>(local.tm_mday),
            static_cast<std::uint16_t>(local.tm_hour),
            static_cast<std::uint16_t>(local.tm_min),
            static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
            static_cast<std::uint16_t>(now.tv_nsec / 1000000)});
}

double ClockHours(const ClockReading& c) {
    // E.g. 12:30:36 gives 12.51 hours.
    return c.Hour + c.Minute * (1.0 / 60.0) + c.Second * (1.0 / 3600.0);
}

ClockInstant InstantOf(const ClockReading& c) { return {c.Year, c.Month, c.Day, ClockHours(c)}; }

ClockInstant DayOf(const ClockReading& c) { return {c.Year, c.Month, c.Day, 0.0}; }

namespace {

// Truncation toward zero stored as a 16-bit unsigned value (wrapping as the
// conversion to an unsigned 16-bit field does); 0 for values beyond any use.
std::uint16_t Field(double x) {
    // Values whose magnitude is beyond 1e15 would make the conversion to long long meaningless, so
    // they read 0; -1 wraps to 65535.
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return 0;
    return static_cast<std::uint16_t>(static_cast<long long>(x));
}

std::string Format(const char* format, auto... args) {
    char buffer[128];
    // Output longer than 127 characters is cut, since snprintf stops at the buffer's end.
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

void HoursToHms(double x, std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds) {
    if (!std::isfinite(x)) {
        hours = minutes = seconds = 0;
        return;
    }
    const double h = std::trunc(x);
    const double m = std::trunc((x - h) * 60.0);
    // Seconds are rounded half up and may reach 60, which the carries below absorb: 1.99999 h
    // gives 1 h 59 min 60.464 s before rounding, then 60 s, and after the carries 2:00:00.
    const double s = std::trunc(((x - h) * 60.0 - m) * 60.0 + 0.5);
    hours = Field(h);
    minutes = Field(m);
    seconds = Field(s);
    // A clock never reads :60.
    if (seconds == 60) {
        seconds = 0;
        ++minutes;
    }
    if (minutes == 60) {
        minutes = 0;
        ++hours;
    }
}

void TimeOfDayToHms(double x, std::uint16_t& hours, std::uint16_t& minutes,
                    std::uint16_t& seconds) {
    HoursToHms(x, hours, minutes, seconds);
    // A time of day carried up to 24:00:00 reads 00:00:00, as 23.99999 h does.
    if (hours == 24 && minutes == 0 && seconds == 0) hours = 0;
}

double GreenwichHours(double lst, double longitude) {
    // The longitude is positive to the west here (FormatSite writes W for positive), so it adds to
    // the local sidereal time: 6 h LST at 15 deg west gives 7 h.
    double g = lst * C::RadToHour + longitude * C::DegToRad * C::RadToHour;
    if (!std::isfinite(g)) return 0.0;
    g = std::fmod(g, 24.0);  // same as repeated +-24 for any finite value
    if (g < 0.0) g += 24.0;
    // A tiny negative g plus 24 can round to exactly 24.0, which this brings back into 0..24.
    if (g >= 24.0) g -= 24.0;
    return g;
}

// Only the codes -2, -1 and 0 have a named zone; any other code reads as unknown.
std::string TimeZoneCaption(std::int32_t code) {
    switch (code) {
        case -2: return "Timezone: MESZ";
        case -1: return "Timezone: MEZ";
        case 0: return "Timezone: UT";
        default: return "Timezone:unknown";
    }
}

std::string FormatSite(double longitude, double latitude, double height) {
    // \xB0 is the degree sign in Latin-1, the encoding of every readout.
    return Format("%.4f\xB0 %c, %.4f\xB0 %c, %.10g m", std::fabs(longitude),
                  longitude > 0 ? 'W' : 'E', std::fabs(latitude), latitude < 0 ? 'S' : 'N',
                  height);
}

std::string FormatLst(double lst) {
    std::uint16_t h = 0, m = 0, s = 0;
    TimeOfDayToHms(lst * C::RadToHour, h, m, s);
    return Format("LST= %6.2f\xB0 = %02u:%02u:%02u", lst * C::RadToDeg, unsigned{h}, unsigned{m},
                  unsigned{s});
}

std::string FormatGha(double lst, double longitude) {
    const double g = GreenwichHours(lst, longitude);
    std::uint16_t h = 0, m = 0, s = 0;
    TimeOfDayToHms(g, h, m, s);
    return Format("GHA= %6.2f\xB0 = %02u:%02u:%02u", g * C::HourToRad * C::RadToDeg, unsigned{h},
                  unsigned{m}, unsigned{s});
}

std::string FormatAziEle(double azimuth, double elevation) {
    return Format("AZI=%7.2f\xB0; ELE=%6.2f\xB0", Printed(azimuth, 2, 360.0), Printed(elevation, 2));
}

std::string SystemZoneCaption(double offsetSeconds) {
    const long minutes = std::isfinite(offsetSeconds) ? std::lround(offsetSeconds / 60.0) : 0;
    if (minutes == 0) return "Timezone: UT";
    const long m = std::labs(minutes);
    // The offset in minutes shows as hours, with minutes added only when they are not whole hours:
    // 19800 s gives UT+5:30, -3600 s gives UT-1.
    if (m % 60 == 0) return Format("Timezone: UT%c%ld", minutes < 0 ? '-' : '+', m / 60);
    return Format("Timezone: UT%c%ld:%02ld", minutes < 0 ? '-' : '+', m / 60, m % 60);
}

std::string FormatRaDec(double rightAscension, double declination, bool ofDate) {
    // The planet driver's right ascension may lie a few tens of arc-seconds
    // outside 0..2 pi after aberration and parallax; show it as the time of
    // day it stands for.
    double hours = rightAscension * C::RadToHour;
    if (std::isfinite(hours)) {
        hours = std::fmod(hours, 24.0);
        if (hours < 0.0) hours += 24.0;
    }
    std::uint16_t h = 0, m = 0, s = 0;
    TimeOfDayToHms(hours, h, m, s);
    const char* format = ofDate ? "RAnow=%02u:%02u:%02u; DEC=%6.2f\xB0"  // place of date
                                : "RA =%02u:%02u:%02u; DEC=%6.2f\xB0";
    return Format(format, unsigned{h}, unsigned{m}, unsigned{s}, Printed(declination * C::RadToDeg, 2));
}

std::string FormatJd(double julianDate) { return Format("JD =%15.5f", julianDate); }

std::string FormatTjd(double julianDate) {
    const double t = julianDate - 2440000.5;
    // The integer part is truncated toward zero and is kept only below 2e9 so that it fits an int;
    // t = 20000.25 shows TJD 20000 and D 21600 s.
    const int n = std::isfinite(t) && std::fabs(t) < 2e9 ? static_cast<int>(t) : 0;
    return Format("TJD=%6i D=%6.0fs", n, (t - n) * 86400.0);
}

Readouts UpdateReadouts(ObservationState& s, const ClockReading& c) {
    Readouts r;
    r.Date = Format("Date: %02u-%02u-%04u", unsigned{c.Day}, unsigned{c.Month}, unsigned{c.Year});
    r.LocalTime =
        Format("Local time: %02u:%02u:%02u", unsigned{c.Hour}, unsigned{c.Minute}, unsigned{c.Second});
    const double hours = ClockHours(c);
    const PlaceRequest request = RequestFor(s, {c.Year, c.Month, c.Day, hours});
    // p refers to the copy inside r, so the readouts below and the stored driver outputs use the
    // same place that r returns.
    const Place& p = r.Place = PlaceAt(request, {c.Year, c.Month, c.Day, hours});
    StoreDriverOutputs(s, p);  // the manual dialog offers a body's last place
    r.Lst = FormatLst(p.LstRad);
    r.Gha = FormatGha(p.LstRad, s.SiteLongitude);
    const PlaceStatus& status = p.Status;
    if (status.Usable) {
        r.AziEle = FormatAziEle(p.AzimuthDeg, p.ElevationDeg);
        r.RaDec = FormatRaDec(p.RaRad, p.DecRad, s.OfDate);
    } else {
        r.AziEle = UnusableAziEle(status);
        r.RaDec = UnusableRaDec(status);
    }
    // A fixed source's galactic place comes from its catalogue coordinates, which also give the
    // LSR correction at this instant's UT.
    if (status.Usable && s.Kind == SourceKind::Fixstar) {
        double l = 0.0, b = 0.0;
        GalacticOf(s.SourceRa, s.SourceDec, l, b);
        r.GalacticL = l * C::RadToDeg;
        r.GalacticB = b * C::RadToDeg;
        r.LsrCorrection =
            LsrCorrectionOf(s.SourceRa, s.SourceDec, s.SiteLongitude, s.SiteLatitude,
                            s.SiteHeight, p.UtJd)
                .Total;
        r.Galactic = Format("l=%6.2f\xB0 b=%6.2f\xB0; vLSR corr. %+7.3f km/s", Printed(r.GalacticL, 2, 360.0),
                            Printed(r.GalacticB, 2), Printed(r.LsrCorrection, 3));
    } else if (p.InSky()) {
        // The Sun, a planet, the Moon: the galactic place of their apparent
        // place of date (carried back to J2000.0). They move with the solar
        // system, so no LSR correction applies to them.
        double ra = p.RaRad, dec = p.DecRad, l = 0.0, b = 0.0;
        FromTrueEquatorOfDate(TimeScalesOf(p.UtJd).Tt, ra, dec);
        GalacticOf(ra, dec, l, b);
        r.GalacticL = l * C::RadToDeg;
        r.GalacticB = b * C::RadToDeg;
        r.Galactic = Format("l=%6.2f\xB0 b=%6.2f\xB0", Printed(r.GalacticL, 2, 360.0), Printed(r.GalacticB, 2));
    }
    if (s.OfDate) {
        // The UT1 source and UT1-UTC are filled only for places of date.
        r.Ut1From = Ut1Source(p.UtJd);
        r.Ut1MinusUtc = TimeScalesOf(p.UtJd).Eop.Ut1MinusUtc;
    }
    r.Jd = FormatJd(p.JulianDate);
    r.Tjd = FormatTjd(p.JulianDate);
    // The negated ZoneHours in seconds is what SystemZoneCaption turns into a UT offset caption.
    r.TimeZone = s.SystemZone ? SystemZoneCaption(-request.ZoneHours * 3600.0)
                              : TimeZoneCaption(s.TimeZoneCode);
    // The readouts are Latin-1; a name may be UTF-8 (a name typed on the
    // command line): its characters beyond Latin-1 show as '?'.
    r.Source = std::string("Sourceobject: ") + Utf8ToLatin1(NameAsUtf8(s.SourceName));
    return r;
}

std::string UnusableAziEle(const PlaceStatus& status) {
    // FilesMissing tells missing terms from damaged ones; anything unusable that is not missing
    // reads as damaged.
    return status.FilesMissing ? "AZI/ELE: terms missing" : "AZI/ELE: terms damaged";
}

std::string UnusableRaDec(const PlaceStatus& status) {
    return status.FilesMissing ? "RA/DEC: no PLANETS.NDX/DAT" : "RA/DEC: see PLANETS.NDX/DAT";
}

TermsReport PrintWhenChanged(std::FILE* out) {
    // Shared, so every copy of the returned function remembers the same last call.
    auto last = std::make_shared<std::vector<std::string_view>>();
    // A line is printed only if the previous call did not carry it and it was not printed earlier
    // in this call. E.g. {a, b} prints both, then {b, c} prints only c; an empty call prints
    // nothing but clears the memory, so a later {a} prints a again.
    return [out, last](const std::vector<std::string_view>& lines) {
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            const std::string_view line = *it;
            if (std::find(last->begin(), last->end(), line) != last->end()) continue;
            if (std::find(lines.begin(), it, line) != it) continue;  // said in this call
            std::fwrite(line.data(), 1, line.size(), out);
            std::fputc('\n', out);
        }
        if (!lines.empty()) std::fflush(out);
        *last = lines;  // the loader's fixed texts outlive every call
    };
}

}  // namespace kelvo

namespace kelvo {

std::string ChartInstantText(const Readouts& r) {
    // Keeps what follows the last mark, or nothing without one.
    auto after = [](const std::string& text, const std::string& mark) {
        const std::size_t at = text.rfind(mark);
        return at == std::string::npos ? std::string() : text.substr(at + mark.size());
    };
    // The date and local time without their captions; an unusable place adds nothing more.
    std::string text = after(r.Date, ": ") + " " + after(r.LocalTime, ": ");
    if (!r.Place.Status.Usable) return text;
    const double ut = r.Place.UtJd;
    // A Julian Date starts at noon, so UT hours come from ut - 0.5: a fraction of .75 gives 6 h.
    // The LST is the text after the last "= ", its hours, minutes and seconds.
    return text + " (UT " + ClockText((ut - 0.5 - std::floor(ut - 0.5)) * 24.0) + ", LST " +
           after(r.Lst, "= ") + ")";
}

}  // namespace kelvo
