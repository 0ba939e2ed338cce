// kelvo-ephem --session as a program: the sample session's plan as text,
// JSON and a plan view; a dry run of it at 600 times the clock's speed
// whose log follows the schema; the log as CSV into a file; a bad session
// file ends with status 2 and nothing run.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "EphemRun.h"
#include "SchemaCheck.h"
#include "WindowFixture.h"

namespace {

const QString kSample = KELVO_DATA_DIR "/session.toml";
const QString kAt = "2026-12-12T08:00Z";

}  // namespace

TEST_F(WindowTest, SessionPlanAsTextJsonAndPicture) {
    const EphemRun text = Ephem(dir_.path(), {"--session", kSample, "--plan", "--at", kAt});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith("Session ")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("Cas A evening")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("raster 5,5"));

    const EphemRun json =
        Ephem(dir_.path(), {"--session", kSample, "--plan", "--at", kAt, "--json", "--chart",
                            QString::fromStdString(File("plan.svg").string())});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject plan = QJsonDocument::fromJson(json.out.toUtf8()).object();
    ASSERT_EQ(plan.value("observations").toArray().size(), 5);
    const QJsonArray steps = plan.value("steps").toArray();
    EXPECT_EQ(steps.size(), 26 + 1 + 1 + 25 + 18);
    for (int i = 1; i < steps.size(); ++i)  // in time order (ISO texts sort as times)
        EXPECT_LE(steps[i - 1].toObject().value("end_ut").toString(),
                  steps[i].toObject().value("start_ut").toString());
    QFile svg(QString::fromStdString(File("plan.svg").string()));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

// The whole sample session (the Sun at noon to Tau A near midnight) on a
// simulated clock 600 times as fast, without a rotator.
TEST_F(WindowTest, SessionDryRunAt600TimesItsLogFollowsTheSchema) {
    const EphemRun run = Ephem(dir_.path(), {"--session", kSample, "--dry-run", "--at", kAt,
                                             "--speed", "600"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    std::ifstream in(KELVO_DATA_DIR "/session-log.schema.json");
    std::stringstream schemaText;
    schemaText << in.rdbuf();
    const nlohmann::json schema = nlohmann::json::parse(schemaText.str());
    int records = 0, starts = 0, ends = 0;
    bool ended = false;
    std::string last;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        const nlohmann::json r = nlohmann::json::parse(line.toStdString());
        ASSERT_EQ(SchemaProblem(schema, r), "") << line.toStdString();
        ++records;
        const std::string ut = r["ut"];
        EXPECT_GE(ut, last);  // in time order
        last = ut;
        if (!r.contains("event")) continue;
        starts += r["event"] == "step start";
        ends += r["event"] == "step end";
        ended = ended || r["event"] == "session end";
    }
    EXPECT_EQ(starts, 71);
    EXPECT_EQ(ends, 71);
    EXPECT_TRUE(ended);
    EXPECT_GT(records, 4 * 3600);
}

// The log's distance from the Sun is the one the radio sky gives, between
// the unrefracted places (it was taken between the refracted ones: 92"
// off for this target 5 deg up in the south-west with the Sun 7.5 deg up in
// the south-east).
TEST_F(WindowTest, SessionLogSunDistanceIsTheRadioSkys) {
    Write("low.toml", "[defaults]\nmin_elevation = 2\n[[observation]]\nname = \"low\"\n"
                      "ra = 171.0\ndec = -25.0\nduration = 20\n");
    const EphemRun run = Ephem(dir_.path(), {"--session", "low.toml", "--dry-run", "--at", kAt, "--speed", "1000"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    int compared = 0;
    for (const QString& line : run.out.split('\n', Qt::SkipEmptyParts)) {
        const nlohmann::json r = nlohmann::json::parse(line.toStdString());
        if (r.contains("event") || !r["sun_distance_deg"].is_number() || ++compared > 2) continue;
        const std::string ut = r["ut"];
        const EphemRun at = Ephem(dir_.path(), {"--ra", "171", "--dec", "-25", "--at", QString::fromStdString(ut), "--json"});
        ASSERT_EQ(at.status, 0) << at.err.toStdString();
        const nlohmann::json j = nlohmann::json::parse(at.out.toStdString());
        EXPECT_LT(j["elevation_deg"].get<double>(), 8.0) << "the target low, where refraction is large";
        EXPECT_NEAR(r["sun_distance_deg"].get<double>(), j["sun_distance_deg"].get<double>(), 1.0 / 3600.0) << ut;
    }
    EXPECT_GT(compared, 2);
}

TEST_F(WindowTest, SessionLogAsCsvIntoAFile) {
    const std::string log = File("night.csv").string();
    Write("short.toml", "[[observation]]\nsource = \"Cas A\"\nduration = 30\n");
    const EphemRun run =
        Ephem(dir_.path(), {"--session", "short.toml", "--dry-run", "--at", kAt, "--speed",
                            "1000", "--csv", "--log", QString::fromStdString(log)});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    std::ifstream in(log);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("ut,lst_deg,observation,source,pattern,step,target_az_deg", 0), 0u)
        << header;
    int rows = 0;
    while (std::getline(in, line)) ++rows;
    EXPECT_GT(rows, 30);
}

// A session with a problem: each on standard error with its line, status
// 2, nothing run and nothing on standard output.
TEST_F(WindowTest, SessionWithProblemsRunsNothing) {
    Write("bad.toml", "[[observation]]\nsource = \"Cas A\"\nduration = 60\nwobble = 1\n"
                      "[[observation]]\nsource = \"Atlantis\"\nduration = 60\n");
    const EphemRun bad = Ephem(dir_.path(), {"--session", "bad.toml", "--dry-run"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.contains("bad.toml line 4: observation 1: unknown key \"wobble\""))
        << bad.err.toStdString();
    Write("bad.toml", "[[observation]]\nsource = \"Atlantis\"\nduration = 60\n");
    const EphemRun unknown = Ephem(dir_.path(), {"--session", "bad.toml", "--plan"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.err.contains("bad.toml line 1: observation 1 (Atlantis): unknown source"))
        << unknown.err.toStdString();
    // Problems in the file's order, not the keys'.
    Write("bad.toml", "[[observation]]\nsource = \"Cas A\"\nduration = 60\nzeta = 1\nalpha = 2\n");
    const EphemRun ordered = Ephem(dir_.path(), {"--session", "bad.toml", "--plan"});
    EXPECT_EQ(ordered.status, 2);
    EXPECT_LT(ordered.err.indexOf("line 4"), ordered.err.indexOf("line 5")) << ordered.err.toStdString();
    EXPECT_GE(ordered.err.indexOf("line 4"), 0) << ordered.err.toStdString();
    // A station's settings are no session: said once.
    Write("station.toml", "token = \"t0k-token-0123456789\"\nfrequency_mhz = 1420.4\n");
    const EphemRun settings = Ephem(dir_.path(), {"--session", "station.toml", "--plan"});
    EXPECT_EQ(settings.status, 2);
    EXPECT_EQ(settings.err.count("station.toml"), 1) << settings.err.toStdString();
    EXPECT_TRUE(settings.err.contains("no session file")) << settings.err.toStdString();
    const struct {
        QStringList Args;
        const char* Says;
    } options[] = {
        {{"--session", kSample, "--speed", "10"}, "--speed goes with --dry-run"},
        {{"--session", kSample, "--at", kAt}, "--at goes with --plan or --dry-run"},
        {{"--session", kSample, "--source", "Sun"}, "--session observes its own sources"},
        {{"--plan"}, "--plan, --speed and --log go with --session"},
    };
    for (const auto& k : options) {
        const EphemRun r = Ephem(dir_.path(), k.Args);
        EXPECT_EQ(r.status, 2) << k.Args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(k.Says)) << r.err.toStdString();
    }
}

// The plan in the order it is observed, whatever the file's order, with the
// station's clock beside UT (MEZ: an hour on) and counts that read right.
TEST_F(WindowTest, SessionPlanListsObservationsInTimeOrderWithTheClock) {
    Write("order.toml",
          "[[observation]]\nname = \"late\"\nsource = \"Cas A\"\n"
          "start = \"2026-12-12T22:05:00Z\"\nend = \"2026-12-12T22:06:00Z\"\n"
          "[[observation]]\nname = \"early\"\nsource = \"Cas A\"\n"
          "start = \"2026-12-12T21:00:00Z\"\nend = \"2026-12-12T21:01:00Z\"\n");
    const EphemRun text = Ephem(dir_.path(), {"--session", "order.toml", "--plan", "--at", kAt});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_LT(text.out.indexOf("early"), text.out.indexOf("late")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("2 observations, 2 steps")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("2026-12-12 21:00:00-21:01:00  22:00:00-22:01:00  1 step "))
        << text.out.toStdString();
    EXPECT_FALSE(text.out.contains("1 steps")) << text.out.toStdString();

    const EphemRun json =
        Ephem(dir_.path(), {"--session", "order.toml", "--plan", "--at", kAt, "--json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const nlohmann::json plan = nlohmann::json::parse(json.out.toStdString());
    ASSERT_EQ(plan["observations"].size(), 2u);
    EXPECT_EQ(plan["observations"][0]["name"], "early");
    EXPECT_EQ(plan["observations"][0]["index"], 2);  // (the file's numbering stays)
    EXPECT_EQ(plan["observations"][0]["start_clock"], "2026-12-12T22:00:00");
    EXPECT_EQ(plan["steps"][0]["start_clock"], "2026-12-12T22:00:00");
}

// A log that cannot be written ends the session at once with the reason and
// status 1, never 0 with an empty log.
TEST_F(WindowTest, SessionLogOnAFullDeviceEndsWithTheReason) {
    Write("short.toml", "[[observation]]\nsource = \"Cas A\"\nduration = 30\n");
    const EphemRun run = Ephem(dir_.path(), {"--session", "short.toml", "--dry-run", "--at", kAt,
                                             "--speed", "1000", "--log", "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("No space left on device")) << run.err.toStdString();
}
