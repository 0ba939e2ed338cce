// Rise, transit and set for a year, day by day, in process: kelvo's events
// (EventsOfDays: one sweep for the year) of Saturn, the Moon and Cas A at the
// sample site with a flat horizon and with a ragged one, and beside them in
// the same run the Swiss Ephemeris' own search (swe_rise_trans: the rise,
// the set and the upper transit after each 0h UT), when it is installed.
// The counter "per_day" is the time for one day's events.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "Events.h"
#include "Sources.h"

#ifdef KELVO_WITH_SWISSEPH
#include <swephexp.h>
#endif

using namespace kelvo;

namespace {

constexpr int kDays = 365;
const char* const kNames[] = {"Saturn", "Moon", "Cass A"};

ObservationState Site(int source, bool ragged) {
    ObservationState s;
    s.SiteLongitude = -15.0;
    s.SiteLatitude = 50.0;
    s.SiteHeight = 250.0;
    s.TimeZoneCode = 0;
    s.Terms = TermsSource{KELVO_DATA_DIR, {}};
    s.ShowHorizon = ragged;
    s.Horizon.fill(3.0f);
    for (int a = 140; a < 150; ++a) s.Horizon[static_cast<std::size_t>(a)] = 15.0f;
    for (int a = 340; a < 380; ++a) s.Horizon[static_cast<std::size_t>(a % 360)] = a % 2 ? 20.0f : 10.0f;
    SelectSource(s, *FindSource(kNames[source]));
    return s;
}

void YearOfEvents(benchmark::State& state, int source, bool ragged) {
    const ObservationState s = Site(source, ragged);
    std::size_t events = 0;
    for (auto _ : state) {
        const std::vector<DayEvents> days = EventsOfDays(s, 2027, 1, 1, kDays);
        events = 0;
        for (const DayEvents& d : days) events += d.Events.size();
        benchmark::DoNotOptimize(events);
    }
    state.counters["per_day"] =
        benchmark::Counter(static_cast<double>(kDays) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["events"] = static_cast<double>(events);
    state.SetLabel(kNames[source]);
}

}  // namespace

BENCHMARK_CAPTURE(YearOfEvents, Saturn, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(YearOfEvents, Moon, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(YearOfEvents, CasA, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(YearOfEvents, SaturnRagged, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(YearOfEvents, MoonRagged, 1, true)->Unit(benchmark::kMillisecond);

#ifdef KELVO_WITH_SWISSEPH
namespace {

// The Swiss Ephemeris' rise, set and upper transit after each 0h UT of the
// year (its own files, from swe-basic-data; its default refraction).
void YearSwissEphemeris(benchmark::State& state, int body) {
    swe_set_ephe_path(const_cast<char*>("/usr/share/libswe/ephe"));
    double geopos[3] = {15.0, 50.0, 250.0};
    char error[AS_MAXCH];
    int failures = 0;
    for (auto _ : state) {
        double sum = 0.0;
        for (int d = 0; d < kDays; ++d) {
            const double ut = 2461406.5 + d;
            for (int what : {SE_CALC_RISE, SE_CALC_SET, SE_CALC_MTRANSIT}) {
                double t = 0.0;
                failures += swe_rise_trans(ut, body, nullptr, SEFLG_SWIEPH, what, geopos, 0.0,
                                           0.0, &t, error) < 0;
                sum += t;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_day"] =
        benchmark::Counter(static_cast<double>(kDays) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (failures) state.SkipWithError("the Swiss Ephemeris reported errors");
    state.SetLabel(body == SE_SATURN ? "Saturn" : "Moon");
}

}  // namespace

BENCHMARK_CAPTURE(YearSwissEphemeris, Saturn, SE_SATURN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(YearSwissEphemeris, Moon, SE_MOON)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
