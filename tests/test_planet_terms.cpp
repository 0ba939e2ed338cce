// The planetary terms store: file layout, messages, slot rules and safe
// loading of damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "PlanetTerms.h"
#include "Planets.h"
#include "TermsFiles.h"
#include "Units.h"

using namespace kelvo;

namespace {

// The loader's lines as standard output would show them.
struct Said {
    std::string text;
    TermsMessageSink sink() {
        return [this](std::string_view line) { text.append(line).append("\n"); };
    }
};

IndexRecordSpec Counts(int start, std::array<int, 18> counts) {
    IndexRecordSpec r{};
    for (int k = 0; k < 18; ++k) r[k] = {k == 0 ? start : 0, counts[k]};
    return r;
}

// Term i has amplitude i + 1 so that its place in the run shows.
std::vector<SeriesTerm> NumberedTerms(int n) {
    std::vector<SeriesTerm> terms;
    for (int i = 0; i < n; ++i) terms.push_back({i + 1.0, 0.25 * i, 10.0 * i});
    return terms;
}

class TermsStoreTest : public ::testing::Test {
protected:
    // Loads slot from the scratch files into terms and returns what was said.
    std::string Load(int slot) {
        Said said;
        LoadPlanetTerms(terms, dir.path().string(), slot, said.sink());
        return said.text;
    }
    ScratchDir dir{"kelvo-terms"};
    PlanetTerms terms;
};

}  // namespace

TEST_F(TermsStoreTest, RunOfThreeTwoOneTermsKeepsBlockOrder) {
    // L0: 3 terms, B0: 2 terms, R0: 1 term; slot 2's run starts at record 4.
    std::vector<IndexRecordSpec> index(3, Counts(0, {}));
    index[2] = Counts(4, {3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes(index));
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(NumberedTerms(10)));
    EXPECT_EQ(Load(2), "");
    EXPECT_EQ(terms.Problems[2], 0u);
    ASSERT_EQ(terms.Run[2].size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(terms.Run[2][i].Amplitude, 5.0 + i);  // records 4..9
    EXPECT_EQ(terms.Index[2].Block[6].Count, 2);

    // At T = 0: L = sum of cos(phase) of the L0 terms, and so on.
    SphericalCoords r{};
    PlanetHeliocentric(terms, 2, 0.0, r);
    const double L = 5 * std::cos(1.0) + 6 * std::cos(1.25) + 7 * std::cos(1.5);
    const double B = 8 * std::cos(1.75) + 9 * std::cos(2.0);
    const double R = 10 * std::cos(2.25);
    EXPECT_NEAR(r.Radius, R, 1e-12);
    EXPECT_NEAR(r.Latitude, B + 0.03916 * kArcsec * (std::cos(L) - std::sin(L)), 1e-12);
}

TEST_F(TermsStoreTest, StartZeroReadsFromTheFirstByte) {
    WriteFile(dir.path() / "PLANETS.NDX",
              IndexBytes({Counts(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})}));
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(NumberedTerms(2)));
    Load(0);
    ASSERT_EQ(terms.Run[0].size(), 2u);
    EXPECT_EQ(terms.Run[0][0].Amplitude, 1.0);
}

TEST_F(TermsStoreTest, AllZeroCountsGiveTheFk5ZeroSum) {
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes({Counts(0, {})}));
    WriteFile(dir.path() / "PLANETS.DAT", "");
    EXPECT_EQ(Load(0), "");
    EXPECT_TRUE(terms.Run[0].empty());
    SphericalCoords r{};
    PlanetHeliocentric(terms, 0, 0.0, r);
    EXPECT_NEAR(r.Longitude, -4.379322e-7, 1e-13);
    EXPECT_NEAR(r.Longitude / kArcsec, -0.09033, 1e-9);
    EXPECT_NEAR(r.Latitude, 1.898530e-7, 1e-13);
    EXPECT_EQ(r.Radius, 0.0);
}

TEST_F(TermsStoreTest, MessagesForMissingFilesInOrder) {
    EXPECT_EQ(Load(1), "Index file not found !!!\nPlanetary terms file not found !!!\n");
    EXPECT_EQ(terms.Problems[1], TermsIndexMissing | TermsDataMissing);
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes({Counts(0, {1}), Counts(0, {1})}));
    EXPECT_EQ(Load(1), "Planetary terms file not found !!!\n");
    EXPECT_EQ(terms.Problems[1], unsigned{TermsDataMissing});
    EXPECT_EQ(terms.AllProblems(), unsigned{TermsDataMissing});
    EXPECT_TRUE(terms.Run[1].empty());
    // The record was read; the run stays empty, so evaluation gives zero sums.
    EXPECT_EQ(terms.Index[1].Block[0].Count, 1);
    SphericalCoords r{};
    PlanetHeliocentric(terms, 1, 0.0, r);
    EXPECT_EQ(r.Radius, 0.0);
}

TEST_F(TermsStoreTest, SlotNineAndNegativeSlotsAreIgnored) {
    EXPECT_EQ(Load(9), "");   // no file opened, so no message
    EXPECT_EQ(Load(-1), "");
    FreePlanetTerms(terms, 9);
    FreePlanetTerms(terms, -1);
    for (int slot = 0; slot < PlanetTermsSlots; ++slot) {
        EXPECT_TRUE(terms.Run[slot].empty());
        EXPECT_EQ(terms.Problems[slot], 0u);
    }
}

TEST_F(TermsStoreTest, IndexRecordOutlivesTheRelease) {
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes({Counts(0, {2, 1})}));
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(NumberedTerms(3)));
    Load(0);
    ASSERT_EQ(terms.Run[0].size(), 3u);
    FreePlanetTerms(terms, 0);
    EXPECT_TRUE(terms.Run[0].empty());
    EXPECT_EQ(terms.Index[0].Block[0].Count, 2);
    EXPECT_EQ(terms.Index[0].Block[1].Count, 1);
}

struct DamagedCase {
    const char* name;
    std::string index;
    int dataTerms;
};

class DamagedFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, LeaveTheRunEmptyAndSaySo) {
    const DamagedCase& c = GetParam();
    ScratchDir dir("kelvo-damaged");
    WriteFile(dir.path() / "PLANETS.NDX", c.index);
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(NumberedTerms(c.dataTerms)));
    PlanetTerms terms;
    Said said;
    EXPECT_EQ(LoadPlanetTerms(terms, dir.prefix(), 1, said.sink()), unsigned{TermsDamaged});
    EXPECT_EQ(said.text, "Planetary terms files damaged !!!\n") << c.name;
    EXPECT_TRUE(terms.Run[1].empty()) << c.name;
    SphericalCoords r{};
    PlanetHeliocentric(terms, 1, 0.3, r);  // walks nothing: zero sums
    EXPECT_EQ(r.Radius, 0.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(
        DamagedCase{"index shorter than the slot's record",
                    IndexBytes({Counts(0, {1})}) + std::string(40, '\0'), 5},
        DamagedCase{"run past the end of the data",
                    IndexBytes({Counts(0, {}), Counts(3, {2, 0, 0, 0, 0, 0, 1})}), 5},
        DamagedCase{"negative count", IndexBytes({Counts(0, {}), Counts(0, {3, -1})}), 5},
        DamagedCase{"negative start", IndexBytes({Counts(0, {}), Counts(-2, {1})}), 5},
        DamagedCase{"counts past the data file",
                    IndexBytes({Counts(0, {}), Counts(0, {32767, 32767, 32767})}), 2}));

// Damage that a load must refuse before it costs anything, or that would
// put a body at a plausible wrong place.
struct HostileCase {
    const char* name;
    std::vector<SeriesTerm> terms;  // the data file; the index is one slot-1 run over them all
    const char* detail;             // part of the slot's detail
};

class HostileTerms : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTerms, AreDamageWithTheFileNamed) {
    const HostileCase& c = GetParam();
    ScratchDir dir("kelvo-hostile");
    std::array<int, 18> counts{};
    counts[0] = static_cast<int>(c.terms.size()) - 1;  // L0
    counts[12] = 1;                                      // R0
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes({Counts(0, {}), Counts(0, counts)}));
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(c.terms));
    PlanetTerms terms;
    Said said;
    EXPECT_EQ(LoadPlanetTerms(terms, dir.path().string(), 1, said.sink()), unsigned{TermsDamaged})
        << c.name;
    EXPECT_EQ(said.text, "Planetary terms files damaged !!!\n") << c.name;
    EXPECT_TRUE(terms.Run[1].empty()) << c.name;
    EXPECT_NE(UnusableSlot(terms, 1).find(c.detail), std::string::npos)
        << c.name << ": " << UnusableSlot(terms, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileTerms,
    ::testing::Values(
        HostileCase{"NaN amplitude", {{1, 0, 0}, {std::nan(""), 0, 0}, {1, 0, 0}},
                    "PLANETS.DAT: term 1 (of slot 1's run of 3 terms from term 0) is not a finite"},
        HostileCase{"infinite frequency", {{1, 0, 0}, {1, 0, INFINITY}}, "term 1"},
        HostileCase{"absurd amplitude", {{1e300, 0, 0}, {1, 0, 0}}, "term 0"},
        HostileCase{"absurd phase", {{1, 1e9, 0}, {1, 0, 0}}, "term 0"}));

TEST(HostileTerms, RunLongerThanAnySeriesIsRefusedUnread) {
    // Counts at their maxima: 18 x 32767 terms, over half a million. The
    // data file is too short too, but the length alone is refused first.
    ScratchDir dir("kelvo-huge");
    IndexRecordSpec huge{};
    for (auto& pair : huge) pair = {0, 32767};
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes({huge, huge}));
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(NumberedTerms(3)));
    PlanetTerms terms;
    EXPECT_EQ(LoadPlanetTerms(terms, dir.path().string(), 1, {}), unsigned{TermsDamaged});
    EXPECT_NE(UnusableSlot(terms, 1).find("run of 589806 terms from term 0 is longer than any "
                                          "real series (at most 10000)"),
              std::string::npos)
        << UnusableSlot(terms, 1);
    // Within the bound, a whole run loads.
    std::array<int, 18> counts{};
    counts[0] = static_cast<int>(MaxTermsPerSlot) - 1;
    counts[12] = 1;
    WriteFile(dir.path() / "PLANETS.NDX", IndexBytes({Counts(0, {}), Counts(0, counts)}));
    WriteFile(dir.path() / "PLANETS.DAT",
              TermBytes(std::vector<SeriesTerm>(MaxTermsPerSlot, SeriesTerm{1e-9, 1.0, 100.0})));
    EXPECT_EQ(LoadPlanetTerms(terms, dir.path().string(), 1, {}), 0u);
    EXPECT_EQ(terms.Run[1].size(), static_cast<std::size_t>(MaxTermsPerSlot));
}

TEST(HostileTerms, NamedPipesAndFoldersCountAsMissingWithoutBlocking) {
    ScratchDir dir("kelvo-fifo");
    ASSERT_EQ(::mkfifo((dir.path() / "PLANETS.NDX").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "PLANETS.DAT");
    PlanetTerms terms;
    Said said;
    EXPECT_EQ(LoadPlanetTerms(terms, dir.path().string(), 3, said.sink()),
              TermsIndexMissing | TermsDataMissing);
    EXPECT_EQ(said.text, "Index file not found !!!\nPlanetary terms file not found !!!\n");
    EXPECT_EQ(UnusableSlot(terms, 3),
              (dir.path() / "PLANETS.NDX").string() + ": cannot be opened (not a regular file)");
}

TEST(HostileTerms, SlotWithoutLongitudeOrRadiusSeriesLoadsSilentlyButIsUnusable) {
    ScratchDir dir("kelvo-zeroed");
    // Slot 3's L0 count zeroed: a run of B and R terms only.
    WriteFile(dir.path() / "PLANETS.NDX",
              IndexBytes({Counts(0, {}), Counts(0, {}), Counts(0, {}),
                          Counts(0, {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1})}));
    WriteFile(dir.path() / "PLANETS.DAT", TermBytes(NumberedTerms(3)));
    PlanetTerms terms;
    Said said;
    EXPECT_EQ(LoadPlanetTerms(terms, dir.path().string(), 3, said.sink()), 0u);
    EXPECT_EQ(said.text, "");
    EXPECT_EQ(terms.Run[3].size(), 3u);
    EXPECT_NE(UnusableSlot(terms, 3).find("slot 3 holds no series for the longitude and the "
                                          "radius vector"),
              std::string::npos);
    // The shipped files are usable for every slot.
    const PlanetTerms shipped = LoadPlanetTerms(KELVO_DATA_DIR, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {});
    for (int slot = 0; slot < PlanetTermsSlots; ++slot) EXPECT_EQ(UnusableSlot(shipped, slot), "");
}

struct PlutoCase {
    double T, longitude, latitude, radius;
};

// Regression pins: these values are this theory's own output at T = 0 and
// T = 0.1 (as the system's design states them), not an independent check;
// they catch a change to the table or the arguments.
class PlutoTable : public ::testing::TestWithParam<PlutoCase> {};

TEST_P(PlutoTable, OwnValuesWithoutTheTerms) {
    const PlutoCase c = GetParam();
    const PlanetTerms none;  // Pluto never touches the terms
    SphericalCoords r{};
    HeliocentricPosition(none, 9, c.T, r);
    EXPECT_NEAR(r.Longitude / kDeg, c.longitude, 5e-6);
    EXPECT_NEAR(r.Latitude / kDeg, c.latitude, 5e-6);
    EXPECT_NEAR(r.Radius, c.radius, 5e-7);
}

INSTANTIATE_TEST_SUITE_P(RegressionPins, PlutoTable,
                         ::testing::Values(PlutoCase{0.0, 250.54546, 11.16139, 30.223583},
                                           PlutoCase{0.1, 272.94875, 5.25667, 31.763360},
                                           // Meeus' example instant, 1992 October 13.0 TD.
                                           PlutoCase{-0.072183436, 232.74009, 14.58769,
                                                     29.711383}));

// Meeus' Table 37.A (the places of date) gives his example 37.a: latitude
// and radius vector to the last printed digit; the longitude comes out
// 232.740750 deg, as libnova's evaluation of the same table gives it too,
// 0.14" from the printed 232.74071.
TEST(PlutoHeliocentric, MeeusTableGivesExample37a) {
    SphericalCoords r{};
    PlutoHeliocentric(-0.072183436, r, PlutoTerms::Meeus);
    EXPECT_NEAR(r.Longitude / kDeg, 232.74071, 0.00005);
    EXPECT_NEAR(r.Latitude / kDeg, 14.58782, 0.000005);
    EXPECT_NEAR(r.Radius, 29.711111, 0.0000005);
}

TEST(PlutoHeliocentric, MeeusSecondEditionExample37a) {
    // Meeus, Astronomical Algorithms, 2nd ed. (1998), example 37.a, 1992
    // October 13.0 TD: l = 232.74071 deg, b = 14.58782 deg, r = 29.711111 au.
    // Our 43-row table gives 232.74009, 14.58769, 29.711383 (the pin above):
    // 2.2", 0.5" and 2.7e-4 au from the printed values, hence the tolerances.
    SphericalCoords r{};
    PlutoHeliocentric(-0.072183436, r);
    EXPECT_NEAR(r.Longitude / kDeg, 232.74071, 0.0008);
    EXPECT_NEAR(r.Latitude / kDeg, 14.58782, 0.0002);
    EXPECT_NEAR(r.Radius, 29.711111, 0.0003);
}
