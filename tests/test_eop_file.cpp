// IERS Earth orientation files: the C04 series (14 and 20) and the finals
// files, their problems, and the table's interpolation (across a leap
// second too).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "EopFile.h"
#include "ScratchDir.h"
#include "Units.h"

using namespace kelvo;

namespace {

// A row of a finals2000A.all file, in the columns of its ReadMe: date, MJD,
// flag, x, error, y, error, flag, UT1-UTC, error.
std::string FinalsRow(int y, int m, int d, double mjd, double x, double yp, double dut) {
    char line[128];
    std::snprintf(line, sizeof line, "%2d%2d%2d %8.2f I %9.6f%9.6f %9.6f%9.6f  I%10.7f%10.7f\n",
                  y % 100, m, d, mjd, x, 0.000091, yp, 0.000088, dut, 0.0000126);
    return line;
}

}  // namespace

TEST(EopFile, ReadsTheC04SeriesAndTheFinalsFiles) {
    const std::string c04_14 =
        "  EOP (IERS) 14 C04 TIME SERIES\n"
        "      Date      MJD      x          y        UT1-UTC       LOD ...\n\n"
        "2016  12  31  57753   0.071420   0.280430  -0.4080853   0.0013400   0.0  0.0\n"
        "2017   1   1  57754   0.071260   0.282270   0.5907180   0.0013500   0.0  0.0\n";
    const std::string c04_20 =
        "# YR  MM  DD  HH       MJD        x(\")        y(\")  UT1-UTC(s) ...\n"
        "2016  12  31   0  57753.00    0.071420    0.280430  -0.4080853    0.0    0.0\n"
        "2017   1   1   0  57754.00    0.071260    0.282270   0.5907180    0.0    0.0\n";
    const std::string finals = FinalsRow(2016, 12, 31, 57753, 0.071420, 0.280430, -0.4080853) +
                               FinalsRow(2017, 1, 1, 57754, 0.071260, 0.282270, 0.5907180) +
                               "1711 1 57755.00 P                                   \n";
    for (const std::string* text : {&c04_14, &c04_20, &finals}) {
        const EopReading r = ParseEarthOrientation(*text, "/somewhere/finals2000A.all");
        ASSERT_TRUE(r.Problems.empty()) << Describe(r.Problems.front());
        ASSERT_TRUE(r.Table);
        EXPECT_EQ(r.Table->Name(), "finals2000A.all");
        EXPECT_EQ(r.Table->FirstMjd(), 57753);
        EXPECT_EQ(r.Table->LastMjd(), 57754);  // the predictions without UT1 end the data
        // Noon of 2016-12-31, half a day before the leap second: UT1 - UTC
        // stays near -0.408 s (UT1 - TAI is what runs smoothly), never the
        // +0.09 s of a plain interpolation across the jump.
        const EarthOrientation noon = r.Table->At(2400000.5 + 57753.5);
        ASSERT_TRUE(noon.FromTable);
        EXPECT_NEAR(noon.Ut1MinusUtc, 0.5 * (-0.4080853 + 0.5907180 - 1.0), 1e-9);
        EXPECT_NEAR(noon.XpRad / kArcsec, 0.07134, 1e-9);
        EXPECT_NEAR(noon.YpRad / kArcsec, 0.28135, 1e-9);
        // Outside the table: nothing from it.
        EXPECT_FALSE(r.Table->At(2400000.5 + 57752.9).FromTable);
        EXPECT_FALSE(r.Table->At(2400000.5 + 57754.1).FromTable);
    }
}

TEST(EopFile, BadRowsAreReportedWithTheirLine) {
    const struct {
        const char* Name;
        std::string Text;
        int Line;          // of the first problem; 0 for the file
        const char* Said;  // part of its text
        bool Table;        // a table is read all the same
    } cases[] = {
        {"a row that is no row", "2017 1 1 57754 0.07 0.28 0.59 0 0 0\n2017 1 2 x\n"
                                 "2017 1 3 57756 0.07 0.28 0.59 0 0 0\n",
         2, "not a row of MJD", true},
        {"MJD going back", "2017 1 1 57754 0.07 0.28 0.59 0\n2017 1 2 57755 0.07 0.28 0.59 0\n"
                           "2017 1 1 57754 0.07 0.28 0.59 0\n",
         3, "MJD not after the row before", true},
        {"values beyond any measured", "2017 1 1 57754 0.07 0.28 0.59 0\n"
                                       "2017 1 2 57755 0.07 0.28 5.9 0\n"
                                       "2017 1 3 57756 0.07 0.28 0.59 0\n",
         2, "values beyond any measured", true},
        {"no rows at all", "EOP header only\n\n", 0, "no Earth orientation rows read", false},
        {"one row", "2017 1 1 57754 0.07 0.28 0.59 0\n", 0, "no Earth orientation rows", false},
    };
    for (const auto& c : cases) {
        const EopReading r = ParseEarthOrientation(c.Text, "eop");
        ASSERT_FALSE(r.Problems.empty()) << c.Name;
        EXPECT_EQ(r.Problems.front().Line, c.Line) << c.Name;
        EXPECT_NE(r.Problems.front().Text.find(c.Said), std::string::npos)
            << c.Name << ": " << r.Problems.front().Text;
        EXPECT_EQ(static_cast<bool>(r.Table), c.Table) << c.Name;
    }
    // A named pipe or a folder in the file's place is never waited for.
    ScratchDir dir("kelvo-eop");
    const std::string fifo = (dir.path() / "finals.all").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const EopReading pipe = ReadEarthOrientation(fifo);
    ASSERT_EQ(pipe.Problems.size(), 1u);
    EXPECT_NE(pipe.Problems[0].Text.find("not a regular file"), std::string::npos);
    EXPECT_FALSE(pipe.Table);
}

// Without a table, or outside it, UT1 is UTC and the places of date say so.
TEST(EopFile, WithoutATableUt1IsUtc) {
    UseEarthOrientation(nullptr);
    EXPECT_FALSE(EarthOrientationAt(2459000.5).FromTable);
    EXPECT_EQ(Ut1Source(2459000.5), "UTC (no IERS table)");
    const EopReading r = ParseEarthOrientation(
        "2017 1 1 57754 0.07 0.28 0.59 0\n2017 1 2 57755 0.07 0.28 0.59 0\n", "finals.all");
    UseEarthOrientation(r.Table);
    EXPECT_EQ(Ut1Source(2400000.5 + 57754.5), "the IERS table finals.all");
    EXPECT_EQ(Ut1Source(2459000.5), "UTC (outside the IERS table, 2017-01-01 to 2017-01-02)");
    UseEarthOrientation(nullptr);
}
