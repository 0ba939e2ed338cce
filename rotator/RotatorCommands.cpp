/*
 * Turns a target, a park request or a go-to position into a rotator command that stays inside the
 * configured limits. LimitsOf first turns the rotator's own limits into true directions by
 * subtracting the offsets. LowestElevation then gives the elevation floor at the azimuth. Each
 * function tries the azimuth branches base + 360k for k from -2 to 2 and keeps one that lies
 * within the limits. When CommandFor has no usable target it falls back to ParkCommand or a Hold,
 * and PointingOf folds an over-the-zenith reading back to an ordinary direction.
 */
#include "RotatorCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Track.h"

namespace kelvo {

double LowestElevation(const RotatorConfig& c, const HorizonProfile* profile, double azimuth) {
    // ElMin is taken here in the rotator's own degrees, without the elevation offset subtracted.
    double lowest = std::max(c.MinElevation, c.ElMin);
    if (profile) {
        // Wraps the azimuth into [0, 360) before the horizon lookup: -30 gives -30 - 360 *
        // floor(-0.083) = 330.
        const double wrapped = azimuth - 360.0 * std::floor(azimuth / 360.0);
        lowest = std::max(lowest, static_cast<double>(HorizonAt(*profile, wrapped)));
    }
    return lowest;
}

namespace {

// The limits as true pointing directions: the rotator's own less the offsets.
struct TrueLimits {
    double AzLow, AzHigh, ElLow, ElHigh;
};
TrueLimits LimitsOf(const RotatorConfig& c) {
    return {c.AzMin - c.AzOffset, c.AzMax - c.AzOffset, c.ElMin - c.ElOffset,
            c.ElMax - c.ElOffset};
}

}  // namespace

RotatorCommand ParkCommand(const RotatorConfig& c, const HorizonProfile* profile,
                           const std::string& why) {
    const TrueLimits l = LimitsOf(c);
    RotatorCommand out;
    out.Why = why;
    // The clamp is done in the rotator's own degrees and the offset removed afterwards, so the
    // result lies within the true azimuth limits.
    out.Azimuth = std::clamp(c.ParkAz, c.AzMin, c.AzMax) - c.AzOffset;
    const double lowest = LowestElevation(c, profile, out.Azimuth);
    // When the horizon or minimum at the park azimuth is above the upper limit, no elevation there
    // is allowed.
    if (lowest > l.ElHigh) {
        out.What = RotatorCommand::Action::Hold;
        out.Why = why + "; the park position lies where no elevation is allowed: held";
        return out;
    }
    out.What = RotatorCommand::Action::Park;
    // The park elevation is raised to the floor first and then clamped, so the upper limit wins if
    // the two conflict.
    out.Elevation = std::clamp(std::max(c.ParkEl - c.ElOffset, lowest), l.ElLow, l.ElHigh);
    return out;
}

RotatorCommand GoToCommand(const RotatorConfig& c, const HorizonProfile* profile,
                           Direction position) {
    const double azimuth = position.AzimuthDeg, elevation = position.ElevationDeg;
    const TrueLimits l = LimitsOf(c);
    RotatorCommand out;
    out.What = RotatorCommand::Action::Hold;
    // Rejects NaN and infinities before they reach the floor and branch arithmetic.
    if (!std::isfinite(azimuth) || !std::isfinite(elevation)) {
        out.Why = "no position";
        return out;
    }
    if (const std::optional<Problem> range = GoToRangeProblem(azimuth, elevation)) {
        out.Why = range->Text;
        return out;
    }
    // The azimuth on the limits' branch nearest their middle.
    const double base = azimuth - 360.0 * std::floor(azimuth / 360.0);
    std::optional<double> az;
    // For base 10 and limits -180..540, the middle is 180. Both 10 (170 away) and 370 (190 away)
    // qualify, and 10 is chosen.
    for (int k = -2; k <= 2; ++k) {
        const double candidate = base + 360.0 * k;
        if (candidate < l.AzLow || candidate > l.AzHigh) continue;
        const double middle = 0.5 * (l.AzLow + l.AzHigh);
        if (!az || std::fabs(candidate - middle) < std::fabs(*az - middle)) az = candidate;
    }
    // The floor is looked up at the wrapped azimuth, not at the chosen branch.
    const double lowest = LowestElevation(c, profile, base);
    if (!az) {
        out.Why = "azimuth outside the limits";
    } else if (elevation < lowest) {
        char why[96];
        std::snprintf(why, sizeof why, "elevation below the lowest allowed there (%.1f deg)",
                      lowest);
        out.Why = why;
    } else if (elevation > l.ElHigh) {
        out.Why = "elevation above the limit";
    } else {
        out.What = RotatorCommand::Action::Move;
        out.Azimuth = *az;
        out.Elevation = elevation;
    }
    return out;
}

RotatorCommand CommandFor(const RotatorConfig& c, const HorizonProfile* profile,
                          std::optional<Direction> target, std::optional<Direction> last,
                          std::optional<double> presentAz, std::optional<Direction> planned) {
    const TrueLimits l = LimitsOf(c);
    auto below = [&](const std::string& why) {
        if (c.Park) return ParkCommand(c, profile, why);
        RotatorCommand out;
        out.What = RotatorCommand::Action::Hold;
        out.Why = why;
        return out;
    };
    if (!target || !std::isfinite(target->AzimuthDeg) || !std::isfinite(target->ElevationDeg))
        return below("no place");
    const double targetAz = target->AzimuthDeg, targetEl = target->ElevationDeg;
    // LowestElevation wraps targetAz itself, so any real azimuth works here.
    const double lowest = LowestElevation(c, profile, targetAz);
    if (targetEl < lowest) return below("below the horizon or the lowest elevation");
    if (lowest > l.ElHigh) return below("no elevation within the limits there");
    RotatorCommand out;
    // A plan is used only when both of its angles lie inside the true limits; otherwise the short
    // way below is taken.
    if (planned && planned->AzimuthDeg >= l.AzLow && planned->AzimuthDeg <= l.AzHigh &&
        planned->ElevationDeg >= l.ElLow && planned->ElevationDeg <= l.ElHigh) {
        out.Azimuth = planned->AzimuthDeg;  // the pass's plan: its branch, over the top or not
        out.Elevation = planned->ElevationDeg;
    } else {
        // The azimuth within the limits nearest the present one (the short way).
        const double base = targetAz - 360.0 * std::floor(targetAz / 360.0);
        // With no present azimuth known, the middle of the limits is the reference point.
        const double from = presentAz ? *presentAz : 0.5 * (l.AzLow + l.AzHigh);
        std::optional<double> az;
        for (int k = -2; k <= 2; ++k) {
            const double candidate = base + 360.0 * k;
            if (candidate < l.AzLow || candidate > l.AzHigh) continue;
            // For base 350, limits -90..450 and present azimuth 20, the candidates are -10 (30
            // away) and 350 (330 away), so -10 is commanded.
            if (!az || std::fabs(candidate - from) < std::fabs(*az - from)) az = candidate;
        }
        if (!az) return below("outside the azimuth limits");
        out.Azimuth = *az;
        // The elevation is capped at the upper limit; the floor was already checked above.
        out.Elevation = std::min(targetEl, l.ElHigh);
    }
    // (In the rotator's own azimuth: 10 and 370 deg are a full turn apart.)
    if (last && std::fabs(last->AzimuthDeg - out.Azimuth) <= c.DeadBand &&
        std::fabs(last->ElevationDeg - out.Elevation) <= c.DeadBand) {
        // The position is within the dead band of the last command on both axes, so no new command
        // is sent.
        out.What = RotatorCommand::Action::Keep;
        return out;
    }
    out.What = RotatorCommand::Action::Move;
    return out;
}

Direction PointingOf(Direction rotator) {
    double azimuth = rotator.AzimuthDeg, elevation = rotator.ElevationDeg;
    // An over-the-top reading such as (30, 120) points at (210, 60).
    if (elevation > 90.0) {
        azimuth += 180.0;
        elevation = 180.0 - elevation;
    }
    return {azimuth - 360.0 * std::floor(azimuth / 360.0), elevation};
}

}  // namespace kelvo
