#include <cmath>

#include "Instants.h"
#include "Modes.h"
#include "Output.h"
#include "Sweep.h"
#include "Text.h"
#include "Track.h"

namespace kelvo::cli {

int PrintRows(const Options& o, const ObservationState& s, const RadioInputs& radio) {
    if (IsEarth(SourceOf(s))) return Fail("the Earth has no place in the sky: no rows");
    // Instants counted in whole milliseconds: the rows fall exactly on the
    // steps, and the last is --to whenever a step ends there.
    const long long from = MillisecondsOf(UtOf(s, *o.from, o.utc));
    const long long to = MillisecondsOf(UtOf(s, *o.to, o.utc));
    const long long every = *o.every;
    if (to < from) return Fail("--to lies before --from");
    const long long count = (to - from) / every + 1;
    if (count > 1000000000LL) return Fail("--from, --to and --every make more than 1e9 rows");
    const ClockReading c = ClockReadingOf(ClockJulianDate(s, JulianDateOfMilliseconds(from)));
    const PlaceRequest request = RequestFor(s, c.Year, c.Month, c.Day, ClockHours(c));
    Sweep sweep(request, every / 86400000.0);
    if (!sweep.Status().Usable) return NoPlace(s, sweep.Status().Detail);
    if (s.OfDate)
        for (const long long end : {from, to})
            if (const std::string ut1 = Ut1Warning(JulianDateOfMilliseconds(end)); !ut1.empty()) {
                Warn(ut1);
                break;
            }
    RowWriter writer(o.csv     ? RowFormat::Csv
                     : o.jsonl ? RowFormat::JsonLines
                               : RowFormat::Plain,
                     NameAsUtf8(s.SourceName), o.radio);
    writer.Header();
    // The radio columns (--radio, with CSV or JSON lines) from places of
    // date: the source's, the Sun's and the Moon's, each through a sweep.
    const bool radioColumns = o.radio;
    PlaceRequest ofDate = request;
    ofDate.OfDate = true;
    const PlanetTerms sunTerms = radioColumns ? LoadTermsFor(s.Terms, 0) : PlanetTerms{};
    std::optional<Sweep> sourceOfDate, sun, moon;
    if (radioColumns) {
        sourceOfDate.emplace(ofDate, every / 86400000.0);
        sun.emplace(SunRequestOf(ofDate, sunTerms), every / 86400000.0);
        moon.emplace(MoonRequestOf(ofDate), every / 86400000.0);
    }
    const std::string name = NameAsUtf8(s.SourceName);
    for (long long i = 0; i < count; ++i) {
        const double ut = JulianDateOfMilliseconds(from + i * every);
        const Place p = sweep.At(ut);
        std::optional<RadioSky> sky;
        if (radioColumns)
            sky = RadioSkyOf(ofDate, s.OfDate ? p : sourceOfDate->At(ut), sun->At(ut), moon->At(ut),
                             radio.Receiver, name, radio.Own);
        writer.Row(IsoText(ClockJulianDate(s, ut), o.csv || o.jsonl ? 'T' : ' '), IsoText(ut) + "Z",
                   p, IsVisible(s, p.AzimuthDeg, p.ElevationDeg), sky ? &*sky : nullptr);
        if (std::ferror(stdout)) break;
    }
    return Finish();
}

}  // namespace kelvo::cli
