// The station's state as JSON, the parts beside the instant's (InstantJson):
// the rotator, the session, a day's events with the closest approaches to
// the Sun.
#pragma once

#include "InstantReport.h"
#include "Follower.h"
#include "SessionDriver.h"

namespace kelvo {

// The rotator's state for the status: its state's name, the detail, the
// reported and commanded positions (null: none), the plan, the messages.
Json RotatorJson(const RotatorStatus& status, bool following);

// A session's state for the status (null when no session file is loaded):
// the file, its state's name, the step under way, the next, the log.
Json SessionJson(const SessionStatus& status);

// The source's events on a date of the station's clock, with its closest
// approaches to the Sun within the receiver's avoidance: {"date", and the
// keys of AddEvents}.
Json DayJson(const ObservationState& state, int year, int month, int day,
             const ReceiverSettings& receiver, const PlanetTerms& sunTerms);

}  // namespace kelvo
