// kelvo-ephem's orders to the rotator (--stop, --park, --goto) against
// rotctld and a rotator that freezes, each with its exit status and its
// lines; bad combinations refused.
#include <QJsonDocument>
#include <QJsonObject>

#include "EphemRun.h"
#include "RotatorLink.h"
#include "RotatorPeers.h"
#include "WindowFixture.h"

using namespace kelvo::testing;

namespace {

// The rotator's position as rotctld reports it.
std::pair<double, double> PositionAt(int port) {
    // Model 2 with a host:port device is the same form the tests write into rotator.cfg, so this
    // link reaches the same rotctld that kelvo-ephem drove.
    RotatorConfig c;
    c.Model = 2;
    c.Device = "127.0.0.1:" + std::to_string(port);
    RotatorLink link(c);
    // Both start as NaN, so an unreached daemon makes the EXPECT_NEAR checks fail instead of
    // passing on zeros.
    double az = std::nan(""), el = std::nan("");
    // Open returns false on success here, so the position is read only once the link is open.
    if (!link.Open()) link.GetPosition(az, el);
    link.Close();
    return {az, el};
}

}  // namespace

TEST_F(WindowTest, CommandLineGoesToParksAndStopsTheRotator) {
    const int port = FreePort();
    Rotctld daemon(port);
    // The park position written here (20, 45) is what the --park step below must reach.
    Write("rotator.cfg", "model = 2\ndevice = 127.0.0.1:" + std::to_string(port) +
                             "\nperiod = 0.2\npark_az = 20\npark_el = 45\n");
    const EphemRun go = Ephem(dir_.path(), {"--goto", "15", "10"});
    ASSERT_EQ(go.status, 0) << go.err.toStdString();
    EXPECT_TRUE(go.err.contains("rotator: going to a=15.0 e=10.0")) << go.err.toStdString();
    EXPECT_TRUE(go.err.contains("rotator: at a=15.0 e=10.0")) << go.err.toStdString();
    auto [az, el] = PositionAt(port);
    EXPECT_NEAR(az, 15.0, 0.5);
    EXPECT_NEAR(el, 10.0, 0.5);

    const EphemRun park = Ephem(dir_.path(), {"--park", "--jsonl"});
    ASSERT_EQ(park.status, 0) << park.err.toStdString();
    QStringList events;
    // Only lines that parse to an object with an "event" key count; a line that does not parse
    // gives an empty object and is skipped.
    for (const QString& line : park.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.contains("event")) events << o.value("event").toString();
    }
    // The events must come in exactly this order, with none missing and no extras.
    EXPECT_EQ(events, (QStringList{"connected", "park", "parked"})) << park.out.toStdString();
    std::tie(az, el) = PositionAt(port);
    EXPECT_NEAR(az, 20.0, 0.5);
    EXPECT_NEAR(el, 45.0, 0.5);

    const EphemRun stop = Ephem(dir_.path(), {"--stop"});
    EXPECT_EQ(stop.status, 0) << stop.err.toStdString();
    EXPECT_TRUE(stop.err.contains("rotator: stopped as asked")) << stop.err.toStdString();

    // Refused before the rotator is spoken to: the same safety as following.
    const EphemRun low = Ephem(dir_.path(), {"--goto", "100", "-5"});
    // A refused order ends with status 2 and nothing on standard output, as the table in the last
    // test also checks.
    EXPECT_EQ(low.status, 2);
    EXPECT_TRUE(low.out.isEmpty());
    EXPECT_TRUE(low.err.contains("--goto elevation below the lowest allowed there (0.0 deg)"))
        << low.err.toStdString();
}

// A rotator that never moves: the go to ends stalled (status 5, the stall
// in the JSON lines); a rotator never reached: status 5 with the reason.
TEST_F(WindowTest, CommandLineEndsWithStatus5WhenTheRotatorStallsOrIsNeverReached) {
    FakeRotator fake(dir_.path().string());
    fake.Freeze();
    // The rotator is polled every 0.2 s and a stall is declared after 1 s without movement, so a
    // frozen rotator ends the run after a few polls.
    Write("rotator.cfg", "model = 2\ndevice = " + fake.Device() +
                             "\nperiod = 0.2\nstall_timeout = 1\n");
    const EphemRun stalled = Ephem(dir_.path(), {"--goto", "90", "30", "--jsonl"});
    EXPECT_EQ(stalled.status, 5) << stalled.err.toStdString();
    EXPECT_TRUE(stalled.out.contains("\"event\":\"stall\"")) << stalled.out.toStdString();
    // The last command the fake received must be "q" or "S"; either ending is accepted.
    EXPECT_TRUE(fake.Commands().back() == "q" || fake.Commands().back() == "S");

    // FreePort gives a port where nothing listens, so the connection is refused.
    Write("rotator.cfg", "model = 2\ndevice = 127.0.0.1:" + std::to_string(FreePort()) + "\n");
    // --duration 1.5 bounds how long the run tries before it gives up with status 5.
    const EphemRun never = Ephem(dir_.path(), {"--park", "--duration", "1.5"});
    EXPECT_EQ(never.status, 5);
    EXPECT_TRUE(never.err.contains("the rotator was never reached: cannot connect: connection "
                                   "refused\n"))  // no promise of another attempt
        << never.err.toStdString();
}

TEST_F(WindowTest, CommandLineRefusesBadRotatorOrders) {
    // Each case pairs the arguments with a substring that standard error must contain.
    const struct {
        QStringList Args;
        const char* Says;
    } cases[] = {
        {{"--goto", "30"}, "--goto needs an azimuth and an elevation"},
        {{"--goto", "north", "30"}, "--goto takes an azimuth and an elevation in degrees"},
        {{"--stop", "--park"}, "--track, --stop, --park and --goto exclude each other"},
        {{"--park", "--source", "Sun"}, "--stop, --park and --goto order the rotator"},
    };
    for (const auto& k : cases) {
        const EphemRun r = Ephem(dir_.path(), k.Args);
        EXPECT_EQ(r.status, 2) << k.Args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(k.Says)) << r.err.toStdString();
    }
}
