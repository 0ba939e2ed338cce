// What kelvo-ephem-full plans a session with, for --session and --serve.
#pragma once

#include <optional>

#include "Modes.h"
#include "SessionPlan.h"

namespace kelvo::cli {

// What a session is planned with: the station, its catalogue, the rotator's
// limits (none: the defaults), the receiver's line (station.toml, --line,
// --vlsr), from startUt.
PlanContext ContextOf(const Options& options, const Station& station,
                      const ObservationState& state, const std::optional<RotatorConfig>& rotator,
                      double startUt);

}  // namespace kelvo::cli
