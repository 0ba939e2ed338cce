// Rows of a range: one line per instant from --from to --to at --every, as
// plain text, CSV or JSON lines, made a block at a time through sweeps so
// that any number of rows streams in flat memory (to standard output, or to
// an HTTP client as fast as it reads).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ObservationState.h"
#include "Place.h"
#include "RadioSky.h"
#include "Sweep.h"

namespace kelvo {

enum class RowFormat { Plain, Csv, JsonLines };

// The radio keys of a CSV line, in the order of the JSON's (AddRadio), and
// their values (empty where there is none).
std::string RadioCsvHeader();
std::string RadioCsv(const RadioSky& radio);

// The instants of a range: whole milliseconds of the Julian Date of UT
// (JulianDateOfMilliseconds); the last row is To whenever a step ends there.
struct RangeAsk {
    long long FromMs = 0, ToMs = 0, EveryMs = 60000;
    RowFormat Format = RowFormat::Csv;
    bool Radio = false;  // the radio columns (CSV and JSON lines)
    std::optional<double> MinElevationDeg;  // only the rows at or above (degrees)
};

// At most this many rows in one range.
inline constexpr long long kMostRows = 1000000000LL;

// The reason a range cannot be made (to before from, too many rows), none
// when it can.
std::optional<Problem> RangeProblem(const RangeAsk& ask);

class RangeRows {
public:
    // The source and site of state (copied: the rows outlive the caller's
    // state), the receiver and a catalogue entry's own flux for the radio
    // columns. The ask must have passed RangeProblem.
    RangeRows(const ObservationState& state, const RangeAsk& ask,
              const ReceiverSettings& receiver = {}, std::optional<OwnFlux> own = std::nullopt);
    RangeRows(const RangeRows&) = delete;
    RangeRows& operator=(const RangeRows&) = delete;

    // Why no place can be computed (the source's ephemeris cannot), empty
    // when rows can be made.
    const std::string& Problem() const { return problem_; }
    long long Count() const { return count_; }
    // The header line with its newline (CSV only; empty for the others).
    std::string Header() const;
    // Appends the lines of up to rows more instants to out (those below the
    // lowest elevation left out); false once the last is written.
    bool Append(std::string& out, long long rows);

private:
    ObservationState state_;
    RangeAsk ask_;
    ReceiverSettings receiver_;
    std::optional<OwnFlux> own_;
    std::string name_, problem_;
    long long count_ = 0, next_ = 0;
    PlaceRequest request_, ofDate_;
    PlanetTerms sunTerms_;
    std::optional<Sweep> sweep_, sourceOfDate_, sun_, moon_;
    OfDateSweep slow_;  // the slow parts of the LSR correction, fitted
    // A fixed source's LSR correction an hour after each row, kept for the
    // row an hour on where the step divides the hour (the row it is for).
    struct HourLater {
        long long Row = -1;
        double Kms = 0.0;
    };
    std::vector<HourLater> lsrLater_;
};

}  // namespace kelvo
