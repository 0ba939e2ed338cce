// kelvo-ephem --serve on 127.0.0.1 at a free port: its status equals what
// kelvo-ephem --json says at the same instant; writes refused without the
// token and with a wrong one; the rotator (rotctld -m 1) goes to a position
// on goto and stops on stop; SIGTERM ends the server with status 0; its page
// drawn by Chromium.
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <nlohmann/json.hpp>

#include "EphemRun.h"
#include "RotatorPeers.h"
#include "WindowFixture.h"

using namespace kelvo::testing;

namespace {

struct Reply {
    int Status = 0;
    nlohmann::json Body;
};

// One request to 127.0.0.1:port; the answer whole (the server closes or
// sends Content-Length bytes).
Reply Http(int port, const QByteArray& method, const QByteArray& path,
           const QByteArray& body = {}, const QByteArray& token = {}) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!s.waitForConnected(2000)) return {};
    QByteArray raw = method + " " + path + " HTTP/1.1\r\nHost: kelvo\r\n";
    if (!token.isEmpty()) raw += "Authorization: Bearer " + token + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    s.write(raw);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        s.waitForReadyRead(100);
        got += s.readAll();
        const int end = got.indexOf("\r\n\r\n");
        const int at = got.toLower().indexOf("content-length:");
        if (end >= 0 && at >= 0) {
            const int length = got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toInt();
            if (got.size() >= end + 4 + length) break;
        }
    }
    Reply r;
    r.Status = got.mid(9, 3).toInt();
    r.Body = nlohmann::json::parse(got.mid(got.indexOf("\r\n\r\n") + 4).toStdString(), nullptr,
                                   false);
    return r;
}

}  // namespace

TEST_F(WindowTest, ServeAnswersAsTheCommandLineAndOrdersTheRotator) {
    const int rotatorPort = FreePort();
    Rotctld daemon(rotatorPort);
    Write("rotator.cfg", "model = 2\ndevice = 127.0.0.1:" + std::to_string(rotatorPort) +
                             "\nperiod = 0.2\n");
    Write("station.toml", "token = \"t0k\"\n");
    const int port = FreePort();
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "MEZ-1");
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    server.start(KELVO_EPHEM, {"--source", "Cas A", "--serve",
                               QString("127.0.0.1:%1").arg(port), "--duration", "50"});
    Reply status;
    for (int i = 0; i < 50 && status.Status != 200; ++i) {
        QThread::msleep(100);
        status = Http(port, "GET", "/api/status");
    }
    ASSERT_EQ(status.Status, 200) << server.readAllStandardError().toStdString();
    const nlohmann::json& s = status.Body;
    EXPECT_EQ(s["source"], "Cass A");
    // The same instant (to the second) on the command line.
    const std::string ut = s["ut"].get<std::string>().substr(0, 19) + "Z";
    const EphemRun cli = Ephem(dir_.path(), {"--source", "Cas A", "--at",
                                             QString::fromStdString(ut), "--json"});
    ASSERT_EQ(cli.status, 0) << cli.err.toStdString();
    const nlohmann::json c = nlohmann::json::parse(cli.out.toStdString());
    for (const char* key : {"lst_deg", "azimuth_deg", "elevation_deg", "ra_deg", "dec_deg",
                            "sun_distance_deg", "flux_density_jy", "hpbw_deg"})
        EXPECT_NEAR(s[key].get<double>(), c[key].get<double>(), 0.01) << key;
    EXPECT_EQ(s["readouts"]["source"], c["readouts"]["source"]);
    EXPECT_TRUE(s["events"].is_array());

    // Writes: no token, a wrong one, then the right one.
    const QByteArray go = R"({"azimuth_deg": 30, "elevation_deg": 20})";
    EXPECT_EQ(Http(port, "POST", "/api/goto", go).Status, 401);
    EXPECT_EQ(Http(port, "POST", "/api/goto", go, "guess").Status, 401);
    const Reply ok = Http(port, "POST", "/api/goto", go, "t0k");
    EXPECT_EQ(ok.Status, 200) << ok.Body.dump();
    std::string state;
    double az = 0.0;
    for (int i = 0; i < 150 && state != "at position"; ++i) {
        QThread::msleep(100);
        const nlohmann::json r = Http(port, "GET", "/api/status").Body["rotator"];
        state = r["state"].get<std::string>();
        if (r["reported_az_deg"].is_number()) az = r["reported_az_deg"].get<double>();
    }
    EXPECT_EQ(state, "at position");
    EXPECT_NEAR(az, 30.0, 0.5);
    EXPECT_EQ(Http(port, "POST", "/api/stop", {}, "t0k").Status, 200);
    for (int i = 0; i < 30 && state != "stopped"; ++i) {
        QThread::msleep(100);
        state = Http(port, "GET", "/api/status").Body["rotator"]["state"].get<std::string>();
    }
    EXPECT_EQ(state, "stopped");

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

namespace {

// The page at url as Chromium (headless) draws it after three seconds, at a
// phone's width; null when it cannot run.
QImage Screenshot(const QString& url, const QString& file) {
    QProcess chromium;
    chromium.start("chromium", {"--headless=new", "--no-sandbox", "--disable-gpu",
                                "--disable-dev-shm-usage", "--window-size=420,800",
                                "--timeout=3000", "--screenshot=" + file, url});
    if (!chromium.waitForFinished(40000)) {
        chromium.kill();
        return {};
    }
    return QImage(file);
}

}  // namespace

// The page in a real browser: the readouts drawn, and changed a few seconds
// later (the stream).
TEST_F(WindowTest, ServePageInChromium) {
    if (QStandardPaths::findExecutable("chromium").isEmpty()) GTEST_SKIP() << "no chromium";
    const int port = FreePort();
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "MEZ-1");
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    server.start(KELVO_EPHEM, {"--serve", QString("127.0.0.1:%1").arg(port), "--duration", "50"});
    for (int i = 0; i < 50 && Http(port, "GET", "/api/status").Status != 200; ++i) QThread::msleep(100);
    const QString url = QString("http://127.0.0.1:%1/").arg(port);
    const QImage first = Screenshot(url, File("page1.png").c_str());
    QThread::msleep(1500);
    const QImage second = Screenshot(url, File("page2.png").c_str());
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(first.width(), 420);
    // Text drawn in the readouts' boxes (dark pixels), and not the same text.
    int dark = 0;
    for (int y = 40; y < 400; ++y)
        for (int x = 0; x < first.width(); ++x) dark += qGray(first.pixel(x, y)) < 80;
    EXPECT_GT(dark, 2000);
    EXPECT_NE(first, second);
    server.terminate();
    server.waitForFinished(5000);
}
