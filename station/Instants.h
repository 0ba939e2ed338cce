// Instants as people type and read them: ISO 8601 dates and times, the clock
// against UT, durations such as "10m".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ObservationState.h"
#include "Readouts.h"

namespace kelvo {

// A typed date and time: "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS",
// seconds optional ("HH:MM"), a trailing "Z" for UT. Utc: the text ended in Z.
// The date is of the proleptic Gregorian calendar, as ISO 8601 has it (its
// leap years too, before 1582 as after); the clock readings the drivers take
// keep their own calendar (Julian before 1582 October 15: CalendarDateOf),
// and ClockOf and UtOf turn the one into the other.
struct TypedInstant {
    ClockReading Clock;
    bool Utc;
};
std::optional<TypedInstant> ParseInstant(std::string_view text);

// The Julian Date of UT now, from this computer's clock.
double UtNow();

// A time as an observer types it on the command line: what ParseInstant
// takes; a date alone, "YYYY-MM-DD" (00:00 on the clock; with Z, of UT);
// "now"; or an offset from now, "+24h", "-30m", "now+1d" (a duration as
// ParseDuration takes it). now and the offsets are instants of UT, nowUt
// (Julian Date of UT) being now.
std::optional<TypedInstant> ParseWhen(std::string_view text, double nowUt);

// A duration: a positive number with its unit, s, m, h or d ("30s", "10m",
// "1.5h", "1d", "0.25s"), in whole milliseconds (the resolution of the
// times written); nothing for anything else, for less than a millisecond
// and for what is no whole number of milliseconds.
std::optional<long long> ParseDuration(std::string_view text);

// Julian Dates as whole milliseconds and back: instants that are counted,
// not summed (a range's rows fall exactly on its steps).
long long MillisecondsOf(double jd);
double JulianDateOfMilliseconds(long long ms);

// The Julian Date of UT of the state's clock reading (the zone of the state
// at that reading), as the drivers compute it.
double UtOfClock(const ObservationState& state, const ClockReading& clock);

// The Julian Date of the clock reading at the instant ut (Julian Date of
// UT): ut less the zone; for the computer's zone, its offset at that instant.
double ClockJulianDate(const ObservationState& state, double ut);

// The day of Julian Date jd rounded to the millisecond: the Julian Date of
// its start (a .5) and the milliseconds into it (0..86399999).
void DayAndMilliseconds(double jd, double& start, long long& milliseconds);

// A clock reading of Julian Date jd (the Julian Date of UT, or of the clock)
// rounded to the millisecond, in the drivers' calendar; GregorianReadingOf
// in the proleptic Gregorian one (the same from 1582 October 15 on).
ClockReading ClockReadingOf(double jd);
ClockReading GregorianReadingOf(double jd);

// A reading of the proleptic Gregorian calendar (ISO 8601, this computer's
// clock) as the drivers' calendar has that instant: the same reading from
// 1582 October 15 on, ten days less in 1582 before it, and so on back.
ClockReading DriverReadingOf(const ClockReading& gregorian);

// The Julian Date of UT of a typed instant: as written when it is UT (Z or
// utc), else a clock reading on the state's zone.
double UtOf(const ObservationState& state, const TypedInstant& instant, bool utc);

// The clock reading of a typed instant on the state's zone.
ClockReading ClockOf(const ObservationState& state, const TypedInstant& instant, bool utc);

// A typed clock time on the computer's zone (the state's System zone) as
// that clock shows it: once; never (Missing: the clock jumps over it when
// summer time begins); or twice (Twice: it shows that hour again when
// summer time ends), UtOf having taken the one at Taken, the other being at
// Other (Julian Dates of UT). Once for a UT time and for a fixed zone.
struct LocalTimeCheck {
    enum { Once, Missing, Twice } Kind = Once;
    double Taken = 0.0, Other = 0.0;
};
LocalTimeCheck CheckLocalTime(const ObservationState& state, const TypedInstant& instant,
                              bool utc);

// The clock reading a typed instant stands for when the window plans for
// it: ClockOf's, except that a time the computer's clock never shows is
// moved to the one it shows instead (the change's length later); Note says
// so, or which of two it took for a time shown twice (empty otherwise).
struct PlanningReading {
    ClockReading Clock;
    std::string Note;
};
PlanningReading PlanningReadingOf(const ObservationState& state, const TypedInstant& instant);

// A clock reading as "YYYY-MM-DD HH:MM:SS" (separator between date and
// time), to the second.
std::string ReadingText(const ClockReading& reading, char separator = ' ');

// jd as ISO 8601 "YYYY-MM-DDTHH:MM:SS" (".sss" when not on a whole second),
// with separator between date and time; proleptic Gregorian.
std::string IsoText(double jd, char separator = 'T');

// The Julian Date of UT of an ISO 8601 UTC instant as recordings and logs
// write it: "YYYY-MM-DDTHH:MM:SS" with any fraction of a second, then "Z"
// or "+00:00" (IsoText's with a "Z"); none for anything else (a date out of
// its calendar, a zone other than UTC).
std::optional<double> UtOfIsoUtc(std::string_view text);

}  // namespace kelvo
