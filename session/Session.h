// An observing session, as its TOML file gives it: defaults (lowest
// elevation, Sun and Moon avoidance, the receiver's commands) and a list of
// observations, each a source, a time window and a scan pattern. Read here;
// resolved to times by SessionPlan.h; run by SessionRun.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "ObservationState.h"
#include "Readouts.h"
#include "StationSettings.h"

namespace kelvo {

// An instant as the file writes it: a date and time on the clock, with its
// offset from UT when the file gives one (Z: 0); without one, the time is
// the station's clock (kelvo.cfg's zone).
struct SessionTime {
    ClockReading Clock;
    std::optional<double> OffsetHours;  // the clock less UT, hours
};

// What is observed: a source by name (the object menu's names, the names
// kelvo-ephem --source takes, or an entry of sources.cat), or a place given
// by right ascension and declination (ICRS, degrees) or galactic l and b.
struct SessionSource {
    enum class Kind { Named, Equatorial, Galactic } What = Kind::Named;
    std::string Name;       // Named: as written; otherwise the observation's name
    double A = 0.0, B = 0.0;  // degrees: RA and Dec, or l and b
};

// The time an observation may take.
struct SessionWindow {
    enum class Kind {
        Fixed,    // start .. end
        Transit,  // centred on the source's next upper transit
        Range,    // anywhere between earliest and latest, as early as it fits
        Open,     // none given: as early as it fits after the session starts
    } What = Kind::Open;
    SessionTime From, To;  // Fixed: start, end; Range: earliest, latest
};

enum class PatternKind { Track, Drift, OnOff, Cross, Raster };

// "track", "drift", "onoff", "cross", "raster".
const char* PatternName(PatternKind kind);

// A scan pattern and its keys (only those of its kind are read).
struct Pattern {
    PatternKind Kind = PatternKind::Track;
    double DurationS = 0.0;  // track, onoff: how long (0: the fixed window's length)
    double LeadMin = 10.0;   // drift: minutes ahead of the source on its path
    double TrailMin = 10.0;  // drift: minutes recorded after the source passed
    // onoff: the off position, degrees from the source: on the sky in
    // azimuth (off_az) and in elevation (off_el), or in right ascension
    // (off_ra, at the same declination: the source's own path later).
    double OffAz = 0.0, OffEl = 0.0, OffRa = 0.0;
    double CycleS = 60.0;    // onoff: seconds on, then as long off
    double SpanDeg = 4.0;    // cross: the length of each cut, degrees on the sky
    int Points = 9;          // cross: positions along each cut
    double DwellS = 10.0;    // cross, raster: seconds recorded at each position
    int N = 5, M = 5;        // raster: positions across (az or RA) and up (el or Dec)
    double StepDeg = 1.0;    // raster: degrees on the sky between positions
    bool Equatorial = false; // raster frame: false az/el, true RA/Dec
};

struct Observation {
    int Line = 0;      // of its [[observation]] header
    std::string Name;  // "name" or the source's
    SessionSource Source;
    SessionWindow Window;
    Pattern Scan;
    int Repeat = 1;    // the pattern so many times in a row
    std::optional<double> MinElevation, SunAvoidance;  // overrides of the defaults
    // Its own receiver settings ([observation.receiver]: station.toml's
    // [receiver] keys and vlsr_kms), and whether its steps keep their raw
    // samples (record_iq; none: the default's).
    ReceiverOverride Receiver;
    std::optional<bool> RecordIq;
    // Its reduction at its end ([observation.receiver] fit and baseline):
    // Gaussian components to fit, the baseline's order (-1: none).
    int FitLines = 0, BaselineOrder = 1;
};

struct SessionDefaults {
    double MinElevation = 10.0;   // degrees: no observation below (the horizon profile too)
    double SunAvoidance = 10.0;   // degrees from the Sun (not for the Sun itself)
    double MoonAvoidance = 0.0;   // degrees from the Moon (not for the Moon itself)
    std::string RecordStart;      // the receiver's commands at the start and end of each
    std::string RecordStop;       // step ({source}, {utc}, ...; also in the environment)
    double ReceiverTimeoutS = 30.0;  // a receiver command running longer is ended
    // Seconds a step waits, once the rotator reports its position, before
    // it records (the antenna settles).
    double SettleS = 2.0;
    bool RecordIq = false;        // every step keeps its raw samples (SigMF)
};

struct Session {
    std::string File;  // as named in its problems
    SessionDefaults Defaults;
    std::vector<Observation> Observations;
};

struct SessionReading {
    Session Value;
    std::vector<Problem> Problems;  // any: nothing runs
};

// The longest session file read, and what a session holds at most: the
// observations, the positions of one observation (all its repeats), the
// days one observation takes, the days a window spans.
inline constexpr std::size_t SessionFileLimit = 1 << 20;
inline constexpr int MaxObservations = 500;
inline constexpr int MaxPositions = 10000;
inline constexpr double MaxObservationDays = 2.0;
inline constexpr double MaxWindowDays = 7.0;

// Reads the TOML text of a session file; fileName names it in the problems
// (each with its line and key).
SessionReading ParseSession(std::string_view text, const std::string& fileName);

// Reads the file at path (a regular file of at most SessionFileLimit bytes).
SessionReading ReadSession(const std::string& path);

}  // namespace kelvo
