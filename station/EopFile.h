// IERS Earth orientation files: UT1 - UTC and the pole, day by day, for the
// places of date. The program never fetches them; a station keeps one
// current in its configuration folder (or share/kelvo). Two formats:
//  - finals2000A.all, finals.all (IERS Rapid Service / USNO, Bulletin A):
//    fixed columns; MJD in bytes 8-15, x in 19-27, y in 38-46 (arcsec),
//    UT1 - UTC in 59-68 (s); rows without them (far predictions) end the data;
//  - EOP C04 (Paris Observatory): a header, then rows of "year month day
//    [hour] MJD x y UT1-UTC ..." separated by blanks (the 14 C04 series and
//    the 20 C04 series with its hour column).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EarthOrientation.h"
#include "Files.h"

namespace kelvo {

// The names looked for, in this order.
inline constexpr const char* EopFileNames[] = {"finals2000A.all", "finals.all",
                                               "eopc04.1962-now", "eopc04_IAU2000.62-now"};

// The largest file read (the full finals2000A.all is about 3.5 MB).
inline constexpr std::size_t EopFileLimit = 64u << 20;

struct EopReading {
    std::shared_ptr<const EarthOrientationTable> Table;  // null when nothing usable was read
    std::vector<Problem> Problems;
};

// The table in text (fileName names it in the problems and the table).
EopReading ParseEarthOrientation(std::string_view text, const std::string& fileName);

// Reads the file at path.
EopReading ReadEarthOrientation(const std::string& path);

}  // namespace kelvo
