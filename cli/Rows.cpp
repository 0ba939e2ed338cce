/*
 * Turns --from and --to into whole-millisecond instants, checks the range against --every, and
 * builds RangeRows for the chosen source. It warns at most once about UT1 at either end, then
 * writes the header and rows to standard output block by block.
 */
#include <cmath>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "RangeRows.h"
#include "Text.h"

namespace kelvo::cli {

int PrintRows(const Options& o, const ObservationState& s, const RadioInputs& radio) {
    if (IsEarth(SourceOf(s))) return Fail("the Earth has no place in the sky: no rows");
    // Instants counted in whole milliseconds: the rows fall exactly on the
    // steps, and the last is --to whenever a step ends there.
    RangeAsk ask;
    ask.FromMs = MillisecondsOf(UtOf(s, *o.from, o.utc));
    ask.ToMs = MillisecondsOf(UtOf(s, *o.to, o.utc));
    ask.EveryMs = *o.every;
    ask.Format = o.csv ? RowFormat::Csv : o.jsonl ? RowFormat::JsonLines : RowFormat::Plain;
    ask.Radio = o.radio;
    ask.MinElevationDeg = o.minEl;
    // The order is checked here, before RangeProblem looks at the steps.
    if (ask.ToMs < ask.FromMs) return Fail("--to lies before --from");
    if (const std::optional<Problem> why = RangeProblem(ask))
        return Fail("--from, --to and --every: " + why->Text);
    RangeRows rows(s, ask, radio.Receiver, radio.Own);
    if (!rows.Problem().empty()) return NoPlace(s, rows.Problem());
    // Both ends are tried, but the break keeps a UT1 warning that applies to both from being said
    // twice.
    if (s.OfDate)
        for (const long long end : {ask.FromMs, ask.ToMs})
            if (const std::string ut1 = Ut1Warning(JulianDateOfMilliseconds(end)); !ut1.empty()) {
                Warn(ut1);
                break;
            }
    std::string block = rows.Header();
    // Each pass appends a block (bounded by 256), writes it and clears it, so the output is never
    // held whole. Append's false return ends the loop, and a write error on standard output stops
    // it early.
    for (bool more = true; more;) {
        more = rows.Append(block, 256);
        std::fwrite(block.data(), 1, block.size(), stdout);
        block.clear();
        if (std::ferror(stdout)) break;
    }
    return Finish();
}

}  // namespace kelvo::cli
