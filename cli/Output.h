// What kelvo-ephem writes: its readouts as text or JSON, the lines of
// following, and its exit status (the rows of a range: RangeRows).
// Every JSON goes through nlohmann::json.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Events.h"
#include "InstantReport.h"
#include "Locations.h"
#include "ObservationState.h"
#include "Place.h"
#include "RadioSky.h"
#include "Readouts.h"
#include "Track.h"

namespace kelvo::cli {

using kelvo::Json;

// One line on standard error; exit status 2 (a bad option or input).
int Fail(const std::string& message);
// Exit status 0 once everything written has reached standard output; 1
// with one line on standard error when it has not (a full disk, a closed
// pipe).
int Finish();
// "no place for NAME: why" on standard error; exit status 3.
int NoPlace(const ObservationState& state, const std::string& why);
// No kelvo.cfg where the program looks for it and no --site: the folders
// looked in, on standard error; exit status 4.
int NoSite(const FileLocations& where);

// A warning on standard error.
void Warn(const std::string& text);
// The warning for places of date at the Julian Date of UTC utc when an IERS
// table is in use but does not reach it (UT1 then taken as UTC); empty else.
std::string Ut1Warning(double utc);

// Writes value as one line of JSON (text that is no UTF-8 replaced).
void WriteJson(const Json& value, std::FILE* out = stdout);

// The readouts as the window shows them, a line each (UTF-8), the table's
// lines and the events.
void PrintText(const InstantReport& report);
// The same as one JSON object, every number in full precision.
void PrintJson(const InstantReport& report);

}  // namespace kelvo::cli
