// The rotator's settings, rotator.cfg: "key = value" lines, '#' begins a
// comment. Read here, used by the rotator unit (rotator/).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "Place.h"

namespace kelvo {

// A pointing model of an altitude-azimuth mount: the beam's true
// direction less the one the rotator reports (its offsets taken off), in
// degrees, at azimuth A and elevation E:
//   azimuth   IA + CA sec E + NPAE tan E - AN sin A tan E - AW cos A tan E
//   elevation IE - AN cos A + AW sin A + TF cos E
// IA, IE the index errors; CA the collimation (the beam off the elevation
// plane); NPAE the axes' non-perpendicularity; AN, AW the azimuth axis
// tilted toward north and west; TF the elevation's flexure.
struct PointingModel {
    double IA = 0.0, IE = 0.0, CA = 0.0, AN = 0.0, AW = 0.0, NPAE = 0.0, TF = 0.0;
    bool operator==(const PointingModel&) const = default;
};
inline constexpr const char* PointingModelTerms = "IA IE CA AN AW NPAE TF";

// The model's error (azimuth in the rotator's degrees, elevation) at az,
// el (degrees; tan E and sec E taken at 88 deg at most).
Direction ModelError(const PointingModel& model, double az, double el);

struct RotatorConfig {
    int Model = 1;              // Hamlib model number (1: the dummy, 2: rotctld over the network)
    std::string Device;         // serial device, or host:port for the network model
    int Speed = 0;              // serial baud (0: the model's default)
    // Limits in the rotator's own degrees: an azimuth range up to 540 deg
    // (a rotator with overlap: -180..360, 0..450), elevation up to 180 (a
    // rotator that turns over the zenith).
    double AzMin = 0.0, AzMax = 360.0;
    double ElMin = 0.0, ElMax = 90.0;
    double MinElevation = 0.0;  // never lower than this, degrees
    double DeadBand = 0.5;      // degrees a target must move before a new command
    double Period = 2.0;        // seconds between updates
    bool Park = false;          // below the limits: false hold, true park
    double ParkAz = 0.0, ParkEl = 90.0;
    // The rotator's reading of a direction less the true one (degrees):
    // added to every command, taken from every report (pointing calibration).
    double AzOffset = 0.0, ElOffset = 0.0;
    // pointing_model = IA IE CA AN AW NPAE TF (degrees): beside the offsets,
    // taken off every command and added to every report.
    std::optional<PointingModel> Pointing;
    double MinInterval = 2.0;   // seconds at least between two commands
    double SlewSpeed = 3.0;     // degrees per second the rotator turns (plans, stall watch)
    double StallTimeout = 0.0;  // seconds without progress toward a command: stalled; 0 the
                                // default from the slew speed (StallSeconds), < 0 off
    double ParkAfter = 0.0;     // seconds of holding before parking; 0 never
    bool operator==(const RotatorConfig&) const = default;
};

// The rotator's own reading that points the beam at command (the sky's
// direction, azimuth in the rotator's degrees): the model's error taken
// off, the offsets added.
Direction RotatorReadingFor(const RotatorConfig& config, Direction command);
// Where the beam points when the rotator reads az, el: the offsets taken
// off, the model's error added.
Direction DirectionOfReading(const RotatorConfig& config, double az, double el);

// The stall timeout in force: as set, or 10 s and the time to turn 5 deg.
double StallSeconds(const RotatorConfig& config);

struct RotatorConfigReading {
    RotatorConfig Config;
    std::vector<Problem> Problems;  // any problem: following does not start
};

// The longest rotator.cfg read.
inline constexpr std::size_t RotatorConfigLimit = 1 << 20;

// Reads the text of a rotator.cfg; fileName names it in the problems.
RotatorConfigReading ParseRotatorConfig(std::string_view text, const std::string& fileName);

// Reads the file at path (a missing file is a problem too).
RotatorConfigReading ReadRotatorConfig(const std::string& path);

// The text of a rotator.cfg with keys set: each key's line given its new
// value (its comment, the other lines and their order kept as they are), a
// key without a line added at the end.
std::string WithRotatorValues(std::string_view text,
                              const std::vector<std::pair<std::string, std::string>>& values);

// Writes the rotator.cfg at path with keys set (WithRotatorValues), the
// old file kept beside it as path + "~"; nothing written, and the problem,
// when it cannot be read, when the new text would not be read without
// problems, or when a write fails.
std::optional<Problem> RewriteRotatorConfig(const std::string& path,
                                            const std::vector<std::pair<std::string, std::string>>& values);

// The offsets less a measured pointing error (the beam's true direction
// less the reported one, degrees) written into the rotator.cfg at path;
// the old and new offsets in words ("az_offset 0.2500 -> -0.5500, ...").
struct OffsetsCorrected {
    std::optional<Problem> Failure;  // nothing written, and why
    double OldAz = 0.0, OldEl = 0.0, NewAz = 0.0, NewEl = 0.0;
    std::string Text;
};
OffsetsCorrected CorrectRotatorOffsets(const std::string& path, double azErrorDeg, double elErrorDeg);

// What a go to takes, for --goto and the server alike, and why a position
// is none it takes: an azimuth from 0 to 360 and an elevation from -90 to
// 180 degrees (above 90: over the top); none when it is one.
inline constexpr const char* GoToTakes =
    "an azimuth and an elevation in degrees (azimuth 0 to 360, elevation -90 to 180)";
inline std::optional<Problem> GoToRangeProblem(double azimuth, double elevation) {
    if (azimuth >= 0.0 && azimuth <= 360.0 && elevation >= -90.0 && elevation <= 180.0)
        return std::nullopt;
    return Refusal(std::string("a go to takes ") + GoToTakes);
}

}  // namespace kelvo
