// The source catalogue: good and bad lines, the epochs, the sample file.
#include <gtest/gtest.h>

#include <cmath>

#include "Catalogue.h"
#include "Sources.h"
#include "ScratchDir.h"
#include "Units.h"

using namespace kelvo;

struct LineCase {
    const char* name;
    std::string line;
    double ra, dec;        // degrees, J2000, when read
    const char* problem;   // part of the problem, "" when read
};

class CatalogueLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CatalogueLines, ReadOrReportedWithTheirLine) {
    const LineCase& c = GetParam();
    const Catalogue cat = ParseCatalogue("# header\n\n" + c.line + "\nNext, 10, 20\n", "s.cat");
    ASSERT_FALSE(cat.Entries.empty()) << c.name;
    EXPECT_EQ(cat.Entries.back().Name, "Next") << c.name;  // the rest always loads
    if (*c.problem == '\0') {
        ASSERT_EQ(cat.Entries.size(), 2u) << c.name;
        ASSERT_TRUE(cat.Problems.empty()) << c.name << ": " << Describe(cat.Problems[0]);
        EXPECT_NEAR(cat.Entries[0].RaDeg, c.ra, 1e-7) << c.name;
        EXPECT_NEAR(cat.Entries[0].DecDeg, c.dec, 1e-7) << c.name;
    } else {
        EXPECT_EQ(cat.Entries.size(), 1u) << c.name;
        ASSERT_EQ(cat.Problems.size(), 1u) << c.name;
        EXPECT_EQ(cat.Problems[0].Line, 3) << c.name;
        EXPECT_EQ(cat.Problems[0].File, "s.cat");
        EXPECT_NE(cat.Problems[0].Text.find(c.problem), std::string::npos)
            << c.name << ": " << cat.Problems[0].Text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueLines,
    ::testing::Values(
        LineCase{"degrees", "Kassiopeia, 350.85, 58.815", 350.85, 58.815, ""},
        LineCase{"sexagesimal with note", "3C 286, 13:31:08.29, +30:30:33.0, J2000, quasar, bright",
                 202.78454166667, 30.509166666667, ""},
        LineCase{"hours with h", "Krebs, 5h34m31.94s, 22d00m52.2s", 83.633083333333, 22.0145, ""},
        LineCase{"comment after", "X, 10, -20  # a comment", 10, -20, ""},
        LineCase{"CR LF and blanks", "  Y ,  1.5 ,  2.5  \r", 1.5, 2.5, ""},
        LineCase{"UTF-8 name", "Z\xC3\xBCrich, 1, 2", 1, 2, ""},
        LineCase{"missing declination", "Lonely, 10", 0, 0, "needs name, right ascension"},
        LineCase{"no name", ", 10, 20", 0, 0, "no name"},
        LineCase{"name too long", std::string(40, 'N') + ", 10, 20", 0, 0, "longer than 39"},
        LineCase{"39 characters in 42 bytes", std::string(37, 'N') + "\xF0\x9F\x94\xAD" "N, 10, 20",
                 10, 20, ""},
        LineCase{"40 characters, some of two bytes", std::string(20, 'N') + std::string(
                     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
                     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC") +
                     ", 10, 20", 0, 0, "longer than 39 characters"},
        LineCase{"bad right ascension", "Bad, 25h, 20", 0, 0, "right ascension \"25h\""},
        LineCase{"absurd right ascension", "Big RA, 1e300, 5", 0, 0, "right ascension \"1e300\""},
        LineCase{"right ascension turned once", "Turned, -10, 5", 350, 5, ""},
        LineCase{"bad declination", "Bad, 10, 95", 0, 0, "declination \"95\""},
        LineCase{"unknown epoch", "Bad, 10, 20, B1900", 0, 0, "epoch \"B1900\": J2000 or B1950"},
        LineCase{"control character", "Ba\x01" "d, 10, 20", 0, 0, "control character"},
        LineCase{"not UTF-8", "Z\xFCrich, 10, 20", 0, 0, "not UTF-8"},
        LineCase{"over-long line", "Long, 10, 20, J2000, " + std::string(1200, 'x'), 0, 0,
                 "longer than 1000 characters"},
        LineCase{"flux with index", "F, 10, 20, J2000, flux=12.5@1420, index=-0.8", 10, 20, ""},
        LineCase{"flux without frequency", "F, 10, 20, J2000, flux=12.5", 0, 0,
                 "flux \"12.5\": JY@MHZ"},
        LineCase{"unknown scale", "F, 10, 20, J2000, scale=3C999", 0, 0,
                 "scale \"3C999\": no such flux scale"},
        LineCase{"negative size", "F, 10, 20, J2000, size=-3", 0, 0, "size \"-3\""}));

// A catalogue beyond 4 MiB: its first lines up to the limit are read, the
// rest is not, and a problem says how far it was read.
TEST(Catalogue, BeyondFourMebibytesOnlyTheFirstLines) {
    ScratchDir dir("kelvo-big-catalogue");
    std::string text;
    int lines = 0;
    while (text.size() <= CatalogueSizeLimit + 1000) {
        text += "Source " + std::to_string(lines++) + ", 10.5, 20.25, J2000, a note to fill a line\n";
    }
    WriteFile(dir.path() / "sources.cat", text);
    const Catalogue cat = ReadCatalogue((dir.path() / "sources.cat").string());
    ASSERT_EQ(cat.Problems.size(), 1u);
    EXPECT_NE(cat.Problems[0].Text.find("larger than 4 MiB: its first " +
                                        std::to_string(cat.Entries.size()) + " lines are read"),
              std::string::npos)
        << cat.Problems[0].Text;
    EXPECT_LT(cat.Entries.size(), static_cast<std::size_t>(lines));
    EXPECT_GT(cat.Entries.size(), static_cast<std::size_t>(lines) - 30);
    EXPECT_EQ(cat.Entries.back().Name, "Source " + std::to_string(cat.Entries.size() - 1));
}

// A name already taken (by the object menu, or by a line before) keeps its
// entry, which the list still offers, and is said with its line.
TEST(Catalogue, NamesAlreadyTakenAreSaid) {
    const Catalogue cat = ParseCatalogue(
        "Cas A, 350.85, 58.815\nOwn, 10, 20\nown, 11, 21\nOther, 12, 22\n", "s.cat");
    ASSERT_EQ(cat.Entries.size(), 4u);
    ASSERT_EQ(cat.Problems.size(), 2u);
    EXPECT_EQ(cat.Problems[0].Line, 1);
    EXPECT_NE(cat.Problems[0].Text.find("\"Cas A\" is a name of the object menu"), std::string::npos)
        << cat.Problems[0].Text;
    EXPECT_EQ(cat.Problems[1].Line, 3);
    EXPECT_NE(cat.Problems[1].Text.find("is line 2's name already"), std::string::npos)
        << cat.Problems[1].Text;
    EXPECT_EQ(FindInCatalogue(cat, "OWN")->RaDeg, 10.0);  // the first keeps the name
}

// The flux fields leave the note and become the entry's flux; the rest of
// the note stays as written.
TEST(Catalogue, FluxFieldsOfAnEntry) {
    const Catalogue cat = ParseCatalogue(
        "My source, 12:00:00, +45:00:00, J2000, quasar, flux=12.5@1420, index=-0.8, size=3, "
        "bright\nCal, 10, 20, J2000, scale=3C286\nPlain, 10, 20, J2000, a note\n",
        "s.cat");
    ASSERT_EQ(cat.Entries.size(), 3u);
    const CatalogueEntry& e = cat.Entries[0];
    EXPECT_EQ(e.Note, "quasar, bright");
    ASSERT_TRUE(e.Flux);
    EXPECT_DOUBLE_EQ(e.Flux->Jy, 12.5);
    EXPECT_DOUBLE_EQ(e.Flux->AtMhz, 1420.0);
    EXPECT_DOUBLE_EQ(e.Flux->Index, -0.8);
    EXPECT_DOUBLE_EQ(e.Flux->SizeArcmin, 3.0);
    ASSERT_TRUE(cat.Entries[1].Flux);
    EXPECT_EQ(cat.Entries[1].Flux->Scale, "3C286");
    EXPECT_FALSE(cat.Entries[2].Flux);
    EXPECT_EQ(cat.Entries[2].Note, "a note");
}

TEST(Catalogue, B1950PlacesAreCarriedToJ2000) {
    // 3C 273: B1950 12h26m33.246s +02d19'43.29" is J2000 12h29m06.70s
    // +02d03'08.6" (the published J2000 place of the quasar).
    const Catalogue cat = ParseCatalogue("3C 273, 12:26:33.246, +02:19:43.29, B1950\n", "s.cat");
    ASSERT_EQ(cat.Entries.size(), 1u);
    EXPECT_NEAR(cat.Entries[0].RaDeg, Hms(12, 29, 6.70) * 15, 0.5 / 3600);
    EXPECT_NEAR(cat.Entries[0].DecDeg, Dms(2, 3, 8.6), 0.5 / 3600);
}

TEST(Catalogue, TheSampleLoadsWhole) {
    const Catalogue cat = ReadCatalogue(KELVO_DATA_DIR "/sources.cat");
    EXPECT_TRUE(cat.Problems.empty()) << Describe(cat.Problems[0]);
    EXPECT_EQ(cat.Entries.size(), 26u);
    for (const char* name : {"3C 48", "3c 286", "Hydra A", "DR21", "psr b0329+54", "S9"})
        EXPECT_NE(FindInCatalogue(cat, name), nullptr) << name;
    EXPECT_EQ(FindInCatalogue(cat, "Vulcan"), nullptr);
    // A missing file is no problem (the catalogue is optional); a folder is.
    EXPECT_TRUE(ReadCatalogue("/nonexistent/sources.cat").Problems.empty());
    ASSERT_EQ(ReadCatalogue(KELVO_DATA_DIR).Problems.size(), 1u);
}

TEST(Catalogue, SelectingAnEntryMakesAFixedSource) {
    ObservationState s;
    s.RedrawPending = false;
    SelectCatalogueEntry(s, {"Z\xC3\xBCrich \xE2\x98\x85", 83.6, 22.0, "", std::nullopt});
    EXPECT_EQ(s.Kind, SourceKind::Fixstar);
    EXPECT_DOUBLE_EQ(s.SourceRa, 83.6 * kDeg);
    EXPECT_STREQ(s.SourceName, "Z\xFCrich ?");  // Latin-1 for the source button
    EXPECT_TRUE(s.RedrawPending);
}

// The names observers type stand at the catalogue places of the sources they
// name, within 1": those of the menu and the named ones, and those of the
// sample catalogue. The places (J2000) from the literature, not from our
// tables: SIMBAD (Cas A, M1, M42), NED (Cyg A, VLBI core), ICRF3 (M87), Reid
// & Brunthaler 2004 (Sgr A*), the VLA calibrator list (3C 48, 3C 147, 3C 286).
TEST(Sources, NamesObserversTypeStandAtTheirCataloguePlaces) {
    const struct {
        const char* Typed;
        double RaHours, DecDeg;
    } cases[] = {
        {"Cas A", Hms(23, 23, 24.0), Dms(58, 48, 54)},
        {"3C 461", Hms(23, 23, 24.0), Dms(58, 48, 54)},
        {"Cyg A", Hms(19, 59, 28.3566), Dms(40, 44, 2.097)},
        {"3C 405", Hms(19, 59, 28.3566), Dms(40, 44, 2.097)},
        {"Tau A", Hms(5, 34, 31.94), Dms(22, 0, 52.2)},
        {"Crab", Hms(5, 34, 31.94), Dms(22, 0, 52.2)},
        {"M1", Hms(5, 34, 31.94), Dms(22, 0, 52.2)},
        {"Vir A", Hms(12, 30, 49.42338), Dms(12, 23, 28.0439)},
        {"M87", Hms(12, 30, 49.42338), Dms(12, 23, 28.0439)},
        {"3C 274", Hms(12, 30, 49.42338), Dms(12, 23, 28.0439)},
        {"Sgr A*", Hms(17, 45, 40.0409), Dms(-29, 0, 28.118)},
        {"Sgr A", Hms(17, 45, 40.0409), Dms(-29, 0, 28.118)},
        {"M42", Hms(5, 35, 17.3), Dms(-5, 23, 28)},
        {"3C 48", Hms(1, 37, 41.2994), Dms(33, 9, 35.133)},
        {"3C 147", Hms(5, 42, 36.1379), Dms(49, 51, 7.234)},
        {"3C 286", Hms(13, 31, 8.288), Dms(30, 30, 32.96)},
    };
    const Catalogue sample = ReadCatalogue(KELVO_DATA_DIR "/sources.cat");
    for (const auto& c : cases) {
        double ra = 0, dec = 0;
        if (const SourceEntry* e = FindSource(c.Typed)) {
            ASSERT_EQ(e->Kind, SourceKind::Fixstar) << c.Typed;
            ra = e->RaDeg;
            dec = e->DecDeg;
        } else {
            const CatalogueEntry* k = FindInCatalogue(sample, c.Typed);
            ASSERT_NE(k, nullptr) << c.Typed;
            ra = k->RaDeg;
            dec = k->DecDeg;
        }
        const double dRa = std::remainder(ra - c.RaHours * 15, 360.0) * std::cos(dec * kDeg);
        EXPECT_LT(std::hypot(dRa, dec - c.DecDeg) * 3600, 1.0) << c.Typed;
    }
}
