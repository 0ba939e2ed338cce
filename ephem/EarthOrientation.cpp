#include "EarthOrientation.h"

#include <erfa.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include "Constants.h"

namespace kelvo {

namespace {

constexpr double kMjdZero = 2400000.5;

// TAI - UTC (seconds) at the Julian Date of UTC jd; 0 before 1960.
double TaiMinusUtc(double jd) {
    int y = 0, m = 0, d = 0;
    double f = 0.0, dat = 0.0;
    if (eraJd2cal(jd, 0.0, &y, &m, &d, &f) != 0 || eraDat(y, m, d, f, &dat) < 0) return 0.0;
    return dat;
}

// The table in use; read by any thread, replaced only at start.
std::atomic<std::shared_ptr<const EarthOrientationTable>> inUse;

std::string DateOfMjd(double mjd) {
    int y = 0, m = 0, d = 0;
    double f = 0.0;
    eraJd2cal(kMjdZero, mjd, &y, &m, &d, &f);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

}  // namespace

EarthOrientationTable::EarthOrientationTable(std::vector<Row> rows, std::string name)
    : rows_(std::move(rows)), name_(std::move(name)) {}

EarthOrientation EarthOrientationTable::At(double utc) const {
    const double mjd = utc - kMjdZero;
    if (rows_.size() < 2 || !(mjd >= rows_.front().Mjd && mjd <= rows_.back().Mjd)) return {};
    auto next = std::upper_bound(rows_.begin(), rows_.end(), mjd,
                                 [](double t, const Row& r) { return t < r.Mjd; });
    if (next == rows_.end()) --next;
    const Row& a = *(next - 1);
    const Row& b = *next;
    if (b.Mjd - a.Mjd > 2.0) return {};  // a gap in the table: no values there
    const double f = (mjd - a.Mjd) / (b.Mjd - a.Mjd), g = 1.0 - f;
    // UT1 - TAI runs smoothly; UT1 - UTC jumps by a second at a leap second.
    const double ut1MinusTaiA = a.Ut1MinusUtc - TaiMinusUtc(a.Mjd + kMjdZero);
    const double ut1MinusTaiB = b.Ut1MinusUtc - TaiMinusUtc(b.Mjd + kMjdZero);
    EarthOrientation e;
    e.Ut1MinusUtc = g * ut1MinusTaiA + f * ut1MinusTaiB + TaiMinusUtc(utc);
    e.XpRad = (g * a.XpArcsec + f * b.XpArcsec) * ArcSecond;
    e.YpRad = (g * a.YpArcsec + f * b.YpArcsec) * ArcSecond;
    e.FromTable = true;
    return e;
}

// Counts the tables put in use: a thread keeps its own copy of the one in
// use while the count stays (the atomic shared pointer's load takes a lock,
// and places of date ask for the table at every instant).
std::atomic<std::uint64_t> tablesPut{0};

void UseEarthOrientation(std::shared_ptr<const EarthOrientationTable> table) {
    inUse.store(std::move(table));
    tablesPut.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<const EarthOrientationTable> EarthOrientationInUse() {
    return inUse.load();
}

EarthOrientation EarthOrientationAt(double utc) {
    thread_local std::shared_ptr<const EarthOrientationTable> table;
    thread_local std::uint64_t seen = ~std::uint64_t{0};
    const std::uint64_t put = tablesPut.load(std::memory_order_acquire);
    if (put != seen) {
        table = EarthOrientationInUse();
        seen = put;
    }
    return table ? table->At(utc) : EarthOrientation{};
}

std::string Ut1Source(double utc) {
    const std::shared_ptr<const EarthOrientationTable> table = EarthOrientationInUse();
    if (!table) return "UTC (no IERS table)";
    if (table->At(utc).FromTable) return "the IERS table " + table->Name();
    return "UTC (outside the IERS table, " + DateOfMjd(table->FirstMjd()) + " to " +
           DateOfMjd(table->LastMjd()) + ")";
}

}  // namespace kelvo
