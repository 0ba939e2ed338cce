// Typed instants and the calendar: ISO 8601 times are proleptic Gregorian
// in and out, the drivers' clock readings keep their own calendar (Julian
// before 1582 October 15). Julian Dates from astropy's Time (proleptic
// Gregorian, ERFA's dtf2d), computed once: Time('1582-10-04T12:00').jd and
// so on.
#include <gtest/gtest.h>

#include "Calendar.h"
#include "Instants.h"

using namespace kelvo;

namespace {

ObservationState OnUt() {
    ObservationState s;
    s.TimeZoneCode = 0;
    return s;
}

struct IsoCase {
    const char* Text;
    double Jd;  // astropy, UTC as written
};

}  // namespace

class IsoDates : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoDates, ProlepticGregorianBothWays) {
    const IsoCase c = GetParam();
    const ObservationState s = OnUt();
    const std::optional<TypedInstant> t = ParseWhen(c.Text, 2461387.5);
    ASSERT_TRUE(t) << c.Text;
    EXPECT_DOUBLE_EQ(UtOf(s, *t, false), c.Jd) << c.Text;  // Z: UT as written
    std::string text = c.Text;
    text.pop_back();  // the Z
    EXPECT_EQ(IsoText(c.Jd), text + (text.size() == 16 ? ":00" : ""));
    // The same reading on a clock that runs on UT, through the drivers'
    // calendar and back.
    TypedInstant local = *t;
    local.Utc = false;
    EXPECT_DOUBLE_EQ(UtOfClock(s, ClockOf(s, local, false)), c.Jd) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(
    Astropy, IsoDates,
    ::testing::Values(IsoCase{"1582-10-04T12:00Z", 2299150.0},  // the last Julian day
                      IsoCase{"1582-10-10T12:00Z", 2299156.0},  // none in the Julian calendar
                      IsoCase{"1582-10-14T00:00Z", 2299159.5},
                      IsoCase{"1582-10-15T00:00Z", 2299160.5},  // the first Gregorian day
                      IsoCase{"1500-03-01T00:00Z", 2268982.5},
                      IsoCase{"1000-06-01T12:00Z", 2086454.0},
                      IsoCase{"0001-01-01T00:00Z", 1721425.5},
                      IsoCase{"2026-12-11T21:13:07Z", 2461386.3841087963},
                      IsoCase{"2000-01-01T12:00Z", 2451545.0}));

TEST(IsoDates, TheGregorianLeapRuleAndTheDriversCalendar) {
    // 1500 is no leap year in the Gregorian calendar (it is in the Julian).
    EXPECT_FALSE(ParseInstant("1500-02-29T12:00Z"));
    // The days the Julian calendar skips are days of ISO's.
    EXPECT_TRUE(ParseInstant("1582-10-10T00:00"));
    // This computer's clock at 1000-06-01 12:00 (Gregorian) is, for the
    // drivers, 1000 May 26 (Julian): the same Julian Date.
    const ClockReading driver = DriverReadingOf({1000, 6, 1, 12, 0, 0, 0});
    EXPECT_EQ(driver.Year, 1000);
    EXPECT_EQ(driver.Month, 5);
    EXPECT_EQ(driver.Day, 26);
    EXPECT_EQ(driver.Hour, 12);
    EXPECT_DOUBLE_EQ(UtOfClock(OnUt(), driver), 2086454.0);
    const ClockReading modern{2026, 12, 11, 21, 13, 7, 250};
    const ClockReading same = DriverReadingOf(modern);
    EXPECT_EQ(same.Day, 11);
    EXPECT_EQ(same.Millisecond, 250);
    // A range across the calendar reform runs forward.
    EXPECT_LT(UtOf(OnUt(), *ParseInstant("1582-10-04T00:00Z"), false),
              UtOf(OnUt(), *ParseInstant("1582-10-04T12:00Z"), false));
}

// ISO 8601 UTC instants as recordings and logs write them; Julian Dates
// from the Astronomical Almanac's rule (JD 2451545.0 is 2000-01-01 12:00 UT).
TEST(IsoUtc, ReadAsWrittenOrRefused) {
    const struct {
        const char* Text;
        std::optional<double> Jd;
    } cases[] = {
        {"2000-01-01T12:00:00Z", 2451545.0},
        {"2000-01-01T12:00:00.5Z", 2451545.0 + 0.5 / 86400.0},
        {"2000-01-01 12:00:00.250+00:00", 2451545.0 + 0.25 / 86400.0},
        {"2024-02-29T00:00:00Z", 2460369.5},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2000-01-01T12:00:00", std::nullopt},
        {"2000-01-01T12:00:00+01:00", std::nullopt},
        {"2000-01-01T12:00:00.Z", std::nullopt},
        {"2000-13-01T12:00:00Z", std::nullopt},
        {"2000-01-01T24:00:00Z", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = kelvo::UtOfIsoUtc(c.Text);
        ASSERT_EQ(got.has_value(), c.Jd.has_value()) << c.Text;
        if (got) {
            EXPECT_NEAR(*got, *c.Jd, 1e-9) << c.Text;
        }
    }
    // IsoText's own text read back (to the millisecond).
    const double jd = 2461387.2345678;
    EXPECT_NEAR(*kelvo::UtOfIsoUtc(kelvo::IsoText(jd) + "Z"), jd, 0.0011 / 86400.0);
}
