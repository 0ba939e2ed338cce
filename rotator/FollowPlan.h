// Planning a pass: which azimuth branch the rotator takes (a rotator with
// overlap can follow a source across its limit's seam without turning back)
// and, for one that turns over the zenith, whether it goes over the top, so
// that the whole pass is followed without reaching a limit; where no branch
// covers the pass, the fewest unwinds, each announced and placed where the
// source's azimuth moves slowest.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ObservationState.h"
#include "Place.h"
#include "RotatorConfig.h"

namespace kelvo {

// The source's direction at an instant of UT (Julian Date); none: no place.
using SourcePath = std::function<std::optional<Direction>(double ut)>;

// The path of request's source: its places through a sweep (the terms read
// once, here), none where it has no place in the sky.
SourcePath PathOf(const PlaceRequest& request);

struct FollowPlan {
    // A stretch of the pass followed on one branch.
    struct Stretch {
        double FromUt, ToUt;  // Julian Dates of UT
        int Branch;           // counts the unwinds before the stretch
        bool Flipped;         // over the top: azimuth + 180 deg, elevation 180 - e
        // Through the zenith: the rotator's azimuth kept near this one (true
        // degrees) and its elevation turning over 90, the pointing within
        // the plan's Tolerance of the source; none: exact pointing.
        std::optional<double> Plane;
        // From FromUt up to ToUt, which the next stretch begins (the last
        // one holds its end too).
        bool Holds(double ut, bool last) const {
            return ut >= FromUt && (ut < ToUt || (last && ut <= ToUt));
        }
    };
    double StartUt = 0.0, EndUt = 0.0;  // the pass as planned
    bool Sets = false;                  // the source goes down at EndUt (else: still up)
    bool Until = false;                 // the plan ends at the time it was given
    std::vector<Stretch> Stretches;     // in time order, covering the pass
    std::vector<double> Unwinds;        // UT of each change of branch: a full turn back
    double AzLow = 0.0, AzHigh = 0.0;   // the rotator's azimuths over the pass (true, degrees)
    double Tolerance = 0.0;             // degrees off the source a pass through the zenith allows
    // The rotator's azimuth (true degrees, on its branch) at each planned
    // minute.
    struct TrackPoint {
        double Ut, AzimuthDeg;
    };
    std::vector<TrackPoint> Track;
    // "pass 18:02-06:41 UT, azimuth 301.1..418.9 deg, no unwind"; "up from
    // 16:41 UT all the day ahead, ..." for a source that does not set.
    std::string Text;

    // The stretch at ut, or null outside the plan.
    const Stretch* At(double ut) const;
};

// The pass under way at ut (the source above the lowest elevation there),
// looked ahead along path at one-minute steps for at most a day, and not
// beyond untilUt (the end of an observation). presentAz:
// the rotator's azimuth (true degrees), to start on the branch nearest it.
// Nothing when the source is not up at ut.
std::optional<FollowPlan> PlanPass(const RotatorConfig& config, const HorizonProfile* profile,
                                   const SourcePath& path, double ut,
                                   std::optional<double> presentAz,
                                   double untilUt = std::numeric_limits<double>::infinity());

// The pointing of a rotator that turns over the zenith for a source in
// direction source, kept near the vertical plane of azimuth plane
// (degrees): the azimuth nearest plane (on either side of the zenith) that
// points within tolerance of the source, and the elevation along that
// plane (0..180, above 90 past the zenith). Near the zenith the azimuth
// stays at plane; low down it approaches the source's (or its opposite).
Direction ZenithPointing(Direction source, double plane, double tolerance);

// Where the plan points the rotator for the source in direction source at
// ut: the azimuth on the stretch's branch (true degrees, beyond 0..360 as
// the branch has it), the elevation (above 90 over the top). Nothing outside
// the plan.
std::optional<Direction> PlannedPointing(const FollowPlan& plan, double ut, Direction source);

}  // namespace kelvo
