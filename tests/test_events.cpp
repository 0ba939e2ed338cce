// Rise, transit and set: against a dense scan of the per-call drivers (to one
// second) at northern, southern and polar sites, with a flat and a ragged
// horizon; against the Swiss Ephemeris' rise and set (fixtures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Constants.h"
#include "Events.h"
#include "Instants.h"
#include "Calendar.h"
#include "AlmanacReferences.h"
#include "RiseSetReferences.h"
#include "Sources.h"
#include "Sweep.h"
#include "Track.h"

using namespace kelvo;

namespace {

const TermsSource kShipped{KELVO_DATA_DIR, {}};

ObservationState Station(double lonWest, double lat, double height, const char* source,
                         bool horizon) {
    ObservationState s;
    s.SiteLongitude = lonWest;
    s.SiteLatitude = lat;
    s.SiteHeight = height;
    s.TimeZoneCode = -1;
    s.Terms = kShipped;
    s.ShowHorizon = horizon;
    SelectSource(s, *FindSource(source));
    // A ragged profile: 3 deg everywhere, a ridge of 15 deg from 140 to 150
    // deg and one of 30 deg from 200 to 202, single-degree notches down to 0
    // at 90, 91 and 270, and a saw of 10 and 20 deg from 340 through north
    // to 20 (where Cas A culminates below the pole at 50 deg north).
    s.Horizon.fill(3.0f);
    for (int a = 140; a < 150; ++a) s.Horizon[a] = 15.0f;
    for (int a = 200; a < 203; ++a) s.Horizon[a] = 30.0f;
    for (int a : {90, 91, 270}) s.Horizon[a] = 0.0f;
    for (int a = 340; a < 380; ++a) s.Horizon[a % 360] = a % 2 ? 20.0f : 10.0f;
    return s;
}

// The events of a UT date and the next (hours of the second from 24 h), for
// the first rise and set after 0 h.
std::vector<SkyEvent> TwoDays(const ObservationState& s, int year, int month, int day,
                              const EventRule& rule) {
    std::vector<SkyEvent> events;
    for (int d = 0; d < 2; ++d)
        for (SkyEvent v : EventsOfDay(s, year, month, day + d, rule).Events) {
            v.Hours += 24.0 * d;
            events.push_back(v);
        }
    return events;
}

std::string Trace(int body, EventKind kind, int year, int month, int day, double lat) {
    return std::string(body ? "Moon " : "Sun ") + EventName(kind) + " " + std::to_string(year) +
           "-" + std::to_string(month) + "-" + std::to_string(day) + " lat " + std::to_string(lat);
}

struct Reading {
    bool Up;
    double HourAngle;
};

// The per-call driver at a clock time, terms loaded once.
class Driver {
public:
    Driver(ObservationState& s, int y, int m, int d) : s_(s), y_(y), m_(m), d_(d) {
        if (s.Kind == SourceKind::Planet) terms_ = LoadTermsFor(s.Terms, s.PlanetNumber);
        ra_ = s.SourceRa;
        dec_ = s.SourceDec;
    }
    Reading At(double hours) {
        PlaceRequest r = RequestFor(s_, {y_, m_, d_, hours});
        r.Source.RaRad = ra_;
        r.Source.DecRad = dec_;
        if (s_.Kind == SourceKind::Planet) r.Loaded = &terms_;
        const Place p = PlaceAt(r, {y_, m_, d_, hours});  // one driver call
        return {IsVisible(s_, p.AzimuthDeg, p.ElevationDeg),
                std::remainder(p.LstRad - p.RaRad, TwoPi)};
    }

private:
    ObservationState& s_;
    int y_, m_, d_;
    PlanetTerms terms_;
    double ra_, dec_;
};

// The events of a dense scan: every 10 s, then second by second inside each
// change; an event lies in (t - 1 s, t].
std::vector<std::pair<EventKind, double>> DenseScan(ObservationState& s, int y, int m, int d) {
    Driver driver(s, y, m, d);
    std::vector<std::pair<EventKind, double>> events;
    Reading previous = driver.At(0.0);
    for (int t = 10; t <= 86400; t += 10) {
        const Reading next = driver.At(t / 3600.0);
        const bool changed = next.Up != previous.Up;
        const bool transit = previous.HourAngle < 0 && next.HourAngle >= 0 &&
                             next.HourAngle - previous.HourAngle < Pi;
        if (changed || transit) {
            Reading a = previous;
            for (int u = t - 9; u <= t; ++u) {
                const Reading b = driver.At(u / 3600.0);
                if (a.Up != b.Up) events.push_back({b.Up ? EventKind::Rise : EventKind::Set, u});
                if (a.HourAngle < 0 && b.HourAngle >= 0 && b.HourAngle - a.HourAngle < Pi)
                    events.push_back({EventKind::Transit, u});
                a = b;
            }
        }
        previous = next;
    }
    return events;
}

struct DenseCase {
    const char* Source;
    double LonWest, Lat, Height;
    int Year, Month, Day;
    bool Horizon;
    const char* Expect;  // "", "always up", "never up"
};

constexpr DenseCase kDenseCases[] = {
    {"Sun", -15.0, 50.0, 250, 2026, 12, 11, false, ""},
    {"Sun", -15.0, 50.0, 250, 2026, 12, 11, true, ""},  // behind the ridge and out again
    {"Sun", 70.4, -24.6, 2600, 2026, 6, 21, true, ""},
    {"Sun", -11.9, 78.9, 10, 2026, 12, 11, false, "never up"},
    {"Sun", -11.9, 78.9, 10, 2026, 6, 21, false, "always up"},
    {"Moon", -15.0, 50.0, 250, 2026, 12, 11, false, ""},
    {"Moon", -15.0, 50.0, 250, 2026, 12, 11, true, ""},
    {"Moon", 70.4, -24.6, 2600, 2027, 3, 3, true, ""},
    {"Moon", -11.9, 78.9, 10, 2027, 1, 9, false, "never up"},
    {"Moon", -11.9, 78.9, 10, 2027, 1, 16, false, "always up"},
    {"Moon", -11.9, 78.9, 10, 2027, 1, 13, false, ""},
    {"Saturn", -15.0, 50.0, 250, 2026, 12, 11, true, ""},
    {"Saturn", 70.4, -24.6, 2600, 2026, 9, 1, false, ""},
    {"Cass A", -15.0, 50.0, 250, 2026, 12, 11, false, "always up"},
    {"Cass A", -15.0, 50.0, 250, 2026, 12, 11, true, ""},  // through the saw in the north-west
    {"Cass A", -18.47, -33.93, 10, 2026, 12, 11, false, "never up"},
    {"Sagitt A", 70.4, -24.6, 2600, 2026, 4, 2, true, ""},
    {"Sagitt A", -11.9, 78.9, 10, 2026, 4, 2, false, "never up"},
};

std::string Describe(EventKind k) { return EventName(k); }

}  // namespace

TEST(Events, AgreeWithADenseScanOfTheDriversToASecond) {
    for (const DenseCase& c : kDenseCases) {
        SCOPED_TRACE(std::string(c.Source) + " at " + std::to_string(c.Lat) + " on " +
                     std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" +
                     std::to_string(c.Day) + (c.Horizon ? " with the profile" : ""));
        ObservationState s = Station(c.LonWest, c.Lat, c.Height, c.Source, c.Horizon);
        const DayEvents events = EventsOfDay(s, c.Year, c.Month, c.Day);
        ASSERT_TRUE(events.Usable);
        const auto dense = DenseScan(s, c.Year, c.Month, c.Day);
        std::string scanned;
        for (const auto& [kind, t] : dense)
            scanned += std::string(EventName(kind)) + " " + ClockText(t / 3600.0) + " ";
        ASSERT_EQ(events.Events.size(), dense.size()) << EventsLine(events) << "\n" << scanned;
        for (std::size_t i = 0; i < dense.size(); ++i) {
            EXPECT_EQ(Describe(events.Events[i].Kind), Describe(dense[i].first));
            const double seconds = events.Events[i].Hours * 3600.0;
            EXPECT_GT(seconds, dense[i].second - 1.0) << i;
            EXPECT_LE(seconds, dense[i].second + 0.01) << i;
        }
        EXPECT_EQ(events.AlwaysUp, std::string(c.Expect) == "always up");
        EXPECT_EQ(events.NeverUp, std::string(c.Expect) == "never up");
        if (c.Horizon && std::string(c.Expect).empty() && c.Lat > 0 &&
            std::string(c.Source) != "Moon") {
            EXPECT_GT(dense.size(), 3u) << "the profile should give more than one rise";
        }
    }
}

TEST(Events, AgreeWithTheSwissEphemerisRiseAndSet) {
    // Disc centre at the mathematical horizon without refraction is where
    // our airless elevation crosses 0: the drivers add refraction above 0
    // (the Moon) or 0.5667 deg (the Sun) only. UT days; times in hours of
    // UT from 0h of the date (the next day's events count from 24 h).
    double worst[2] = {0, 0};
    for (const RiseSetReference& r : kRiseSetReferences) {
        ObservationState s = Station(r.lon, r.lat, r.height, r.body ? "Moon" : "Sun", false);
        s.TimeZoneCode = 0;
        const std::vector<SkyEvent> events = TwoDays(s, r.year, r.month, r.day, {});
        for (auto [kind, expected] : {std::pair{EventKind::Rise, r.rise}, {EventKind::Set, r.set}}) {
            SCOPED_TRACE(Trace(r.body, kind, r.year, r.month, r.day, r.lat));
            const auto first = std::find_if(events.begin(), events.end(),
                                            [kind](const SkyEvent& v) { return v.Kind == kind; });
            ASSERT_NE(first, events.end());
            const double seconds = std::fabs(first->Hours - expected) * 3600.0;
            worst[r.body] = std::max(worst[r.body], seconds);
            EXPECT_LE(seconds, r.body ? 10.0 : 5.0);
        }
    }
    std::printf("largest difference: Sun %.2f s, Moon %.2f s\n", worst[0], worst[1]);
}

// Grazing days: the day's highest (or lowest) elevation lies a hair beyond
// the horizon, and the source is up (or down) for seconds only, between two
// samples of a minute scan. The latitudes are chosen so (a site of the
// polar day's first days among them: 136.54 W, 69.095 N, 2018-11-26, where
// the Sun stands above the horizon for 12.6 s about 02:40:40 UT). The
// reference: every second of the day through a sweep, each change narrowed
// by bisection; the same events, each within 1 s.
TEST(Events, GrazingDaysAsASecondBySecondScanFindsThem) {
    const struct {
        const char* Source;
        double LonWest, Lat;
        int Year, Month, Day;
        bool OfDate;
        const char* Expect;  // the kinds in order
    } cases[] = {
        {"Sun", -136.541973, 69.0951068, 2018, 11, 26, true, "RST"},    // up 12.6 s
        {"Sun", -136.541973, 69.0949088, 2018, 11, 26, true, "RTS"},    // up 2 min
        {"Sun", 20.0, -69.411919284, 2019, 5, 23, false, "RST"},       // up 28 s, south
        {"Sun", -60.0, 69.850756746, 2021, 5, 20, true, "TSR"},        // down 15.6 s at midnight
        {"Cass A", 30.0, 31.184999, 2026, 12, 11, false, "SRT"},       // down 7.7 s
        {"Cygn A", -150.0, -49.189561682, 2026, 12, 11, true, "RTS"},  // up 7.6 s
    };
    for (const auto& c : cases) {
        ObservationState s;
        s.SiteLongitude = c.LonWest;
        s.SiteLatitude = c.Lat;
        s.TimeZoneCode = 0;
        s.OfDate = c.OfDate;
        s.ShowHorizon = false;
        s.Terms = kShipped;
        SelectSource(s, *FindSource(c.Source));
        // Every second, through a sweep; each change narrowed to 0.01 s.
        Sweep sweep(RequestFor(s, {c.Year, c.Month, c.Day, 0.0}), 1.0 / 86400);
        auto at = [&](double hours) {
            const Place p = sweep.At(JulianDay({c.Year, c.Month, c.Day + hours / 24.0}));
            return std::pair{IsVisible(s, p.AzimuthDeg, p.ElevationDeg),
                             std::remainder(p.LstRad - p.RaRad, TwoPi)};
        };
        std::string kinds;
        std::vector<double> times;
        auto narrow = [&](double a, double b, auto side) {
            while (b - a > 0.01 / 3600) ((side(at(0.5 * (a + b))) ? b : a) = 0.5 * (a + b));
            return b;
        };
        auto previous = at(0.0);
        for (int t = 1; t <= 86400; ++t) {
            const double a = (t - 1) / 3600.0, b = t / 3600.0;
            const auto next = at(b);
            if (next.first != previous.first) {
                const bool up = next.first;
                kinds += up ? 'R' : 'S';
                times.push_back(narrow(a, b, [up](const auto& x) { return x.first == up; }));
            }
            if (previous.second < 0 && next.second >= 0 && next.second - previous.second < Pi) {
                kinds += 'T';
                times.push_back(narrow(a, b, [](const auto& x) { return x.second >= 0; }));
            }
            previous = next;
        }
        ASSERT_EQ(kinds, c.Expect) << c.Source << " " << c.Lat;  // the reference itself
        const DayEvents e = EventsOfDay(s, c.Year, c.Month, c.Day);
        ASSERT_EQ(e.Events.size(), times.size()) << c.Source << " " << c.Lat;
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_EQ("RTS"[static_cast<int>(e.Events[i].Kind)], kinds[i]) << c.Source << " " << i;
            EXPECT_NEAR(e.Events[i].Hours * 3600, times[i] * 3600, 1.0) << c.Source << " " << i;
        }
    }
}

TEST(Events, TheLineAndTheCasesWithoutAPlace) {
    ObservationState s = Station(-15.0, 50.0, 250, "Sun", false);
    const std::string line = EventsLine(EventsOfDay(s, 2026, 12, 11));
    // Rise, transit, set at 15 deg east in December (MEZ), one line.
    EXPECT_EQ(line.substr(0, 6), "Rise 0") << line;
    EXPECT_NE(line.find("  Transit 11:53:"), std::string::npos) << line;
    EXPECT_NE(line.find("\xB0)  Set 15:"), std::string::npos) << line;
    SelectSource(s, *FindSource("Earth"));
    EXPECT_FALSE(EventsOfDay(s, 2026, 12, 11).Usable);
    SelectSource(s, *FindSource("Saturn"));
    s.Terms = {"/nonexistent-kelvo-folder", [](const auto&) {}};
    const DayEvents none = EventsOfDay(s, 2026, 12, 11);
    EXPECT_FALSE(none.Usable);
    EXPECT_NE(none.Problem.find("PLANETS"), std::string::npos) << none.Problem;
    EXPECT_EQ(EventsLine(none), "");
    EXPECT_EQ(ClockText(23.99999), "00:00:00");  // carried: never 24:00:00
    EXPECT_EQ(ClockText(7.0 + 59.0 / 60 + 59.6 / 3600), "08:00:00");
    EXPECT_EQ(ClockText(7.5 + 12.4 / 3600), "07:30:12");
}

// The memo of a server's status: whatever changes the day's events (the
// date, the source, a fixed source's place, the horizon, the zone) gives
// them anew; a planet's place written back by the drivers does not.
TEST(Events, MemoNeverGivesAnotherStatesEvents) {
    auto line = [](const DayEvents& e) { return EventsLine(e); };
    ObservationState s = Station(-15.0, 50.0, 250, "Cas A", true);
    DayEventsMemo memo;
    EXPECT_EQ(line(memo.Of(s, 2026, 12, 11)), line(EventsOfDay(s, 2026, 12, 11)));
    const std::function<void(ObservationState&)> changes[] = {
        [](ObservationState& t) { SelectSource(t, *FindSource("Cyg A")); },
        [](ObservationState& t) { t.SourceRa += 0.1; },
        [](ObservationState& t) { t.Horizon[60] = 40.0f; },
        [](ObservationState& t) { t.ShowHorizon = false; },
        [](ObservationState& t) { t.TimeZoneCode = 0; },
        [](ObservationState& t) { t.SiteLatitude = 40.0; },
    };
    for (const auto& change : changes) {
        const std::string before = line(memo.Of(s, 2026, 12, 11));
        change(s);
        const std::string after = line(memo.Of(s, 2026, 12, 11));
        EXPECT_EQ(after, line(EventsOfDay(s, 2026, 12, 11)));
        EXPECT_NE(after, before);
    }
    EXPECT_EQ(line(memo.Of(s, 2026, 12, 12)), line(EventsOfDay(s, 2026, 12, 12)));
    SelectSource(s, *FindSource("Sun"));
    const DayEvents& sun = memo.Of(s, 2026, 12, 12);
    s.SourceRa += 0.01;  // the Sun's place as the drivers keep it
    EXPECT_EQ(&memo.Of(s, 2026, 12, 12), &sun);
    EXPECT_EQ(line(sun), line(EventsOfDay(s, 2026, 12, 12)));
}

// The almanac's rise and set: the Sun's and the Moon's upper limb (a 16'
// disc) under 34' of refraction at the astronomical horizon, against the
// Swiss Ephemeris with the centre at -0.8333 deg and refraction off; the
// horizon profile (a ridge of 30 deg) not used; the definition named.
TEST(Events, AlmanacAgreesWithTheSwissEphemeris) {
    double worst[2] = {0, 0};
    for (const AlmanacReference& r : kAlmanacReferences) {
        ObservationState s = Station(r.lon, r.lat, r.height, r.body ? "Moon" : "Sun", true);
        s.TimeZoneCode = 0;
        EventRule almanac;
        almanac.Almanac = true;
        for (int day = 0; day < 2; ++day)
            EXPECT_EQ(EventsOfDay(s, r.year, r.month, r.day + day, almanac).Definition,
                      "almanac: upper limb at the astronomical horizon, 34' of refraction (centre "
                      "at -0.833\u00b0); transit: hour angle 0");
        const std::vector<SkyEvent> events = TwoDays(s, r.year, r.month, r.day, almanac);
        for (auto [kind, expected] : {std::pair{EventKind::Rise, r.rise}, {EventKind::Set, r.set}}) {
            SCOPED_TRACE(Trace(r.body, kind, r.year, r.month, r.day, r.lat));
            const auto first = std::find_if(events.begin(), events.end(),
                                            [kind](const SkyEvent& v) { return v.Kind == kind; });
            ASSERT_NE(first, events.end());
            const double seconds = std::fabs(first->Hours - expected) * 3600.0;
            worst[r.body] = std::max(worst[r.body], seconds);
            EXPECT_LE(seconds, r.body ? 10.0 : 5.0);
            EXPECT_NEAR(first->Elevation, -50.0 / 60.0, 0.001);
        }
    }
    std::printf("largest difference: Sun %.2f s, Moon %.2f s\n", worst[0], worst[1]);
}

// A lowest elevation: rise and set where the elevation passes it (in the
// horizon profile's gaps too), the spans named as observers ask for them.
TEST(Events, ALowestElevationMakesTheRiseAndTheSet) {
    ObservationState s = Station(-15.0, 50.0, 250, "Cyg A", true);
    EventRule above;
    above.MinElevationDeg = 15.0;
    const DayEvents e = EventsOfDay(s, 2026, 12, 12, above);
    ASSERT_EQ(e.Events.size(), 3u);
    EXPECT_EQ(e.Events[0].Kind, EventKind::Rise);
    EXPECT_EQ(e.Events[2].Kind, EventKind::Set);
    const PlaceRequest request = RequestFor(s, {2026, 12, 12, 0.0});
    for (const SkyEvent& v : {e.Events[0], e.Events[2]})
        EXPECT_NEAR(PlaceAtUt(request, v.Ut).ElevationDeg, 15.0, 0.001) << EventName(v.Kind);
    EXPECT_EQ(SpansAbove(e, 15.0), "above 15.0\u00b0 from " + ClockText(e.Events[0].Hours) + " to " +
                                       ClockText(e.Events[2].Hours));
    EXPECT_NE(e.Definition.find("and at or above 15.0\u00b0"), std::string::npos) << e.Definition;
    // Above 80 deg: up for minutes about the transit only (80.7 deg).
    above.MinElevationDeg = 80.0;
    const DayEvents high = EventsOfDay(s, 2026, 12, 12, above);
    ASSERT_EQ(high.Events.size(), 3u);
    EXPECT_LT((high.Events[2].Hours - high.Events[0].Hours) * 60.0, 60.0);
    above.MinElevationDeg = 85.0;
    EXPECT_TRUE(EventsOfDay(s, 2026, 12, 12, above).NeverUp);

    // The spans of made-up days: up at the start, twice, all day, never.
    auto day = [](std::vector<std::pair<EventKind, double>> events, bool always = false,
                  bool never = false) {
        DayEvents d;
        for (auto [kind, hours] : events) d.Events.push_back({kind, hours, 0.0, 0.0, 0.0});
        d.AlwaysUp = always;
        d.NeverUp = never;
        return d;
    };
    const struct {
        DayEvents Day;
        const char* Says;
    } cases[] = {
        {day({{EventKind::Transit, 2.0}, {EventKind::Set, 5.5}, {EventKind::Rise, 20.0}}),
         "above 10.0\u00b0 from 00:00:00 to 05:30:00, from 20:00:00 to 24:00:00"},
        {day({{EventKind::Rise, 1.0}, {EventKind::Set, 2.0}, {EventKind::Rise, 3.0}, {EventKind::Set, 4.0}}),
         "above 10.0\u00b0 from 01:00:00 to 02:00:00, from 03:00:00 to 04:00:00"},
        {day({{EventKind::Transit, 12.0}}, true), "above 10.0\u00b0 all day"},
        {day({{EventKind::Transit, 12.0}}, false, true), "never above 10.0\u00b0"},
    };
    for (const auto& c : cases) EXPECT_EQ(SpansAbove(c.Day, 10.0), c.Says);
}

namespace {

// The computer's zone for the time of a test.
class ComputerZone {
public:
    explicit ComputerZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ComputerZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

struct SummerTimeCase {
    const char* Zone;
    double LonWest, Lat;
    int Year, Month, Day;
    double RaHours;
    const char* Why;
};

}  // namespace

class SummerTimeDays : public ::testing::TestWithParam<SummerTimeCase> {};

// On the days the computer's clock changes to or from summer time, the day
// runs from its midnight to the next (23 or 25 hours of UT): every event a
// dense scan of UT finds is there once, at its own instant, with the clock
// time that day shows then.
TEST_P(SummerTimeDays, EveryEventOnceAtItsInstant) {
    const SummerTimeCase c = GetParam();
    const ComputerZone zone(c.Zone);
    ObservationState s = Station(c.LonWest, c.Lat, 100.0, "Sun", false);
    s.SystemZone = true;
    s.Kind = SourceKind::Fixstar;
    s.SourceRa = c.RaHours * 15.0 * DegToRad;
    s.SourceDec = 20.0 * DegToRad;
    const DayEvents e = EventsOfDay(s, c.Year, c.Month, c.Day);
    ASSERT_TRUE(e.Usable);
    // The day in UT, and a scan every 20 s through it.
    const auto u = [](int v) { return static_cast<std::uint16_t>(v); };
    const double from = UtOfClock(s, {u(c.Year), u(c.Month), u(c.Day), 0, 0, 0, 0});
    const CalendarDate next = CalendarDateOf(JulianDay({c.Year, c.Month, c.Day + 1.0}) - 0.0);
    const double to = UtOfClock(s, {u(next.Year), u(next.Month), u(std::lround(next.Day)), 0, 0, 0, 0});
    ASSERT_NEAR(std::fabs(to - from) * 24.0, c.Month == 3 || c.Month == 4 ? (c.Lat > 0 ? 23 : 25)
                                                                         : (c.Lat > 0 ? 25 : 23),
                1e-6)
        << c.Why;
    Sweep sweep(RequestFor(s, {c.Year, c.Month, c.Day, 0.0}));
    std::vector<std::pair<EventKind, double>> scanned;
    Place before = sweep.At(from);
    for (double ut = from + 20.0 / 86400.0; ut <= to; ut += 20.0 / 86400.0) {
        const Place p = sweep.At(ut);
        const bool wasUp = IsVisible(s, before.AzimuthDeg, before.ElevationDeg);
        const bool up = IsVisible(s, p.AzimuthDeg, p.ElevationDeg);
        if (wasUp != up) scanned.push_back({up ? EventKind::Rise : EventKind::Set, ut});
        const double a = std::remainder(before.LstRad - before.RaRad, TwoPi);
        const double b = std::remainder(p.LstRad - p.RaRad, TwoPi);
        if (a < 0 && b >= 0 && b - a < Pi) scanned.push_back({EventKind::Transit, ut});
        before = p;
    }
    ASSERT_EQ(e.Events.size(), scanned.size()) << c.Why << "\n" << EventsLine(e);
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        EXPECT_EQ(e.Events[i].Kind, scanned[i].first) << c.Why;
        EXPECT_NEAR(e.Events[i].Ut, scanned[i].second, 21.0 / 86400.0) << c.Why;
        // The clock time of the event as the computer's clock shows it.
        const double clock = ClockJulianDate(s, e.Events[i].Ut);
        EXPECT_NEAR(e.Events[i].Hours, (clock - JulianDay({c.Year, c.Month, c.Day + 0.0})) * 24.0,
                    1e-6)
            << c.Why;
        if (e.Events[i].Kind != EventKind::Transit) {
            EXPECT_GT(e.Events[i].Elevation, -1.0) << c.Why;  // never a rise below the horizon
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TwoHemispheres, SummerTimeDays,
    ::testing::Values(
        SummerTimeCase{"Europe/Berlin", -15.0, 50.0, 2026, 10, 25, 4.5, "transit in the hour again"},
        SummerTimeCase{"Europe/Berlin", -15.0, 50.0, 2026, 10, 25, 12.4, "rise in the hour again"},
        SummerTimeCase{"Europe/Berlin", -15.0, 50.0, 2026, 3, 29, 13.5, "transit in the hour skipped"},
        SummerTimeCase{"Europe/Berlin", -15.0, 50.0, 2026, 3, 29, 8.2, "set in the hour skipped"},
        // Transits at 16:30 UT, in the hour the clock repeats or skips.
        SummerTimeCase{"Australia/Sydney", -151.2, -33.9, 2026, 4, 5, 15.45, "transit, autumn south"},
        SummerTimeCase{"Australia/Sydney", -151.2, -33.9, 2026, 10, 4, 3.41, "transit, spring south"}));

TEST(SummerTimeDays, ClockTimesNeverShownOrShownTwice) {
    const ComputerZone zone("Europe/Berlin");
    ObservationState s;
    s.SystemZone = true;
    const auto typed = [](const char* text) { return *ParseInstant(text); };
    EXPECT_EQ(CheckLocalTime(s, typed("2026-03-29T02:30"), false).Kind, LocalTimeCheck::Missing);
    const LocalTimeCheck twice = CheckLocalTime(s, typed("2026-10-25T02:30"), false);
    ASSERT_EQ(twice.Kind, LocalTimeCheck::Twice);
    EXPECT_NEAR(std::fabs(twice.Other - twice.Taken) * 24.0, 1.0, 1e-6);
    EXPECT_EQ(CheckLocalTime(s, typed("2026-10-25T12:00"), false).Kind, LocalTimeCheck::Once);
    EXPECT_EQ(CheckLocalTime(s, typed("2026-03-29T02:30Z"), false).Kind, LocalTimeCheck::Once);
    s.SystemZone = false;  // a fixed zone shows every time once
    EXPECT_EQ(CheckLocalTime(s, typed("2026-03-29T02:30"), false).Kind, LocalTimeCheck::Once);
}

// Planning for such a time in the window: one never shown is moved on by
// the hour the clock skips, and said; one shown twice keeps its reading and
// says which instant it is; any other goes as typed, without a word.
TEST(SummerTimeDays, PlanningForATimeNeverShownOrShownTwiceSaysSo) {
    const ComputerZone zone("Europe/Berlin");
    ObservationState s;
    s.SystemZone = true;
    const auto typed = [](const char* text) { return *ParseInstant(text); };
    const PlanningReading skipped = PlanningReadingOf(s, typed("2026-03-29T02:30"));
    EXPECT_EQ(skipped.Clock.Hour, 3);
    EXPECT_EQ(skipped.Clock.Minute, 30);
    EXPECT_EQ(skipped.Note, "2026-03-29 02:30:00 never shows on this computer's clock (summer "
                            "time begins then): planned for 2026-03-29 03:30:00 instead "
                            "(2026-03-29 01:30:00 UT)");
    const PlanningReading repeated = PlanningReadingOf(s, typed("2026-10-25T02:30"));
    EXPECT_EQ(repeated.Clock.Hour, 2);
    EXPECT_EQ(repeated.Clock.Minute, 30);
    EXPECT_NE(repeated.Note.find("shows twice on this computer's clock (summer time ends): the "),
              std::string::npos)
        << repeated.Note;
    EXPECT_TRUE(repeated.Note.find("first, 2026-10-25 00:30:00 UT") != std::string::npos ||
                repeated.Note.find("second, 2026-10-25 01:30:00 UT") != std::string::npos)
        << repeated.Note;
    for (const char* plain : {"2026-10-25T12:00", "2026-03-29T02:30Z"}) {
        const PlanningReading once = PlanningReadingOf(s, typed(plain));
        EXPECT_TRUE(once.Note.empty()) << plain << ": " << once.Note;
    }
}
