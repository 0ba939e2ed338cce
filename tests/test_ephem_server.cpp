// kelvo-ephem --serve on 127.0.0.1 at a free port: its status equals what
// kelvo-ephem --json says at the same instant; writes refused without the
// token and with a wrong one; the rotator (rotctld -m 1) goes to a position
// on goto and stops on stop; following and sessions refused when kelvo.cfg's
// zone is not the computer's; SIGTERM ends the server with status 0; its page
// drawn by Chromium.
#include <QElapsedTimer>
#include <fstream>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <nlohmann/json.hpp>

#include "EphemRun.h"
#include "RotatorPeers.h"
#include "WindowFixture.h"

using namespace kelvo::testing;

namespace {

struct Reply {
    int Status = 0;
    nlohmann::json Body;
    QByteArray Raw;  // the body as sent
};

// One request to 127.0.0.1:port; the answer whole (the server closes or
// sends Content-Length bytes).
Reply Http(int port, const QByteArray& method, const QByteArray& path,
           const QByteArray& body = {}, const QByteArray& token = {}) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!s.waitForConnected(2000)) return {};
    QByteArray raw = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty()) raw += "Authorization: Bearer " + token + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    s.write(raw);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        got += s.readAll();
        const int end = got.indexOf("\r\n\r\n");
        const int at = got.toLower().indexOf("content-length:");
        if (end >= 0 && at >= 0) {
            const int length = got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toInt();
            if (got.size() >= end + 4 + length) break;
        }
    }
    got += s.readAll();
    Reply r;
    r.Status = got.mid(9, 3).toInt();
    r.Raw = got.mid(got.indexOf("\r\n\r\n") + 4);
    r.Body = nlohmann::json::parse(r.Raw.toStdString(), nullptr, false);
    return r;
}

// Starts kelvo-ephem --serve 127.0.0.1:port in folder (the computer's clock
// on MEZ) with args; the first status, 200 once it answers (within 5 s).
Reply Serve(QProcess& server, const std::filesystem::path& folder, int port,
            const QStringList& args, const QString& zone = "MEZ-1") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", zone);
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(QString::fromStdString(folder.string()));
    server.start(KELVO_EPHEM, QStringList{"--serve", QString("127.0.0.1:%1").arg(port)} + args);
    Reply status;
    for (int i = 0; i < 50 && status.Status != 200; ++i) {
        QThread::msleep(100);
        status = Http(port, "GET", "/api/status");
    }
    return status;
}

// rotator.cfg for rotctld at rotatorPort (asked five times a second) and
// station.toml with the token t0k-token-0123456789, in folder.
void WriteRotatorAndToken(const std::filesystem::path& folder, int rotatorPort) {
    WriteFile(folder / "rotator.cfg", "model = 2\ndevice = 127.0.0.1:" +
                                          std::to_string(rotatorPort) + "\nperiod = 0.2\n");
    WriteFile(folder / "station.toml", "token = \"t0k-token-0123456789\"\n");
}

}  // namespace

TEST_F(WindowTest, ServeAnswersAsTheCommandLineAndOrdersTheRotator) {
    const int rotatorPort = FreePort();
    Rotctld daemon(rotatorPort);
    WriteRotatorAndToken(dir_.path(), rotatorPort);
    const int port = FreePort();
    QProcess server;
    const Reply status = Serve(server, dir_.path(), port, {"--source", "Cas A", "--duration", "50"});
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
    // The events of a date, as --events gives them for that day.
    const Reply day = Http(port, "GET", "/api/events?date=2026-12-09");
    ASSERT_EQ(day.Status, 200);
    const EphemRun dayCli = Ephem(dir_.path(), {"--source", "Cas A", "--at", "2026-12-09T12:00:00",
                                                "--events", "--json"});
    const nlohmann::json expected = nlohmann::json::parse(dayCli.out.toStdString())["events"];
    EXPECT_EQ(day.Body["date"], "2026-12-09");
    EXPECT_EQ(day.Body["events"], expected);
    // A range, byte for byte the rows of the command line, in both forms.
    for (const char* format : {"csv", "jsonl"}) {
        const Reply rows = Http(port, "GET",
                                QByteArray("/api/range?from=2026-12-12T18:00&to=2026-12-13T06:00Z"
                                           "&every=10m&radio=1&format=") + format);
        ASSERT_EQ(rows.Status, 200) << format;
        const EphemRun rowsCli =
            Ephem(dir_.path(), {"--source", "Cas A", "--from", "2026-12-12T18:00", "--to",
                                "2026-12-13T06:00Z", "--every", "10m", "--radio",
                                QString("--") + format});
        ASSERT_EQ(rowsCli.status, 0) << rowsCli.err.toStdString();
        EXPECT_EQ(rows.Raw.count('\n'), std::string(format) == "csv" ? 80 : 79) << format;
        EXPECT_EQ(rows.Raw, rowsCli.out.toUtf8()) << format;
    }
    // The chart, drawn without a display.
    const Reply chart = Http(port, "GET", "/api/chart.png?width=400&height=300&polar=1");
    ASSERT_EQ(chart.Status, 200);
    const QImage picture = QImage::fromData(chart.Raw, "PNG");
    EXPECT_EQ(picture.size(), QSize(400, 300));

    // Writes: no token, a wrong one, then the right one.
    const QByteArray go = R"({"azimuth_deg": 30, "elevation_deg": 20})";
    EXPECT_EQ(Http(port, "POST", "/api/goto", go).Status, 401);
    EXPECT_EQ(Http(port, "POST", "/api/goto", go, "guess").Status, 401);
    const Reply ok = Http(port, "POST", "/api/goto", go, "t0k-token-0123456789");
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
    EXPECT_EQ(Http(port, "POST", "/api/stop", {}, "t0k-token-0123456789").Status, 200);
    for (int i = 0; i < 30 && state != "stopped"; ++i) {
        QThread::msleep(100);
        state = Http(port, "GET", "/api/status").Body["rotator"]["state"].get<std::string>();
    }
    EXPECT_EQ(state, "stopped");
    // Follow: the rotator on its way to the source; Park: on its way home.
    EXPECT_EQ(Http(port, "POST", "/api/follow", R"({"on": true})", "t0k-token-0123456789").Status, 200);
    nlohmann::json rotator;
    for (int i = 0; i < 30 && !rotator.is_object(); ++i) {
        QThread::msleep(100);
        const nlohmann::json r = Http(port, "GET", "/api/status").Body["rotator"];
        if (r["commanded_az_deg"].is_number()) rotator = r;
    }
    ASSERT_TRUE(rotator.is_object());
    EXPECT_TRUE(rotator["following"].get<bool>());
    // A body of the wrong form is a bad request; the go to's range is --goto's.
    EXPECT_EQ(Http(port, "POST", "/api/follow", R"({"on": "yes"})", "t0k-token-0123456789").Status, 400);
    EXPECT_EQ(Http(port, "POST", "/api/goto", R"({"azimuth_deg": "x", "elevation_deg": 10})",
                   "t0k-token-0123456789").Status, 400);
    for (const char* far : {R"({"azimuth_deg": 460, "elevation_deg": 10})",
                            R"({"azimuth_deg": 1e308, "elevation_deg": 10})"}) {
        const auto refused = Http(port, "POST", "/api/goto", far, "t0k-token-0123456789");
        EXPECT_EQ(refused.Status, 409) << far;
        const EphemRun cli = Ephem(dir_.path(), {"--goto", "460", "10", "--dry-run"});
        EXPECT_EQ(cli.status, 2);
        EXPECT_TRUE(cli.err.contains(QString::fromStdString(refused.Body["error"].get<std::string>())))
            << cli.err.toStdString() << " | " << refused.Body.dump();
    }
    EXPECT_EQ(Http(port, "POST", "/api/park", {}, "t0k-token-0123456789").Status, 200);
    for (int i = 0; i < 30 && state != "parking" && state != "parked"; ++i) {
        QThread::msleep(100);
        rotator = Http(port, "GET", "/api/status").Body["rotator"];
        state = rotator["state"].get<std::string>();
    }
    EXPECT_TRUE(state == "parking" || state == "parked") << state;
    EXPECT_FALSE(rotator["following"].get<bool>());

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

// --serve --session: the session runs while the server answers; the
// status names its step and log; Stop through the API ends it as the
// window's Stop does, the log holding what it did.
// kelvo.cfg on MEZ, the computer on UT: following would point an hour
// behind, so the server refuses it as --track does (409 with the reason),
// and a session does not start; what needs no clock zone still works.
TEST_F(WindowTest, ServeRefusesFollowingAndSessionsOnAZoneMismatch) {
    const int rotatorPort = FreePort();
    Rotctld daemon(rotatorPort);
    WriteRotatorAndToken(dir_.path(), rotatorPort);
    const EphemRun track = Ephem(dir_.path(), {"--track", "--source", "Cas A"}, "UTC0");
    ASSERT_EQ(track.status, 2) << track.err.toStdString();
    const int port = FreePort();
    QProcess server;
    ASSERT_EQ(Serve(server, dir_.path(), port, {}, "UTC0").Status, 200)
        << server.readAllStandardError().toStdString();
    const Reply follow = Http(port, "POST", "/api/follow", R"({"on":true})", "t0k-token-0123456789");
    EXPECT_EQ(follow.Status, 409) << follow.Raw.toStdString();
    EXPECT_NE(follow.Body.value("error", std::string()).find("zone"), std::string::npos)
        << follow.Raw.toStdString();
    EXPECT_NE(Http(port, "GET", "/api/status").Body["rotator"]["following"], true);
    EXPECT_EQ(Http(port, "POST", "/api/goto", R"({"azimuth_deg":30,"elevation_deg":20})", "t0k-token-0123456789")
                  .Status,
              200);
    server.terminate();
    server.waitForFinished(5000);

    Write("now.toml", "[[observation]]\nsource = \"Cas A\"\nduration = \"10m\"\n");
    QProcess session;
    session.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TZ", "UTC0");
        return env;
    }());
    session.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    session.start(KELVO_EPHEM, {"--serve", QString("127.0.0.1:%1").arg(FreePort()), "--session",
                                "now.toml"});
    ASSERT_TRUE(session.waitForFinished(10000));
    EXPECT_NE(session.exitCode(), 0);
    const QString err = QString::fromUtf8(session.readAllStandardError());
    EXPECT_TRUE(err.contains("the session does not start") && err.contains("zone"))
        << err.toStdString();
}

TEST_F(WindowTest, ServeRunsASession) {
    const int rotatorPort = FreePort();
    Rotctld daemon(rotatorPort);
    WriteRotatorAndToken(dir_.path(), rotatorPort);
    Write("now.toml", "[[observation]]\nsource = \"Cas A\"\npattern = \"track\"\nduration = \"10m\"\n");
    const int port = FreePort();
    QProcess server;
    const Reply status = Serve(server, dir_.path(), port,
                               {"--session", "now.toml", "--log", "now.jsonl", "--duration", "40"});
    ASSERT_EQ(status.Status, 200) << server.readAllStandardError().toStdString();
    nlohmann::json session = status.Body["session"];
    EXPECT_EQ(session["state"], "running") << session.dump();
    EXPECT_EQ(session["log"], "now.jsonl");
    // (The rotator may still be on its way: "Cas A, track: waiting for the rotator, until".)
    EXPECT_EQ(session["now"].get<std::string>().rfind("Cas A, track", 0), 0u) << session.dump();
    EXPECT_NE(session["now"].get<std::string>().find(" until "), std::string::npos) << session.dump();
    QThread::msleep(3000);
    EXPECT_EQ(Http(port, "POST", "/api/stop", {}, "t0k-token-0123456789").Status, 200);
    session = Http(port, "GET", "/api/status").Body["session"];
    EXPECT_EQ(session["state"], "done") << session.dump();
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(5000));
    EXPECT_EQ(server.exitCode(), 0);
    std::ifstream log(File("now.jsonl"));
    int records = 0, onSource = 0;
    for (std::string line; std::getline(log, line); ++records)
        if (line.find("\"Cas A\"") != std::string::npos) ++onSource;
    EXPECT_GE(records, 3);
    EXPECT_GE(onSource, 2);
    // A session with --serve runs on the computer's clock.
    const EphemRun planned = Ephem(dir_.path(), {"--serve", "--session", "now.toml", "--plan"});
    EXPECT_EQ(planned.status, 2);
    EXPECT_TRUE(planned.err.contains("--serve --session runs the session on the computer's clock"))
        << planned.err.toStdString();
}

namespace {

// Chromium (headless) driven through its DevTools protocol: a page loaded,
// scripts evaluated in it, screenshots taken, each answer awaited in turn.
class Browser {
public:
    bool Start(int port) {
        process_.start("chromium", {"--headless=new", "--no-sandbox", "--disable-gpu",
                                    "--disable-dev-shm-usage", "--window-size=420,800",
                                    QString("--remote-debugging-port=%1").arg(port),
                                    "--remote-allow-origins=*", "about:blank"});
        QString ws;
        for (int i = 0; i < 100 && ws.isEmpty(); ++i) {
            QThread::msleep(100);
            QTcpSocket s;
            s.connectToHost("127.0.0.1", static_cast<quint16>(port));
            if (!s.waitForConnected(500)) continue;
            // (the page's address is made of the Host given)
            s.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                    "\r\n\r\n");
            QByteArray got;
            while (s.waitForReadyRead(500)) got += s.readAll();
            const auto list = nlohmann::json::parse(got.mid(got.indexOf("\r\n\r\n") + 4).toStdString(),
                                                    nullptr, false);
            if (list.is_array())
                for (const auto& t : list)
                    if (t.value("type", "") == "page")
                        ws = QString::fromStdString(t.value("webSocketDebuggerUrl", ""));
        }
        if (ws.isEmpty()) {
            std::fprintf(stderr, "no page from the DevTools of chromium\n");
            return false;
        }
        QObject::connect(&socket_, &QWebSocket::textMessageReceived,
                         [this](const QString& m) { messages_.push_back(m.toStdString()); });
        socket_.open(QUrl(ws));
        QElapsedTimer t;
        t.start();
        while (socket_.state() != QAbstractSocket::ConnectedState && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (socket_.state() != QAbstractSocket::ConnectedState)
            std::fprintf(stderr, "DevTools socket: %s\n", socket_.errorString().toUtf8().constData());
        return socket_.state() == QAbstractSocket::ConnectedState;
    }
    ~Browser() {
        socket_.close();
        process_.kill();
        process_.waitForFinished(5000);
    }
    // A method's result (null when none came in 20 s).
    nlohmann::json Call(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) {
        const int id = ++id_;
        socket_.sendTextMessage(QString::fromStdString(
            nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump()));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const std::string& m : messages_) {
                const auto j = nlohmann::json::parse(m, nullptr, false);
                if (j.is_object() && j.value("id", 0) == id) return j.value("result", nlohmann::json());
            }
        }
        return nullptr;
    }
    std::string Evaluate(const std::string& script) {
        const auto r = Call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}});
        return r.is_object() && r["result"].contains("value") && r["result"]["value"].is_string()
                   ? r["result"]["value"].get<std::string>()
                   : std::string();
    }
    QImage Screenshot() {
        const auto r = Call("Page.captureScreenshot", {{"format", "png"}});
        if (!r.is_object() || !r.contains("data")) return {};
        return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(r["data"])), "PNG");
    }

private:
    QProcess process_;
    QWebSocket socket_;
    std::vector<std::string> messages_;
    int id_ = 0;
};

void Wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

// The page in a real browser: the readouts drawn and changed three seconds
// later (the stream), the screenshots saved for a look; Stop with the token
// stops the rotator (rotctld -m 1), as the server reports.
TEST_F(WindowTest, ServePageInChromium) {
    if (QStandardPaths::findExecutable("chromium").isEmpty()) GTEST_SKIP() << "no chromium";
    const int rotatorPort = FreePort();
    Rotctld daemon(rotatorPort);
    WriteRotatorAndToken(dir_.path(), rotatorPort);
    const int port = FreePort();
    QProcess server;
    Serve(server, dir_.path(), port, {"--duration", "55"});
    // The rotator on its way somewhere, for Stop to stop.
    ASSERT_EQ(Http(port, "POST", "/api/goto", R"({"azimuth_deg": 170, "elevation_deg": 60})", "t0k-token-0123456789").Status,
              200);

    Browser browser;
    ASSERT_TRUE(browser.Start(FreePort()));
    browser.Call("Page.enable");
    // A phone's screen.
    browser.Call("Emulation.setDeviceMetricsOverride",
                 {{"width", 420}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", true}});
    browser.Call("Page.navigate", {{"url", QString("http://127.0.0.1:%1/").arg(port).toStdString()}});
    Wait(2500);
    const std::string first = browser.Evaluate("document.getElementById('local_time').textContent");
    const QImage before = browser.Screenshot();
    Wait(3000);
    const std::string later = browser.Evaluate("document.getElementById('local_time').textContent");
    const QImage after = browser.Screenshot();
    EXPECT_TRUE(first.rfind("Local time: ", 0) == 0) << first;
    EXPECT_NE(first, later);
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before.width(), 420);
    EXPECT_NE(before, after);
    // The sky chart below the readouts, loaded.
    EXPECT_EQ(browser.Evaluate("String(document.getElementById('chart').complete && "
                               "document.getElementById('chart').naturalWidth > 300)"),
              "true");
    // For a look: KELVO_SHOTS=folder keeps them.
    if (const QString keep = qEnvironmentVariable("KELVO_SHOTS"); !keep.isEmpty()) {
        before.save(keep + "/page-before.png");
        after.save(keep + "/page-after.png");
    }

    // Stop, the token given once (as the prompt would keep it).
    browser.Evaluate("sessionStorage.setItem('kelvo-token', 't0k-token-0123456789'); "
                     "document.getElementById('stop').click(); 'clicked'");
    std::string state;
    for (int i = 0; i < 50 && state != "stopped"; ++i) {
        Wait(100);
        state = Http(port, "GET", "/api/status").Body["rotator"]["state"].get<std::string>();
    }
    EXPECT_EQ(state, "stopped");
    server.terminate();
    server.waitForFinished(5000);
}

// A source named with markup: its name stays text wherever it is drawn. In
// Chromium neither the server's chart (SVG), nor the page, nor the chart
// kelvo-ephem --chart writes runs the script in it (it would go to /pwned).
TEST_F(WindowTest, ANameWithMarkupRunsNoScriptInChromium) {
    if (QStandardPaths::findExecutable("chromium").isEmpty()) GTEST_SKIP() << "no chromium";
    const std::string name = "<script>location='/pwned'</script>";
    Write("sources.cat", name + ", 0, 50\n");
    Write("station.toml", "token = \"t0k-token-0123456789\"\n");
    const EphemRun chart = Ephem(dir_.path(), {"--source", QString::fromStdString(name), "--chart",
                                               QString::fromStdString(File("chart.svg").string())});
    ASSERT_EQ(chart.status, 0) << chart.err.toStdString();
    const int port = FreePort();
    QProcess server;
    ASSERT_EQ(Serve(server, dir_.path(), port, {"--source", QString::fromStdString(name), "--duration", "50"}).Status,
              200)
        << server.readAllStandardError().toStdString();
    Browser browser;
    ASSERT_TRUE(browser.Start(FreePort()));
    browser.Call("Page.enable");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    for (const std::string& url : {base + "/api/chart.svg?others=1&tracks=1", base + "/",
                                   "file://" + File("chart.svg").string()}) {
        browser.Call("Page.navigate", {{"url", url}});
        Wait(2500);
        EXPECT_EQ(browser.Evaluate("location.href"), url);
        EXPECT_EQ(browser.Evaluate("String(document.documentElement.textContent.includes(\"location='/pwned'\"))"),
                  "true")
            << url;
    }
    // (The page's own scripts only: none came in with the name.)
    EXPECT_EQ(browser.Evaluate("String([...document.scripts].every(s => !s.textContent.includes('pwned')))"), "true");
    server.terminate();
    server.waitForFinished(5000);
}

// What a client may cost the station: while sixteen clients keep asking for
// 4000 x 4000 charts and sixteen stream clients read nothing, a dry-run
// session served goes on second by second (no log record lost), a stream
// that reads gets the status with no gap of 1.5 s, and Stop with the token
// is answered within a second.
TEST_F(WindowTest, ServeHoldsAgainstExpensiveAndStalledClients) {
    Write("station.toml", "token = \"t0k-token-0123456789\"\n");
    Write("now.toml", "[[observation]]\nsource = \"Cas A\"\npattern = \"track\"\nduration = \"10m\"\n");
    const int port = FreePort();
    QProcess server;
    ASSERT_EQ(Serve(server, dir_.path(), port,
                    {"--session", "now.toml", "--log", "now.jsonl", "--dry-run", "--duration", "60"})
                  .Status,
              200)
        << server.readAllStandardError().toStdString();
    auto open = [&](const QByteArray& request) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost("127.0.0.1", static_cast<quint16>(port));
        s->write(request);
        return s;
    };
    // The stream that reads, first; then the ones that never read.
    std::unique_ptr<QTcpSocket> reader = open("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(open("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        stalled.back()->setReadBufferSize(1);  // (Qt then reads nothing more)
    }
    const QByteArray chart = "GET /api/chart.png?width=4000&height=4000&tracks=1&others=1 HTTP/1.1\r\n"
                             "Host: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> charts;
    for (int i = 0; i < 16; ++i) charts.push_back(open(chart));
    QElapsedTimer all, sinceEvent;
    all.start();
    sinceEvent.start();
    qint64 longestGap = 0;
    int events = 0, drawn = 0, busy = 0;
    QByteArray stream;
    while (all.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        stream += reader->readAll();
        for (qsizetype at; (at = stream.indexOf("\n\n")) >= 0; stream.remove(0, at + 2)) {
            if (!stream.left(at).contains("data: ")) continue;
            if (events++ > 0) longestGap = std::max(longestGap, sinceEvent.elapsed());
            sinceEvent.restart();
        }
        for (auto& c : charts) {
            if (c->state() != QAbstractSocket::UnconnectedState) continue;
            const QByteArray got = c->readAll();
            drawn += got.startsWith("HTTP/1.1 200");
            busy += got.startsWith("HTTP/1.1 503");
            c = open(chart);  // asked again at once
        }
    }
    longestGap = std::max(longestGap, sinceEvent.elapsed());
    QElapsedTimer stop;
    stop.start();
    const Reply stopped = Http(port, "POST", "/api/stop", {}, "t0k-token-0123456789");
    const qint64 stopMs = stop.elapsed();
    EXPECT_EQ(stopped.Status, 200);
    EXPECT_LT(stopMs, 1000) << "ms for Stop";
    EXPECT_GE(events, 18);
    EXPECT_LT(longestGap, 1500) << "ms between two events of the stream";
    EXPECT_GE(drawn, 3) << "charts drawn";
    std::printf("under load: %d events, longest gap %lld ms, %d charts drawn, %d refused busy, Stop in %lld ms\n",
                events, static_cast<long long>(longestGap), drawn, busy, static_cast<long long>(stopMs));
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    // Every second of the session in its log.
    std::ifstream log(File("now.jsonl"));
    std::vector<double> seconds;
    for (std::string line; std::getline(log, line);) {
        const auto r = nlohmann::json::parse(line, nullptr, false);
        if (!r.is_object() || r.contains("event")) continue;
        const std::string ut = r["ut"];
        seconds.push_back(std::stod(ut.substr(11, 2)) * 3600 + std::stod(ut.substr(14, 2)) * 60 +
                          std::stod(ut.substr(17, 6)));
    }
    ASSERT_GE(seconds.size(), 20u);
    for (std::size_t i = 1; i < seconds.size(); ++i)
        EXPECT_LT(std::remainder(seconds[i] - seconds[i - 1], 86400.0), 1.5) << "record " << i;
}

// kelvo-ephem --serve --receiver on the simulated sky: /api/spectrum gives a
// finite spectrum of the configured channels whose count of integrations
// grows, /api/power the band's power of each; the page draws the spectrum
// in Chromium and it changes from one screenshot to the next; the receiver
// goes off with the token.
TEST_F(WindowTest, ServeReceiverPublishesEveryIntegration) {
    if (QStandardPaths::findExecutable("chromium").isEmpty()) GTEST_SKIP() << "no chromium";
    Write("station.toml", "token = \"t0k-token-0123456789\"\n[receiver]\n"
                          "device = \"driver=kelvosky,l=30,b=0,lat=50,lon=15,height=500\"\n"
                          "sample_rate_hz = 250000\nchannels = 256\nintegration_s = 1\n");
    const int port = FreePort();
    QProcess server;
    ASSERT_EQ(Serve(server, dir_.path(), port, {"--receiver", "--duration", "50"}).Status, 200)
        << server.readAllStandardError().toStdString();
    Reply first;
    for (int i = 0; i < 100; ++i) {
        first = Http(port, "GET", "/api/spectrum");
        if (first.Body.value("integrations", 0) > 0) break;
        QThread::msleep(100);
    }
    ASSERT_GT(first.Body.value("integrations", 0), 0) << first.Raw.toStdString();
    QThread::msleep(2500);
    const Reply second = Http(port, "GET", "/api/spectrum");
    EXPECT_GT(second.Body["integrations"].get<int>(), first.Body["integrations"].get<int>());
    const nlohmann::json& s = second.Body;
    EXPECT_EQ(s["unit"], "power");
    EXPECT_EQ(s["simulated"], true);
    EXPECT_NEAR(s["exposure_s"].get<double>(), 1.0, 0.01);
    for (const char* key : {"frequency_hz", "velocity_kms", "power"}) {
        ASSERT_EQ(s[key].size(), 256u) << key;
        for (const auto& v : s[key]) ASSERT_TRUE(v.is_number() && std::isfinite(v.get<double>())) << key;
    }
    // Velocity falls as frequency rises (the radio convention), around the line.
    EXPECT_LT(s["velocity_kms"].back().get<double>(), s["velocity_kms"].front().get<double>());
    const Reply power = Http(port, "GET", "/api/power?seconds=60");
    ASSERT_EQ(power.Status, 200);
    EXPECT_GE(power.Body["points"].size(), 2u);
    EXPECT_EQ(Http(port, "GET", "/api/power?seconds=0").Status, 400);

    Browser browser;
    ASSERT_TRUE(browser.Start(FreePort()));
    browser.Call("Page.enable");
    browser.Call("Page.navigate", {{"url", QString("http://127.0.0.1:%1/").arg(port).toStdString()}});
    Wait(3000);
    EXPECT_EQ(browser.Evaluate("String(document.getElementById('receiverbox').hidden)"), "false");
    EXPECT_EQ(browser.Evaluate("document.getElementById('simulated').textContent"), "SIMULATED");
    const std::string drawn = browser.Evaluate("document.getElementById('spectrum').toDataURL()");
    const QImage before = browser.Screenshot();
    Wait(2500);
    const std::string later = browser.Evaluate("document.getElementById('spectrum').toDataURL()");
    const QImage after = browser.Screenshot();
    EXPECT_GT(drawn.size(), 1000u);
    EXPECT_NE(drawn, later);
    EXPECT_NE(before, after);
    if (const QString keep = qEnvironmentVariable("KELVO_SHOTS"); !keep.isEmpty()) {
        before.save(keep + "/receiver-before.png");
        after.save(keep + "/receiver-after.png");
    }

    // The page's own orders, as the window's buttons: a source by name (the
    // menu's and the catalogue's offered) and by RA Dec; a Go to refused
    // (no rotator) keeps its reason shown past the next status.
    EXPECT_EQ(browser.Evaluate("sessionStorage.setItem('kelvo-token', 't0k-token-0123456789'), 'set'"), "set");
    EXPECT_GE(std::stoi(browser.Evaluate("String(document.getElementById('source_names').options.length)")), 16);
    EXPECT_EQ(browser.Evaluate("document.getElementById('source_name').value = 'Tau A', "
                               "document.getElementById('select').click(), 'asked'"), "asked");
    Wait(1500);
    EXPECT_EQ(Http(port, "GET", "/api/status").Body["source"], "Tau A");
    EXPECT_EQ(browser.Evaluate("document.getElementById('source_name').value = '83.5 -5.25', "
                               "document.getElementById('select').click(), 'asked'"), "asked");
    Wait(1500);
    const nlohmann::json placed = Http(port, "GET", "/api/status").Body;
    EXPECT_NEAR(placed["ra_deg"].get<double>(), 83.5, 1.0) << placed["source"];  // (of date)
    EXPECT_NEAR(placed["dec_deg"].get<double>(), -5.25, 0.5);
    EXPECT_EQ(browser.Evaluate("document.getElementById('goto_az').value = '180', "
                               "document.getElementById('goto_el').value = '45', "
                               "document.getElementById('goto').click(), 'asked'"), "asked");
    Wait(2500);
    EXPECT_EQ(browser.Evaluate("document.getElementById('error').textContent").rfind("goto: ", 0), 0u)
        << browser.Evaluate("document.getElementById('error').textContent");
    EXPECT_EQ(browser.Evaluate("document.getElementById('session').textContent").rfind("session: ", 0), 0u);

    EXPECT_EQ(Http(port, "POST", "/api/receiver", R"({"on": false})", "t0k-token-0123456789").Status, 200);
    const nlohmann::json receiver = Http(port, "GET", "/api/status").Body["receiver"];
    EXPECT_EQ(receiver["on"], false) << receiver.dump();
    EXPECT_GE(receiver["integrations"].get<int>(), 3) << receiver.dump();
    server.terminate();
    server.waitForFinished(5000);
}
