// A session resolved to times: each observation placed in its window and
// cut into steps (one position each: on the source, beside it, or a fixed
// point of a drift scan), checked against the horizon profile, the lowest
// elevation, the rotator's limits and speed, and the Sun and the Moon. What
// cannot be observed, and observations that overlap, are problems: nothing
// runs while there is one. Places are places of date.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Files.h"
#include "ObservationState.h"
#include "Place.h"
#include "RotatorConfig.h"
#include "RadioSky.h"
#include "Session.h"

namespace kelvo {

// What a plan depends on besides the file.
struct PlanContext {
    // The site, its horizon profile, the station's clock zone (for times
    // without an offset) and where the planetary terms are read (once).
    const ObservationState* Station = nullptr;
    const Catalogue* Sources = nullptr;    // sources.cat, for names (null: none)
    std::optional<RotatorConfig> Rotator;  // limits, lowest elevation, slew speed
    double StartUt = 0.0;                  // the session starts: nothing before
    // The receiver (station.toml): the line whose sky frequency the log
    // gives (none: no sky frequency).
    std::optional<ReceiverSettings> Receiver;
    // Where the rotator stands at the start (true degrees), when known: the
    // first slew is allowed from there.
    std::optional<Direction> RotatorAt;
};

// One position of an observation over a stretch of time.
struct PlanStep {
    std::size_t Observation = 0;  // index into the plan's observations
    int Repeat = 0;               // which repetition of the pattern (0-based)
    int Index = 0;                // the step within the observation (0-based)
    std::string Name;             // "track", "drift", "on", "off", "az -2.00", "el +1.00",
                                  // "raster 1,3"
    double SlewUt = 0.0;          // the move to the position begins
    double StartUt = 0.0, EndUt = 0.0;  // the step: at the position, recording
    enum class Offset {
        None,        // on the source
        Sky,         // Dx across azimuth and Dy in elevation, degrees on the sky
        Equatorial,  // Dx in right ascension (degrees on the sky), Dy in declination
        RightAscension,  // Dx degrees of right ascension (an off position on the path)
        Hold,        // a fixed azimuth and elevation (a drift scan)
    } How = Offset::None;
    double Dx = 0.0, Dy = 0.0;
    double HoldAz = 0.0, HoldEl = 0.0;  // Hold: degrees
    bool OnSource() const { return How == Offset::None; }
};

struct PlannedObservation {
    std::size_t Index = 0;  // in the session file's order
    int Line = 0;
    std::string Name, SourceName;
    PatternKind Pattern = PatternKind::Track;
    PlaceRequest Request;   // the source's places (of date; the terms loaded below)
    double StartUt = 0.0, EndUt = 0.0;  // first step's start .. last step's end
    double LowestEl = 0.0, HighestEl = 0.0;  // the source over the observation, degrees
    double MinElevation = 0.0, SunAvoidance = 0.0, MoonAvoidance = 0.0;
    double RaIcrsDeg = 0.0, DecIcrsDeg = 0.0;  // a fixed source's catalogue place (the LSR)
    bool Body = false;      // the Sun, a planet or the Moon
    bool Placed = false;    // resolved to times (else a problem says why)
    ReceiverOverride Receiver;  // its own receiver settings (the session file's)
    bool RecordIq = false;      // its steps keep their raw samples
    int FitLines = 0, BaselineOrder = 1;  // its reduction: components, baseline (-1: none)
    std::shared_ptr<const PlanetTerms> Terms;  // a planet's terms, loaded once (Request's)
};

// The station's clock zone (kelvo.cfg's, or the computer's at each
// instant).
struct PlanClock {
    std::int32_t ZoneHours = 0;  // hours to add to the clock to obtain UT
    bool SystemZone = false;
    // The Julian Date of the clock at ut (Julian Date of UT).
    double JdAt(double ut) const;
};

struct SessionPlan {
    std::string File;
    SessionDefaults Defaults;
    std::vector<PlannedObservation> Observations;  // in the file's order
    std::vector<PlanStep> Steps;                   // in time order
    std::vector<Problem> Problems;                 // any: nothing runs
    double StartUt = 0.0, EndUt = 0.0;             // the first slew .. the last step's end
    Site Where;
    HorizonProfile Horizon{};
    std::optional<RotatorConfig> Rotator;
    std::optional<ReceiverSettings> Receiver;  // the line of the log's sky frequency
    PlaceRequest Sun, Moon;                        // for the distances
    PlanClock Clock;  // the station's clock: the plan's times beside UT
    std::shared_ptr<const PlanetTerms> SunTerms;   // (Sun's request's)
};

// Resolves the session against the context.
SessionPlan PlanSession(const Session& session, const PlanContext& context);

// Where a step points at ut (Julian Date of UT): azimuth and elevation
// (degrees, refraction included as for the source) and the apparent right
// ascension and declination of date (degrees), through the place layer
// (PlaceAt) at that instant. Usable: the source's place could be computed.
struct StepTarget {
    double Az = 0.0, El = 0.0, RaDeg = 0.0, DecDeg = 0.0;
    double LstDeg = 0.0;
    double SourceRaDeg = 0.0, SourceDecDeg = 0.0;  // the source's own (apparent, of date)
    bool Usable = false;
};
StepTarget TargetAt(const SessionPlan& plan, const PlanStep& step, double ut);

// The source's own place at ut (degrees, as TargetAt on the source).
StepTarget SourceAt(const SessionPlan& plan, const PlannedObservation& observation, double ut);

// The angle (degrees) between a step's direction at ut and the Sun's, both
// unrefracted topocentric places of date, as the radio sky measures it;
// nothing when either is not in the sky.
std::optional<double> SunDistanceAt(const SessionPlan& plan, const PlanStep& step, double ut);

// The angle between two directions given as azimuth and elevation, degrees.
double AngleBetween(double az1, double el1, double az2, double el2);

// The lowest elevation an observation allows at azimuth az: its minimum,
// the horizon profile, and the rotator's own lowest elevation.

// The observations' indices in the order they are observed (by start; those
// not placed last, in the file's order).
std::vector<std::size_t> ObservationsInTimeOrder(const SessionPlan& plan);

double LowestAllowed(const SessionPlan& plan, const PlannedObservation& observation, double az);

}  // namespace kelvo
