// The station's two text files in the working directory:
//  kelvo.cfg   - site name; height (m); longitude (deg, positive west);
//                latitude (deg, positive north); time-zone code (hours to add
//                to the clock to obtain UT, or "auto" for this computer's
//                zone); optionally a sixth line "of-date" (places of date
//                from the start), one per line.
//  horizon.prn - 360 lines, the horizon elevation (deg) at azimuth 0..359.
// Lines end with LF (a CR before the LF is dropped); Ctrl-Z ends the data; a
// line of 40 or more characters is cut to 39 and no later line of that file
// is read. A number whose line is not read is taken as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "ObservationState.h"

namespace kelvo {

// Fills state.Horizon from the file at path; missing entries are 0 deg, and
// an entry beyond +-90 deg (infinite ones included) is the nearest of the
// two. Returns every entry that is missing, no number, more than a number or
// beyond the range, and a file that cannot be read.
std::vector<Problem> ReadHorizonProfile(const std::string& path, ObservationState& state);

// Fills the site fields and TimeZoneCode from the file at path (a missing
// file leaves them as they are; the word "auto" on the zone line sets
// SystemZone, a sixth line "of-date" sets OfDate), then selects the Sun at
// its default coordinates and sets RedrawPending. Returns: a file that
// cannot be read, a missing line, a line that is not wholly a number, a
// number beyond the range, a latitude beyond +-90 or a longitude beyond
// +-180 deg, a zone code other than 0, -1, -2, and a cut name. The values
// themselves are the ones the reading rules give. plainLongitude, given: set
// to whether the longitude was a plain number other than 0 (no letter, no
// minutes), which the file's convention reads as positive west.
std::vector<Problem> ReadSiteFile(const std::string& path, ObservationState& state,
                                  bool* plainLongitude = nullptr);

// The note of a plain longitude (line 3 of the site file at path, read as
// longitudeWest degrees, positive west): which way it was read and how to
// write the other.
Problem PlainLongitudeNote(const std::string& path, double longitudeWest);

// The offset of this computer's local time from UT now, in seconds (east
// positive), with summer time.
long LocalUtcOffsetSeconds();

// A problem when the zone code's offset differs from this computer's local
// offset (seconds east of UT): every position would then be off by the
// difference. Nothing when they agree.
std::optional<Problem> ZoneMismatch(const std::string& path, std::int32_t timeZoneCode,
                                    long localOffsetSeconds);

}  // namespace kelvo
