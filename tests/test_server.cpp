// The station's HTTP server against a host of the test's own: the status
// passed through, orders only with the token, a JSON error with a reason
// for every bad request (unknown path or method, a body that is no JSON
// object, too large, too slow), and no more clients at once than allowed;
// the server keeps answering after each.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Instants.h"
#include "StationServer.h"

using namespace kelvo;

namespace {

class TestHost : public ServerHost {
public:
    Json Status() override { return {{"source", "Cas A"}, {"azimuth_deg", 312.5}}; }
    std::optional<Problem> Apply(const Order& order) override {
        // Written down as the request had it.
        std::string text = OrderName(order);
        if (const auto* follow = std::get_if<FollowOrder>(&order))
            text += std::string(" {\"on\":") + (follow->On ? "true" : "false") + "}";
        else
            text += " {}";
        orders.push_back(text);
        if (std::holds_alternative<GoToOrder>(order))
            return Refusal("below the lowest elevation there");
        return std::nullopt;
    }
    Json EventsOn(int year, int month, int day) override {
        return {{"date", std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day)}};
    }
    // The scene's key as asked; each made counted, taking sceneMs.
    SceneJob Scene(const ChartExtras&) override {
        return {sceneKey, [this] {
                    ++scenesMade;
                    std::this_thread::sleep_for(std::chrono::milliseconds(sceneMs));
                    ChartScene scene;
                    scene.Title = "Test site, Cas A";
                    return scene;
                }};
    }
    std::string sceneKey = "test";
    int sceneMs = 0;
    std::atomic<int> scenesMade{0};
    const ObservationState& Observed() const override { return state; }
    std::unique_ptr<RangeRows> Rows(const RangeAsk& ask) override {
        return std::make_unique<RangeRows>(state, ask);
    }
    Json Spectrum() override { return {{"integrations", integrations}, {"power", {1.0, 2.0}}}; }
    Json Power(double seconds) override { return {{"seconds", seconds}, {"points", LatestPower(1)}}; }
    Json LatestPower(std::size_t) override { return Json::array({{{"power", 2.0}}}); }
    long long Integrations() override { return integrations; }
    Json SourceNames() override { return {{"menu", Json::array({"Sun"})}, {"catalogue", Json::array()}, {"catalogue_total", 0}}; }
    long long integrations = 0;
    std::vector<std::string> orders;
    ObservationState state = [] {
        ObservationState s;
        s.SiteLatitude = 52.8;
        s.SiteLongitude = -6.9;
        s.Kind = SourceKind::Fixstar;
        s.SourceRa = 350.85 * 3.141592653589793 / 180.0;
        s.SourceDec = 58.8 * 3.141592653589793 / 180.0;
        std::snprintf(s.SourceName, sizeof s.SourceName, "Cas A");
        return s;
    }();
};

// Runs the event loop until done or 5 s passed.
template <class Done>
void Spin(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Connects socket to the server at port and sends request.
void Send(QTcpSocket& socket, quint16 port, const QByteArray& request) {
    socket.connectToHost("127.0.0.1", port);
    Spin([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    socket.write(request);
}

struct Answer {
    int Status = 0;
    std::string Body;
};

// Sends raw bytes and reads the answer until the connection closes or the
// body of Content-Length has come.
Answer Ask(quint16 port, const QByteArray& raw) {
    QTcpSocket socket;
    Send(socket, port, raw);
    QByteArray got;
    Spin([&] {
        got += socket.readAll();
        const int end = got.indexOf("\r\n\r\n");
        if (end < 0) return socket.state() != QAbstractSocket::ConnectedState;
        const int at = got.toLower().indexOf("content-length:");
        if (at < 0) return false;
        const int length = got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        return got.size() >= end + 4 + length;
    });
    Answer a;
    if (got.startsWith("HTTP/1.1 ")) a.Status = got.mid(9, 3).toInt();
    a.Body = got.mid(got.indexOf("\r\n\r\n") + 4).toStdString();
    return a;
}

QByteArray Post(const char* path, const QByteArray& body, const char* token) {
    QByteArray r = QByteArray("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (token) r += QByteArray("Authorization: Bearer ") + token + "\r\n";
    return r + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerSettings s;
        s.Port = 0;
        s.Token = "s3cret-token-long";
        s.MaxClients = 3;
        s.RequestTimeoutMs = 500;
        server = std::make_unique<StationServer>(host, s);
        std::string warning;
        ASSERT_FALSE(server->Start(warning));
        EXPECT_TRUE(warning.empty());
        port = server->Port();
    }
    TestHost host;
    std::unique_ptr<StationServer> server;
    quint16 port = 0;
};

std::string Error(const Answer& a) {
    const auto j = nlohmann::json::parse(a.Body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "(no JSON error)";
}

}  // namespace

TEST_F(ServerTest, StatusPageAndDescription) {
    const Answer status = Ask(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(status.Status, 200);
    EXPECT_EQ(nlohmann::json::parse(status.Body)["azimuth_deg"], 312.5);
    const Answer api = Ask(port, "GET /api/openapi.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(api.Status, 200);
    EXPECT_EQ(nlohmann::json::parse(api.Body)["openapi"], "3.0.3");
    const Answer events = Ask(port, "GET /api/events?date=2026-12-09 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(events.Status, 200);
    EXPECT_EQ(nlohmann::json::parse(events.Body)["date"], "2026-12-9");
    const Answer page = Ask(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(page.Status, 200);
    EXPECT_NE(page.Body.find("new EventSource(\"/api/stream\")"), std::string::npos);
}

TEST_F(ServerTest, OrdersNeedTheToken) {
    const Answer none = Ask(port, Post("/api/stop", "", nullptr));
    EXPECT_EQ(none.Status, 401);
    EXPECT_EQ(Error(none), "a write needs Authorization: Bearer <token>");
    EXPECT_EQ(Ask(port, Post("/api/stop", "", "guess")).Status, 401);
    EXPECT_TRUE(host.orders.empty());
    const Answer ok = Ask(port, Post("/api/follow", "{\"on\":true}", "s3cret-token-long"));
    EXPECT_EQ(ok.Status, 200) << ok.Body;
    ASSERT_EQ(host.orders.size(), 1u);
    EXPECT_EQ(host.orders[0], "follow {\"on\":true}");
    const Answer refused = Ask(port, Post("/api/goto", "{\"azimuth_deg\":10,\"elevation_deg\":-5}", "s3cret-token-long"));
    EXPECT_EQ(refused.Status, 409);
    EXPECT_EQ(Error(refused), "below the lowest elevation there");
}

// Without a token, or with one too short to keep (fewer than 16
// characters), every write is refused, whatever is sent.
TEST(ServerWithoutToken, RefusesEveryWrite) {
    for (const char* token : {"", "fifteen-chars!!"}) {
        TestHost host;
        ServerSettings s;
        s.Port = 0;
        s.Token = token;
        StationServer server(host, s);
        std::string warning;
        ASSERT_FALSE(server.Start(warning));
        EXPECT_EQ(warning, *token ? "the token is shorter than 16 characters: every write is refused" : "");
        for (const char* given : {"anything", token}) {
            const Answer a = Ask(server.Port(), Post("/api/stop", "", given));
            EXPECT_EQ(a.Status, 401) << token;
            EXPECT_EQ(Error(a), "writes are refused: the station has no token (station.toml's token, 16 "
                                "characters at least)");
        }
        EXPECT_TRUE(host.orders.empty());
    }
}

// The Host header names this server (its address, localhost for a
// loopback, station.toml's allowed_hosts), with or without a port, in any
// case: another name (a DNS-rebinding page) gets 421, none 400.
TEST(ServerHosts, TheHostHeaderNamesThisServer) {
    TestHost host;
    ServerSettings s;
    s.Port = 0;
    s.AllowedHosts = {"station.example.org"};
    StationServer server(host, s);
    std::string warning;
    ASSERT_FALSE(server.Start(warning));
    const std::string port = std::to_string(server.Port());
    const struct {
        std::string Host;  // the header's line ("" none)
        int Status;
    } cases[] = {
        {"Host: 127.0.0.1", 200},
        {"Host: 127.0.0.1:" + port, 200},
        {"Host: LocalHost:" + port, 200},
        {"host: station.example.org:" + port, 200},
        {"Host: Station.Example.Org.", 200},
        {"Host: evil.example", 421},
        {"Host: evil.example:" + port, 421},
        {"Host: 127.0.0.1.evil.example:" + port, 421},
        {"Host: [::1]:" + port, 421},
        {"Host: 127.0.0.1:http", 421},
        {"", 400},
    };
    for (const auto& c : cases) {
        const std::string line = c.Host.empty() ? "" : c.Host + "\r\n";
        const Answer a = Ask(server.Port(), QByteArray::fromStdString("GET /api/status HTTP/1.1\r\n" + line + "\r\n"));
        EXPECT_EQ(a.Status, c.Status) << c.Host << ": " << a.Body;
        if (c.Status == 421) {
            EXPECT_NE(Error(a).find("does not answer to the host"), std::string::npos) << a.Body;
        }
    }
    // Listening on every address: each of this computer's, and its name.
    const std::vector<std::string> all = HostNamesOf(QHostAddress::Any, {});
    for (const char* name : {"127.0.0.1", "localhost"})
        EXPECT_TRUE(HostAllowed(name, all)) << name;
    EXPECT_FALSE(HostAllowed("evil.example", all));
    EXPECT_TRUE(HostAllowed("[::1]:8470", HostNamesOf(QHostAddress::LocalHostIPv6, {})));
}

// A client address may send a few wrong tokens (five at once, then two a
// second): then 429 with Retry-After, the right token too (it is not
// tried), until the time has passed; a write without any token is no guess.
TEST_F(ServerTest, WrongTokensAreLimitedPerAddress) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Ask(port, Post("/api/stop", "", "guess-guess-guess")).Status, 401) << i;
    EXPECT_EQ(Ask(port, Post("/api/stop", "", nullptr)).Status, 401);
    QTcpSocket socket;
    Send(socket, port, Post("/api/stop", "", "s3cret-token-long"));
    QByteArray got;
    Spin([&] {
        got += socket.readAll();
        return got.contains("}");
    });
    EXPECT_TRUE(got.startsWith("HTTP/1.1 429")) << got.toStdString();
    EXPECT_TRUE(got.contains("Retry-After: 1\r\n")) << got.toStdString();
    EXPECT_TRUE(got.contains("too many wrong tokens")) << got.toStdString();
    EXPECT_TRUE(host.orders.empty());
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Ask(port, Post("/api/stop", "", "s3cret-token-long")).Status, 200);
    EXPECT_EQ(host.orders.size(), 1u);
}

// A request to upgrade the connection (a WebSocket) is answered once, 426,
// and the connection closed.
TEST_F(ServerTest, AnUpgradeIsAnsweredOnce) {
    QTcpSocket socket;
    Send(socket, port, "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    QByteArray got;
    Spin([&] {
        got += socket.readAll();
        return socket.state() != QAbstractSocket::ConnectedState;
    });
    got += socket.readAll();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 426 Upgrade Required\r\n")) << got.toStdString();
    EXPECT_EQ(got.count("HTTP/1.1 "), 1) << got.toStdString();
    EXPECT_TRUE(got.contains("server-sent events")) << got.toStdString();
}

TEST_F(ServerTest, BadRequestsGetAJsonErrorAndTheServerGoesOn) {
    const struct {
        const char* Name;
        QByteArray Raw;
        int Status;
        const char* Says;
    } cases[] = {
        {"unknown path", "GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, "no such resource"},
        {"unknown order", Post("/api/explode", "", "s3cret-token-long"), 404, "no such order: explode"},
        {"method", "DELETE /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "method not allowed"},
        {"body no JSON", Post("/api/source", "{name:", "s3cret-token-long"), 400, "no JSON object"},
        {"body an array", Post("/api/source", "[1,2]", "s3cret-token-long"), 400, "no JSON object"},
        {"bad date", "GET /api/events?date=2026-02-30 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "date takes YYYY-MM-DD"},
        {"date of words", "GET /api/events?date=tomorrow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400,
         "not \"tomorrow\""},
        {"too large", Post("/api/stop", QByteArray(200000, 'x'), "s3cret-token-long"), 413,
         "a request holds at most 65536 bytes"},
        {"no request line", "GARBAGE\r\n\r\n", 400, "a request line is METHOD PATH HTTP/1.1"},
        {"no version", "GET /api/status\r\n\r\n", 400, "a request line is METHOD PATH HTTP/1.1"},
        {"other version", "GET /api/status HTTP/9.9\r\n\r\n", 400, "HTTP/1.0 and HTTP/1.1 only"},
        {"method in small letters", "get /api/status HTTP/1.1\r\n\r\n", 400, "a word of capitals"},
        {"bytes", QByteArray("\x00\x01\xff /a HTTP/1.1\r\n\r\n", 18), 400, "a word of capitals"},
        {"control in path", QByteArray("GET /a\x01b HTTP/1.1\r\n\r\n"), 400, "no control characters"},
        {"endless line", "GET /" + QByteArray(9000, 'a'), 400, "a request line holds at most 8192 bytes"},
    };
    for (const auto& c : cases) {
        const Answer a = Ask(port, c.Raw);
        EXPECT_EQ(a.Status, c.Status) << c.Name << ": " << a.Body;
        EXPECT_NE(Error(a).find(c.Says), std::string::npos) << c.Name << ": " << a.Body;
    }
    EXPECT_TRUE(host.orders.empty());
    EXPECT_EQ(Ask(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Status, 200);
}

// A client that sends half a request and waits is answered 408 and closed
// after the time limit; more clients than allowed at once get 503; once
// they are gone the server answers again.
TEST_F(ServerTest, SlowAndTooManyClientsAreBounded) {
    QTcpSocket slow;
    Send(slow, port, "GET /api/sta");
    QByteArray got;
    Spin([&] {
        got += slow.readAll();
        return slow.state() != QAbstractSocket::ConnectedState;
    });
    EXPECT_TRUE(got.startsWith("HTTP/1.1 408")) << got.toStdString();

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost("127.0.0.1", port);
    }
    Spin([&] {
        for (auto& s : idle)
            if (s->state() != QAbstractSocket::ConnectedState) return false;
        return true;
    });
    QCoreApplication::processEvents();
    const Answer busy = Ask(port, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(busy.Status, 503);
    EXPECT_EQ(Error(busy), "too many clients at once");
    // The reserve beyond them: the status and writes with a token, nothing else.
    EXPECT_EQ(Ask(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Status, 200);
    EXPECT_EQ(Ask(port, Post("/api/stop", "", "s3cret-token-long")).Status, 200);
    EXPECT_EQ(Ask(port, Post("/api/stop", "", nullptr)).Status, 503);
    EXPECT_EQ(Ask(port, "GET /api/chart.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Status, 503);
    idle.clear();  // gone: the server answers again
    int status = 0;
    for (int i = 0; i < 20 && status != 200; ++i) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        status = Ask(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Status;
    }
    EXPECT_EQ(status, 200);
}

// /api/stream: the status at once and then once a second, on a connection
// kept open past the request time limit.
TEST_F(ServerTest, StreamSendsTheStatusEverySecond) {
    QTcpSocket s;
    Send(s, port, "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2600) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        got += s.readAll();
    }
    EXPECT_TRUE(got.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream")) << got.toStdString();
    EXPECT_GE(got.count("data: {\"source\":\"Cas A\""), 3) << got.toStdString();
    EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);  // 500 ms limit long past
    // Streams take at most half the clients (here one of three).
    const Answer second = Ask(port, "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(second.Status, 503);
    EXPECT_EQ(Error(second), "too many streams at once");
}

// The chart as PNG and SVG at the size asked; sizes and views out of range
// refused with the reason.
TEST_F(ServerTest, ChartAtTheSizeAsked) {
    const Answer png = Ask(port, "GET /api/chart.png?width=320&height=200 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(png.Status, 200);
    ASSERT_GT(png.Body.size(), 24u);
    EXPECT_EQ(png.Body.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.Body.data() + at);
        return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    EXPECT_EQ(be32(16), 320);  // IHDR: width, height
    EXPECT_EQ(be32(20), 200);
    const Answer svg = Ask(port, "GET /api/chart.svg?width=500&height=500&polar=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(svg.Status, 200);
    EXPECT_NE(svg.Body.find("<svg"), std::string::npos);
    EXPECT_NE(svg.Body.find("viewBox=\"0 0 500 500\""), std::string::npos);
    EXPECT_NE(svg.Body.find("Test site, Cas A"), std::string::npos);
    const Answer elevation = Ask(
        port, "GET /api/chart.svg?view=elevation&tracks=1&others=true HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(elevation.Status, 200);
    EXPECT_NE(elevation.Body.find(">LST<"), std::string::npos);  // the time axis's row
    const struct {
        const char* Query;
        const char* Says;
    } bad[] = {
        {"width=99", "width takes a number of pixels from 100 to 4000, not \"99\""},
        {"height=40000", "height takes a number of pixels from 100 to 4000"},
        {"width=1e3", "not \"1e3\""},
        {"polar=yes", "polar takes 1 or 0"},
        {"others=2", "others takes 1 or 0"},
        {"view=sideways", "view takes rectangular, north, polar or elevation, not \"sideways\""},
        {"polar=1&view=north", "view takes"},
    };
    for (const auto& c : bad) {
        const Answer a = Ask(port, QByteArray("GET /api/chart.png?") + c.Query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(a.Status, 400) << c.Query;
        EXPECT_NE(Error(a).find(c.Says), std::string::npos) << c.Query << ": " << a.Body;
    }
}

// Reads an answer whose body runs until the server closes the connection.
std::string ReadToClose(quint16 port, const QByteArray& raw) {
    QTcpSocket socket;
    Send(socket, port, raw);
    QByteArray got;
    Spin([&] {
        got += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    got += socket.readAll();
    return got.toStdString();
}

// A range streamed: the rows of RangeRows for the same ask, byte for byte,
// and the connection closed after the last.
TEST_F(ServerTest, RangeIsStreamedWhole) {
    const std::string got = ReadToClose(
        port, "GET /api/range?from=2026-12-12T00:00Z&to=2026-12-13T00:00Z&every=30s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_EQ(got.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(got.find("Content-Type: text/csv"), std::string::npos);
    const std::string body = got.substr(got.find("\r\n\r\n") + 4);
    RangeAsk ask;
    ask.FromMs = MillisecondsOf(2461386.5);
    ask.ToMs = MillisecondsOf(2461387.5);
    ask.EveryMs = 30000;
    RangeRows rows(host.state, ask);
    std::string expected = rows.Header();
    while (rows.Append(expected, 1000)) {
    }
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 2882);  // header and 2881 rows
    EXPECT_EQ(body, expected);
    const std::string jsonl = ReadToClose(
        port, "GET /api/range?from=2026-12-12T00:00Z&to=2026-12-12T00:02Z&every=1m&format=jsonl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string lines = jsonl.substr(jsonl.find("\r\n\r\n") + 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    EXPECT_EQ(nlohmann::json::parse(lines.substr(0, lines.find('\n')))["ut"], "2026-12-12T00:00:00Z");
}

TEST_F(ServerTest, RangeRefusesWhatItCannotMake) {
    const struct {
        const char* Query;
        const char* Says;
    } bad[] = {
        {"to=2026-12-12T01:00Z&every=1m", "from takes YYYY-MM-DDTHH:MM[:SS]"},
        {"from=2026-12-12T00:00Z&to=noon&every=1m", "to takes YYYY-MM-DDTHH:MM[:SS] (the station's clock; Z for UT), not \"noon\""},
        {"from=2026-12-12T00:00Z&to=2026-12-12T01:00Z&every=10", "every takes a positive duration"},
        {"from=2026-12-12T00:00Z&to=2026-12-12T01:00Z&every=-1m", "every takes a positive duration"},
        {"from=2026-12-12T01:00Z&to=2026-12-12T00:00Z&every=1m", "the end lies before the start"},
        {"from=1000-01-01T00:00Z&to=3000-01-01T00:00Z&every=1s", "more than 1e9 rows"},
        {"from=2026-12-12T00:00Z&to=2026-12-12T01:00Z&every=1m&format=xml", "format takes csv or jsonl"},
        {"from=2026-12-12T00:00Z&to=2026-12-12T01:00Z&every=1m&radio=yes", "radio takes 1 or 0"},
    };
    for (const auto& c : bad) {
        const Answer a = Ask(port, QByteArray("GET /api/range?") + c.Query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(a.Status, 400) << c.Query;
        EXPECT_NE(Error(a).find(c.Says), std::string::npos) << c.Query << ": " << a.Body;
    }
}

// Connects stalled to the server at port and sends request; then it reads
// no more than 4 KiB.
void SendStalled(QTcpSocket& stalled, quint16 port, const QByteArray& request) {
    stalled.setReadBufferSize(4096);  // Qt stops reading once it holds this much
    Send(stalled, port, request);
}

// A client that asks for a long range and reads nothing: the server makes
// no more rows than fit its bounded buffer, drops the client after the
// stall time, and answers others meanwhile.
TEST(ServerStall, ClientThatReadsNothingIsDropped) {
    TestHost host;
    ServerSettings s;
    s.Port = 0;
    s.StallTimeoutMs = 700;
    StationServer server(host, s);
    std::string warning;
    ASSERT_FALSE(server.Start(warning));
    QTcpSocket stalled;
    SendStalled(stalled, server.Port(),
                "GET /api/range?from=2026-01-01T00:00Z&to=2027-01-01T00:00Z&every=1s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Ask(server.Port(), "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Status, 200);
    // Now read what there is: far less than the year's 31.5 million rows,
    // and the end of the connection.
    stalled.setReadBufferSize(0);
    qint64 received = 0;
    Spin([&] {
        received += stalled.readAll().size();
        return stalled.state() == QAbstractSocket::UnconnectedState;
    });
    received += stalled.readAll().size();
    EXPECT_EQ(stalled.state(), QAbstractSocket::UnconnectedState);
    EXPECT_LT(received, 64 << 20) << "bytes received";
}

// Sends each request on a connection of its own at once and waits for every
// answer (until each connection closes or 10 s pass): the raw bytes.
std::vector<QByteArray> AskTogether(quint16 port, const std::vector<QByteArray>& requests) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const QByteArray& r : requests) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost("127.0.0.1", port);
        sockets.back()->write(r);
    }
    std::vector<QByteArray> got(requests.size());
    QElapsedTimer t;
    t.start();
    bool open = true;
    while (open && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        open = false;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            got[i] += sockets[i]->readAll();
            open = open || sockets[i]->state() != QAbstractSocket::UnconnectedState;
        }
    }
    return got;
}

// Charts are made on the workers: the status is answered while one is
// being made; the same chart asked by several clients at once is made once
// and sent to all; more different ones than the workers and their queue
// take get 503 with Retry-After.
TEST(ServerWorkers, ChartsAreMadeOnceOffTheLoopAndABusyPoolSays503) {
    TestHost host;
    host.sceneMs = 700;
    ServerSettings s;
    s.Port = 0;
    s.Workers = 1;
    s.WorkQueue = 1;
    StationServer server(host, s);
    std::string warning;
    ASSERT_FALSE(server.Start(warning));
    const QByteArray chart = "GET /api/chart.png?width=200&height=150 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QTcpSocket first;
    first.connectToHost("127.0.0.1", server.Port());
    first.write(chart);
    Spin([&] { return host.scenesMade > 0; });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Ask(server.Port(), "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Status, 200);
    EXPECT_LT(t.elapsed(), 400) << "ms for the status while a chart is made";
    const std::vector<QByteArray> same = AskTogether(server.Port(), std::vector<QByteArray>(5, chart));
    for (const QByteArray& a : same) {
        EXPECT_TRUE(a.startsWith("HTTP/1.1 200 OK\r\nContent-Type: image/png")) << a.left(200).toStdString();
        EXPECT_EQ(a.mid(a.indexOf("\r\n\r\n")), same[0].mid(same[0].indexOf("\r\n\r\n")));
    }
    EXPECT_EQ(host.scenesMade, 1);

    std::vector<QByteArray> different;
    for (const char* size : {"201", "202", "203"})
        different.push_back(QByteArray("GET /api/chart.png?width=") + size + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::vector<QByteArray> got = AskTogether(server.Port(), different);
    int made = 0, busy = 0;
    for (const QByteArray& a : got) {
        made += a.startsWith("HTTP/1.1 200");
        if (a.startsWith("HTTP/1.1 503")) {
            ++busy;
            EXPECT_TRUE(a.contains("Retry-After: 1\r\n")) << a.toStdString();
            EXPECT_TRUE(a.contains("workers are busy")) << a.toStdString();
        }
    }
    EXPECT_EQ(made, 2);
    EXPECT_EQ(busy, 1);
}

// The receiver's data as the host has it: /api/spectrum, /api/power (its
// seconds bounded), POST /api/receiver {"on": bool} with the token; a new
// integration sends a spectrum and a power event on the stream.
TEST(ServerReceiver, SpectrumPowerOrdersAndEvents) {
    TestHost host;
    ServerSettings s;
    s.Port = 0;
    s.Token = "s3cret-token-long";
    StationServer server(host, s);
    std::string warning;
    ASSERT_FALSE(server.Start(warning));
    const quint16 port = server.Port();
    EXPECT_EQ(nlohmann::json::parse(Ask(port, "GET /api/spectrum HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").Body)["power"],
              nlohmann::json({1.0, 2.0}));
    const Answer power = Ask(port, "GET /api/power?seconds=90 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(nlohmann::json::parse(power.Body)["seconds"], 90.0);
    for (const char* bad : {"0", "3601", "ten", "nan"}) {
        const Answer a = Ask(port, QByteArray("GET /api/power?seconds=") + bad + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(a.Status, 400) << bad;
        EXPECT_NE(Error(a).find("seconds takes a number from 1 to 3600"), std::string::npos) << a.Body;
    }
    EXPECT_EQ(Ask(port, Post("/api/receiver", "{\"on\": \"yes\"}", "s3cret-token-long")).Status, 400);
    EXPECT_EQ(Ask(port, Post("/api/receiver", "{\"on\": false}", nullptr)).Status, 401);
    EXPECT_EQ(Ask(port, Post("/api/receiver", "{\"on\": false}", "s3cret-token-long")).Status, 200);
    EXPECT_EQ(host.orders, (std::vector<std::string>{"receiver {}"}));

    QTcpSocket stream;

    Send(stream, port, "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    Spin([&] {
        got += stream.readAll();
        return got.contains("data: ");
    });
    EXPECT_FALSE(got.contains("event: spectrum"));  // none yet
    host.integrations = 1;
    Spin([&] {
        got += stream.readAll();
        return got.contains("event: power");
    });
    EXPECT_TRUE(got.contains("event: spectrum\ndata: {\"integrations\":1,")) << got.toStdString();
    EXPECT_TRUE(got.contains("event: power\ndata: {\"power\":2.0}")) << got.toStdString();
}

// A stream client that reads nothing is dropped once its events wait here
// three seconds running (a large status fills the network's buffers
// soon): its place in the streams' half is free again.
TEST(ServerStall, StreamClientThatReadsNothingIsDropped) {
    class LargeHost : public TestHost {
    public:
        Json Status() override { return {{"padding", std::string(256 * 1024, 'x')}}; }
    } host;
    ServerSettings s;
    s.Port = 0;
    s.MaxClients = 2;  // one stream
    StationServer server(host, s);
    std::string warning;
    ASSERT_FALSE(server.Start(warning));
    QTcpSocket stalled;
    SendStalled(stalled, server.Port(), "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QElapsedTimer t;
    t.start();
    int status = 0;
    while (status != 200 && t.elapsed() < 20000) {
        QTcpSocket other;
        Send(other, server.Port(), "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray got;
        Spin([&] {
            got += other.readAll();
            return got.contains("\r\n\r\n");
        });
        status = got.startsWith("HTTP/1.1 200") ? 200 : 0;
    }
    EXPECT_EQ(status, 200);
    EXPECT_LT(t.elapsed(), 12000) << "ms until the stalled stream was dropped";
}

TEST(ServerListen, AddressesAndPorts) {
    std::string why;
    const auto a = ParseListen("0.0.0.0:8470", why);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->second, 8470);
    const auto b = ParseListen("9000", why);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->first.isLoopback());
    EXPECT_FALSE(ParseListen("example.org:80", why));
    EXPECT_EQ(why, "\"example.org\" is no IP address");
    EXPECT_FALSE(ParseListen("127.0.0.1:99999", why));
    // IPv6, bare or in brackets as in a URL.
    for (const char* six : {"::1:8471", "[::1]:8471"}) {
        const auto c = ParseListen(six, why);
        ASSERT_TRUE(c) << six << ": " << why;
        EXPECT_EQ(c->first, QHostAddress(QHostAddress::LocalHostIPv6));
        EXPECT_EQ(c->second, 8471);
    }
    EXPECT_FALSE(ParseListen("[example.org]:80", why));
}

// The Authorization header: the scheme in any case (RFC 7235), the token
// whole and alone.
TEST(ServerTokens, BearerSchemeAndToken) {
    const struct {
        const char* Header;
        bool Accepted;
    } cases[] = {
        {"Bearer s3cret-token-long", true},  {"bearer s3cret-token-long", true},
        {"BEARER  s3cret-token-long ", true}, {"Bearer s3cret-token-lon", false},
        {"Bearer s3cret-token-longer", false}, {"Basic s3cret-token-long", false},
        {"Bearers3cret-token-long", false},  {"s3cret-token-long", false},
        {"Bearer ", false},                  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(BearerMatches(c.Header, "s3cret-token-long"), c.Accepted) << c.Header;
    EXPECT_FALSE(BearerMatches("Bearer ", ""));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the charts' fonts
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
