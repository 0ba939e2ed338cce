// A year of events, as they were: the rises, transits and sets of 2027 for a
// planet, the Moon and a fixed source, with a flat and a ragged horizon and
// by the almanac's rule, against tests/data/events_2027.txt. The file is a
// regression pin of our own output (written by this test with
// KELVO_WRITE_EVENT_PINS=FILE, before the events were made fast): a faster
// search must find every event it lists, of the same kind, within 0.01 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Calendar.h"
#include "Events.h"
#include "Sources.h"

using namespace kelvo;

namespace {

ObservationState Tarnwick(const char* source, bool ragged) {
    ObservationState s;
    s.SiteLongitude = -15.0;
    s.SiteLatitude = 50.0;
    s.SiteHeight = 250.0;
    s.TimeZoneCode = -1;
    s.Terms = TermsSource{KELVO_DATA_DIR, {}};
    s.ShowHorizon = ragged;
    // The ragged profile of the event tests: ridges, notches and a saw.
    s.Horizon.fill(3.0f);
    for (int a = 140; a < 150; ++a) s.Horizon[static_cast<std::size_t>(a)] = 15.0f;
    for (int a = 200; a < 203; ++a) s.Horizon[static_cast<std::size_t>(a)] = 30.0f;
    for (int a : {90, 91, 270}) s.Horizon[static_cast<std::size_t>(a)] = 0.0f;
    for (int a = 340; a < 380; ++a) s.Horizon[static_cast<std::size_t>(a % 360)] = a % 2 ? 20.0f : 10.0f;
    SelectSource(s, *FindSource(source));
    return s;
}

struct Pinned {
    std::string Key;  // source, rule, date
    int Kind;
    double Ut;
};

// Every event of 2027 of each case, a line each.
std::vector<Pinned> YearOfEvents() {
    std::vector<Pinned> all;
    for (const char* source : {"Saturn", "Moon", "Cass A"})
        for (int rule = 0; rule < 3; ++rule) {
            const ObservationState s = Tarnwick(source, rule == 1);
            EventRule r;
            r.Almanac = rule == 2;
            const double first = JulianDay({2027, 1, 1.0});
            for (int d = 0; d < 365; ++d) {
                const CalendarDate c = CalendarDateOf(first + d);
                const int day = static_cast<int>(std::lround(c.Day));
                const DayEvents e = EventsOfDay(s, c.Year, c.Month, day, r);
                std::string name = source;
                std::replace(name.begin(), name.end(), ' ', '_');
                char key[64];
                std::snprintf(key, sizeof key, "%s|%d|%04d-%02d-%02d", name.c_str(), rule, c.Year,
                              c.Month, day);
                for (const SkyEvent& v : e.Events)
                    all.push_back({key, static_cast<int>(v.Kind), v.Ut});
            }
        }
    return all;
}

}  // namespace

TEST(EventsYear, EveryEventOf2027AsBefore) {
    const std::vector<Pinned> now = YearOfEvents();
    if (const char* path = std::getenv("KELVO_WRITE_EVENT_PINS")) {
        std::ofstream out(path);
        for (const Pinned& p : now) {
            char line[128];
            std::snprintf(line, sizeof line, "%s %d %.10f\n", p.Key.c_str(), p.Kind, p.Ut);
            out << line;
        }
        GTEST_SKIP() << "pins written to " << path;
    }
    std::ifstream in(KELVO_TEST_DATA_DIR "/events_2027.txt");
    ASSERT_TRUE(in) << "tests/data/events_2027.txt";
    std::vector<Pinned> pinned;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Pinned p;
        fields >> p.Key >> p.Kind >> p.Ut;
        pinned.push_back(p);
    }
    ASSERT_EQ(now.size(), pinned.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        ASSERT_EQ(now[i].Key, pinned[i].Key) << i;
        ASSERT_EQ(now[i].Kind, pinned[i].Kind) << pinned[i].Key;
        const double seconds = std::fabs(now[i].Ut - pinned[i].Ut) * 86400.0;
        worst = std::max(worst, seconds);
        EXPECT_LE(seconds, 0.0101) << pinned[i].Key << " kind " << pinned[i].Kind;
    }
    RecordProperty("worst_seconds", std::to_string(worst));
}
