#include "Modes.h"
#include "Offscreen.h"
#include "Output.h"
#include "Readouts.h"
#include "SkyChartPainter.h"

namespace kelvo::cli {

// Draws the sky chart of the day into --chart without any display; the
// toolkit's own remarks (a missing runtime folder ...) stay off standard
// error. The reason when it cannot be written.
std::optional<Problem> DrawChart(const Options& o, const Station& station,
                                 const ObservationState& s, const Readouts& r,
                                 const ClockReading& clock) {
    return Offscreen([&] {
        const ChartExtras extras{o.sunMoon, o.others, &station.Catalogue};
        const ChartScene scene = DaySceneOf(s, clock, QString::fromLatin1(ChartInstantText(r)),
                                            QString::fromLatin1(r.TimeZone.c_str()), extras);
        return ExportSkyChart(*o.chart, o.width, o.height, scene,
                              o.view ? *o.view : o.polar ? ChartView::Polar : ChartView::Rectangular);
    });
}

}  // namespace kelvo::cli
