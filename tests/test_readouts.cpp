// Readout texts, captions and the sexagesimal split.
#include <gtest/gtest.h>

#include <cmath>

#include "EphemerisConstants.h"
#include "Readouts.h"
#include "Text.h"

using namespace kelvo;
using C = EphemerisConstants;

// An input in hours and the hour, minute and second that HoursToHms is expected to give. For
// example, 23.999 h is 23 h 59 min 56.4 s and splits to 23, 59, 56, while 23.99999 h rounds up to
// 24, 0, 0, because this split does not wrap the day.
struct HmsCase {
    double x;
    unsigned h, m, s;
};

class HoursToHmsTable : public ::testing::TestWithParam<HmsCase> {};

TEST_P(HoursToHmsTable, SplitsAndCarriesTheRounding) {
    const HmsCase c = GetParam();
    // The outputs start at 1, so every expected 0, including those for NaN and infinity, shows
    // that the call wrote that field.
    std::uint16_t h = 1, m = 1, s = 1;
    HoursToHms(c.x, h, m, s);
    EXPECT_EQ(h, c.h) << c.x;
    EXPECT_EQ(m, c.m) << c.x;
    EXPECT_EQ(s, c.s) << c.x;
}

// Rounding carries upward: 14 h 49 min 59.7 s rounds the seconds to 60 and gives 14:50:00, and 14
// h 59 min 59.7 s carries twice to 15:00:00. Inputs that are not finite split to zeros.
INSTANTIATE_TEST_SUITE_P(Cases, HoursToHmsTable,
                         ::testing::Values(HmsCase{12.5, 12, 30, 0}, HmsCase{0.99999, 1, 0, 0},
                                           HmsCase{14.0 + 49.0 / 60 + 59.7 / 3600, 14, 50, 0},
                                           HmsCase{14.0 + 59.0 / 60 + 59.7 / 3600, 15, 0, 0},
                                           HmsCase{23.99999, 24, 0, 0},
                                           HmsCase{23.999, 23, 59, 56}, HmsCase{0.0, 0, 0, 0},
                                           HmsCase{std::nan(""), 0, 0, 0},
                                           HmsCase{INFINITY, 0, 0, 0}));

// No readout of a time of day shows :60 or 24:00:00: the rounding of the
// seconds is carried into the minutes, the hours and the day.
TEST(TimeReadouts, NeverShowSixtySecondsOr24Hours) {
    // The readouts take radians and show the angle both in degrees and as a time. For example, 14
    // h 49 min 59.8 s is 14.83328 h, which is 222.499° and prints as 222.50.
    const double h = C::HourToRad;
    EXPECT_EQ(FormatLst((14.0 + 49.0 / 60 + 59.8 / 3600) * h), "LST= 222.50\xB0 = 14:50:00");
    EXPECT_EQ(FormatLst(0.99999 * h), "LST=  15.00\xB0 = 01:00:00");
    // Here the degrees read 360.00 while the time wraps to 00:00:00.
    EXPECT_EQ(FormatLst(23.99999 * h), "LST= 360.00\xB0 = 00:00:00");
    // With longitude 0 the GHA equals the sidereal angle, so 18 h 23 min 59.9 s rounds to
    // 18:24:00, which is 276.00°.
    EXPECT_EQ(FormatGha((18.0 + 23.0 / 60 + 59.9 / 3600) * h, 0.0), "GHA= 276.00\xB0 = 18:24:00");
    // A declination of 0.1 rad is 5.7296°, which prints as 5.73. The third argument of the next
    // call changes the label to RAnow.
    EXPECT_EQ(FormatRaDec((19.0 + 13.0 / 60 + 59.6 / 3600) * h, 0.1), "RA =19:14:00; DEC=  5.73\xB0");
    EXPECT_EQ(FormatRaDec(23.99999 * h, 0.0, true), "RAnow=00:00:00; DEC=  0.00\xB0");
}

// A negative longitude prints as E and a positive one as W, and a negative latitude prints as S.
// The height is shown with no decimals when it is whole and with one decimal otherwise.
TEST(SiteReadout, LongitudeAndLatitudeWithTheirHemispheres) {
    EXPECT_EQ(FormatSite(-15, 50, 250), "15.0000\xB0 E, 50.0000\xB0 N, 250 m");
    EXPECT_EQ(FormatSite(117.7, -33.9, 2348.9), "117.7000\xB0 W, 33.9000\xB0 S, 2348.9 m");
    EXPECT_EQ(FormatSite(0, 0, 0), "0.0000\xB0 E, 0.0000\xB0 N, 0 m");
}

// The sidereal time in hours, the site longitude in degrees and the expected GHA text.
struct GhaCase {
    double lstHours, longitude;
    const char* text;
};

// The sidereal angle in radians that the readouts show as exactly h hours.
static double LstForHours(double h) {
    // Converting h·HourToRad back to hours may miss h by a rounding step, so the loop moves the
    // value by at most 8 ulps toward the side that closes the gap. If the match is never reached,
    // the last value is returned.
    double lst = h * C::HourToRad;
    for (int i = 0; i < 8 && lst * C::RadToHour != h; ++i)
        lst = std::nextafter(lst, lst * C::RadToHour < h ? 10.0 : -10.0);
    return lst;
}

class GhaReadout : public ::testing::TestWithParam<GhaCase> {};

TEST_P(GhaReadout, GreenwichValueWrapped) {
    const GhaCase c = GetParam();
    EXPECT_EQ(FormatGha(LstForHours(c.lstHours), c.longitude), c.text);
}

// These expectations fit GHA = LST in degrees plus the longitude, wrapped into one turn. For
// example, 0.3 h is 4.5°, and 4.5 − 15 = −10.5 wraps to 349.50, shown as 23:18:00. Likewise 23 h
// is 345°, and 345 + 30 = 375 wraps to 15°.
INSTANTIATE_TEST_SUITE_P(Cases, GhaReadout,
                         ::testing::Values(GhaCase{3.1, -15, "GHA=  31.50\xB0 = 02:06:00"},
                                           GhaCase{0.3, -15, "GHA= 349.50\xB0 = 23:18:00"},
                                           GhaCase{23.0, 30, "GHA=  15.00\xB0 = 01:00:00"},
                                           GhaCase{23.5, 0, "GHA= 352.50\xB0 = 23:30:00"}));

TEST(Readouts, TimeFormats) {
    // 1/24 of a day is 0.041666…, which prints with five decimals as .04167.
    EXPECT_EQ(FormatJd(2451545.0 + 1.0 / 24), "JD =  2451545.04167");
    // The two TJD cases fit a day count from JD 2440000.5, with D the seconds into that day. For
    // example, 2454962.75 gives day 14962 and 0.25 · 86400 = 21600 s.
    EXPECT_EQ(FormatTjd(2440001.0), "TJD=     0 D= 43200s");
    EXPECT_EQ(FormatTjd(2454962.5 + 0.25), "TJD= 14962 D= 21600s");
    EXPECT_EQ(FormatLst(LstForHours(3.1)), "LST=  46.50\xB0 = 03:06:00");
    EXPECT_EQ(FormatAziEle(12.0, -0.5), "AZI=  12.00\xB0; ELE= -0.50\xB0");
    // North in one range, no negative zero.
    EXPECT_EQ(FormatAziEle(360.0, -0.004), "AZI=   0.00\xB0; ELE=  0.00\xB0");
    // At two places 359.996 rounds to 360.00, so it is shown as 0.00.
    EXPECT_EQ(FormatAziEle(359.996, 0.0), "AZI=   0.00\xB0; ELE=  0.00\xB0");
}

// Twenty arcseconds equal 1.33 s of time. So −20″ wraps to 23:59:58.67 and rounds to 23:59:59, and
// a full turn plus 30″ gives 2 s.
TEST(Readouts, RightAscensionOutsideOneTurnShowsAsTheTimeItMeans) {
    const double arcsec = C::DegToRad / 3600;
    EXPECT_EQ(FormatRaDec(-20 * arcsec, 0.5 * C::DegToRad), "RA =23:59:59; DEC=  0.50\xB0");
    EXPECT_EQ(FormatRaDec(C::TwoPi + 30 * arcsec, 0.0), "RA =00:00:02; DEC=  0.00\xB0");
    EXPECT_EQ(FormatRaDec(12 * C::HourToRad, -28.8 * C::DegToRad), "RA =12:00:00; DEC=-28.80\xB0");
}

// Only codes −2, −1 and 0 have names among these cases, and code 1 gets the unknown caption.
TEST(Readouts, TimeZoneCaptions) {
    EXPECT_EQ(TimeZoneCaption(-2), "Timezone: MESZ");
    EXPECT_EQ(TimeZoneCaption(-1), "Timezone: MEZ");
    EXPECT_EQ(TimeZoneCaption(0), "Timezone: UT");
    EXPECT_EQ(TimeZoneCaption(1), "Timezone:unknown");
}

TEST(Readouts, UpdateShowsTheClockJdAndTheSource) {
    ObservationState s;
    s.SiteLongitude = -15;
    s.SiteLatitude = 50;
    s.TimeZoneCode = -1;
    s.Kind = SourceKind::Fixstar;
    s.SourceRa = 1.0;
    s.SourceDec = 0.5;
    SetText(s.SourceName, "Cygn A");
    // The clock's date is shown day first, as 01-01-2000.
    const Readouts r = UpdateReadouts(s, {2000, 1, 1, 13, 0, 0, 0});
    EXPECT_EQ(r.Date, "Date: 01-01-2000");
    EXPECT_EQ(r.LocalTime, "Local time: 13:00:00");
    EXPECT_EQ(r.Jd, "JD =  2451545.04167");
    EXPECT_EQ(r.TimeZone, "Timezone: MEZ");
    EXPECT_EQ(r.Source, "Sourceobject: Cygn A");
    EXPECT_EQ(s.SourceRa, 1.0);  // a fixed source's place is an input only
}

// Each parse reads the longest leading number it accepts. For example, "1e" gives 1 and "+7x"
// gives 7. Text that starts with no such number gives 0, and so do "inf", "nan" and hex.
TEST(Text, ConversionsIgnoreTheProcessLocale) {
    EXPECT_EQ(ParseReal("83.633"), 83.633);
    EXPECT_EQ(ParseReal(" 1.608"), 1.608);
    EXPECT_EQ(ParseReal("8"), 8.0);
    EXPECT_EQ(ParseReal("83."), 83.0);
    EXPECT_EQ(ParseReal(".5"), 0.5);
    EXPECT_EQ(ParseReal("1e"), 1.0);
    EXPECT_EQ(ParseReal("inf"), 0.0);
    EXPECT_EQ(ParseReal("nan"), 0.0);
    EXPECT_EQ(ParseReal("0x10"), 0.0);
    EXPECT_EQ(ParseReal(""), 0.0);
    EXPECT_EQ(ParseInteger("-1"), -1);
    EXPECT_EQ(ParseInteger("+7x"), 7);
    EXPECT_EQ(ParseInteger("x7"), 0);
}

// The limit is 39 characters, not 39 bytes.
TEST(Text, SetTextKeeps39Characters) {
    char buffer[TextBufferSize];
    SetText(buffer, std::string(60, 'a'));
    EXPECT_EQ(std::string(buffer), std::string(39, 'a'));
    // Characters, not bytes: 39 four-byte characters are whole, a 40th is
    // not taken, and never a part of one.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "\xF0\x9F\x94\xAD";
    SetText(buffer, wide);
    EXPECT_EQ(std::string(buffer), wide.substr(0, 39 * 4));
    // The 38 a's plus ü make 39 characters in 40 bytes, so the final b, which would be the 40th
    // character, is dropped.
    SetText(buffer, std::string(38, 'a') + "\xC3\xBC" "b");
    EXPECT_EQ(std::string(buffer), std::string(38, 'a') + "\xC3\xBC");
    // Bytes that are no UTF-8 (Latin-1, or stray continuation bytes) are
    // cut at the buffer's end.
    SetText(buffer, std::string(200, '\xB0'));
    EXPECT_EQ(std::string(buffer), std::string(TextBufferSize - 1, '\xB0'));
    // The string holds 8 characters: Z, ü, r, i, c, h, the space and one four-byte character.
    EXPECT_EQ(CharacterCount("Z\xC3\xBCrich \xF0\x9F\x94\xAD"), 8u);
}

// One typed place, read either as a right ascension or as a declination.
struct TypedCase {
    const char* text;
    bool declination;
    double degrees;     // when valid
    const char* problem;  // part of the problem; "" when valid
};

class TypedPlaces : public ::testing::TestWithParam<TypedCase> {};

// A valid case is checked to within 1e-9 degrees. An invalid one needs only to contain the given
// fragment somewhere in its problem text.
TEST_P(TypedPlaces, DegreesHoursAndSexagesimal) {
    const TypedCase& c = GetParam();
    const TypedAngle a = c.declination ? TypedDeclination(c.text) : TypedRightAscension(c.text);
    if (*c.problem == '\0') {
        EXPECT_EQ(a.Problem, "") << c.text;
        EXPECT_NEAR(a.Degrees, c.degrees, 1e-9) << c.text;
    } else {
        EXPECT_NE(a.Problem.find(c.problem), std::string::npos) << c.text << ": " << a.Problem;
    }
}

// For right ascension, a plain number means degrees, while h/m/s, colon or space fields mean
// hours. For example, 5 h 34 min 32 s is 5.575556 h, which times 15 is 83.63333°. Degrees are
// brought into one turn, and a value that rounds to 360 there, such as −1e−320, is rejected. For
// declinations, a leading sign applies to the whole value, so −00:30:00 gives −0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedPlaces,
    ::testing::Values(
        TypedCase{"83.633", false, 83.633, ""},          // a plain number: degrees
        TypedCase{" 400 ", false, 40.0, ""},             // whole turns taken off exactly
        TypedCase{"-10", false, 350.0, ""},
        TypedCase{"360", false, 0.0, ""},
        TypedCase{"1e300", false, 0, "from 0 up to 360 degrees"},  // its turns lost in rounding
        TypedCase{"-1e-320", false, 0, "from 0 up to 360 degrees"},  // 360 after rounding
        TypedCase{"720", false, 0, "from 0 up to 360 degrees"},
        TypedCase{"5h34m32s", false, 83.6333333333, ""},
        TypedCase{"5h 34m 31.9s", false, 83.6329166667, ""},
        TypedCase{"5.5h", false, 82.5, ""},
        TypedCase{"5h34.5m", false, 83.625, ""},
        TypedCase{"05:34:32", false, 83.6333333333, ""},
        TypedCase{"23:59:59.9", false, 359.9995833333, ""},
        TypedCase{"24:00:00", false, 0, "below 24 hours"},
        TypedCase{"5h60m", false, 0, "not a right ascension"},
        TypedCase{"-5h", false, 0, "no sign"},
        TypedCase{"5 34 32", false, 83.6333333333, ""},  // fields apart by spaces
        TypedCase{" 20 39 01.1 ", false, 309.7545833333, ""},
        TypedCase{"20 39", false, 309.75, ""},
        TypedCase{"5 34 32 1", false, 0, "not a right ascension"},
        TypedCase{"5 -34", false, 0, "not a right ascension"},
        TypedCase{"20 39 60", false, 0, "not a right ascension"},
        TypedCase{"", false, 0, "not a right ascension"},
        TypedCase{"abc", false, 0, "not a right ascension"},
        TypedCase{"1e999", false, 0, "beyond any range"},
        TypedCase{"22.0145", true, 22.0145, ""},
        TypedCase{"+22:00:52.2", true, 22.0145, ""},
        TypedCase{"-05:23:28", true, -5.3911111111, ""},
        TypedCase{"-00:30:00", true, -0.5, ""},
        TypedCase{"22d00m52.2s", true, 22.0145, ""},
        TypedCase{"22\xB0" "00'52.2\"", true, 22.0145, ""},
        TypedCase{"-22\xC2\xB0" "00'52.2\"", true, -22.0145, ""},
        TypedCase{"+42 19 43", true, 42.3286111111, ""},
        TypedCase{"-5 23 28", true, -5.3911111111, ""},
        TypedCase{"+42 19 4 3", true, 0, "not a declination"},
        TypedCase{"91", true, 0, "between -90 and +90"},
        TypedCase{"-90:00:01", true, 0, "between -90 and +90"},
        TypedCase{"22:61", true, 0, "not a declination"},
        TypedCase{"north", true, 0, "not a declination"}));
