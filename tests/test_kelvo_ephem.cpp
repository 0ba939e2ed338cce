// kelvo-ephem run as a program: the window's texts for the same state,
// JSON that parses, and one clear line with status 2 for each bad input.
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QProcess>

#include "EphemRun.h"
#include "WindowFixture.h"


// The window and the program must agree for one state. The window's CygnusA1 and INC101 actions
// are triggered and the window is redrawn, then kelvo-ephem runs with the same source, instant and
// step. Each printed line can then be compared one to one with a readout, a tooltip or a table
// row.
TEST_F(WindowTest, CommandLineShowsWhatTheWindowShows) {
    Open();
    form().CygnusA1->trigger();
    form().INC101->trigger();
    Update();  // readouts and a full redraw with the 121-line table
    // The --at instant and --step 12 must be those the window uses. Over 24 h a 12-minute step
    // makes 24·60/12 = 120 steps, so the table has 121 rows with both ends, as the count below
    // expects.
    const EphemRun r = Ephem(dir_.path(), {"--source", "cygnus a, distant galaxy", "--at",
                                           "2009-05-10 21:13:07", "--step", "12", "--table"});
    // ASSERT stops the test here and prints stderr. With a non-zero status every line count and
    // index below would be meaningless.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
    // SkipEmptyParts drops the empty piece after the last newline, so each entry is exactly one
    // printed line.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The ten readouts, the site (the location label's tooltip in the
    // window), for a fixed source its galactic place and LSR correction (the
    // RA/DEC readout's tooltip), the table, the four radio lines.
    ASSERT_EQ(lines.size(), 10 + 1 + 1 + 121 + 4);
    // The list follows the order in which kelvo-ephem prints, not the widgets' numbering (Label5
    // comes before Label4). Reordering either side breaks the index match in the loop.
    const QStringList window = {form().Label1->text(), form().Label2->text(),
                                form().Button1->text(), form().Button3->text(),
                                form().Label3->text(), form().Label5->text(),
                                form().Label4->text(), form().Label6->text(),
                                form().Label7->text(), form().Label8->text()};
    // The << i tags a failing comparison with its index, so a mismatch points to one readout.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[i], window[i]) << i;
    // The expected text is built from UTF-8 because the degree sign lies outside ASCII. The values
    // are those of the fixture's site file.
    EXPECT_EQ(lines[10], QString::fromUtf8("Site: Tarnwick, 15.0000\u00b0 E, 50.0000\u00b0 N, 500 m"));
    // mid(16) drops "Site: " and the site's name with its comma and space (6 + 8 + 2 characters).
    // What is left are the coordinates and the height, which the window keeps in Label9's tooltip,
    // not in its text.
    EXPECT_TRUE(form().Label9->toolTip().contains(lines[10].mid(16)));
    // Only the prefix is checked, so the digits after 76.19 and the LSR part that follows may
    // change without breaking this line.
    EXPECT_TRUE(lines[11].startsWith("Galactic l= 76.19"));
    // The whole line must appear inside Label6's tooltip, so the window and the command line must
    // format the galactic place identically.
    EXPECT_TRUE(form().Label6->toolTip().contains(lines[11]));
    for (int i = 0; i < 121; ++i) EXPECT_EQ(lines[12 + i], form().ListBox1->item(i)->text()) << i;
}

// The JSON must parse. Its numeric keys must be JSON numbers rather than formatted strings, and
// they carry enough digits for the tight tolerances below.
TEST_F(WindowTest, CommandLineJsonParsesAndCarriesFullPrecision) {
    // --zone UT makes the clock reading the instant itself. 2024-02-29 is a leap day with JD
    // 2460369.5 at midnight, and 86399/86400 ≈ 0.99999 of a day later gives 2460370.49999. With
    // --step 60 the table has 24 + 1 = 25 rows.
    const EphemRun r =
        Ephem(dir_.path(), {"--ra", "83.633", "--dec", "22.0145", "--name", "Crab", "--at",
                            "2024-02-29 23:59:59", "--zone", "UT", "--json", "--table", "--step",
                            "60"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Passing the error struct lets the assertion fail with a reason, and the raw output is
    // streamed with it.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    const QJsonObject o = doc.object();
    // isDouble fails if a value was written as a string or the key is missing, because a missing
    // key gives an undefined value.
    for (const char* key : {"julian_date", "lst_rad", "gha_hours", "azimuth_deg",
                            "elevation_deg", "ra_rad", "dec_rad"})
        EXPECT_TRUE(o.value(key).isDouble()) << key;
    EXPECT_TRUE(o.value("visible").isBool());
    EXPECT_NEAR(o.value("julian_date").toDouble(), 2460370.49999, 1e-5);
    // A tolerance of 1e-15 rad allows only the last digits of a double. The radians must be the
    // typed degrees times π/180 with no rounding through a printed form.
    EXPECT_NEAR(o.value("ra_rad").toDouble(), 83.633 * 3.141592653589793 / 180, 1e-15);
    // The readouts object carries the same strings that text mode prints, including the
    // "Sourceobject: " label.
    EXPECT_EQ(o.value("readouts").toObject().value("source").toString(), "Sourceobject: Crab");
    const QJsonArray table = o.value("table").toArray();
    ASSERT_EQ(table.size(), 25);
    // The last row lies at exactly 24.0 hours, so the table includes both ends of the day.
    EXPECT_EQ(table[24].toObject().value("hours").toDouble(), 24.0);
    // Table rows carry their text line as well as numbers, and the first one starts at 00.0h.
    EXPECT_TRUE(table[0].toObject().value("line").toString().startsWith("00.0h a="));
    // visible must agree with a positive elevation. Under this check an elevation of exactly 0
    // counts as not visible.
    EXPECT_EQ(o.value("visible").toBool(), o.value("elevation_deg").toDouble() > 0);
}

TEST_F(WindowTest, CommandLineNamesCountCharactersNotBytes) {
    // 39 characters, one of them of four bytes in UTF-8 (42 bytes): whole.
    const QString name = QString(37, 'n') + QString::fromUtf8("\U0001F52D") + "n";
    const EphemRun r =
        Ephem(dir_.path(), {"--ra", "83.633", "--dec", "22.0145", "--name", name, "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // The JSON's source keeps the name as typed, the four-byte character included.
    EXPECT_EQ(o.value("source").toString(), name);
    // The window's line is Latin-1: the telescope shows as '?', the rest as typed.
    EXPECT_EQ(o.value("readouts").toObject().value("source").toString(),
              "Sourceobject: " + QString(37, 'n') + "?n");
    // A character inside Latin-1 (ü) must reach the text readout unchanged rather than becoming
    // '?'.
    const EphemRun umlaut = Ephem(dir_.path(), {"--ra", "1", "--dec", "2", "--name",
                                                QString::fromUtf8("Z\u00fcrich")});
    // The trailing \n pins the end of the line, so nothing may follow the name.
    EXPECT_TRUE(umlaut.out.contains(QString::fromUtf8("Sourceobject: Z\u00fcrich\n")))
        << umlaut.out.toStdString();
}

// A catalogue beyond its 4 MiB is read in part: a name of the part not
// read is unknown, and the reason is said with it.
TEST_F(WindowTest, CommandLineSaysWhyANameBeyondTheReadPartIsUnknown) {
    std::string text;
    // 5u << 20 is 5 MiB, past the 4 MiB limit. From src 100000 on, each line is 28 bytes, and the
    // lines before it take 2 688 890 bytes. So 4 MiB falls near src 153764 and the loop ends near
    // src 191214: src 190000 is in the file but beyond the part that is read.
    for (int i = 0; text.size() < 5u << 20; ++i)
        text += "src " + std::to_string(i) + ", 5.5h, 20, J2000\n";
    // Write puts the catalogue in the fixture's directory, the working directory of each run.
    Write("sources.cat", text);
    // src 12 lies in the first few hundred bytes, so it is found despite the oversized file.
    const EphemRun near = Ephem(dir_.path(), {"--source", "src 12", "--json"});
    EXPECT_EQ(near.status, 0) << near.err.toStdString();
    const EphemRun far = Ephem(dir_.path(), {"--source", "src 190000", "--json"});
    // A failed lookup exits with 2 and prints nothing on stdout, even with --json.
    EXPECT_EQ(far.status, 2);
    EXPECT_TRUE(far.out.isEmpty());
    // Both the note about the size and the unknown-source message must reach stderr, so a user
    // learns why a name that is in the file is not found.
    EXPECT_TRUE(far.err.contains("sources.cat: larger than 4 MiB: its first"))
        << far.err.toStdString();
    EXPECT_TRUE(far.err.contains("unknown source \"src 190000\"")) << far.err.toStdString();
}

// Without PLANETS.DAT, sources that need its terms fail with status 3, one stderr line and no
// output. The Moon and fixed sources must still work.
TEST_F(WindowTest, CommandLineWithoutUsableTermsPrintsNothingAndExitsThree) {
    // File() names a path in the fixture's directory. Removing the file there makes the program's
    // open fail with ENOENT, whose standard text the message must quote.
    std::filesystem::remove(File("PLANETS.DAT"));
    for (const char* source : {"Mars", "Sun", "Pluto"}) {
        const EphemRun r = Ephem(dir_.path(), {"--source", source, "--json", "--table"});
        // Status 3 differs from 2, the status of bad input, so a script can tell a missing data
        // file from a mistyped option.
        EXPECT_EQ(r.status, 3) << source;
        // Not even the start of the JSON or a table header may reach stdout.
        EXPECT_TRUE(r.out.isEmpty()) << source << ": " << r.out.toStdString();
        // Exactly one newline means exactly one line on stderr.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("PLANETS.DAT: cannot be opened (No such file or directory)"))
            << r.err.toStdString();
    }
    // The Moon and fixed sources need no terms.
    for (const char* source : {"Moon", "Cygn A"}) {
        // The missing file must not touch these runs: they need status 0 and an empty stderr, with
        // no warning.
        const EphemRun r = Ephem(dir_.path(), {"--source", source, "--json"});
        EXPECT_EQ(r.status, 0) << source << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

// name labels the case in gtest's failure output. args are the options passed to the program.
// message is a substring that the single stderr line must contain.
struct BadInput {
    const char* name;
    QStringList args;
    const char* message;
};

// Combines the window fixture with gtest's value parameters, so every BadInput runs against the
// fixture's directory and site file.
class CommandLineErrors : public WindowTest, public ::testing::WithParamInterface<BadInput> {};

// Every case must fail the same way: exit 2, nothing on stdout, exactly one stderr line under 160
// characters, and the expected text in it.
TEST_P(CommandLineErrors, ExitTwoWithOneLineAndNoOutput) {
    const BadInput& c = GetParam();
    const EphemRun r = Ephem(dir_.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_TRUE(r.out.isEmpty()) << c.name;
    EXPECT_EQ(r.err.count('\n'), 1) << c.name;
    EXPECT_LT(r.err.size(), 160) << c.name;  // readable: long arguments are cut
    // contains rather than equality, so the program's prefix and any text after the expected part
    // are left open.
    EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
}

// Worked bounds among the cases: 24:00:00 fails because a right ascension must stay below 24
// hours. 2023-02-29 fails because 2023 is no leap year. 1 s steps over 99 years make about
// 99·365.25·86400 ≈ 3.12e9 rows, past 1e9. -1e-320 still counts as below zero. The 400 nines and
// the 300 x's are cut with "..." and newlines shown as '?', keeping the message under 160
// characters on one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(
        BadInput{"unknown source", {"--source", "Vulcan"}, "unknown source \"Vulcan\""},
        BadInput{"malformed date", {"--at", "2009-13-10 21:13:07"}, "--at takes"},
        BadInput{"malformed time", {"--at", "2009-05-10 24:00:00"}, "--at takes"},
        BadInput{"no such day", {"--at", "2023-02-29 12:00:00"}, "--at takes"},
        BadInput{"date alone of no day", {"--at", "2009-05-32"}, "--at takes"},
        BadInput{"bad step", {"--step", "15"}, "--step takes 60, 30, 12 or 6"},
        BadInput{"bad zone", {"--zone", "CET"}, "--zone takes"},
        BadInput{"zone out of range", {"--zone", "99"}, "--zone takes"},
        BadInput{"ra without dec", {"--ra", "10"}, "--ra and --dec go together"},
        BadInput{"ra not a number", {"--ra", "10q", "--dec", "5"}, "--ra \"10q\": not a right"},
        BadInput{"ra of 24 hours", {"--ra", "24:00:00", "--dec", "5"}, "below 24 hours"},
        BadInput{"minutes of 60", {"--ra", "5h60m", "--dec", "5"}, "not a right ascension"},
        BadInput{"dec not a number", {"--ra", "5h", "--dec", "north"}, "not a declination"},
        BadInput{"source and ra", {"--source", "Sun", "--ra", "1", "--dec", "2"}, "exclude"},
        BadInput{"missing value", {"--source"}, "--source needs a value"},
        BadInput{"unknown option", {"--verbose"}, "unknown option \"--verbose\""},
        BadInput{"declination beyond the pole", {"--ra", "10", "--dec", "91"},
                 "--dec \"91\": a declination lies between -90 and +90 degrees"},
        BadInput{"declination below the pole", {"--ra", "10", "--dec", "-90:30:00"},
                 "a declination lies between -90 and +90 degrees"},
        BadInput{"right ascension beyond the double range",
                 {"--ra", QString(400, '9'), "--dec", "5"},
                 "--ra \"9999999999999999999999999999999999999999...\": this number is beyond"},
        BadInput{"name of 40 characters", {"--ra", "1", "--dec", "2", "--name", QString(40, 'n')},
                 "--name takes at most 39 characters"},
        BadInput{"absurd right ascension", {"--ra", "1e300", "--dec", "5"},
                 "--ra \"1e300\": a right ascension lies from 0 up to 360 degrees"},
        BadInput{"right ascension lost in rounding", {"--ra", "-1e-320", "--dec", "5"},
                 "a right ascension lies from 0 up to 360 degrees"},
        BadInput{"chart of another kind", {"--chart", "sky.bmp"}, "--chart takes a file name"},
        BadInput{"chart too small", {"--chart", "sky.png", "--width", "50"},
                 "--width takes whole pixels from 100 to 10000"},
        BadInput{"width without chart", {"--width", "800"}, "go with --chart"},
        BadInput{"view without chart", {"--view", "north"}, "go with --chart"},
        BadInput{"unknown view", {"--chart", "sky.png", "--view", "up"},
                 "--view takes rectangular, north, polar or elevation, not \"up\""},
        BadInput{"polar and another view", {"--chart", "sky.png", "--polar", "--view", "north"},
                 "exclude each other"},
        BadInput{"others without chart", {"--others"}, "go with --chart"},
        BadInput{"unknown line", {"--line", "CO"}, "--line takes HI, OH1612"},
        BadInput{"frequency of nothing", {"--frequency", "0"}, "--frequency takes MHz"},
        BadInput{"l without b", {"--l", "30"}, "--l and --b go together"},
        BadInput{"l beyond 360", {"--l", "400", "--b", "0"}, "--l takes galactic longitude"},
        BadInput{"radio without rows", {"--radio"}, "--radio adds the radio columns"},
        BadInput{"one-digit hour", {"--at", "2026-12-11T9:00"}, "--at takes"},
        BadInput{"offset of words", {"--at", "+soon"}, "--at takes"},
        BadInput{"what's up of one source", {"--whats-up", "--source", "Sun"},
                 "--whats-up lists every source"},
        BadInput{"offset without a unit", {"--at", "now+3"}, "--at takes"},
        BadInput{"days without events", {"--days", "3"}, "--almanac and --days go with --events"},
        BadInput{"almanac without events", {"--almanac"}, "--almanac and --days go with --events"},
        BadInput{"no days", {"--events", "--days", "0"}, "--days takes a whole number of days"},
        BadInput{"lowest elevation beyond the zenith", {"--events", "--min-el", "95"},
                 "--min-el takes an elevation in degrees from -90 to 90"},
        BadInput{"lowest elevation alone", {"--min-el", "10"},
                 "--min-el goes with --events or --from/--to/--every"},
        BadInput{"zone letter twice", {"--at", "2026-12-11T09:00ZZ"}, "--at takes"},
        BadInput{"range without its end", {"--from", "2026-12-11T00:00", "--every", "10m"},
                 "--from, --to and --every go together"},
        BadInput{"step without a unit",
                 {"--from", "2026-12-11T00:00", "--to", "2026-12-11T01:00", "--every", "10"},
                 "--every takes a positive duration"},
        BadInput{"negative step",
                 {"--from", "2026-12-11T00:00", "--to", "2026-12-11T01:00", "--every", "-5m"},
                 "--every takes"},
        BadInput{"zero step",
                 {"--from", "2026-12-11T00:00", "--to", "2026-12-11T01:00", "--every", "0s"},
                 "--every takes"},
        BadInput{"range backwards",
                 {"--from", "2026-12-11T02:00", "--to", "2026-12-11T01:00", "--every", "1m"},
                 "--to lies before --from"},
        BadInput{"too many rows",
                 {"--from", "2000-01-01T00:00", "--to", "2099-01-01T00:00", "--every", "1s"},
                 "more than 1e9 rows"},
        BadInput{"csv without a range", {"--csv"}, "--csv goes with --from"},
        BadInput{"dry run without track", {"--dry-run"}, "go with --track"},
        BadInput{"track at a time", {"--track", "--at", "2026-12-11T09:00"}, "--track follows"},
        BadInput{"track for no time", {"--track", "--duration", "-1"}, "--duration takes"},
        BadInput{"csv and jsonl",
                 {"--from", "2026-12-11T00:00", "--to", "2026-12-11T01:00", "--every", "1m",
                  "--csv", "--jsonl"},
                 "exclude each other"},
        BadInput{"range and table",
                 {"--from", "2026-12-11T00:00", "--to", "2026-12-11T01:00", "--every", "1m",
                  "--table"},
                 "print rows only"},
        BadInput{"rows of the Earth",
                 {"--source", "Earth", "--from", "2026-12-11T00:00", "--to", "2026-12-11T01:00",
                  "--every", "1m"},
                 "no place in the sky"},
        BadInput{"long multi-line source name",
                 {"--source", "Sirius\nline two\n" + QString(300, 'x')},
                 "unknown source \"Sirius?line two?xxxxxxxxxxxxxxxxxxxxxxxx...\""}));

// A failed write of the output must give exit status 1 and exactly one line naming the cause.
TEST_F(WindowTest, CommandLineWriteErrorIsExitOne) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A POSIX TZ of MEZ-1 means one hour east of UT, since POSIX inverts the sign. This matches
    // the fixture's UT+1 clock, so no zone warning joins the stderr compared exactly below.
    env.insert("TZ", "MEZ-1");
    p.setProcessEnvironment(env);
    // The working directory is where the program finds kelvo.cfg and the other data files.
    p.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    // /dev/full accepts the open but fails every write with ENOSPC, so the program's stdout cannot
    // be written.
    p.setStandardOutputFile("/dev/full");
    // KELVO_EPHEM is started directly rather than through Ephem, because stdout must go to a file.
    p.start(KELVO_EPHEM, {"--source", "Moon", "--table", "--step", "6"});
    // The 30 s bound turns a hang into a failure instead of a blocked test.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // An exact match: stderr holds this line with the standard text for ENOSPC and nothing else.
    EXPECT_EQ(err, "kelvo-ephem: cannot write the output: No space left on device\n");
}

// Problems in kelvo.cfg are warnings. The run still succeeds, and each warning appears both on
// stderr and in the JSON's warnings array.
TEST_F(WindowTest, CommandLineWarnsOfSiteFileProblems) {
    // These are the five lines the site test below also writes, except the height "117,7". The
    // program reads it as 117 m and warns.
    Write("kelvo.cfg", "Tarnwick\n117,7\n-15\n50\n-1\n");
    // TZ UTC0 puts the computer on UT, while the file's zone code -1 means UT+1. That mismatch
    // gives the second warning.
    const EphemRun r = Ephem(dir_.path(), {"--source", "Moon", "--json"}, "UTC0");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
    // Exactly two warnings: the height and the zone.
    ASSERT_EQ(err.size(), 2) << r.err.toStdString();
    EXPECT_EQ(err[0], "kelvo-ephem: warning: kelvo.cfg line 2: (height) \"117,7\" is more than a "
                      "number: read as 117 m");
    EXPECT_TRUE(err[1].contains("(zone code) -1 means UT+1, but this computer's clock runs on UT"));
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    const QJsonArray warnings = o.value("warnings").toArray();
    ASSERT_EQ(warnings.size(), 2);
    // The JSON keeps the warning text without the "kelvo-ephem: warning: " prefix that stderr
    // adds.
    EXPECT_EQ("kelvo-ephem: warning: " + warnings[0].toString(), err[0]);
    // A clock reading given on the command line is no reading of this
    // computer's clock: its zone is no concern then.
    const EphemRun at = Ephem(dir_.path(), {"--at", "2009-05-10 21:13:07", "--json"}, "UTC0");
    EXPECT_EQ(QJsonDocument::fromJson(at.out.toUtf8()).object().value("warnings").toArray().size(),
              1);
}

// --of-date moves the place from the catalogue's equinox to that of the date. --zone auto takes
// the computer's zone, half hours included.
TEST_F(WindowTest, CommandLineOfDateAndSystemZone) {
    const QStringList args = {"--source", "Tau A", "--at", "2026-12-11 21:13:07", "--json"};
    const EphemRun plain = Ephem(dir_.path(), args);
    // Only --of-date differs between the two runs, so any change in ra_rad comes from that option
    // alone.
    const EphemRun ofDate = Ephem(dir_.path(), args + QStringList{"--of-date"});
    ASSERT_EQ(ofDate.status, 0) << ofDate.err.toStdString();
    const QJsonObject a = QJsonDocument::fromJson(plain.out.toUtf8()).object();
    const QJsonObject b = QJsonDocument::fromJson(ofDate.out.toUtf8()).object();
    // A missing key would also read as false. The isBool check on the second run is what shows the
    // key is written.
    EXPECT_FALSE(a.value("of_date").toBool());
    EXPECT_TRUE(b.value("of_date").isBool());
    EXPECT_TRUE(b.value("of_date").toBool());
    // Tau A in 2026: about 21' from its catalogue place.
    const double dRa = (b.value("ra_rad").toDouble() - a.value("ra_rad").toDouble()) * 180 / 3.14159;
    EXPECT_GT(dRa * 60, 15.0);
    EXPECT_LT(dRa * 60, 25.0);
    // With --of-date the readout is labelled "RAnow=", so the text shows which place it gives.
    EXPECT_TRUE(b.value("readouts").toObject().value("ra_dec").toString().startsWith("RAnow="));
    // TZ IST-5:30 is 5 h 30 m east of UT in POSIX terms. --zone auto must take it over, and the
    // half hour must survive into "UT+5:30".
    const EphemRun zone = Ephem(dir_.path(), {"--zone", "auto", "--at", "2026-12-11 21:13:07"},
                                "IST-5:30");
    EXPECT_TRUE(zone.out.contains("Timezone: UT+5:30")) << zone.out.toStdString();
}

// Charts are drawn with no display. PNG size comes from --width and --height, an SVG is chosen by
// the file suffix, and the elevation view takes its extras. Non-regular files and unwritable paths
// are refused.
TEST_F(WindowTest, CommandLineDrawsTheSkyChartHeadless) {
    const QString png = QString::fromStdString(File("sky.png").string());
    const QString svg = QString::fromStdString(File("sky.svg").string());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With DISPLAY and QT_QPA_PLATFORM both gone, the chart must come out without any display
    // connection.
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");  // no display at all
    env.insert("TZ", "MEZ-1");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    // Width and height set the PNG's pixel size exactly, which is checked by reading the file
    // back.
    p.start(KELVO_EPHEM, {"--source", "Moon", "--chart", png, "--width", "800", "--height", "500"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // A missing or unreadable file gives a null QImage, whose size differs from 800×500, so this
    // line also fails if nothing was written.
    EXPECT_EQ(QImage(png).size(), QSize(800, 500));
    // The same QProcess is reused for each run. This run gives no size and only checks that an SVG
    // is written.
    p.start(KELVO_EPHEM, {"--source", "Moon", "--chart", svg, "--polar"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(File("sky.svg")));
    // The elevation view with the extras, the catalogue's sources among them.
    const QString elevation = QString::fromStdString(File("elevation.svg").string());
    // An SVG is text, so labels of the elevation view can be searched for in its bytes.
    p.start(KELVO_EPHEM, {"--source", "Moon", "--chart", elevation, "--view", "elevation",
                          "--sun-moon", "--others"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile drawn(elevation);
    ASSERT_TRUE(drawn.open(QIODevice::ReadOnly));
    const QByteArray text = drawn.readAll();
    // On failure the first 300 bytes are printed to show what was drawn.
    EXPECT_TRUE(text.contains(">UT<") && text.contains("horizon at its azimuth")) << text.left(300).toStdString();
    // A named pipe (made here, never a real device) at the name is refused
    // and left a pipe; so is a link to it.
    const std::filesystem::path fifo = File("pipe.png"), link = File("link.png");
    // mkfifo with mode 0600 creates the pipe in the fixture's directory. ASSERT is used because
    // the loop below needs it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link points at the pipe, so the program must check what a name leads to, not only the
    // name itself.
    std::filesystem::create_symlink(fifo, link);
    for (const std::filesystem::path& special : {fifo, link}) {
        // No --source is given: only the chart path differs between the two runs.
        const EphemRun refused = Ephem(dir_.path(), {"--chart", QString::fromStdString(special.string())});
        // Status 1 marks an output problem, as distinct from 2 for bad input.
        EXPECT_EQ(refused.status, 1) << special;
        EXPECT_TRUE(refused.err.contains("not a regular file")) << refused.err.toStdString();
        // After each refusal the pipe is still a pipe, so the program did not remove it or replace
        // it with a file.
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    }
    // Where the file cannot be written: exit 1 and one line.
    const EphemRun r = Ephem(dir_.path(), {"--chart", "/nonexistent-folder/sky.png"});
    // Exit 1 again, and the cause fits on one stderr line.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
}

TEST_F(WindowTest, CommandLineTakesSexagesimalPlaces) {
    // Tau A: 05h34m31.94s +22d00m52.2s = 83.6330833 +22.0145 deg.
    const QStringList at = {"--at", "2026-12-11 21:13:07", "--json"};
    const EphemRun degrees =
        Ephem(dir_.path(), QStringList{"--ra", "83.63308333333", "--dec", "22.0145"} + at);
    // The two forms mix letter units with colons and a signed with an unsigned declination. Both
    // must give the radians of the degree run within 1e-9.
    for (const QStringList& place : {QStringList{"--ra", "5h34m31.94s", "--dec", "+22:00:52.2"},
                                     QStringList{"--ra", "05:34:31.94", "--dec", "22d00m52.2s"}}) {
        const EphemRun r = Ephem(dir_.path(), place + at);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QJsonObject a = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonObject b = QJsonDocument::fromJson(degrees.out.toUtf8()).object();
        EXPECT_NEAR(a.value("ra_rad").toDouble(), b.value("ra_rad").toDouble(), 1e-9);
        EXPECT_NEAR(a.value("dec_rad").toDouble(), b.value("dec_rad").toDouble(), 1e-9);
    }
}

// Catalogue lookups ignore case and show the catalogue's spelling. The galactic place is computed
// from the file's RA and Dec, unknown names exit 2, and the file is read only when a name is
// looked up in it.
TEST_F(WindowTest, CommandLineFindsCatalogueSources) {
    // Fields, in order: name, RA, Dec, equinox and a trailing kind.
    Write("sources.cat", "PSR B0329+54, 03:32:59.37, +54:34:43.6, J2000, pulsar\n");
    // A lower-case name still finds the entry.
    const EphemRun r = Ephem(dir_.path(), {"--source", "psr b0329+54", "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.value("readouts").toObject().value("source").toString(),
              "Sourceobject: PSR B0329+54");
    EXPECT_NEAR(o.value("gal_l_deg").toDouble(), 145.0, 0.05);  // the pulsar at l = 145.0
    EXPECT_NEAR(o.value("gal_b_deg").toDouble(), -1.22, 0.05);
    const EphemRun unknown = Ephem(dir_.path(), {"--source", "PSR B0000+00"});
    EXPECT_EQ(unknown.status, 2);
    // The catalogue is read only where a name is looked up in it: a call
    // for the Sun does not read it (nor say what is wrong in it).
    Write("sources.cat", "Own, 10, 20\nnot a line\n");
    const EphemRun sun = Ephem(dir_.path(), {"--source", "Sun", "--json"});
    EXPECT_EQ(sun.status, 0);
    // The Sun is a built-in source, so the catalogue is not opened and its bad line goes
    // unreported.
    EXPECT_FALSE(sun.err.contains("sources.cat")) << sun.err.toStdString();
    const EphemRun own = Ephem(dir_.path(), {"--source", "Own", "--json"});
    EXPECT_EQ(own.status, 0);
    EXPECT_TRUE(own.err.contains("sources.cat line 2")) << own.err.toStdString();
}

// --help exits 0 with the usage on stdout, and each listed option, the short form "-h," and an
// example must appear in it.
TEST_F(WindowTest, CommandLineHelpNamesEveryOption) {
    const EphemRun r = Ephem(dir_.path(), {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--source", "--ra", "--dec", "--name", "--at", "--zone", "--step",
                               "--table", "--json", "--events", "--from", "--to", "--every",
                               "--csv", "--jsonl", "--utc", "-h,", "Example"})
        EXPECT_TRUE(r.out.contains(option)) << option;
}

namespace {

// Parses a program's output into a JSON object. EXPECT is used because an ASSERT cannot return
// from a function with a value. On a parse error it reports the text and returns an empty object,
// so the lookups that follow give undefined values and their own checks fail.
QJsonObject JsonOf(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return doc.object();
}

}  // namespace

TEST_F(WindowTest, CommandLineTakesIsoTimesAndUt) {
    // The fixture's kelvo.cfg runs the clock on MEZ (UT+1): each form names
    // 2026-12-11 09:00 of that clock, 08:00 UT.
    const QStringList forms[] = {
        {"--at", "2026-12-11 09:00:00"},          {"--at", "2026-12-11T09:00:00"},
        {"--at", "2026-12-11T09:00"},             {"--at", "2026-12-11 09:00"},
        {"--at", "2026-12-11T08:00:00Z"},         {"--at", "2026-12-11T08:00Z"},
        {"--at", "2026-12-11 08:00:00", "--utc"}, {"--at", "2026-12-11T08:00:00", "--zone", "UT"},
    };
    for (const QStringList& form : forms) {
        const EphemRun r = Ephem(dir_.path(), QStringList{"--source", "Moon", "--json"} + form);
        ASSERT_EQ(r.status, 0) << form.join(' ').toStdString() << r.err.toStdString();
        const QJsonObject o = JsonOf(r.out);
        // ut is always the same ISO UTC instant ending in Z, whichever form was typed.
        EXPECT_EQ(o.value("ut").toString(), "2026-12-11T08:00:00Z") << form.join(' ').toStdString();
        // julian_date counts the clock reading of the zone in use. On MEZ, 09:00 gives 2461385.5 +
        // 9/24 = 2461385.875. Only --zone UT makes the clock UT, so 08:00 gives 2461385.5 + 8/24 ≈
        // 2461385.8333. form.contains("UT") matches whole elements, so it is true for that form
        // only, not for "--utc".
        EXPECT_NEAR(o.value("julian_date").toDouble(),
                    form.contains("UT") ? 2461385.8333333 : 2461385.875, 1e-6);
        EXPECT_EQ(o.value("source").toString(), "Moon");
        // The degree keys must be the radian keys converted, and gha_deg must be the hours times
        // 15.
        EXPECT_NEAR(o.value("ra_deg").toDouble(),
                    o.value("ra_rad").toDouble() * 180 / 3.141592653589793, 1e-9);
        EXPECT_NEAR(o.value("dec_deg").toDouble(),
                    o.value("dec_rad").toDouble() * 180 / 3.141592653589793, 1e-9);
        EXPECT_NEAR(o.value("lst_deg").toDouble(),
                    o.value("lst_rad").toDouble() * 180 / 3.141592653589793, 1e-9);
        EXPECT_NEAR(o.value("gha_deg").toDouble(), o.value("gha_hours").toDouble() * 15, 1e-9);
    }
}

// A date alone is its midnight on the clock (or of UT with Z); now and the
// offsets count from the computer's clock.
TEST_F(WindowTest, CommandLineTakesDatesNowAndOffsets) {
    // Runs --json --at and returns the ut string. A failing run is named by its input, and the
    // lambda then returns an empty string.
    auto ut = [this](const QString& at) {
        const EphemRun r = Ephem(dir_.path(), {"--json", "--at", at});
        EXPECT_EQ(r.status, 0) << at.toStdString() << r.err.toStdString();
        return JsonOf(r.out).value("ut").toString();
    };
    // A date alone means midnight on MEZ, UT+1, which is 23:00 UT of the day before.
    EXPECT_EQ(ut("2026-12-11"), "2026-12-10T23:00:00Z");
    // With Z the midnight is UT's own.
    EXPECT_EQ(ut("2026-12-11Z"), "2026-12-11T00:00:00Z");
    // now is read once, and every offset is compared to it.
    const QDateTime now = QDateTime::fromString(ut("now"), Qt::ISODate);
    // Each run is a separate process that reads the clock again, hence the 5 s slack. "+24h" and
    // "now+1d" both give 86400 s, and "-30m" gives −1800 s.
    for (const auto& [at, seconds] : {std::pair{"+24h", 86400}, {"-30m", -1800}, {"now+1d", 86400}}) {
        const QDateTime then = QDateTime::fromString(ut(at), Qt::ISODate);
        EXPECT_NEAR(now.secsTo(then), seconds, 5) << at;
    }
}

// --whats-up: every source at the instant, highest first; with --min-el
// only those at or above it, each up.
TEST_F(WindowTest, CommandLineSaysWhatsUp) {
    // At 22:00 MEZ, with no catalogue in the directory, the list holds only built-in sources.
    const EphemRun all = Ephem(dir_.path(), {"--whats-up", "--at", "2026-12-12T22:00", "--json"});
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    const QJsonArray sources = JsonOf(all.out).value("sources").toArray();
    ASSERT_EQ(sources.size(), 16);  // the menu without the Earth; no catalogue here
    // Sorted highest first: each elevation is at least the next one, and ties are allowed.
    for (int i = 1; i < sources.size(); ++i)
        EXPECT_GE(sources[i - 1].toObject().value("elevation_deg").toDouble(),
                  sources[i].toObject().value("elevation_deg").toDouble());
    // In December at 22:00 the Sun is down. Its next rise must fall on the morning of the 13th, in
    // the 07 hour.
    for (const auto& v : sources)
        if (v.toObject().value("source").toString() == "Sun") {
            EXPECT_FALSE(v.toObject().value("up").toBool());
            EXPECT_TRUE(v.toObject().value("next_rise").toString().startsWith("2026-12-13T07:"));
        }
    // --min-el 20 with CSV output keeps only sources at or above 20°.
    const EphemRun high = Ephem(dir_.path(), {"--whats-up", "--at", "2026-12-12T22:00", "--min-el",
                                              "20", "--csv"});
    ASSERT_EQ(high.status, 0) << high.err.toStdString();
    const QStringList lines = high.out.trimmed().split('\n');
    // More than two lines means the header and at least two sources passed the filter.
    EXPECT_GT(lines.size(), 2);
    for (const QString& line : lines.mid(1)) {
        // section(',', 2, 2) is the third field, the elevation. The fourth field is the up flag,
        // written as 1.
        EXPECT_GE(line.section(',', 2, 2).toDouble(), 20.0) << line.toStdString();
        EXPECT_EQ(line.section(',', 3, 3), "1") << line.toStdString();
    }
}

TEST_F(WindowTest, CommandLineKnowsTheNamesObserversType) {
    // Case is ignored, the space in 3C numbers is optional, and Messier and 3C designations map to
    // the same menu entry as the common name.
    const std::pair<const char*, const char*> names[] = {
        {"Cas A", "Cass A"},      {"cassiopeia a", "Cass A"}, {"3C 461", "Cass A"},
        {"3c461", "Cass A"},      {"Cyg A", "Cygn A"},        {"Cygnus A", "Cygn A"},
        {"3C 405", "Cygn A"},     {"Tau A", "Tau A"},         {"Crab", "Tau A"},
        {"M1", "Tau A"},          {"3C 144", "Tau A"},        {"Vir A", "Virgo A"},
        {"m87", "Virgo A"},       {"3C 274", "Virgo A"},      {"Sgr A", "Sgr A*"},  
        {"Sgr A*", "Sgr A*"},     {"M42", "Orion"},           {"NEPTUNE", "Neptun"},
    };
    for (const auto& [typed, shown] : names) {
        // A fixed --at keeps each run independent of the clock.
        const EphemRun r = Ephem(dir_.path(), {"--source", typed, "--at", "2026-12-11T09:00"});
        ASSERT_EQ(r.status, 0) << typed << ": " << r.err.toStdString();
        // The trailing \n pins the full shown name, so "Sgr A" must still show "Sgr A*".
        EXPECT_TRUE(r.out.contains(QString("Sourceobject: ") + shown + "\n")) << typed;
    }
    // "3C 46" is the start of "3C 461" but must not match it. Names are compared whole, and both
    // runs exit 2.
    EXPECT_EQ(Ephem(dir_.path(), {"--source", "M2"}).status, 2);
    EXPECT_EQ(Ephem(dir_.path(), {"--source", "3C 46"}).status, 2);
}

TEST_F(WindowTest, CommandLineRowsAsCsvJsonLinesAndPlain) {
    // 00:00Z to 01:00Z every 10 m gives rows at 0, 10 … 60 minutes: 7 rows, both ends included.
    const QStringList range = {"--source", "Moon", "--from", "2026-12-11T00:00Z", "--to",
                               "2026-12-11T01:00Z", "--every", "10m"};
    const EphemRun csv = Ephem(dir_.path(), range + QStringList{"--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    // The header plus 7 rows.
    ASSERT_EQ(lines.size(), 1 + 7);
    EXPECT_EQ(lines[0], "local_time,ut,azimuth_deg,elevation_deg,ra_deg,dec_deg,visible");
    // local_time is the MEZ reading, one hour ahead of UT and without a Z.
    EXPECT_TRUE(lines[1].startsWith("2026-12-11T01:00:00,2026-12-11T00:00:00Z,"));
    EXPECT_TRUE(lines[7].startsWith("2026-12-11T02:00:00,2026-12-11T01:00:00Z,"));
    // CSV holds plain numbers, with no degree sign anywhere.
    EXPECT_FALSE(csv.out.contains(QChar(0xB0)));
    // A row is the driver's place at its instant (here against the single
    // readout of kelvo-ephem at 00:30 UT).
    const QStringList row = lines[4].split(',');
    ASSERT_EQ(row.size(), 7);
    const QJsonObject single = JsonOf(
        Ephem(dir_.path(), {"--source", "Moon", "--at", "2026-12-11T00:30Z", "--json"}).out);
    // The row and the single readout agree to 2e-6°, so a row is the place at its own instant.
    EXPECT_NEAR(row[2].toDouble(), single.value("azimuth_deg").toDouble(), 2e-6);
    EXPECT_NEAR(row[3].toDouble(), single.value("elevation_deg").toDouble(), 2e-6);
    EXPECT_NEAR(row[5].toDouble(), single.value("dec_deg").toDouble(), 2e-6);

    // JSON lines: one object per row, 7 in all, each ending its ut with Z.
    const EphemRun jsonl = Ephem(dir_.path(), range + QStringList{"--jsonl"});
    ASSERT_EQ(jsonl.status, 0);
    const QStringList objects = jsonl.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(objects.size(), 7);
    for (const QString& line : objects) {
        const QJsonObject o = JsonOf(line);
        EXPECT_EQ(o.value("source").toString(), "Moon");
        for (const char* key : {"azimuth_deg", "elevation_deg", "ra_deg", "dec_deg"})
            EXPECT_TRUE(o.value(key).isDouble()) << key;
        EXPECT_TRUE(o.value("ut").toString().endsWith("Z"));
    }
    // objects[3] is the 00:30 row, as in the CSV.
    EXPECT_EQ(JsonOf(objects[3]).value("ut").toString(), "2026-12-11T00:30:00Z");

    // Plain text: 7 lines with no header, each starting with the local time and then UT.
    const EphemRun plain = Ephem(dir_.path(), range);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.count('\n'), 7);
    EXPECT_TRUE(plain.out.startsWith("2026-12-11 01:00:00  2026-12-11T00:00:00Z  a="));
    // Seconds and hours as steps; the last row is --to when the step fits.
    EXPECT_EQ(Ephem(dir_.path(), {"--from", "2026-12-11T00:00", "--to", "2026-12-11T00:01",
                                  "--every", "30s", "--csv"})
                  .out.count('\n'),
              1 + 3);
    // 24 h at 1.5 h is 16 steps, so 17 rows plus the header.
    EXPECT_EQ(Ephem(dir_.path(), {"--from", "2026-12-11T00:00", "--to", "2026-12-12T00:00",
                                  "--every", "1.5h", "--csv"})
                  .out.count('\n'),
              1 + 17);
}

// Rows are counted in whole milliseconds, not summed: the last row is --to
// whenever a step ends there, for every unit; a step that does not divide
// the range ends before it; a step below a millisecond is refused.
TEST_F(WindowTest, CommandLineRangesEndOnTheirLastStep) {
    // Rows excludes the header, and Last is the UT column of the final row. Worked cases: 7 m over
    // 60 m reaches 56 m after 8 steps, and a ninth would pass 60, so 9 rows ending 00:56.
    // 2026-12-11 to 2027-12-11 spans 365 days, since 2027 is no leap year, so 366 rows. 1000 d
    // after 2027-01-01 is 2029-09-27 00:00, which is 43 s after --to, so only the first row.
    const struct {
        const char* From;
        const char* To;
        const char* Every;
        int Rows;
        const char* Last;  // UT of the last row
    } cases[] = {
        {"2026-12-11T00:00Z", "2026-12-11T01:00Z", "1s", 3601, "2026-12-11T01:00:00Z"},
        {"2026-12-11T00:00Z", "2026-12-11T01:00Z", "10s", 361, "2026-12-11T01:00:00Z"},
        {"2026-12-11T00:00Z", "2026-12-11T01:00Z", "0.25s", 14401, "2026-12-11T01:00:00Z"},
        {"2026-12-11T00:00Z", "2026-12-11T01:00Z", "1m", 61, "2026-12-11T01:00:00Z"},
        {"2026-12-11T00:00Z", "2026-12-11T01:00Z", "7m", 9, "2026-12-11T00:56:00Z"},
        {"2026-12-11T00:00Z", "2026-12-12T00:00Z", "1.5h", 17, "2026-12-12T00:00:00Z"},
        {"2026-12-11T00:00Z", "2027-12-11T00:00Z", "1d", 366, "2027-12-11T00:00:00Z"},
        {"2026-12-11T00:00Z", "2026-12-11T00:00:01Z", "0.001s", 1001, "2026-12-11T00:00:01Z"},
        // Never a row after --to: a step far beyond it, one that ends 43 s past.
        {"2026-12-11T00:00Z", "2026-12-12T00:00Z", "2000000d", 1, "2026-12-11T00:00:00Z"},
        {"2027-01-01T00:00Z", "2029-09-26T23:59:17Z", "1000d", 1, "2027-01-01T00:00:00Z"},
    };
    // Each case runs as CSV. rows.back() is the last data row, and section(',', 1, 1) takes its UT
    // column.
    for (const auto& c : cases) {
        const EphemRun r = Ephem(dir_.path(), {"--source", "Moon", "--from", c.From, "--to", c.To,
                                               "--every", c.Every, "--csv"});
        ASSERT_EQ(r.status, 0) << c.Every << r.err.toStdString();
        const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(rows.size(), 1 + c.Rows) << c.Every;
        EXPECT_EQ(rows.back().section(',', 1, 1), c.Last) << c.Every;
    }
    // 0.0001 s is below a millisecond, and 0.0015 s is not a whole number of them. Both exit 2
    // with the same reason.
    for (const char* every : {"0.0001s", "0.0015s"}) {
        const EphemRun r = Ephem(dir_.path(), {"--from", "2026-12-11T00:00Z", "--to",
                                               "2026-12-11T00:00:01Z", "--every", every});
        EXPECT_EQ(r.status, 2) << every;
        EXPECT_TRUE(r.err.contains("whole milliseconds")) << r.err.toStdString();
    }
}

TEST_F(WindowTest, CommandLineEventsOfTheDay) {
    // At noon MEZ on the 11th, the events of that day.
    const EphemRun r = Ephem(dir_.path(), {"--source", "Sun", "--at", "2026-12-11T12:00",
                                           "--events", "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject o = JsonOf(r.out);
    const QJsonArray events = o.value("events").toArray();
    QStringList kinds;
    for (const auto& e : events) kinds << e.toObject().value("event").toString();
    // Rise, transit and set, in time order.
    EXPECT_EQ(kinds.join(' '), "rise transit set");
    EXPECT_FALSE(o.value("always_up").toBool());
    const QJsonObject transit = events[1].toObject();
    // Transit comes in the 11:5x minutes of MEZ. At the fixture's 50° N site, transit is the
    // meridian crossing due south, hence azimuth 180° within 0.01.
    EXPECT_TRUE(transit.value("local_time").toString().startsWith("2026-12-11T11:5"));
    EXPECT_NEAR(transit.value("azimuth_deg").toDouble(), 180.0, 0.01);
    // Cas A lies near +58.8°, above 90 − 50 = 40°, so at 50° N it never sets. The text says
    // "Always up" and then gives its transit.
    const EphemRun plain = Ephem(dir_.path(), {"--source", "Cas A", "--at", "2026-12-11T12:00",
                                               "--events"});
    EXPECT_TRUE(plain.out.contains("\nAlways up\ntransit 18:01:4")) << plain.out.toStdString();
    // What makes a rise and a set, named.
    EXPECT_TRUE(plain.out.contains("\nEvents: centre of the source at the horizon profile"))
        << plain.out.toStdString();
    // The JSON names the event definition too, starting with the same words as the text.
    EXPECT_TRUE(o.value("events_definition").toString().startsWith("centre of the source"));
    // Several days, the almanac's definition, a lowest elevation.
    const EphemRun days = Ephem(dir_.path(), {"--source", "Sun", "--at", "2026-12-11", "--events",
                                              "--days", "3", "--almanac", "--json"});
    ASSERT_EQ(days.status, 0) << days.err.toStdString();
    const QJsonObject d = JsonOf(days.out);
    const QJsonArray list = d.value("days").toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].toObject().value("date").toString(), "2026-12-13");
    EXPECT_EQ(list[2].toObject().value("events").toArray().size(), 3);
    EXPECT_TRUE(d.value("events_definition").toString().startsWith("almanac: upper limb"));
    // --min-el 15 adds a line giving the span when Cyg A stands above 15°.
    const EphemRun above = Ephem(dir_.path(), {"--source", "Cyg A", "--at", "2026-12-11",
                                               "--events", "--min-el", "15"});
    ASSERT_EQ(above.status, 0) << above.err.toStdString();
    // The pattern requires one whole line with both times in HH:MM:SS.
    EXPECT_TRUE(QRegularExpression("\nabove 15.0\u00b0 from \\d\\d:\\d\\d:\\d\\d to \\d\\d:\\d\\d:\\d\\d\n")
                    .match(above.out)
                    .hasMatch())
        << above.out.toStdString();
}

// Events as CSV: a line an event with its date, the days of --days, the
// same instants and places as the JSON; a day the source never rises says
// so on its own line; the closest approach to the Sun in its place in time.
TEST_F(WindowTest, CommandLineEventsAsCsv) {
    const QStringList sun = {"--source", "Sun", "--at", "2026-12-11", "--events", "--days", "3"};
    const EphemRun csv = Ephem(dir_.path(), sun + QStringList{"--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    const EphemRun json = Ephem(dir_.path(), sun + QStringList{"--json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    // 3 days × 3 events, plus the header.
    ASSERT_EQ(lines.size(), 1 + 9) << csv.out.toStdString();
    EXPECT_EQ(lines[0], "date,event,local_time,ut,azimuth_deg,elevation_deg,sun_distance_deg");
    const QJsonArray days = JsonOf(json.out).value("days").toArray();
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(',');
        ASSERT_EQ(f.size(), 7) << lines[i].toStdString();
        const QJsonObject day = days[(i - 1) / 3].toObject();
        const QJsonObject e = day.value("events").toArray()[(i - 1) % 3].toObject();
        EXPECT_EQ(f[0], day.value("date").toString());
        EXPECT_EQ(f[1], e.value("event").toString());
        EXPECT_EQ(f[2], e.value("local_time").toString());
        EXPECT_EQ(f[3], e.value("ut").toString());
        EXPECT_NEAR(f[4].toDouble(), e.value("azimuth_deg").toDouble(), 1e-6);
        EXPECT_NEAR(f[5].toDouble(), e.value("elevation_deg").toDouble(), 1e-6);
        // The sun_distance column is empty for the Sun's own events.
        EXPECT_TRUE(f[6].isEmpty());
    }
    // Far north in December the Sun stays down: one line a day.
    const EphemRun polar = Ephem(dir_.path(), {"--source", "Sun", "--site", "78.2,15.6,10", "--at", "2026-12-11",
                                               "--events", "--days", "2", "--csv"});
    ASSERT_EQ(polar.status, 0) << polar.err.toStdString();
    // (Its transit below the horizon is listed, as in the text and JSON.)
    EXPECT_TRUE(QRegularExpression("\n2026-12-11,never up,,,,,\n2026-12-11,transit,[^\n]*,-11\\.2\\d+,\n"
                                   "2026-12-12,never up,,,,,\n2026-12-12,transit,")
                    .match(polar.out)
                    .hasMatch())
        << polar.out.toStdString();
    // The Moon passing within the Sun avoidance: its closest approach in
    // its place in time, before the Moon rises.
    const EphemRun moon = Ephem(dir_.path(), {"--source", "Moon", "--at", "2026-12-09", "--events", "--csv"});
    ASSERT_EQ(moon.status, 0) << moon.err.toStdString();
    // The closest approach carries its Sun distance, 4.9x°, in the last column. It stands before
    // the rise line because events are in time order.
    EXPECT_TRUE(QRegularExpression("\n2026-12-09,closest approach to the Sun,[^\n]*,4\\.9\\d+\n2026-12-09,rise,")
                    .match(moon.out)
                    .hasMatch())
        << moon.out.toStdString();
    // --events --csv prints the events alone, so adding --json or --table is refused with exit 2.
    for (const QStringList& bad : {QStringList{"--events", "--csv", "--json"}, QStringList{"--events", "--csv", "--table"}}) {
        const EphemRun refused = Ephem(dir_.path(), QStringList{"--source", "Sun"} + bad);
        EXPECT_EQ(refused.status, 2);
        EXPECT_TRUE(refused.err.contains("--events --csv prints the events only")) << refused.err.toStdString();
    }
}

TEST_F(WindowTest, CommandLineTracksDryAndWithTheDummyRotator) {
    // The dry run plans commands without a rotator and prints them as JSON lines.
    const EphemRun dry = Ephem(dir_.path(), {"--source", "Sun", "--track", "--dry-run",
                                             "--duration", "0.5", "--jsonl"});
    ASSERT_EQ(dry.status, 0) << dry.err.toStdString();
    // The first command's line (a plan's event comes first while the Sun is up).
    QJsonObject first;
    // Lines without "action" are skipped, so first is the first command. A plan's event comes
    // first while the Sun is up.
    for (const QString& line : dry.out.split('\n', Qt::SkipEmptyParts))
        if (JsonOf(line).contains("action")) {
            first = JsonOf(line);
            break;
        }
    EXPECT_TRUE(first.value("target_az_deg").isDouble());
    // The key must be present with a null value. A missing key would be undefined, and isNull
    // would fail.
    EXPECT_TRUE(first.value("rotator_az_deg").isNull());  // no rotator

    // This rotator.cfg selects model 1 with a 0.2 period, which the test name calls the dummy
    // rotator. The run must connect and print commands.
    Write("rotator.cfg", "model = 1\nperiod = 0.2\n");
    const EphemRun dummy = Ephem(dir_.path(), {"--source", "Sun", "--track", "--duration", "1"});
    ASSERT_EQ(dummy.status, 0) << dummy.err.toStdString();
    EXPECT_TRUE(dummy.err.contains("rotator: connected"));
    EXPECT_TRUE(dummy.out.contains("command a=")) << dummy.out.toStdString();

    Write("rotator.cfg", "model = 1\nbelow = sometimes\nwobble = 1\n");
    const EphemRun bad = Ephem(dir_.path(), {"--source", "Sun", "--track"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.contains("rotator.cfg line 2: below takes hold or park"));
    EXPECT_TRUE(bad.err.contains("rotator.cfg line 3: unknown key \"wobble\""));
    EXPECT_TRUE(bad.err.contains("tracking does not start"));
}

// Following and the readouts of the same clock mean the same instant: while
// the zone in use differs from this computer's, following does not start.
TEST_F(WindowTest, CommandLineFollowsOnlyOnTheComputersZone) {
    // Computer is the TZ passed to the run, Zone holds the extra options, and Status is the
    // expected exit.
    const struct {
        const char* Computer;  // TZ
        QStringList Zone;      // extra options
        int Status;
    } cases[] = {
        {"MEZ-1", {}, 0},                  // kelvo.cfg's MEZ is the computer's zone
        {"UTC0", {}, 2},                   // an hour off
        {"UTC0", {"--zone", "MEZ"}, 2},
        {"UTC0", {"--zone", "UT"}, 0},
        {"UTC0", {"--zone", "auto"}, 0},
        {"MESZ-2", {}, 2},
    };
    // MEZ-1 matches the file's MEZ, so 0. UTC0 is an hour off, so 2, even with --zone MEZ. --zone
    // UT and --zone auto make the zone in use UT, so 0. MESZ-2 is UT+2, an hour off the file's
    // UT+1, so 2.
    for (const auto& c : cases) {
        // The third argument is the TZ the child process runs with.
        const EphemRun r = Ephem(dir_.path(),
                                 QStringList{"--source", "Sun", "--track", "--dry-run",
                                             "--duration", "0.2"} + c.Zone,
                                 c.Computer);
        EXPECT_EQ(r.status, c.Status) << c.Computer << " " << r.err.toStdString();
        if (c.Status == 2) {
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_TRUE(r.err.contains("tracking does not start: the zone differs"))
                << r.err.toStdString();
        }
    }
}

// Without kelvo.cfg no answer can be right: exit status 4 naming the
// folders looked in, unless --site gives the site (degrees north, degrees
// east, metres; the computer's own zone then).
TEST_F(WindowTest, CommandLineNeedsASite) {
    // With kelvo.cfg removed, only --site can give a place.
    std::filesystem::remove(File("kelvo.cfg"));
    // An empty Said matches any stderr, as QString::contains does. Worked inputs: "25 53 13 S" is
    // −(25 + 53/60 + 13/3600) ≈ −25.886944°, and "27 41 06 E" is 27 + 41/60 + 6/3600 = 27.685°.
    // "-33.9, -18.5" has two fields with a space and height 0. 61 minutes, latitude 91, one field
    // or four, and N on a longitude are refused.
    const struct {
        QStringList Args;
        int Status;
        const char* Said;        // part of standard error
        double Lat, LonEast, H;  // with status 0
    } cases[] = {
        {{"--source", "Moon"}, 4, "no kelvo.cfg in the working directory (", 0, 0, 0},
        {{"--source", "Moon", "--from", "2026-12-11T00:00Z", "--to", "2026-12-11T01:00Z",
          "--every", "10m"},
         4, "--site LAT,LON,HEIGHT", 0, 0, 0},
        {{"--source", "Moon", "--json", "--site", "52.8,6.4,10"}, 0, "", 52.8, 6.4, 10},
        {{"--source", "Moon", "--json", "--site", "-33.9, -18.5"}, 0, "", -33.9, -18.5, 0},
        {{"--source", "Moon", "--site", "91,6,10"}, 2, "--site takes LAT,LON,HEIGHT", 0, 0, 0},
        {{"--source", "Moon", "--site", "52.8"}, 2, "--site takes", 0, 0, 0},
        {{"--source", "Moon", "--site", "52.8,6.4,10,4"}, 2, "--site takes", 0, 0, 0},
        {{"--source", "Moon", "--json", "--site", "52.8N,6E,10"}, 0, "", 52.8, 6.0, 10},
        {{"--source", "Moon", "--json", "--site", "25 53 13 S,27 41 06 E,1400"}, 0, "", -(25 + 53 / 60.0 + 13 / 3600.0), 27.685, 1400},
        {{"--source", "Moon", "--site", "25 61 13 S,27.685,1400"}, 2, "--site takes LAT,LON,HEIGHT", 0, 0, 0},
        {{"--source", "Moon", "--site", "52.8,6N,10"}, 2, "N is a latitude's letter", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const EphemRun r = Ephem(dir_.path(), c.Args);
        EXPECT_EQ(r.status, c.Status) << c.Args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.Said)) << r.err.toStdString();
        // Failing cases must print nothing on stdout; there are no site fields to check for them.
        if (c.Status != 0) {
            EXPECT_TRUE(r.out.isEmpty());
            continue;
        }
        // The place comes back in the JSON's site object exactly as given.
        const QJsonObject site = JsonOf(r.out).value("site").toObject();
        EXPECT_DOUBLE_EQ(site.value("latitude_deg").toDouble(), c.Lat);
        EXPECT_DOUBLE_EQ(site.value("longitude_east_deg").toDouble(), c.LonEast);
        EXPECT_DOUBLE_EQ(site.value("height_m").toDouble(), c.H);
        // file is present and null when --site alone gives the place.
        EXPECT_TRUE(site.value("file").isNull());
        // Without a kelvo.cfg there is nothing to warn about, so the file is never named.
        EXPECT_FALSE(r.err.contains("kelvo.cfg")) << r.err.toStdString();  // nothing to warn of
    }
    // With a kelvo.cfg, --site gives the place and the file the rest.
    Write("kelvo.cfg", "Tarnwick\n500\n-15\n50\n-1\n");
    const QJsonObject o = JsonOf(Ephem(dir_.path(), {"--json", "--site", "1,2,3"}).out);
    EXPECT_EQ(o.value("site").toObject().value("name").toString(), "Tarnwick");
    EXPECT_DOUBLE_EQ(o.value("site").toObject().value("latitude_deg").toDouble(), 1.0);
}

// Places of date take UT1 and the pole from an IERS file where the station's
// files are; JSON and warnings say which was used.
TEST_F(WindowTest, CommandLineTakesUt1FromAnIersTable) {
    // Vir A of date at 2005-08-31T12:42Z, a date that the sample table copied below holds.
    const QStringList args = {"--source", "Vir A", "--of-date", "--json", "--at",
                              "2005-08-31T12:42:00Z"};
    QJsonObject o = JsonOf(Ephem(dir_.path(), args).out);
    // Without a table, UT1 is taken as UTC with a difference of 0, and the JSON says so.
    EXPECT_EQ(o.value("ut1_source").toString(), "UTC (no IERS table)");
    EXPECT_EQ(o.value("ut1_minus_utc_s").toDouble(), 0.0);
    // Without --of-date the key is present and null, since a missing key would fail isNull.
    EXPECT_TRUE(JsonOf(Ephem(dir_.path(), {"--json"}).out).value("ut1_source").isNull());

    // The sample is copied under the file name the program looks for in its directory.
    std::filesystem::copy_file(KELVO_TEST_DATA_DIR "/eopc04-sample",
                               File("eopc04_IAU2000.62-now"));
    o = JsonOf(Ephem(dir_.path(), args).out);
    EXPECT_EQ(o.value("ut1_source").toString(), "the IERS table eopc04_IAU2000.62-now");
    EXPECT_NEAR(o.value("ut1_minus_utc_s").toDouble(), -0.599, 0.001);  // IERS-B, 2005-08-31
    // Inside the table there is nothing to warn about.
    EXPECT_TRUE(o.value("warnings").toArray().isEmpty());
    // Outside the table: UTC, with a warning.
    const EphemRun outside = Ephem(dir_.path(), {"--source", "Vir A", "--of-date", "--json",
                                                 "--at", "2026-12-11T12:00Z"});
    // 2026 lies outside the sample. UTC is used, with a warning on stderr and one in the JSON.
    EXPECT_TRUE(outside.err.contains("UT1 taken as UTC (outside the IERS table"))
        << outside.err.toStdString();
    EXPECT_EQ(JsonOf(outside.out).value("warnings").toArray().size(), 1);
}

// The radio readouts: the keys of the JSON, the text's lines, the rows'
// columns with --radio, and galactic places. Cas A at the hydrogen line on
// the station's defaults: Perley & Butler's 1768 Jy at 1.4 GHz faded from
// 2015.5; the Sun and a place 1 deg from it; l=30 b=0 with a velocity.
TEST_F(WindowTest, CommandLineGivesTheRadioSky) {
    // Cas A at 1400 MHz, with each radio key written as a number.
    const EphemRun r = Ephem(dir_.path(), {"--source", "Cas A", "--at", "2026-12-12T20:00:00Z",
                                           "--json", "--frequency", "1400"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject o = JsonOf(r.out);
    for (const char* key : {"flux_density_jy", "flux_epoch", "hpbw_deg", "antenna_temperature_k",
                            "snr", "integration_for_snr5_s", "sun_distance_deg",
                            "moon_distance_deg", "geo_distance_deg", "sky_frequency_mhz",
                            "rest_frequency_mhz", "sky_frequency_drift_hz_per_h"})
        EXPECT_TRUE(o.value(key).isDouble()) << key;
    EXPECT_EQ(o.value("flux_scale").toString(), "Perley & Butler 2017 (Cas A)");
    EXPECT_NEAR(o.value("flux_unfaded_jy").toDouble(), 1768.4, 0.5);
    // Faded flux must be below 91% of the unfaded value, over the about 11.45 years from 2015.5 to
    // December 2026.
    EXPECT_LT(o.value("flux_density_jy").toDouble(), 1768.4 * 0.91);
    EXPECT_DOUBLE_EQ(o.value("flux_epoch").toDouble(), 2015.5);
    EXPECT_FALSE(o.value("near_sun").toBool());

    // The Sun itself, and a place 1 deg from it (near: within 5 beams).
    const EphemRun sun = Ephem(dir_.path(), {"--source", "Sun", "--at", "2026-12-12T12:00:00Z"});
    ASSERT_EQ(sun.status, 0);
    EXPECT_TRUE(sun.out.contains("Flux: none at 1420.406 MHz")) << sun.out.toStdString();
    EXPECT_TRUE(sun.out.contains("Sun 0.00\u00b0")) << sun.out.toStdString();
    const QJsonObject s = JsonOf(Ephem(dir_.path(), {"--source", "Sun", "--at",
                                                     "2026-12-12T12:00:00Z", "--json"}).out);
    const double ra = s.value("ra_deg").toDouble(), dec = s.value("dec_deg").toDouble();
    // Same RA and Dec + 1° as the Sun, at six decimals. Along a line of constant RA that is 1° on
    // the sky, within 5 beams, so near_sun must be true.
    const QJsonObject near = JsonOf(
        Ephem(dir_.path(), {"--ra", QString::number(ra, 'f', 6), "--dec",
                            QString::number(dec + 1.0, 'f', 6), "--at", "2026-12-12T12:00:00Z",
                            "--json"}).out);
    EXPECT_NEAR(near.value("sun_distance_deg").toDouble(), 1.0, 0.05);
    EXPECT_TRUE(near.value("near_sun").toBool());

    // The new Moon's closest approach to the Sun, among the day's events.
    const QJsonObject moon = JsonOf(Ephem(dir_.path(), {"--source", "Moon", "--at",
                                                        "2026-12-09T12:00:00", "--events",
                                                        "--json"}).out);
    // The new Moon's closest approach to the Sun must be among that day's events.
    QStringList kinds;
    for (const QJsonValue e : moon.value("events").toArray())
        kinds << e.toObject().value("event").toString();
    EXPECT_TRUE(kinds.contains("closest approach to the Sun")) << kinds.join(", ").toStdString();

    // Galactic places and the line: l=30 b=0, v_LSR 50 km/s of HI; the LSR
    // velocity of the sky frequency found is 50 again.
    const QJsonObject gal = JsonOf(Ephem(dir_.path(), {"--l", "30", "--b", "0", "--at",
                                                       "2026-12-12T12:00:00Z", "--vlsr", "50",
                                                       "--json"}).out);
    EXPECT_NEAR(gal.value("gal_l_deg").toDouble(), 30.0, 1e-6);
    EXPECT_NEAR(gal.value("gal_b_deg").toDouble(), 0.0, 1e-6);
    // Nine decimals keep the sky frequency to 1e-9 MHz, so converting back must give 50 km/s
    // within 1e-3.
    const QString sky = QString::number(gal.value("sky_frequency_mhz").toDouble(), 'f', 9);
    const QJsonObject back = JsonOf(Ephem(dir_.path(), {"--l", "30", "--b", "0", "--at",
                                                        "2026-12-12T12:00:00Z", "--json",
                                                        "--sky-frequency", sky}).out);
    EXPECT_NEAR(back.value("vlsr_of_sky_frequency_kms").toDouble(), 50.0, 1e-3);
    // The sky frequency must lie below HI's rest frequency of 1420.405751768 MHz.
    EXPECT_LT(gal.value("sky_frequency_mhz").toDouble(), 1420.405751768);

    // Rows: the radio columns with --radio, named as the JSON keys.
    const EphemRun rows = Ephem(dir_.path(), {"--source", "Vir A", "--from", "2026-12-12T20:00",
                                              "--to", "2026-12-12T20:02", "--every", "1m",
                                              "--csv", "--radio"});
    ASSERT_EQ(rows.status, 0) << rows.err.toStdString();
    const QStringList lines = rows.out.split('\n', Qt::SkipEmptyParts);
    // 20:00 to 20:02 every 1 m gives 3 rows plus the header.
    ASSERT_EQ(lines.size(), 4);
    const QStringList header = lines[0].split(',');
    EXPECT_TRUE(header.contains("flux_density_jy") && header.contains("geo_distance_deg") &&
                header.contains("sky_frequency_drift_hz_per_h"));
    // Each data row has as many fields as the header.
    EXPECT_EQ(lines[1].split(',').size(), header.size());
    const int flux = static_cast<int>(header.indexOf("flux_density_jy"));
    // Vir A's flux in that row must be 209.788 Jy within 1e-3.
    EXPECT_NEAR(lines[1].split(',')[flux].toDouble(), 209.788, 1e-3);
    const EphemRun plain = Ephem(dir_.path(), {"--source", "Vir A", "--from", "2026-12-12T20:00",
                                               "--to", "2026-12-12T20:02", "--every", "1m", "--csv"});
    // Without --radio the radio columns are absent.
    EXPECT_FALSE(plain.out.contains("flux_density_jy"));

    // Two hours of rows: from the second hour on each row's correction is
    // the one an earlier row took for its drift; every row's line as the
    // JSON of its instant gives it.
    const EphemRun hours = Ephem(dir_.path(), {"--source", "Vir A", "--from", "2026-12-12T20:00Z",
                                               "--to", "2026-12-12T22:00Z", "--every", "1m",
                                               "--csv", "--radio"});
    ASSERT_EQ(hours.status, 0) << hours.err.toStdString();
    const QStringList all = hours.out.split('\n', Qt::SkipEmptyParts);
    // Two hours every minute gives 121 rows plus the header.
    ASSERT_EQ(all.size(), 122);
    // The column indexes come from the earlier header, so both --radio CSV runs must write the
    // same columns.
    const int skyColumn = static_cast<int>(header.indexOf("sky_frequency_mhz"));
    const int driftColumn = static_cast<int>(header.indexOf("sky_frequency_drift_hz_per_h"));
    // Rows 0, 59, 60, 61 and 120 are the first row, both sides of the 60-minute mark where the
    // correction changes, and the last row.
    for (const int row : {0, 59, 60, 61, 120}) {
        const QStringList fields = all[row + 1].split(',');
        // fields[1] is UT. Removing ".000" drops a zero-millisecond part, if written, before the
        // value is passed to --at.
        const QString at = QString(fields[1]).remove(".000");
        const QJsonObject one =
            JsonOf(Ephem(dir_.path(), {"--source", "Vir A", "--at", at, "--json"}).out);
        // The sky frequency must match within 2e-9 MHz (2 mHz), and the drift within 0.011 Hz/h.
        EXPECT_NEAR(fields[skyColumn].toDouble(), one.value("sky_frequency_mhz").toDouble(), 2e-9)
            << row;
        EXPECT_NEAR(fields[driftColumn].toDouble(),
                    one.value("sky_frequency_drift_hz_per_h").toDouble(), 0.011)
            << row;
    }
}
