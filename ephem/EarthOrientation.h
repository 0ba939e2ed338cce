// The Earth's orientation beyond the models: UT1 - UTC and the pole's
// coordinates, as the IERS measures and publishes them day by day. Used by
// the places of date; the catalogue places take the clock as UT.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kelvo {

// The parameters at an instant.
struct EarthOrientation {
    double Ut1MinusUtc = 0.0;  // seconds
    double XpRad = 0.0;        // the pole's coordinates (IERS x, y), radians
    double YpRad = 0.0;
    bool FromTable = false;    // false: no table for this instant, UT1 = UTC, no polar motion
};

// A table of daily values, read from an IERS file (station/EopFile.h).
class EarthOrientationTable {
public:
    struct Row {
        double Mjd;          // Modified Julian Date, 0h UTC
        double Ut1MinusUtc;  // seconds
        double XpArcsec, YpArcsec;
    };
    // rows: in increasing MJD; name: what to call the table (its file).
    EarthOrientationTable(std::vector<Row> rows, std::string name);

    // The parameters at the Julian Date of UTC utc, interpolated linearly
    // between the days about it (UT1 - TAI is interpolated, so that a leap
    // second between the two days does not smear); nothing from the table
    // outside its first and last day, or where two rows lie more than two
    // days apart.
    EarthOrientation At(double utc) const;

    const std::string& Name() const { return name_; }
    double FirstMjd() const { return rows_.front().Mjd; }
    double LastMjd() const { return rows_.back().Mjd; }

private:
    std::vector<Row> rows_;
    std::string name_;
};

// The table the places of date use, as ERFA's leap seconds are one table for
// the whole program: set once at start (null: none, UT1 = UTC).
void UseEarthOrientation(std::shared_ptr<const EarthOrientationTable> table);
std::shared_ptr<const EarthOrientationTable> EarthOrientationInUse();

// The parameters at the Julian Date of UTC utc from the table in use.
EarthOrientation EarthOrientationAt(double utc);

// What the places of date take UT1 from at utc, in words: "the IERS table
// finals2000A.all", "UTC (no IERS table)", "UTC (outside the IERS table,
// 1992-01-01 to 2023-05-31)".
std::string Ut1Source(double utc);

}  // namespace kelvo
