// The safe command for a target: never below the lowest elevation allowed
// there, never outside the rotator's limits, the azimuth taken the short way.
#pragma once

#include <optional>
#include <string>

#include "ObservationState.h"
#include "RotatorConfig.h"

namespace kelvo {

// What to do for a target. Positions are true pointing directions (the
// offsets of rotator.cfg are the session's to add).
struct RotatorCommand {
    enum class Action { Move, Keep, Hold, Park } What = Action::Keep;
    double Azimuth = 0.0;    // Move and Park: the position to command (within the limits)
    double Elevation = 0.0;  // above 90 over the top
    std::string Why;         // Hold and Park: the reason
    Direction Position() const { return {Azimuth, Elevation}; }
};

// The lowest elevation allowed at azimuth: the larger of the minimum
// elevation, the lower limit and (when profile is given) the horizon there.
double LowestElevation(const RotatorConfig& config, const HorizonProfile* profile, double azimuth);

// The command for a target (true degrees): never below
// LowestElevation, never outside the limits (less the offsets); the pointing
// of a pass's plan when given (its branch, over the top or not), else the
// azimuth taken the short way from the rotator's present azimuth within the
// limits; Keep while the target stays within the dead band of the last
// command. Below the limits or the horizon: Hold (no command) or Park (the
// park position, in the rotator's own degrees, clamped to the limits and
// raised to LowestElevation; held when even that is not allowed).
// No target (no place): held or parked as below.
RotatorCommand CommandFor(const RotatorConfig& config, const HorizonProfile* profile,
                          std::optional<Direction> target, std::optional<Direction> lastCommand,
                          std::optional<double> presentAz,
                          std::optional<Direction> planned = std::nullopt);

// The park position as a command (true degrees), or Hold with the reason
// when it lies where no elevation is allowed.
RotatorCommand ParkCommand(const RotatorConfig& config, const HorizonProfile* profile,
                           const std::string& why);

// A position the observer asks for (go to), true degrees: the command when
// it lies within the limits and at or above the lowest elevation, else Hold
// with the reason.
RotatorCommand GoToCommand(const RotatorConfig& config, const HorizonProfile* profile,
                           Direction position);

// Where an antenna at the rotator's (az, el) points, degrees: azimuth
// 0..360 (a rotator with overlap reports beyond), and an elevation above 90
// (a rotator that turns over the zenith) as the direction it points to.
Direction PointingOf(Direction rotator);

}  // namespace kelvo
