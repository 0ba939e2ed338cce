// The rotator's lines: the commands of following and what the rotator's
// session says, plain or as JSON lines (the programs that drive a rotator).
#pragma once

#include <optional>
#include <string>

#include "FollowPlan.h"

namespace kelvo::cli {

// One line of following: a command sent (or the start of a hold), plain or
// as a JSON line.
struct FollowLine {
    std::string Time;    // ISO 8601 UT with Z
    const char* Action;  // "move", "park", "hold"
    std::optional<Direction> Target;   // none: an order without a source, or no place
    std::optional<Direction> Command;  // none for a hold
    std::optional<Direction> Rotator;  // none: not reported
};
void WriteFollowLine(const FollowLine& line, bool jsonLines);

// Something the rotator's session said (a plan, a stall, an order carried
// out, the link): on standard error, or as a JSON line on standard output
// ({"time", "event", "text"}, a plan with its pass and unwinds).
void WriteEvent(const std::string& time, const std::string& kind, const std::string& text,
                const FollowPlan* plan, bool jsonLines);

}  // namespace kelvo::cli
