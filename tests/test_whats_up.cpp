// "What's up": every source at one instant, highest first, with the next
// events of each as EventsOfDay gives them for that day and the next, up now
// by the same rule, and the Sun's distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Catalogue.h"
#include "Calendar.h"
#include "Instants.h"
#include "Sources.h"
#include "WhatsUp.h"

using namespace kelvo;

namespace {

const TermsSource kShipped{KELVO_DATA_DIR, {}};

ObservationState Tarnwick() {
    ObservationState s;
    s.SiteLongitude = -15.0;
    s.SiteLatitude = 50.0;
    s.SiteHeight = 250.0;
    s.TimeZoneCode = -1;
    s.Terms = kShipped;
    s.Horizon.fill(0.0f);
    return s;
}

const WhatsUpRow* Row(const std::vector<WhatsUpRow>& rows, const std::string& name) {
    const auto r = std::find_if(rows.begin(), rows.end(),
                                [&](const WhatsUpRow& x) { return x.Name == name; });
    return r == rows.end() ? nullptr : &*r;
}

}  // namespace

TEST(WhatsUp, EverySourceWithItsNextEvents) {
    const ObservationState s = Tarnwick();
    const Catalogue catalogue =
        ParseCatalogue("3C 48, 01:37:41.30, +33:09:35.1, J2000, quasar\n"
                       "Far south, 12:00:00, -70:00:00, J2000, never up here\n",
                       "sources.cat");
    ASSERT_TRUE(catalogue.Problems.empty());
    const double ut = JulianDay({2026, 12, 12.0}) + 21.0 / 24.0;  // 22:00 MEZ
    const std::vector<WhatsUpRow> rows = WhatsUp(s, catalogue, ut);
    EXPECT_EQ(rows.size(), 16u + 2u);  // the menu without the Earth, the catalogue
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.ElevationDeg > b.ElevationDeg;
    }));
    // The Sun at night: down, its next rise tomorrow's, no set before it.
    const WhatsUpRow* sun = Row(rows, "Sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_FALSE(sun->Up);
    EXPECT_NEAR(sun->SunDistanceDeg, 0.0, 1e-9);
    ObservationState sunState = s;
    SelectSource(sunState, *FindSource("Sun"));
    const DayEvents tomorrow = EventsOfDay(sunState, 2026, 12, 13);
    ASSERT_EQ(tomorrow.Events.front().Kind, EventKind::Rise);
    ASSERT_TRUE(sun->RiseUt);
    EXPECT_DOUBLE_EQ(*sun->RiseUt, tomorrow.Events.front().Ut);
    EXPECT_GT(*sun->SetUt, *sun->RiseUt);
    // Cas A is circumpolar at 50 deg north: up, no rise or set, a transit.
    const WhatsUpRow* cas = Row(rows, "Cass A");
    ASSERT_NE(cas, nullptr);
    EXPECT_TRUE(cas->Up);
    EXPECT_FALSE(cas->RiseUt);
    EXPECT_FALSE(cas->SetUt);
    ASSERT_TRUE(cas->TransitUt);
    EXPECT_GT(*cas->TransitUt, ut);
    const WhatsUpRow* south = Row(rows, "Far south");
    ASSERT_NE(south, nullptr);
    EXPECT_TRUE(south->FromCatalogue);
    EXPECT_FALSE(south->Up);
    EXPECT_FALSE(south->RiseUt);
    EXPECT_EQ(&rows.back(), south);

    // A lowest elevation: up only at or above it.
    EventRule above;
    above.MinElevationDeg = 30.0;
    for (const WhatsUpRow& r : WhatsUp(s, catalogue, ut, above))
        EXPECT_EQ(r.Up, r.ElevationDeg >= 30.0) << r.Name << " " << r.ElevationDeg;
}
