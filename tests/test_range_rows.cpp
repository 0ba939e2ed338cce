// Rows of a range, byte for byte: a year of rows of a planet, the Moon and
// a fixed source in each format, against digests of the rows as they were
// written before the row writer was made fast (snprintf for every number
// and timestamp). These are regression pins of our own output: the writer
// may change how it writes, never what. (Saturn's CSV and JSON digests were
// pinned again when a planet's rows took eight-day fits: 19 of a year's
// 525,601 one-minute rows then differ by one in the sixth decimal, where a
// value lay within 2e-5" of a rounding edge.)
// Saturn's text rows were pinned again when angles came to be printed in
// one range: its row of 2027-06-08 20:27:30.750 had read a=360.000, now
// a=000.000.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Calendar.h"
#include "Instants.h"
#include "RangeRows.h"
#include "Sources.h"
#include "Text.h"

using namespace kelvo;

namespace {

ObservationState Tarnwick(const char* source) {
    ObservationState s;
    SetText(s.SiteName, "Tarnwick");
    s.SiteLongitude = -15.0;
    s.SiteLatitude = 50.0;
    s.SiteHeight = 250.0;
    s.TimeZoneCode = -1;
    s.Terms = TermsSource{KELVO_DATA_DIR, {}};
    s.Horizon.fill(2.0f);
    for (int j = 200; j < 230; ++j) s.Horizon[static_cast<std::size_t>(j)] = 25.0f;
    SelectSource(s, *FindSource(source));
    return s;
}

// FNV-1a, 64 bits, of everything written, and the count of bytes.
struct Digest {
    std::uint64_t Hash = 14695981039346656037ULL;
    std::uint64_t Bytes = 0;
    void Add(const std::string& text) {
        for (const unsigned char c : text) {
            Hash ^= c;
            Hash *= 1099511628211ULL;
        }
        Bytes += text.size();
    }
};

struct RowsCase {
    const char* Source;
    RowFormat Format;
    const char* Step;      // a duration with seconds and milliseconds in it
    std::uint64_t Hash, Bytes;
};

Digest RowsOf(const RowsCase& c) {
    const ObservationState s = Tarnwick(c.Source);
    RangeAsk ask;
    ask.FromMs = MillisecondsOf(JulianDay({2027, 1, 1.0}));
    ask.ToMs = MillisecondsOf(JulianDay({2028, 1, 1.0}));
    ask.EveryMs = *ParseDuration(c.Step);
    ask.Format = c.Format;
    RangeRows rows(s, ask);
    EXPECT_TRUE(rows.Problem().empty()) << rows.Problem();
    Digest d;
    std::string block = rows.Header();
    for (bool more = true; more;) {
        more = rows.Append(block, 1000);
        d.Add(block);
        block.clear();
    }
    return d;
}

}  // namespace

class RowBytes : public ::testing::TestWithParam<RowsCase> {};

TEST_P(RowBytes, AYearOfRowsAsBefore) {
    const RowsCase c = GetParam();
    const Digest d = RowsOf(c);
    EXPECT_EQ(d.Bytes, c.Bytes) << c.Source;
    EXPECT_EQ(d.Hash, c.Hash) << c.Source << ": 0x" << std::hex << d.Hash;
}

INSTANTIATE_TEST_SUITE_P(
    PlanetMoonFixed, RowBytes,
    ::testing::Values(RowsCase{"Saturn", RowFormat::Csv, "437.125s", 0xd918ecf5acba053aULL, 6485210},
                      RowsCase{"Saturn", RowFormat::Plain, "437.125s", 0xb1cf7b1b1b3e9225ULL, 7791653},
                      RowsCase{"Saturn", RowFormat::JsonLines, "437.125s", 0x64f95b470fa6e1b8ULL, 16484594},
                      RowsCase{"Moon", RowFormat::Csv, "10m", 0xa4431938a920ca26ULL, 4469179},
                      RowsCase{"Moon", RowFormat::Plain, "1001s", 0x7891fbde3f1c5cfeULL, 3182005},
                      RowsCase{"Moon", RowFormat::JsonLines, "10m", 0x089bf3faa009271dULL, 11591231},
                      RowsCase{"Cass A", RowFormat::Csv, "599.999s", 0x7f24c35db78afdc1ULL, 4858409},
                      RowsCase{"Cass A", RowFormat::Plain, "10m", 0x539544db9804333aULL, 5308661},
                      RowsCase{"Cass A", RowFormat::JsonLines, "599.999s", 0x37ac7f61a5743c4cULL, 11386022}));

// The fixed-point writer against printf itself: random values of every
// magnitude the rows hold, values a hair from a half at the last digit,
// signs, zeros, padding, and what is not finite.
TEST(AppendFixed, WritesWhatPrintfWrites) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.0000005, -0.0000005,
                                  0.125, 359.9999995, 1e11, -1e11, 123456789.123456789,
                                  1e300, -1e-300, NAN, INFINITY, -INFINITY};
    for (int i = 0; i < 200000; ++i) {
        const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;  // [0, 1)
        const double magnitude = std::pow(10.0, static_cast<int>(next() % 12) - 3);
        double v = (unit * 2.0 - 1.0) * magnitude;
        if (i % 4 == 0) {
            // A hair from a half at the sixth decimal.
            v = (std::floor(unit * 3.6e8) + 0.5) / 1e6 + (static_cast<double>(next() % 5) - 2.0) * 1e-15;
        }
        values.push_back(v);
    }
    const struct {
        int Precision, Width;
        bool Plus;
    } forms[] = {{6, 0, false}, {3, 7, false}, {3, 7, true}, {5, 9, false}, {5, 9, true},
                 {0, 0, false}, {9, 0, false}, {1, 0, false}};
    for (const auto& f : forms)
        for (const double v : values) {
            char format[16], expected[400];
            std::snprintf(format, sizeof format, "%%%s0%d.%df", f.Plus ? "+" : "", f.Width,
                          f.Precision);
            std::snprintf(expected, sizeof expected, format, v);
            std::string got;
            AppendFixed(got, v, f.Precision, f.Width, f.Plus);
            ASSERT_EQ(got, expected) << format << " of " << std::hexfloat << v;
        }
}

// Angles printed in one range: a whole turn, once rounded to the places
// printed, is 0 (north 000.000, never 360.000; a galactic longitude
// 000.00), a value that rounds to zero has no minus sign, and the rest are
// left to the printer.
TEST(Printed, OneRangeAndNoNegativeZero) {
    const struct {
        double Value;
        int Precision;
        double Period;
        const char* Format;
        const char* Prints;
    } cases[] = {
        {359.9996, 3, 360.0, "%07.3f", "000.000"},   {359.9994, 3, 360.0, "%07.3f", "359.999"},
        {360.0, 2, 360.0, "%06.2f", "000.00"},       {359.996, 2, 360.0, "%6.2f", "  0.00"},
        {-0.3, 2, 360.0, "%06.2f", "359.70"},        {720.25, 2, 360.0, "%06.2f", "000.25"},
        {-0.0004, 3, 0.0, "%+07.3f", "+00.000"},     {-0.0006, 3, 0.0, "%+07.3f", "-00.001"},
        {-0.004, 2, 0.0, "%6.2f", "  0.00"},         {-0.0, 6, 0.0, "%.6f", "0.000000"},
        {359.9999995, 6, 360.0, "%.6f", "0.000000"}, {12.3455, 3, 0.0, "%.3f", "12.345"},  // (12.3455 lies below the half)
    };
    for (const auto& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, c.Format, Printed(c.Value, c.Precision, c.Period));
        EXPECT_STREQ(text, c.Prints) << c.Value;
    }
    EXPECT_TRUE(std::isnan(Printed(NAN, 3, 360.0)));
}
