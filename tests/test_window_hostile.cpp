// The window's HTTP server under hostile clients: a thousand requests with
// malformed lines, methods, paths, headers, queries and bodies of 10 MB,
// sent one after another from a thread of their own while slow clients hold
// connections. Every request gets its 4xx JSON error (the few sound ones
// their answer), the slow clients are dropped after the time limit, the
// window's clock goes on advancing every second, and memory stays flat.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ProcessUse.h"
#include "RotatorPeers.h"
#include "WindowFixture.h"

namespace {

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends raw while reading, until the answer (head and Content-Length bytes)
// has come, the server closed, or 5 s passed; what came back.
std::string Exchange(int port, const std::string& raw) {
    const int fd = Connect(port);
    if (fd < 0) return "(no connection)";
    std::string got;
    std::size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < raw.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & POLLIN) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            const std::size_t head = got.find("\r\n\r\n");
            const std::size_t length = got.find("Content-Length: ");
            if (head != std::string::npos && length != std::string::npos &&
                got.size() >= head + 4 + std::stoul(got.substr(length + 16)))
                break;
        } else if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, raw.data() + sent, std::min<std::size_t>(raw.size() - sent, 65536),
                                     MSG_NOSIGNAL);
            if (n <= 0) sent = raw.size();  // the server has closed its side: read what it said
            else sent += static_cast<std::size_t>(n);
        } else if (p.revents & (POLLHUP | POLLERR)) {
            break;
        }
    }
    ::close(fd);
    return got;
}

struct Hostile {
    std::string Raw;
    int Status;  // expected
};

// The i-th request of the attack (every kind in turn).
Hostile Request(int i, std::mt19937& random) {
    auto bytes = [&](int n, int low, int high) {
        std::string s;
        std::uniform_int_distribution<int> d(low, high);
        for (int k = 0; k < n; ++k) s += static_cast<char>(d(random));
        return s;
    };
    const std::string end = "\r\nHost: 127.0.0.1\r\n\r\n";
    switch (i % 14) {
        case 0: return {bytes(40, 0, 255) + end, 400};                           // no request line
        case 1: return {"BREW /api/status HTTP/1.1" + end, 405};                 // a method unknown
        case 2: return {"GET /api/" + bytes(30, 'a', 'z') + " HTTP/1.1" + end, 404};  // no such path
        case 3: {                                                                // headers without end
            std::string r = "GET /api/status HTTP/1.1\r\n";
            for (int k = 0; k < 8000; ++k) r += "X-" + std::to_string(k) + ": " + bytes(4, 'a', 'z') + "\r\n";
            return {r + "\r\n", 413};
        }
        case 4:                                                                  // a body of 10 MB
            if (i % 56 == 4)
                return {"POST /api/source HTTP/1.1\r\nAuthorization: Bearer h0st-token-0123456789\r\nContent-Length: 10485760\r\n\r\n" +
                            std::string(10 << 20, '{'),
                        413};
            return {"POST /api/source HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'), 413};
        case 5: return {"POST /api/goto HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer h0st-token-0123456789\r\nContent-Length: 9\r\n\r\n{\"az\":1,]", 400};
        case 6: return {"POST /api/stop HTTP/1.1\r\nAuthorization: Bearer " + bytes(12, 'a', 'z') + "\r\nContent-Length: 0" + end, 401};
        case 7: return {"GET /api/range?from=2026-12-12T00:00Z&to=2026-12-13T00:00Z&every=" + bytes(3, '0', '9') + " HTTP/1.1" + end, 400};
        case 8: return {"GET /api/chart.png?width=" + bytes(7, '1', '9') + "&height=300 HTTP/1.1" + end, 400};
        case 9: return {"GET /api/events?date=" + bytes(4, '0', '9') + "-13-45 HTTP/1.1" + end, 400};
        case 10: return {"GET /" + std::string(10000, 'a') + " HTTP/1.1" + end, 400};  // a line without end
        case 11: return {"GET /api/status HTTP/1.1" + end, 200};                 // sound, between the rest
        case 12: return {"GET /api/status HTTP/2.0" + end, 400};
        default: return {"POST /api/source HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer h0st-token-0123456789\r\nContent-Length: 19\r\n\r\n{\"name\": \"nowhere\"}", 409};
    }
}

}  // namespace

TEST_F(WindowTest, ServerHoldsAgainstHostileClients) {
    const int port = kelvo::testing::FreePort();
    Write("station.toml", "listen = \"127.0.0.1:" + std::to_string(port) + "\"\ntoken = \"h0st-token-0123456789\"\n");
    Open();
    form().Clock = kelvo::ReadLocalClock;  // the real clock, advancing
    form().Timer1->start();
    form().ServeAction->trigger();
    ASSERT_TRUE(form().ServeAction->isChecked());

    std::atomic<bool> attacked{false};
    std::atomic<int> progress{0};
    std::mutex lock;
    std::vector<std::string> wrong;
    std::thread attack([&] {
        std::mt19937 random(20261212);
        for (int i = 0; i < 1000; ++i) {
            const Hostile h = Request(i, random);
            const std::string got = Exchange(port, h.Raw);
            const int status = got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
            const std::string body = got.substr(std::min(got.size(), got.find("\r\n\r\n") + 4));
            const auto json = nlohmann::json::parse(body, nullptr, false);
            const bool explained = status == 200 || (json.is_object() && json.contains("error"));
            // (A token, right or wrong, may meet the limit on wrong ones: 429.)
            const bool limited = status == 429 && h.Raw.find("Authorization:") != std::string::npos &&
                                 h.Raw.size() < 1000;
            if ((status != h.Status && !limited) || !explained) {
                std::lock_guard<std::mutex> l(lock);
                wrong.push_back("request " + std::to_string(i) + " (kind " + std::to_string(i % 14) +
                                "): " + got.substr(0, 120));
            }
            progress = i + 1;
        }
        attacked = true;
    });
    // Slow clients: a header a byte at a time, every 300 ms, until dropped.
    std::atomic<int> dropped{0};
    std::thread slow([&] {
        std::vector<int> fds;
        for (int k = 0; k < 6; ++k) fds.push_back(Connect(port));
        for (const int fd : fds) ::send(fd, "GET /api/status HTTP/1.1\r\nX-Slow: ", 34, MSG_NOSIGNAL);
        std::vector<std::string> answers(fds.size());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && dropped < static_cast<int>(fds.size())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (fds[k] < 0) continue;
                char buffer[4096];
                const ssize_t n = ::recv(fds[k], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) answers[k].append(buffer, static_cast<std::size_t>(n));
                if (n == 0 || (n < 0 && errno != EAGAIN) || ::send(fds[k], "a", 1, MSG_NOSIGNAL) < 0) {
                    ::close(fds[k]);
                    fds[k] = -1;
                    if (answers[k].rfind("HTTP/1.1 408", 0) == 0) ++dropped;
                }
            }
        }
        for (const int fd : fds)
            if (fd >= 0) ::close(fd);
    });

    // The window meanwhile: its clock text changes every second; memory
    // measured once the first hundred requests have warmed everything up.
    QString shown = form().Label2->text();
    QElapsedTimer sinceChange, all;
    sinceChange.start();
    all.start();
    qint64 longestStill = 0;
    long warm = 0, most = 0;
    while ((!attacked || dropped < 6) && all.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (form().Label2->text() != shown) {
            shown = form().Label2->text();
            longestStill = std::max(longestStill, sinceChange.restart());
        }
        if (!warm && progress >= 100) warm = kelvo::testing::ResidentKb();
        if (warm) most = std::max(most, kelvo::testing::ResidentKb());
        if (attacked && all.elapsed() > 25000) break;  // the slow clients' time is up
    }
    longestStill = std::max(longestStill, sinceChange.elapsed());
    attack.join();
    slow.join();
    for (const std::string& w : wrong) ADD_FAILURE() << w;
    EXPECT_EQ(progress, 1000);
    EXPECT_EQ(dropped, 6) << "slow clients answered 408 and closed";
    EXPECT_LT(longestStill, 2500) << "ms the window's clock stood still (1.8 s at most when idle: its updates run every 91 ticks)";
    EXPECT_LT(most - warm, 20 * 1024) << "kB grown after the first hundred requests";
    std::printf("hostile: %lld ms, clock still at most %lld ms, memory %ld kB -> at most %ld kB\n",
                static_cast<long long>(all.elapsed()), static_cast<long long>(longestStill), warm, most);
}

// The program itself, asked to end (SIGTERM, as Ctrl+C) while it starts
// with a catalogue of 40 MB: it reads the first 4 MiB only and ends within
// a few seconds, with status 0, however soon the signal comes.
TEST_F(WindowTest, ProgramEndsOnSigtermWhileStartingWithAHugeCatalogue) {
    std::string text;
    text.reserve(41u << 20);
    for (int i = 0; text.size() < 40u << 20; ++i)
        text += "src " + std::to_string(i) + ", 5.5h, 20, J2000\n";
    Write("sources.cat", text);
    for (const int afterMs : {0, 150, 600}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TZ", "MEZ-1");
        env.insert("HOME", QString::fromStdString(dir_.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        p.start(KELVO_APP, {});
        ASSERT_TRUE(p.waitForStarted(5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        QElapsedTimer clock;
        clock.start();
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(10000)) << "after " << afterMs << " ms";
        EXPECT_LT(clock.elapsed(), 3000) << "after " << afterMs << " ms";
        // (A signal before the program's first line ends it as the system does.)
        if (afterMs > 0) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "after " << afterMs << " ms";
            EXPECT_EQ(p.exitCode(), 0) << "after " << afterMs << " ms";
        }
    }
}
