// The keys of a receiver table, read alike from station.toml's [receiver]
// and a session's [observation.receiver].
#pragma once

#include <set>
#include <string>

#include "StationSettings.h"
#include "TomlTable.h"

namespace kelvo {

// The keys of station.toml's [receiver].
const std::set<std::string>& ReceiverKeys();

// The receiver keys of table d, each checked (its problems in d's list);
// withVelocity also reads vlsr_kms (an observation's own line velocity).
ReceiverOverride ReadReceiverKeys(TomlTable& d, bool withVelocity);

}  // namespace kelvo
