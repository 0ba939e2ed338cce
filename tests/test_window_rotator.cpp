// The window's Track box: rotator.cfg read when it is ticked, the rotator's
// state under it, its marker over the chart, and the rotator stopped when
// the box is cleared or the program ends. The rotator is Hamlib's dummy,
// in-process.
#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <QTcpSocket>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "GoToDialog.h"
#include "RotatorLink.h"
#include "RotatorPeers.h"
#include "WindowFixture.h"

using namespace kelvo::testing;

namespace {

// Pixels of the painted chart in the marker's cyan.
int CyanPixels(TPaintBox* box) {
    const QImage image = box->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == ChartRotator) ++n;
    return n;
}

// The lines of the problem list beside the window.
QStringList ProblemLines(TForm1Access& form) {
    QStringList lines;
    for (int i = 0; i < form.ProblemList->ListBox1->count(); ++i)
        lines << form.ProblemList->ListBox1->item(i)->text();
    return lines;
}

}  // namespace

class TrackTest : public WindowTest {
protected:
    // Updates, a second at a time, until the state text begins with prefix
    // (at most about seconds s).
    bool WaitForState(const QString& prefix, double seconds = 5.0) {
        for (int i = 0; i < seconds * 20; ++i) {
            NextSecond();
            if (form().Label11->text().startsWith(prefix)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Tick() { QTest::mouseClick(form().Follow, Qt::LeftButton, {}, QPoint(5, 8)); }
};

TEST_F(TrackTest, OffAtStartAndKeptOffByAMissingOrBadRotatorCfg) {
    Open();
    EXPECT_FALSE(form().Follow->isChecked());
    EXPECT_EQ(form().Follow->geometry(), QRect(72, 188, 70, 17));
    EXPECT_EQ(form().OfDate->geometry(), QRect(72, 170, 70, 17));  // the others keep theirs
    Update();
    EXPECT_EQ(form().Label11->text(), "");
    struct Case {
        const char* file;  // nullptr: no rotator.cfg
        const char* said;
    };
    // The problems join the list beside the window; no box waits for the
    // observer, and the box stays clear.
    for (const Case& c : {Case{nullptr, "rotator.cfg: cannot be read (No such file"},
                          Case{"model = 2\nspeed = fast\n", "rotator.cfg line 2"},
                          Case{"model = 1\ncolour = red\n", "rotator.cfg line 2"}}) {
        if (c.file) Write("rotator.cfg", c.file);
        Tick();
        EXPECT_FALSE(form().Follow->isChecked()) << c.said;
        EXPECT_TRUE(messages.empty()) << messages[0].toStdString();
        const QString listed = ProblemLines(form()).join('\n');
        EXPECT_TRUE(listed.contains(c.said)) << listed.toStdString();
        EXPECT_EQ(form().Label11->text(), "no rotator");
        EXPECT_TRUE(form().Label11->toolTip().contains(c.said));
        EXPECT_EQ(form().PaintBox1->Rotator(), std::nullopt);
    }
    // A good file takes its problems off the list again.
    Write("rotator.cfg", "model = 1\nperiod = 0.2\n");
    Tick();
    EXPECT_TRUE(form().Follow->isChecked());
    EXPECT_FALSE(ProblemLines(form()).join('\n').contains("rotator.cfg"));
}

// A named pipe in the place of rotator.cfg (with no writer a plain open
// would wait forever): read at once as no file, the box clear.
TEST_F(TrackTest, ANamedPipeAsRotatorCfgNeverBlocks) {
    ASSERT_EQ(::mkfifo(File("rotator.cfg").c_str(), 0600), 0);
    Open();
    Update();
    const auto t0 = std::chrono::steady_clock::now();
    Tick();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    EXPECT_FALSE(form().Follow->isChecked());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ProblemLines(form()).join('\n').contains("cannot be read (not a regular file)"));
    NextSecond();  // the update cycle runs on
    EXPECT_EQ(form().Label11->text(), "no rotator");
}

TEST_F(TrackTest, FollowsTheSourceShowsTheMarkerAndStops) {
    Write("rotator.cfg", "model = 1   # the dummy\nperiod = 0.2\n");
    Open();
    form().CygnusA1->trigger();  // at 60 deg elevation in the north-east at 21:13
    Update();
    EXPECT_EQ(CyanPixels(form().PaintBox1), 0);
    Tick();
    ASSERT_TRUE(form().Follow->isChecked()) << (messages.empty() ? "" : messages[0].toStdString());
    ASSERT_TRUE(WaitForState("moving")) << form().Label11->text().toStdString();
    EXPECT_TRUE(form().Label11->text().contains("\na="));
    EXPECT_TRUE(form().Label11->toolTip().contains("Hamlib model 1"));
    EXPECT_TRUE(form().Label11->toolTip().contains("connected"));
    ASSERT_TRUE(form().PaintBox1->Rotator().has_value());
    EXPECT_GT(CyanPixels(form().PaintBox1), 0);
    // The chart's own image stays without it: no trail as it moves.
    const QImage& image = form().PaintBox1->chart().Image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(image.pixelColor(x, y), ChartRotator) << x << " " << y;
    // The Earth has no place: held, nothing commanded.
    form().Earth->trigger();
    EXPECT_TRUE(WaitForState("holding"));
    EXPECT_TRUE(form().Label11->toolTip().contains("no place"));
    Tick();  // off: stopped, no marker
    EXPECT_FALSE(form().Follow->isChecked());
    EXPECT_TRUE(WaitForState("off"));
    EXPECT_EQ(form().PaintBox1->Rotator(), std::nullopt);
    EXPECT_EQ(CyanPixels(form().PaintBox1), 0);
    EXPECT_TRUE(form().Label11->toolTip().contains("stopped"));
    // A rotator.cfg spoilt meanwhile: the box stays clear and the problem
    // stays shown, not the old tracker's "off".
    Write("rotator.cfg", "model = 1\nperiod = soon\n");
    Tick();
    EXPECT_FALSE(form().Follow->isChecked());
    NextSecond();
    EXPECT_EQ(form().Label11->text(), "no rotator");
    EXPECT_TRUE(form().Label11->toolTip().contains("rotator.cfg line 2"));
}

// The rotator follows the clock's place on the zone in use: a zone code
// that differs from this computer's zone (the computer here on UT, kelvo.cfg
// on MEZ) keeps the box clear with the reason, and stops following when the
// zone is changed to such a code while following. The computer's own zone
// (System) follows.
TEST_F(TrackTest, AZoneThatDiffersFromTheComputersIsRefused) {
    Write("rotator.cfg", "model = 1\nperiod = 0.2\n");
    SetComputerZone("UTC0");
    Open();
    form().CygnusA1->trigger();
    Update();
    Tick();
    EXPECT_FALSE(form().Follow->isChecked());
    NextSecond();
    EXPECT_EQ(form().Label11->text(), "zone differs");
    EXPECT_TRUE(form().Label11->toolTip().contains("this computer's clock runs on UT"))
        << form().Label11->toolTip().toStdString();
    EXPECT_TRUE(messages.empty());

    form().System->trigger();  // the computer's own zone
    Update();
    Tick();
    ASSERT_TRUE(form().Follow->isChecked());
    ASSERT_TRUE(WaitForState("moving")) << form().Label11->text().toStdString();
    form().MEZ->trigger();  // now an hour off: stopped, with the reason
    NextSecond();
    EXPECT_FALSE(form().Follow->isChecked());
    EXPECT_EQ(form().Label11->text(), "zone differs");
    NextSecond();
    EXPECT_EQ(form().Label11->text(), "zone differs");  // the reason stays
}

// Ctrl+C and SIGTERM reach the window as a request that the update cycle
// carries out: the window closes (and with it the tracking).
TEST_F(TrackTest, EndRequestClosesTheWindowWhileTracking) {
    Write("rotator.cfg", "model = 1\nperiod = 0.2\n");
    Open();
    form().show();
    form().CygnusA1->trigger();
    Update();
    Tick();
    ASSERT_TRUE(WaitForState("moving"));
    EndRequested = 1;
    form().Timer1Timer();
    EXPECT_EQ(EndRequested, 0);
    EXPECT_FALSE(form().isVisible());
}

namespace {

// The rotator's position as rotctld (or a peer) reports it.
std::pair<double, double> PositionAt(const std::string& device) {
    RotatorConfig c;
    c.Model = 2;
    c.Device = device;
    RotatorLink link(c);
    double az = std::nan(""), el = std::nan("");
    if (!link.Open()) link.GetPosition(az, el);
    link.Close();
    return {az, el};
}

// Fills the Go to dialog once it is open and presses Go; then, when the
// dialog is still open (refused), reads its reason and cancels it.
void AnswerGoTo(const QString& az, const QString& el, QString* reason) {
    QTimer::singleShot(50, [=] {
        auto* dialog = qobject_cast<TGoTo*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->Azimuth->setText(az);
        dialog->Elevation->setText(el);
        dialog->Go->click();
        if (dialog->isVisible()) {
            *reason = dialog->Reason->text();
            dialog->Cancel->click();
        }
    });
}

}  // namespace

// The observer's orders from the window against rotctld: Stop (the button
// and Esc) ends following and stands the rotator still; Park shows
// "parking" until the rotator reports the park position; Go to refuses a
// position below the horizon with the reason and takes a good one.
TEST_F(TrackTest, StopParkAndGoToFromTheWindow) {
    const int port = FreePort();
    Rotctld daemon(port);
    const std::string device = "127.0.0.1:" + std::to_string(port);
    Write("rotator.cfg", "model = 2\ndevice = " + device + "\nperiod = 0.2\npark_az = 20\n"
                         "park_el = 45\n");
    Open();
    form().show();
    form().CygnusA1->trigger();  // 60 deg up in the north-east
    Update();
    Tick();
    ASSERT_TRUE(WaitForState("moving")) << form().Label11->text().toStdString();
    QTest::mouseClick(form().StopButton, Qt::LeftButton);
    EXPECT_FALSE(form().Follow->isChecked());
    ASSERT_TRUE(WaitForState("stopped")) << form().Label11->text().toStdString();
    const auto still = PositionAt(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(PositionAt(device), still);

    QTest::mouseClick(form().ParkButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForState("parking")) << form().Label11->text().toStdString();
    ASSERT_TRUE(WaitForState("parked", 30.0)) << form().Label11->text().toStdString();
    const auto parked = PositionAt(device);
    EXPECT_NEAR(parked.first, 20.0, 0.5);
    EXPECT_NEAR(parked.second, 45.0, 0.5);
    EXPECT_TRUE(form().Label11->toolTip().contains("parked at a=20.0 e=45.0"))
        << form().Label11->toolTip().toStdString();

    QString reason;
    AnswerGoTo("40", "-5", &reason);
    QTest::mouseClick(form().GoToButton, Qt::LeftButton);
    EXPECT_TRUE(reason.contains("Not taken: elevation below the lowest allowed there"))
        << reason.toStdString();
    NextSecond();
    EXPECT_TRUE(form().Label11->text().startsWith("parked"));  // nothing was sent
    reason.clear();
    AnswerGoTo("30", "35", &reason);
    QTest::mouseClick(form().GoToButton, Qt::LeftButton);
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    ASSERT_TRUE(WaitForState("at position", 30.0)) << form().Label11->text().toStdString();
    EXPECT_NEAR(PositionAt(device).first, 30.0, 0.5);

    // Esc stops it on its way.
    Tick();
    ASSERT_TRUE(WaitForState("moving")) << form().Label11->text().toStdString();
    form().Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form().Form));
    QTest::keyClick(&form().Form, Qt::Key_Escape);
    EXPECT_FALSE(form().Follow->isChecked());
    EXPECT_TRUE(WaitForState("stopped")) << form().Label11->text().toStdString();
}

// A rotator that does not move is "stalled" in red, with the reason; the
// menu under Track offers Reconnect now, which connects at once to a
// rotctld that came back (no wait for the next attempt).
TEST_F(TrackTest, StalledInRedAndReconnectNow) {
    FakeRotator fake(dir_.path().string());
    fake.Freeze();
    Write("rotator.cfg", "model = 2\ndevice = " + fake.Device() +
                             "\nperiod = 0.2\nstall_timeout = 1\n");
    Open();
    form().CygnusA1->trigger();
    Update();
    Tick();
    ASSERT_TRUE(WaitForState("stalled")) << form().Label11->text().toStdString();
    EXPECT_EQ(form().Label11->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(form().Label11->toolTip().contains("stalled: no progress toward"))
        << form().Label11->toolTip().toStdString();

    const int port = FreePort();
    Write("rotator.cfg", "model = 2\ndevice = 127.0.0.1:" + std::to_string(port) +
                             "\nperiod = 0.2\n");
    Tick();  // off
    Tick();  // on again: nothing listens
    ASSERT_TRUE(WaitForState("lost")) << form().Label11->text().toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // the pauses grow to 4 s
    Rotctld daemon(port);
    form().Reconnect->trigger();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitForState("moving")) << form().Label11->text().toStdString();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    EXPECT_TRUE(form().RotatorMenu->actions().contains(form().Reconnect));
}

// A peer that accepts and never answers, and rotator.cfg changed between
// ticks of Track: each new follower replaces the old one at once, never
// waiting for the old one's call under way (Hamlib's 2-s limit): no tick
// of the box holds the window up to 1.5 s.
TEST_F(TrackTest, ANewFollowerNeverWaitsForTheOldOnesSilentPeer) {
    Peer silent("");
    Open();
    form().CygnusA1->trigger();
    Update();
    double longest = 0.0;
    for (int k = 0; k < 5; ++k) {
        // Another period each time: another follower.
        Write("rotator.cfg", "model = 2\ndevice = " + silent.Device() + "\nperiod = 0." +
                                 std::to_string(2 + k) + "\n");
        const auto t0 = std::chrono::steady_clock::now();
        Tick();  // on: a follower that connects and waits for an answer
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Tick();  // off, the next round replaces it
        longest = std::max(longest, std::chrono::duration<double>(
                                        std::chrono::steady_clock::now() - t0).count() - 0.3);
    }
    EXPECT_LT(longest, 1.5);
}

namespace {

// POSTs body to the window's own server at port with the token, the event
// loop running meanwhile; the status and the error said (if any).
std::pair<int, std::string> PostToWindow(int port, const char* path, const std::string& body) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", static_cast<quint16>(port));
    const QByteArray request = QByteArray("POST ") + path +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer w1nd0w-token-0123456\r\n"
                               "Content-Length: " + QByteArray::number(int(body.size())) +
                               "\r\n\r\n" + QByteArray::fromStdString(body);
    QByteArray got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool sent = false;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(request);
            sent = true;
        }
        got += socket.readAll();
        const int head = got.indexOf("\r\n\r\n");
        const int at = got.toLower().indexOf("content-length:");
        if (head >= 0 && at >= 0 &&
            got.size() >= head + 4 + got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toInt())
            break;
    }
    const int status = got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
    const auto json = nlohmann::json::parse(got.mid(got.indexOf("\r\n\r\n") + 4).toStdString(),
                                            nullptr, false);
    return {status, json.is_object() && json.contains("error") ? json["error"].get<std::string>()
                                                               : std::string()};
}

}  // namespace

// One control for the window's buttons and its server: an order it refuses
// gives the same reason both ways. Track on a zone that differs from the
// computer's (the computer on UT, kelvo.cfg on MEZ), and Park with a
// rotator.cfg that has a bad line.
TEST_F(TrackTest, ARefusedOrderGivesTheSameReasonInTheWindowAndOverHttp) {
    const int port = FreePort();
    Write("station.toml", "listen = \"127.0.0.1:" + std::to_string(port) +
                              "\"\ntoken = \"w1nd0w-token-0123456\"\n");
    Write("rotator.cfg", "model = 1\nperiod = 0.2\n");
    SetComputerZone("UTC0");
    Open();
    Update();
    form().ServeAction->trigger();
    ASSERT_TRUE(form().ServeAction->isChecked());

    Tick();
    NextSecond();
    ASSERT_EQ(form().Label11->text(), "zone differs");
    const std::string shown = form().Label11->toolTip().toStdString();
    const auto [status, said] = PostToWindow(port, "/api/follow", R"({"on": true})");
    EXPECT_EQ(status, 409);
    EXPECT_EQ(said, shown);
    EXPECT_NE(said.find("this computer's clock runs on UT"), std::string::npos) << said;

    form().System->trigger();  // the zone mended: now rotator.cfg's line
    Write("rotator.cfg", "model = 1\nperiod = soon\n");
    QTest::mouseClick(form().ParkButton, Qt::LeftButton);
    ASSERT_EQ(form().Label11->text(), "no rotator");
    const QString listed = form().Label11->toolTip();
    const auto [parkStatus, parkSaid] = PostToWindow(port, "/api/park", "");
    EXPECT_EQ(parkStatus, 409);
    EXPECT_NE(parkSaid.find("rotator.cfg line 2: period"), std::string::npos) << parkSaid;
    EXPECT_TRUE(listed.contains(QString::fromStdString(
        parkSaid.substr(parkSaid.find("rotator.cfg line 2")))))
        << listed.toStdString() << " | " << parkSaid;
}
