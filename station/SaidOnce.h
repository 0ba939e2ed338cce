// What a station says once rather than at every start (how a plain
// longitude of kelvo.cfg was read): each thing said is kept as a line of a
// small record in the user's configuration folder.
#pragma once

#include <string>

namespace kelvo {

// Whether key (one line) is said for the first time by the record at
// recordPath: true when the record does not hold it, which it holds from
// now on. A record that cannot be read or written says true every time (a
// note said again rather than never); an empty path keeps nothing and says
// false.
bool FirstSaying(const std::string& recordPath, const std::string& key);

// The record: "said" in the configuration folder (ConfigFolder()); empty
// where there is none.
std::string SaidRecordPath();

}  // namespace kelvo
