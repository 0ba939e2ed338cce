// The site configuration and horizon files: the line rule and the readers.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "SaidOnce.h"
#include "SiteFiles.h"
#include "Text.h"
#include "ScratchDir.h"

using namespace kelvo;

namespace {

// One case of the line-rule table: the text written as kelvo.cfg and the five values expected
// after reading it. The site name is compared as a C string, so a name cut in the middle of a
// character must end exactly where the expected string ends.
struct ConfigCase {
    const char* name;
    std::string text;
    const char* site;
    double height, longitude, latitude;
    int zone;
};

// Writes the text into a fresh scratch folder, reads the file named kelvo.cfg from there into a
// default ObservationState, and returns that state by value. The folder exists only for the length
// of the call.
ObservationState ReadConfig(const std::string& text, const char* path_name = "kelvo.cfg") {
    ScratchDir dir("kelvo-cfg");
    WriteFile(dir.path() / path_name, text);
    ObservationState s;
    ReadSiteFile((dir.path() / "kelvo.cfg").string(), s);
    return s;
}

// Forty-five characters, more than the 39 a site name keeps. The cases expect the first 39 to
// survive and every later value to fall back to 0.
const std::string kName45(45, 'N');
// Joins text to itself times times. A count of zero or less gives an empty string.
std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}
const std::string kWide39 = Repeated("\xC3\xBC", 39);  // 39 characters in 78 bytes

}  // namespace

// Fixture for the parameterized line-rule cases. It adds nothing beyond TestWithParam.
class ConfigFiles : public ::testing::TestWithParam<ConfigCase> {};

// Each field is checked on its own so that a failure names the case. EXPECT_DOUBLE_EQ allows only
// a few units in the last place, so the coordinates must come out exact, e.g. 12.5 E gives exactly
// -12.5.
TEST_P(ConfigFiles, ReadAsTheLineRuleSays) {
    const ConfigCase& c = GetParam();
    const ObservationState s = ReadConfig(c.text);
    EXPECT_STREQ(s.SiteName, c.site) << c.name;
    EXPECT_DOUBLE_EQ(s.SiteHeight, c.height) << c.name;
    EXPECT_DOUBLE_EQ(s.SiteLongitude, c.longitude) << c.name;
    EXPECT_DOUBLE_EQ(s.SiteLatitude, c.latitude) << c.name;
    EXPECT_EQ(s.TimeZoneCode, c.zone) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFiles,
    ::testing::Values(
        ConfigCase{"LF", "Tarnwick\n250\n-15.0\n50.0\n-1\n", "Tarnwick", 250, -15, 50, -1},
        ConfigCase{"CR LF", "Tarnwick\r\n250\r\n-15.0\r\n50.0\r\n-1\r\n", "Tarnwick", 250, -15,
                   50, -1},
        ConfigCase{"no final line feed", "Tarnwick\n250\n-15.0\n50.0\n-2", "Tarnwick", 250, -15,
                   50, -2},
        ConfigCase{"Ctrl-Z ends the data", "Tarnwick\n250\n\x1a-15.0\n50.0\n-1\n", "Tarnwick",
                   250, 0, 0, 0},
        // A hemisphere letter is read with its meaning: east is negative in
        // the file's west-positive convention, south negative.
        ConfigCase{"letter after the longitude", "S\n100\n12.5 E\n47.25\n0\n", "S", 100, -12.5,
                   47.25, 0},
        ConfigCase{"hemispheres written on", "S\n100\n6.396E\n33.9 s\n0\n", "S", 100, -6.396,
                   -33.9, 0},
        ConfigCase{"hemispheres in front, degree signs", "S\n1\nW 117.7\xC2\xB0\nN34.1\xB0\n0\n",
                   "S", 1, 117.7, 34.1, 0},
        // A coordinate that is neither a number nor a coordinate with its
        // letter or its minutes is refused (0, and said), never cut to the
        // number it begins with.
        ConfigCase{"a latitude letter on the longitude line", "S\n1\n6.4N\n50\n0\n", "S", 1, 0,
                   50, 0},
        ConfigCase{"a signed number with a letter", "S\n1\n-6.4E\n50\n0\n", "S", 1, 0, 50,
                   0},
        ConfigCase{"zone 1.5 is read as an integer", "S\n1\n2\n3\n1.5\n", "S", 1, 2, 3, 1},
        ConfigCase{"blanks and exponent", "S\n  2.5e3\n\t-1.5E+1x\n+50\n  -1 MEZ\n", "S", 2500,
                   0, 50, -1},
        ConfigCase{"blanks and exponent, a plain longitude", "S\n  2.5e3\n\t-1.5E+1\n+50\n  -1 MEZ\n", "S", 2500,
                   -15, 50, -1},
        ConfigCase{"not numbers give 0", "S\nhigh\n.\n-\nMEZ\n", "S", 0, 0, 0, 0},
        ConfigCase{"short file with final line feed", "S\n250\n", "S", 250, 0, 0, 0},
        ConfigCase{"short file without final line feed", "S\n250", "S", 250, 0, 0, 0},
        ConfigCase{"empty file", "", "", 0, 0, 0, 0},
        ConfigCase{"45-character name cuts and fails the file", kName45 + "\n250\n-15\n50\n-1\n",
                   "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", 0, 0, 0, 0},
        ConfigCase{"39-character name is whole", std::string(39, 'N') + "\r\n5\n6\n7\n-2\n",
                   "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", 5, 6, 7, -2},
        ConfigCase{"39 two-byte characters are whole", kWide39 + "\n5\n6\n7\n-2\n",
                   kWide39.c_str(), 5, 6, 7, -2},
        ConfigCase{"40 characters cut between characters", kWide39 + "x\n5\n6\n7\n-2\n",
                   kWide39.c_str(), 0, 0, 0, 0},
        ConfigCase{"over-long number line", "S\n250\n" + std::string(50, '1') + "\n50\n-1\n",
                   "S", 250, std::stod(std::string(39, '1')), 0, 0},
        ConfigCase{"number beyond the double range", "S\n1e999\n-15\n50\n99999999999\n", "S", 0,
                   -15, 50, 2147483647}));

// The site fields keep their old values when the file is missing, but the source is still reset:
// the name becomes Sun, the planet number 0, RA and Dec take the exact literals below, and a
// redraw is requested. Kind is checked to stay Planet. The doubles are compared with EXPECT_EQ, so
// they must match bit for bit.
TEST(ReadSiteFile, MissingFileKeepsTheSiteAndStillSelectsTheSun) {
    ObservationState s;
    SetText(s.SiteName, "Old site");
    s.SiteHeight = 12;
    s.Kind = SourceKind::Planet;
    s.PlanetNumber = 5;
    SetText(s.SourceName, "Jupiter");
    s.RedrawPending = false;
    ReadSiteFile("/nonexistent/kelvo.cfg", s);
    EXPECT_STREQ(s.SiteName, "Old site");
    EXPECT_EQ(s.SiteHeight, 12);
    EXPECT_EQ(s.Kind, SourceKind::Planet);
    EXPECT_EQ(s.PlanetNumber, 0);
    EXPECT_STREQ(s.SourceName, "Sun");
    EXPECT_EQ(s.SourceRa, 3.07675);
    EXPECT_EQ(s.SourceDec, 0.0280569);
    EXPECT_TRUE(s.RedrawPending);
}

TEST(ReadHorizonProfile, FourHundredLinesUseTheFirst360) {
    ScratchDir dir("kelvo-horizon");
    std::string text;
    for (int i = 0; i < 400; ++i) text += std::to_string(i % 90) + ".5\r\n";
    WriteFile(dir.path() / "horizon.prn", text);
    ObservationState s;
    ReadHorizonProfile((dir.path() / "horizon.prn").string(), s);
    EXPECT_EQ(s.Horizon[0], 0.5f);
    EXPECT_EQ(s.Horizon[89], 89.5f);
    EXPECT_EQ(s.Horizon[359], 89.5f);  // line 360 holds 359 % 90 = 89
}

// Every entry is preset to 42 so the test proves each one is overwritten. "hill" gives 0, 1e50 is
// held at 90, and "7" is read without a final line feed. Entries past the fourth line, and all
// entries for a missing file, become 0.
TEST(ReadHorizonProfile, ShortBadAndMissingFilesGiveZeroDegrees) {
    ScratchDir dir("kelvo-horizon");
    WriteFile(dir.path() / "horizon.prn", "3.25\nhill\n1e50\n7");
    ObservationState s;
    s.Horizon.fill(42.0f);
    ReadHorizonProfile((dir.path() / "horizon.prn").string(), s);
    EXPECT_EQ(s.Horizon[0], 3.25f);
    EXPECT_EQ(s.Horizon[1], 0.0f);
    EXPECT_EQ(s.Horizon[2], 90.0f);  // beyond +-90 (and single precision): the nearest valid
    EXPECT_EQ(s.Horizon[3], 7.0f);
    EXPECT_EQ(s.Horizon[4], 0.0f);
    EXPECT_EQ(s.Horizon[359], 0.0f);

    s.Horizon.fill(42.0f);
    ReadHorizonProfile("/nonexistent/horizon.prn", s);
    EXPECT_EQ(s.Horizon[0], 0.0f);
    EXPECT_EQ(s.Horizon[359], 0.0f);
}

// A 41-character line is still returned, cut to its first 39 characters, and the call reports
// success. After that the file counts as failed, so the next call returns false and leaves its
// buffer holding "keep", even though "next" follows in the file.
TEST(LineReader, OverLongLineFailsTheFileAndLeavesTargets) {
    ScratchDir dir("kelvo-lines");
    WriteFile(dir.path() / "f", std::string(41, 'x') + "\nnext\n");
    RegularFile f((dir.path() / "f").string());
    ASSERT_TRUE(f);
    LineReader reader(&f);
    char line[TextBufferSize] = "";
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(std::string(line), std::string(39, 'x'));
    char other[TextBufferSize] = "keep";
    EXPECT_FALSE(reader.ReadLine(other));
    EXPECT_STREQ(other, "keep");
}

// Every problem of a site file is reported with its line and what was read,
// while the values stay those of the reading rules (checked above).
struct ReportCase {
    const char* name;
    std::string text;
    // Each pair is the line a problem must name and a piece of text its Text must contain. The
    // pairs are listed in the order ReadSiteFile returns the problems.
    std::vector<std::pair<int, const char*>> problems;  // line, part of the text
};

// Fixture for the reported-problem cases. The values read are checked in ConfigFiles, not here.
class ConfigReports : public ::testing::TestWithParam<ReportCase> {};

// The number of problems must match exactly, and each problem in turn must carry its line and its
// text fragment. Describe must give a single line, so no problem text may contain a line break.
TEST_P(ConfigReports, EachProblemWithItsLine) {
    const ReportCase& c = GetParam();
    ScratchDir dir("kelvo-cfg-report");
    WriteFile(dir.path() / "kelvo.cfg", c.text);
    ObservationState s;
    const std::vector<Problem> problems = ReadSiteFile((dir.path() / "kelvo.cfg").string(), s);
    std::string all;
    for (const Problem& p : problems) all += Describe(p) + "\n";
    ASSERT_EQ(problems.size(), c.problems.size()) << c.name << "\n" << all;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].Line, c.problems[i].first) << c.name << "\n" << all;
        EXPECT_NE(problems[i].Text.find(c.problems[i].second), std::string::npos)
            << c.name << "\n" << all;
        EXPECT_EQ(Describe(problems[i]).find('\n'), std::string::npos) << "one line";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReports,
    ::testing::Values(
        ReportCase{"a good file", "Tarnwick\n250\n-15.0\n50.0\n-1\n", {}},
        ReportCase{"decimal comma", "S\n117,7\n-15\n50\n-1\n",
                   {{2, "\"117,7\" is more than a number: read as 117 m"}}},
        ReportCase{"degrees minutes seconds", "S\n250\n117 42 00\n50\n0\n",
                   {{3, "\"117 42 00\" read as 117.7 degrees west (117.7 in the file's west-positive"}}},
        ReportCase{"zone as a name", "S\n250\n-15\n50\nPST\n",
                   {{5, "\"PST\" is no number: read as 0"}}},
        ReportCase{"zone 1.5", "S\n250\n-15\n50\n1.5\n",
                   {{5, "is no whole number: read as 1"}, {5, "none of 0 (UT), -1 (MEZ)"}}},
        ReportCase{"number beyond the range", "S\n1e400\n-15\n50\n0\n",
                   {{2, "\"1e400\" is beyond the number range: read as 0"}}},
        ReportCase{"latitude beyond 90", "S\n250\n-15\n95\n0\n", {{4, "95 degrees is beyond +-90"}}},
        ReportCase{"longitude beyond 180", "S\n250\n200\n50\n0\n",
                   {{3, "200 degrees is beyond +-180"}}},
        ReportCase{"missing lines", "S\n250\n",
                   {{3, "(longitude) missing"}, {4, "(latitude) missing"}, {5, "(zone code) missing"}}},
        ReportCase{"name cut", std::string(45, 'N') + "\n250\n-15\n50\n-1\n",
                   {{1, "cut to \"NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\"; no later line"},
                    {2, "(height) missing"},
                    {3, "(longitude) missing"},
                    {4, "(latitude) missing"},
                    {5, "(zone code) missing"}}},
        ReportCase{"hemisphere letters noted",
                   "S\n250\n6.396E\n52.1 N\n0\n",
                   {{3, "\"6.396E\" read as 6.396 degrees east (-6.396 in the file's west-positive"},
                    {4, "\"52.1 N\" read as 52.1 degrees north"}}},
        ReportCase{"a letter of the other coordinate", "S\n250\n6.4N\n50\n0\n",
                   {{3, "\"6.4N\" is refused: N is a latitude's letter (a longitude takes E or W); 0 degrees is used"}}},
        ReportCase{"control characters shown as ?", "S\n2\x01" "5\n-15\n50\n0\n",
                   {{2, "\"2?5\" is more than a number"}}}));

// Latitudes and longitudes as stations write them: read whole (degrees,
// minutes, seconds and the hemisphere), each but a plain decimal number
// said with what it was read as; malformed ones refused with their line,
// never cut to their degrees or moved to the other hemisphere.
TEST(SiteCoordinates, ReadWholeOrRefusedWithTheLine) {
    const struct {
        const char *Latitude, *Longitude;
        double North, West;  // what is read (the file's longitude: positive west)
        std::vector<std::pair<int, const char*>> Problems;
        // Set only for the cases whose longitude is a bare signed decimal, which ReadSiteFile
        // reports through its third argument.
        bool Plain = false;  // a plain longitude, which the file reads as positive west
    } cases[] = {
        {"-25.887", "-27.685", -25.887, -27.685, {}, true},
        {"25.887 S", "27.685E", -25.887, -27.685,
         {{3, "read as 27.685 degrees east"}, {4, "read as 25.887 degrees south"}}},
        {"25\xC2\xB0" "53'13\" S", "27\xC2\xB0" "41'06\" E", -(25 + 53 / 60.0 + 13 / 3600.0), -(27 + 41 / 60.0 + 6 / 3600.0),
         {{3, "read as 27.685 degrees east"}, {4, "read as 25.88694444 degrees south"}}},
        {"25 53 13 S", "E 27 41 06", -(25 + 53 / 60.0 + 13 / 3600.0), -27.685,
         {{3, "read as 27.685 degrees east"}, {4, "read as 25.88694444 degrees south"}}},
        {"-25:53:13", "-27:41:06", -(25 + 53 / 60.0 + 13 / 3600.0), -27.685,
         {{3, "read as 27.685 degrees east"}, {4, "read as 25.88694444 degrees south"}}},
        {"52d22m30s", "4 53 W", 52.375, 4 + 53 / 60.0,
         {{3, "read as 4.883333333 degrees west"}, {4, "read as 52.375 degrees north"}}},
        {"25 61 13 S", "27.685", 0.0, 27.685, {{4, "\"25 61 13 S\" is refused: not a latitude"}}, true},
        {"-25 53 13 S", "27.685", 0.0, 27.685, {{4, "is refused: a sign and a letter"}}, true},
        {"25.887 E", "27.685", 0.0, 27.685, {{4, "is refused: E is a longitude's letter"}}, true},
        {"25,887", "27.685", 0.0, 27.685, {{4, "\"25,887\" is refused: not a latitude"}}, true},
        {"50", "27.685 S", 50.0, 0.0, {{3, "is refused: S is a latitude's letter"}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir("kelvo-cfg-coordinates");
        // The string literals with degree signs are split after \xC2\xB0 so that the hex escape
        // stops before the digits that follow. Each case writes height 1400 and zone 0 around its
        // two coordinates.
        WriteFile(dir.path() / "kelvo.cfg", std::string("S\n1400\n") + c.Longitude + "\n" + c.Latitude + "\n0\n");
        ObservationState s;
        // The flag starts at the opposite of the expected value, so the check below proves
        // ReadSiteFile writes it in both directions.
        bool plain = !c.Plain;
        const std::vector<Problem> problems = ReadSiteFile((dir.path() / "kelvo.cfg").string(), s, &plain);
        EXPECT_EQ(plain, c.Plain) << c.Longitude;
        std::string all;
        for (const Problem& p : problems) all += Describe(p) + "\n";
        // A tolerance of 1e-9 covers the rounding in the minutes and seconds sums.
        EXPECT_NEAR(s.SiteLatitude, c.North, 1e-9) << c.Latitude;
        EXPECT_NEAR(s.SiteLongitude, c.West, 1e-9) << c.Longitude;
        ASSERT_EQ(problems.size(), c.Problems.size()) << c.Latitude << " " << c.Longitude << "\n" << all;
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].Line, c.Problems[i].first) << all;
            EXPECT_NE(problems[i].Text.find(c.Problems[i].second), std::string::npos) << all;
        }
    }
}

// The record of what is said once: a key said the first time only; a
// record that cannot be kept says it every time; none, never.
TEST(SaidOnce, TheFirstTimeOnlyWhereItCanBeKept) {
    ScratchDir dir("kelvo-said");
    // The folder "new" does not exist beforehand, yet the second call already returns false, so
    // the first call kept its key there.
    const std::string record = (dir.path() / "new" / "said").string();
    EXPECT_TRUE(FirstSaying(record, "plain longitude in /a/kelvo.cfg"));
    EXPECT_FALSE(FirstSaying(record, "plain longitude in /a/kelvo.cfg"));
    EXPECT_TRUE(FirstSaying(record, "plain longitude in /b/kelvo.cfg"));
    // A key with a line break counts as new. The next call shows it was kept with the break turned
    // into ?, because the "?x" key is then found as already said.
    EXPECT_TRUE(FirstSaying(record, "plain longitude in /a/kelvo.cfg\nx"));  // one line
    EXPECT_FALSE(FirstSaying(record, "plain longitude in /a/kelvo.cfg?x"));
    // The parent of this path is a regular file, so the record cannot be created. Every call then
    // returns true, saying the key each time.
    const std::string unwritable = (dir.path() / "file" / "said").string();
    WriteFile(dir.path() / "file", "a file, not a folder");
    EXPECT_TRUE(FirstSaying(unwritable, "k"));
    EXPECT_TRUE(FirstSaying(unwritable, "k"));
    // An empty record path says nothing: the call returns false.
    EXPECT_FALSE(FirstSaying("", "k"));
}

// A FIFO stands in for kelvo.cfg and a folder for horizon.prn. Each yields one "not a regular
// file" problem, and neither read blocks.
TEST(ConfigReports, FilesThatCannotBeReadNeverBlock) {
    ScratchDir dir("kelvo-cfg-odd");
    // A named pipe with no writer would block a plain open forever; a folder
    // cannot be read as a file.
    const std::string fifo = (dir.path() / "kelvo.cfg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "horizon.prn");
    ObservationState s;
    s.SiteLatitude = 12;
    s.Horizon.fill(3.0f);
    std::vector<Problem> problems = ReadSiteFile(fifo, s);
    for (const Problem& p : ReadHorizonProfile((dir.path() / "horizon.prn").string(), s))
        problems.push_back(p);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].Text.find("cannot be read (not a regular file)"), std::string::npos);
    EXPECT_NE(problems[1].Text.find("cannot be read (not a regular file)"), std::string::npos);
    EXPECT_EQ(s.SiteLatitude, 12.0);  // a missing file leaves the site as it is
    // The horizon is still reset to 0 when its file cannot be read, whereas the site is left
    // untouched.
    EXPECT_EQ(s.Horizon[10], 0.0f);

    problems = ReadSiteFile((dir.path() / "none.cfg").string(), s);
    ASSERT_EQ(problems.size(), 1u);
    // A missing file gives one problem, whose text comes from the system followed by the defaults
    // that then apply.
    EXPECT_EQ(Describe(problems[0]),
              (dir.path() / "none.cfg").string() +
                  ": cannot be read (No such file or directory): no site name, height, "
                  "longitude and latitude 0, zone UT");
}

// Worked values: -95 is held at -90, 1e400 is beyond the double range and reads 0, and "7 deg"
// reads 7 but is reported. That makes five entry problems plus a sixth for the 354 azimuths the
// file never reaches.
TEST(HorizonReports, BadEntriesAreReportedAndKeptWithinNinetyDegrees) {
    ScratchDir dir("kelvo-horizon-report");
    std::string text = "3.25\nhill\n1e50\n-95\n1e400\n7 deg\n";
    WriteFile(dir.path() / "horizon.prn", text);
    ObservationState s;
    const std::vector<Problem> problems =
        ReadHorizonProfile((dir.path() / "horizon.prn").string(), s);
    EXPECT_EQ(s.Horizon[1], 0.0f);
    EXPECT_EQ(s.Horizon[2], 90.0f);
    EXPECT_EQ(s.Horizon[3], -90.0f);
    EXPECT_EQ(s.Horizon[4], 0.0f);
    EXPECT_EQ(s.Horizon[5], 7.0f);
    std::vector<std::string> lines;
    for (const Problem& p : problems) lines.push_back(Describe(p));
    ASSERT_EQ(lines.size(), 6u);
    const std::string f = (dir.path() / "horizon.prn").string();
    EXPECT_EQ(lines[0], f + " line 2: (azimuth 1) \"hill\" is no number: read as 0 degrees");
    EXPECT_EQ(lines[1], f + " line 3: (azimuth 2) \"1e50\" is beyond +-90 degrees: 90 is used");
    EXPECT_EQ(lines[2], f + " line 4: (azimuth 3) \"-95\" is beyond +-90 degrees: -90 is used");
    EXPECT_NE(lines[3].find("line 5: (azimuth 4) \"1e400\" is beyond the number range"),
              std::string::npos);
    EXPECT_NE(lines[4].find("line 6: (azimuth 5) \"7 deg\" is more than a number"),
              std::string::npos);
    EXPECT_EQ(lines[5], f + ": only 6 of 360 entries: azimuths 6 to 359 are taken as 0 degrees");
}

// 360 unreadable lines: twelve are listed one by one, and a thirteenth problem counts the other
// 360 - 12 = 348.
TEST(HorizonReports, AFileOfGarbageListsTwelveAndCountsTheRest) {
    ScratchDir dir("kelvo-horizon-garbage");
    std::string text;
    for (int i = 0; i < 360; ++i) text += "x\n";
    WriteFile(dir.path() / "horizon.prn", text);
    ObservationState s;
    const std::vector<Problem> problems =
        ReadHorizonProfile((dir.path() / "horizon.prn").string(), s);
    ASSERT_EQ(problems.size(), 13u);
    EXPECT_EQ(problems.back().Text, "348 more problems in this file not listed");
}

// The raw name bytes as read from the file, and the UTF-8 they must come out as.
struct NameCase {
    const char* name;
    std::string bytes, utf8;
};

class SiteNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SiteNames, Utf8WhenValidElseLatin1) {
    EXPECT_EQ(NameAsUtf8(GetParam().bytes), GetParam().utf8) << GetParam().name;
}

// Valid UTF-8 passes through unchanged. Otherwise every byte is taken as Latin-1, so 0xFC becomes
// C3 BC. The overlong form C0 AF and the surrogate ED A0 80 are invalid, so each of their bytes is
// converted separately. A multi-byte sequence left incomplete at the end is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiteNames,
    ::testing::Values(NameCase{"ASCII", "Tarnwick", "Tarnwick"},
                      NameCase{"UTF-8", "Z\xC3\xBCrich", "Z\xC3\xBCrich"},
                      NameCase{"Latin-1", "Z\xFCrich", "Z\xC3\xBCrich"},
                      NameCase{"UTF-8 cut by the 39-character limit", "Ob\xC3", "Ob"},
                      NameCase{"three-byte character cut", "x\xE2\x82", "x"},
                      NameCase{"overlong form is no UTF-8", "a\xC0\xAF", "a\xC3\x80\xC2\xAF"},
                      NameCase{"surrogate is no UTF-8", "\xED\xA0\x80",
                               "\xC3\xAD\xC2\xA0\xC2\x80"}));

TEST(ZoneMismatch, ComparesTheCodeWithThisComputersOffset) {
    EXPECT_FALSE(ZoneMismatch("kelvo.cfg", -1, 3600));
    EXPECT_FALSE(ZoneMismatch("kelvo.cfg", 0, 0));
    const auto summer = ZoneMismatch("kelvo.cfg", -1, 7200);
    ASSERT_TRUE(summer);
    EXPECT_EQ(Describe(*summer),
              "kelvo.cfg line 5: (zone code) -1 means UT+1, but this computer's clock runs on "
              "UT+2: every position is off by the difference");
    const auto india = ZoneMismatch("kelvo.cfg", 0, 19800);
    ASSERT_TRUE(india);
    EXPECT_NE(india->Text.find("UT+5:30"), std::string::npos);
    const auto west = ZoneMismatch("kelvo.cfg", -2, -8 * 3600);
    ASSERT_TRUE(west);
    EXPECT_NE(west->Text.find("UT-8"), std::string::npos);
}

TEST(ReadSiteFile, ZoneAutoAndOfDateLines) {
    struct Case {
        std::string text;
        bool systemZone, ofDate;
        std::size_t problems;
    };
    const Case cases[] = {
        {"S\n1\n2\n3\n-1\n", false, false, 0},
        {"S\n1\n2\n3\n AUTO \nof-date\n", true, true, 0},
        {"S\n1\n2\n3\n-2\r\nOf-Date\r\n", false, true, 0},
        {"S\n1\n2\n3\n0\n\n", false, false, 0},
        {"S\n1\n2\n3\n0\nofdate\n", false, false, 1},
        {"S\n1\n2\n3\nautomatic\n", false, false, 2},  // no number, and code 0 is fine
    };
    for (const Case& c : cases) {
        ScratchDir dir("kelvo-cfg-auto");
        WriteFile(dir.path() / "kelvo.cfg", c.text);
        ObservationState s;
        s.OfDate = true;  // the file decides
        const std::vector<Problem> problems = ReadSiteFile((dir.path() / "kelvo.cfg").string(), s);
        EXPECT_EQ(s.SystemZone, c.systemZone) << c.text;
        EXPECT_EQ(s.OfDate, c.ofDate) << c.text;
        EXPECT_EQ(problems.size(), c.problems == 2 ? 1u : c.problems) << c.text;
    }
}

// Writing a file whole: special files at the name are refused and left as
// they are (made here in a scratch folder, never real devices); through a
// link to a regular file the file is replaced and the link kept; the
// system's own words for what goes wrong; nothing partial left behind.
TEST(WriteFileReplacing, OnlyARegularFileIsReplaced) {
    namespace fs = std::filesystem;
    ScratchDir dir("kelvo-write");
    // The .png names stand for chart output; only file types matter here.
    const fs::path fifo = dir.path() / "pipe.png", folder = dir.path() / "folder.png";
    const fs::path file = dir.path() / "old.png", link = dir.path() / "link.png";
    const fs::path fifoLink = dir.path() / "to-pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    WriteFile(file, "old");
    fs::create_symlink(file, link);
    fs::create_symlink(fifo, fifoLink);
    // Each special name is refused with "not a regular file" and left as it was. This includes a
    // link pointing at a FIFO.
    for (const fs::path& special : {fifo, folder, fifoLink}) {
        const std::optional<Problem> why = WriteFileReplacing(special.string(), "new");
        ASSERT_TRUE(why) << special;
        EXPECT_NE(why->Text.find("not a regular file"), std::string::npos) << why->Text;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(fifoLink));

    // Success returns an empty optional. The link survives as a link and its target holds the new
    // text.
    EXPECT_FALSE(WriteFileReplacing(link.string(), "through the link"));
    EXPECT_TRUE(fs::is_symlink(link));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "through the link");

    // A missing parent folder gives the system's ENOENT wording.
    const std::optional<Problem> nowhere =
        WriteFileReplacing((dir.path() / "no" / "such.png").string(), "x");
    ASSERT_TRUE(nowhere);
    EXPECT_NE(nowhere->Text.find("No such file or directory"), std::string::npos)
        << nowhere->Text;
    // Nothing but what was made is left in the folder: no temporary file.
    int entries = 0;
    // Five entries remain: pipe, folder, old file and two links. Any sixth would be a temporary
    // file left behind.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 5);
}

// A full file system: the reason in the system's words (not "Unknown
// error"), and no partial or temporary file left. A file system of 8 KiB is
// mounted for it, which only a privileged user may do: skipped otherwise.
TEST(WriteFileReplacing, AFullFileSystemIsNamed) {
    namespace fs = std::filesystem;
    ScratchDir dir("kelvo-full");
    // A tmpfs of 8 KiB is mounted over the scratch folder. This needs privilege, and the test is
    // skipped if the mount fails.
    if (::mount("kelvo-full", dir.path().c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    const std::optional<Problem> why =
        WriteFileReplacing((dir.path() / "chart.png").string(), std::string(256 << 10, 'x'));
    // The count is taken before unmounting, since afterwards the listing would show the underlying
    // scratch folder instead of the small file system.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    ::umount(dir.path().c_str());
    ASSERT_TRUE(why);
    EXPECT_NE(why->Text.find("No space left on device"), std::string::npos) << why->Text;
    EXPECT_EQ(entries, 0);
}
