#include <cmath>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "Sweep.h"
#include "Text.h"
#include "Track.h"

namespace kelvo::cli {

int PrintRows(const Options& o, const ObservationState& s) {
    if (IsEarth(SourceOf(s))) return Fail("the Earth has no place in the sky: no rows");
    const double from = UtOf(s, *o.from, o.utc), to = UtOf(s, *o.to, o.utc);
    if (to < from) return Fail("--to lies before --from");
    // Julian Dates resolve 40 us: a step that fits the range to a millionth ends on --to.
    const double rows = std::floor((to - from) / *o.every + 1e-6) + 1.0;
    if (rows > 1e9) return Fail("--from, --to and --every make more than 1e9 rows");
    const ClockReading c = ClockReadingOf(ClockJulianDate(s, from));
    Sweep sweep(RequestFor(s, c.Year, c.Month, c.Day, ClockHours(c)), *o.every);
    if (!sweep.Status().Usable) return NoPlace(s, sweep.Status().Detail);
    RowWriter writer(o.csv     ? RowFormat::Csv
                     : o.jsonl ? RowFormat::JsonLines
                               : RowFormat::Plain,
                     NameAsUtf8(s.SourceName));
    writer.Header();
    const auto count = static_cast<long long>(rows);
    for (long long i = 0; i < count; ++i) {
        const double ut = from + static_cast<double>(i) * *o.every;
        const Place p = sweep.At(ut);
        writer.Row(IsoText(ClockJulianDate(s, ut), o.csv || o.jsonl ? 'T' : ' '), IsoText(ut) + "Z",
                   p, IsVisible(s, p.AzimuthDeg, p.ElevationDeg));
        if (std::ferror(stdout)) break;
    }
    return Finish();
}

}  // namespace kelvo::cli
