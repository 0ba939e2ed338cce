#include "RotatorCommands.h"

#include <algorithm>
#include <cmath>

#include "Track.h"

namespace kelvo {

double LowestElevation(const RotatorConfig& c, const HorizonProfile* profile, double azimuth) {
    double lowest = std::max(c.MinElevation, c.ElMin);
    if (profile) {
        const double wrapped = azimuth - 360.0 * std::floor(azimuth / 360.0);
        lowest = std::max(lowest, static_cast<double>(HorizonAt(*profile, wrapped)));
    }
    return lowest;
}

RotatorCommand CommandFor(const RotatorConfig& c, const HorizonProfile* profile, double targetAz,
                          double targetEl, std::optional<std::pair<double, double>> last,
                          std::optional<double> presentAz) {
    RotatorCommand out;
    auto below = [&](const std::string& why) {
        out.Why = why;
        if (!c.Park) {
            out.What = RotatorCommand::Action::Hold;
            return out;
        }
        out.What = RotatorCommand::Action::Park;
        out.Azimuth = std::clamp(c.ParkAz, c.AzMin, c.AzMax);
        out.Elevation = std::clamp(std::max(c.ParkEl, LowestElevation(c, profile, out.Azimuth)),
                                   c.ElMin, c.ElMax);
        return out;
    };
    if (!std::isfinite(targetAz) || !std::isfinite(targetEl)) return below("no place");
    const double lowest = LowestElevation(c, profile, targetAz);
    if (targetEl < lowest) return below("below the horizon or the lowest elevation");
    if (lowest > c.ElMax) return below("no elevation within the limits there");
    // The azimuth within the limits nearest the present one (the short way).
    const double base = targetAz - 360.0 * std::floor(targetAz / 360.0);
    const double from = presentAz ? *presentAz : 0.5 * (c.AzMin + c.AzMax);
    std::optional<double> az;
    for (int k = -2; k <= 2; ++k) {
        const double candidate = base + 360.0 * k;
        if (candidate < c.AzMin || candidate > c.AzMax) continue;
        if (!az || std::fabs(candidate - from) < std::fabs(*az - from)) az = candidate;
    }
    if (!az) return below("outside the azimuth limits");
    out.Azimuth = *az;
    out.Elevation = std::min(targetEl, c.ElMax);
    if (last && std::fabs(std::remainder(last->first - out.Azimuth, 360.0)) <= c.DeadBand &&
        std::fabs(last->second - out.Elevation) <= c.DeadBand) {
        out.What = RotatorCommand::Action::Keep;
        return out;
    }
    out.What = RotatorCommand::Action::Move;
    return out;
}

std::pair<double, double> PointingOf(double azimuth, double elevation) {
    if (elevation > 90.0) {
        azimuth += 180.0;
        elevation = 180.0 - elevation;
    }
    return {azimuth - 360.0 * std::floor(azimuth / 360.0), elevation};
}

}  // namespace kelvo
