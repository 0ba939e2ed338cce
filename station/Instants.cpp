/*
 * Parses typed instants and durations, formats Julian Dates as ISO text, and converts between
 * clock readings and Julian Dates of UT. ParseInstant checks a fixed-position layout; ParseWhen
 * adds a date alone and offsets from now on top of it. ClockJulianDate and UtOfClock apply the
 * state's zone, either a fixed code or this computer's zone through localtime_r. ReadingOf rounds
 * to the millisecond through DayAndMilliseconds, and DriverReadingOf moves Gregorian dates before
 * 1582 October 15 into the drivers' calendar. CheckLocalTime and PlanningReadingOf find clock
 * times that summer time skips or repeats.
 */
#include "Instants.h"

#include <chrono>
#include <cmath>
#include <string>
#include <cstdio>
#include <ctime>

#include "Calendar.h"
#include "Text.h"

namespace kelvo {

namespace {

// An empty field is not digits, so a missing field cannot read as zero.
bool Digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// No digit check here; callers run Digits over the same span first.
int Field(std::string_view t, std::size_t pos, std::size_t len) {
    int v = 0;
    for (char c : t.substr(pos, len)) v = v * 10 + (c - '0');
    return v;
}

// One twenty-fourth, an hour as a fraction of a day.
constexpr double kHoursToDays = 0.041666666666666664;

}  // namespace

std::optional<TypedInstant> ParseInstant(std::string_view t) {
    bool utc = false;
    // The Z is removed before the length test, so 16 and 19 count the text without it.
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) {
        utc = true;
        t.remove_suffix(1);
    }
    // YYYY-MM-DD?HH:MM[:SS]
    if ((t.size() != 16 && t.size() != 19) || t[4] != '-' || t[7] != '-' ||
        (t[10] != ' ' && t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
        (t.size() == 19 && t[16] != ':'))
        return std::nullopt;
    // Field spans for "2024-03-05T12:30": year 0..3, month 5..6, day 8..9, hour 11..12, minute
    // 14..15.
    for (auto [pos, len] : {std::pair{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}})
        if (!Digits(t.substr(pos, len))) return std::nullopt;
    if (t.size() == 19 && !Digits(t.substr(17, 2))) return std::nullopt;
    const int y = Field(t, 0, 4), mo = Field(t, 5, 2), d = Field(t, 8, 2);
    const int h = Field(t, 11, 2), mi = Field(t, 14, 2), s = t.size() == 19 ? Field(t, 17, 2) : 0;
    // February allows 29 here; the leap test below then rejects Feb 29 of 1900 and other non-leap
    // years, and y < 1 rejects year 0.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || (mo == 2 && d == 29 && !leap) ||
        h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const auto u = [](int v) { return static_cast<std::uint16_t>(v); };
    return TypedInstant{{u(y), u(mo), u(d), u(h), u(mi), u(s), 0}, utc};
}

double UtNow() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since the system clock's epoch (the Unix epoch, JD 2440587.5) in days.
    return 2440587.5 + std::chrono::duration<double>(since).count() / 86400.0;
}

std::optional<TypedInstant> ParseWhen(std::string_view t, double nowUt) {
    // After "now" only an offset or nothing may follow; "nowx" fails at the sign test below.
    if (t.substr(0, 3) == "now") t.remove_prefix(3);
    else if (t.empty() || (t[0] != '+' && t[0] != '-')) {
        // A date alone: its midnight.
        std::string text(t);
        // "2024-03-05" becomes "2024-03-05T00:00", and "2024-03-05Z" becomes "2024-03-05T00:00Z",
        // so the Z still marks UT.
        if (text.size() == 10 || (text.size() == 11 && (text.back() == 'Z' || text.back() == 'z')))
            text.insert(10, "T00:00");
        return ParseInstant(text);
    }
    double ut = nowUt;
    if (!t.empty()) {
        if (t[0] != '+' && t[0] != '-') return std::nullopt;
        const std::optional<long long> ms = ParseDuration(t.substr(1));
        // The ten-year limit is 3650 days in milliseconds.
        if (!ms || *ms > 3650LL * 86400000LL) return std::nullopt;  // ten years at most
        ut += (t[0] == '+' ? 1.0 : -1.0) * static_cast<double>(*ms) / 86400000.0;
    }
    // Offsets from now are always instants of UT, hence Utc true.
    return TypedInstant{GregorianReadingOf(ut), true};
}

std::optional<long long> ParseDuration(std::string_view text) {
    // At least one digit and the unit letter.
    if (text.size() < 2) return std::nullopt;
    double unit = 0.0;  // milliseconds
    switch (text.back()) {
        case 's': unit = 1e3; break;
        case 'm': unit = 6e4; break;
        case 'h': unit = 3.6e6; break;
        case 'd': unit = 8.64e7; break;
        default: return std::nullopt;
    }
    text.remove_suffix(1);
    // One decimal point is allowed, a second is rejected; signs and exponents are rejected too.
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) point = true;
        else if (c < '0' || c > '9') return std::nullopt;
    }
    if (text == ".") return std::nullopt;
    const NumberField f = ScanReal(text);
    // Zero and anything ScanReal cannot hold are refused.
    if (f.OutOfRange || !(f.Value > 0.0)) return std::nullopt;
    const double ms = f.Value * unit;
    // Whole milliseconds (to a part in 1e9, for the decimals of the text);
    // beyond a million years no step makes sense.
    const double whole = std::round(ms);
    // "0.25s" gives 250 ms; "0.0001s" rounds to 0 and is refused; "1.0005s" is 1000.5 ms, half a
    // millisecond off 1001, and is refused. The upper bound keeps the cast within long long.
    if (whole < 1.0 || whole > 3.2e19 / 1000.0 || std::fabs(ms - whole) > 1e-9 * whole)
        return std::nullopt;
    return static_cast<long long>(whole);
}

// Rounds to the nearest millisecond, so a range's steps added in whole milliseconds fall exactly.
long long MillisecondsOf(double jd) { return std::llround(jd * 86400000.0); }

double JulianDateOfMilliseconds(long long ms) { return static_cast<double>(ms) / 86400000.0; }

double UtOfClock(const ObservationState& s, const ClockReading& c) {
    const double hours = ClockHours(c);
    // The clock date with its time as a fractional day; the zone's hours for that reading are then
    // added in days.
    const double jd = JulianDay({c.Year, c.Month, c.Day + hours * kHoursToDays});
    return jd + ZoneHours(s, c.Year, c.Month, c.Day, hours) * kHoursToDays;
}

double ClockJulianDate(const ObservationState& s, double ut) {
    // A fixed zone takes TimeZoneCode hours off, the inverse of UtOfClock's addition.
    if (!s.SystemZone) return ut - s.TimeZoneCode * kHoursToDays;
    // Whole seconds since the Unix epoch for localtime_r; tm_gmtoff is the zone's offset east of
    // UT then. A non-finite ut or a failed call returns ut unchanged.
    const double seconds = std::floor((ut - 2440587.5) * 86400.0 + 0.5);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!std::isfinite(seconds) || !localtime_r(&t, &local)) return ut;
    return ut + static_cast<double>(local.tm_gmtoff) / 86400.0;
}

double UtOf(const ObservationState& s, const TypedInstant& t, bool utc) {
    // A clock reading is moved into the drivers' calendar before UtOfClock; a UT reading is taken
    // as proleptic Gregorian directly.
    if (!(t.Utc || utc)) return UtOfClock(s, DriverReadingOf(t.Clock));
    const ClockReading& c = t.Clock;
    return GregorianJulianDay({c.Year, c.Month, c.Day + ClockHours(c) / 24.0});
}

ClockReading ClockOf(const ObservationState& s, const TypedInstant& t, bool utc) {
    if (!(t.Utc || utc)) return DriverReadingOf(t.Clock);
    // A UT instant goes to UT, to the clock's Julian Date on the state's zone, then to a reading
    // in the drivers' calendar.
    return ClockReadingOf(ClockJulianDate(s, UtOf(s, t, utc)));
}

void DayAndMilliseconds(double jd, double& start, long long& ms) {
    // Whole milliseconds first, so that 59.9996 s becomes the next minute.
    const double day0 = std::floor(jd - 0.5) + 0.5;
    ms = std::llround((jd - day0) * 86400000.0);
    start = day0;
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        start += 1.0;
    }
}

namespace {

// A reading of jd with its date from date (the calendar's date of the day's
// start), the milliseconds as ClockReadingOf counts them.
ClockReading ReadingOf(double jd, CalendarDate (*date)(double)) {
    double start = 0.0;
    long long ms = 0;
    DayAndMilliseconds(jd, start, ms);
    // The date comes from the day's start, so the time of day cannot shift it.
    const CalendarDate d = date(start);
    const auto u = [](long long v) { return static_cast<std::uint16_t>(v); };
    // 45296789 ms reads 12:34:56.789: 12 hours, 754 minutes mod 60 = 34, 45296 seconds mod 60 =
    // 56, then 789.
    return {u(d.Year),          u(d.Month),          u(std::lround(d.Day - 0.5)),
            u(ms / 3600000),    u(ms / 60000 % 60),  u(ms / 1000 % 60),
            u(ms % 1000)};
}

}  // namespace

ClockReading GregorianReadingOf(double jd) { return ReadingOf(jd, GregorianDateOf); }

ClockReading DriverReadingOf(const ClockReading& g) {
    // From 1582 October 15 the two calendars agree, so the reading is returned unchanged.
    if (g.Year > 1582 || (g.Year == 1582 && (g.Month > 10 || (g.Month == 10 && g.Day >= 15))))
        return g;
    // The day's start in the drivers' calendar, the time of day kept.
    const double start = GregorianJulianDay({g.Year, g.Month, static_cast<double>(g.Day)});
    const CalendarDate d = CalendarDateOf(start);
    ClockReading out = g;
    out.Year = static_cast<std::uint16_t>(d.Year);
    out.Month = static_cast<std::uint16_t>(d.Month);
    out.Day = static_cast<std::uint16_t>(std::lround(d.Day));
    return out;
}

ClockReading ClockReadingOf(double jd) { return ReadingOf(jd, CalendarDateOf); }

LocalTimeCheck CheckLocalTime(const ObservationState& s, const TypedInstant& t, bool utc) {
    LocalTimeCheck check;
    // UT-typed instants and fixed zones always show once.
    if (t.Utc || utc || !s.SystemZone) return check;
    const ClockReading typed = DriverReadingOf(t.Clock);
    // The comparison is to the second; milliseconds are not compared.
    const auto shows = [&](double ut) {
        const ClockReading c = ClockReadingOf(ClockJulianDate(s, ut));
        return c.Year == typed.Year && c.Month == typed.Month && c.Day == typed.Day &&
               c.Hour == typed.Hour && c.Minute == typed.Minute && c.Second == typed.Second;
    };
    check.Taken = UtOf(s, t, utc);
    // If the chosen UT does not read back as the typed time, the clock skips that time.
    if (!shows(check.Taken)) {
        check.Kind = LocalTimeCheck::Missing;
        return check;
    }
    // Summer time moves the clock by an hour (half an hour in a few zones).
    for (const double hours : {-1.0, 1.0, -0.5, 0.5}) {
        const double other = check.Taken + hours / 24.0;
        if (shows(other)) {
            check.Kind = LocalTimeCheck::Twice;
            check.Other = other;
            return check;
        }
    }
    return check;
}

PlanningReading PlanningReadingOf(const ObservationState& s, const TypedInstant& t) {
    PlanningReading out{ClockOf(s, t, false), {}};
    const LocalTimeCheck check = CheckLocalTime(s, t, false);
    if (check.Kind == LocalTimeCheck::Once) return out;
    if (check.Kind == LocalTimeCheck::Missing) {
        // The typed reading on the zone's offset before the change: the
        // clock, having jumped, shows it later by the change's length.
        const ClockReading local = DriverReadingOf(t.Clock);
        const double localJd =
            JulianDay({local.Year, local.Month, local.Day + ClockHours(local) * kHoursToDays});
        // The offset half a day before Taken is taken as the one before the change: with +1 h
        // then, 02:30 typed gives 01:30 UT, which the clock after the jump shows as 03:30.
        const double before = check.Taken - 0.5;
        const double ut = localJd - (ClockJulianDate(s, before) - before);
        const double clockJd = ClockJulianDate(s, ut);
        out.Clock = ClockReadingOf(clockJd);
        out.Note = ReadingText(t.Clock) +
                   " never shows on this computer's clock (summer time begins then): planned "
                   "for " +
                   ReadingText(GregorianReadingOf(clockJd)) + " instead (" + IsoText(ut, ' ') + " UT)";
    } else {
        out.Note = ReadingText(t.Clock) +
                   " shows twice on this computer's clock (summer time ends): the " +
                   (check.Taken < check.Other ? "first" : "second") + ", " +
                   IsoText(check.Taken, ' ') + " UT, is taken";
    }
    return out;
}

std::string ReadingText(const ClockReading& c, char separator) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d", c.Year, c.Month, c.Day,
                  separator, c.Hour, c.Minute, c.Second);
    return buffer;
}

std::string IsoText(double jd, char separator) {
    const ClockReading c = GregorianReadingOf(jd);
    std::string out = ReadingText(c, separator);
    // Milliseconds are appended only when nonzero, so whole seconds print as "…:SS".
    if (c.Millisecond) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, ".%03d", c.Millisecond);
        out += buffer;
    }
    return out;
}

std::optional<double> UtOfIsoUtc(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        // A field past the end fails, and the check below tests the fields before indexing, so
        // text shorter than 19 characters never reaches text[4] and the rest.
        if (at + count > text.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
               minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // A second of 60 is allowed here, unlike ParseInstant's 59.
    if (*month < 1 || *month > 12 || *day < 1 || *day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap) ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    double fraction = 0.0;
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        const std::size_t from = ++at;
        // At most 15 fraction digits are read; any more are left over and fail the zone test.
        // ".5Z" gives 0.5.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && at - from < 15; ++at, scale /= 10.0)
            fraction += (text[at] - '0') * scale;
        if (at == from) return std::nullopt;
    }
    const std::string_view zone = text.substr(at);
    // Exactly "Z" or "+00:00" must end the text; nothing may follow.
    if (zone != "Z" && zone != "+00:00") return std::nullopt;
    const double seconds = *hour * 3600.0 + *minute * 60.0 + *second + fraction;
    // A second of 60 adds a full minute's worth, landing on the next minute's start.
    return GregorianJulianDay({*year, *month, static_cast<double>(*day)}) + seconds / 86400.0;
}

}  // namespace kelvo
