// kelvo-ephem --serve left running with a client on /api/stream: starts the
// server on a free port of 127.0.0.1 in the working directory, reads the
// stream for the given seconds (600 unless an argument says otherwise) and
// prints the server's resident memory over the run and the CPU time it
// used, as a share of one core. Exit status 1 when memory grew by more than
// 2 MB after the first minute or the CPU share reached 2 %.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "FreePort.h"
#include "ProcessUse.h"

using kelvo::testing::CpuSeconds;
using kelvo::testing::ResidentKb;

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(30, std::atoi(argv[1])) : 600;
    const int port = kelvo::testing::FreePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const std::string duration = std::to_string(seconds + 30);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(KELVO_EPHEM, "kelvo-ephem", "--serve", listen.c_str(), "--duration",
              duration.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        std::fprintf(stderr, "serve_soak: the server did not start\n");
        kill(pid, SIGTERM);
        return 2;
    }
    const char ask[] = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    long events = 0, firstMinuteKb = 0, mostKb = 0, lastKb = 0;
    double cpuFrom = -1.0;
    Clock::time_point cpuStart = start;
    std::string pending;
    Clock::time_point nextSample = start + std::chrono::seconds(10);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::fprintf(stderr, "serve_soak: the stream ended after %ld events\n", events);
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t at; (at = pending.find("\n\n")) != std::string::npos;) {
                if (pending.find("data: ") < at) ++events;
                pending.erase(0, at + 2);
            }
        }
        if (Clock::now() >= nextSample) {
            nextSample += std::chrono::seconds(10);
            lastKb = ResidentKb(pid);
            if (cpuFrom < 0.0) {  // after ten seconds: started up
                cpuFrom = CpuSeconds(pid);
                cpuStart = Clock::now();
            }
            if (Clock::now() - start >= std::chrono::seconds(60)) {
                if (!firstMinuteKb) firstMinuteKb = lastKb;
                mostKb = std::max(mostKb, lastKb);
            }
        }
    }
    const double cpu = CpuSeconds(pid) - cpuFrom;
    const double wall = std::chrono::duration<double>(Clock::now() - cpuStart).count();
    close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    const double share = 100.0 * cpu / wall;
    const double grown = (mostKb - firstMinuteKb) / 1024.0;
    std::printf("kelvo-ephem --serve, %d s with a client on /api/stream: %ld events\n", seconds,
                events);
    std::printf("resident memory: %.1f MB after one minute, %.1f MB at the end, %.1f MB at most\n",
                firstMinuteKb / 1024.0, lastKb / 1024.0, mostKb / 1024.0);
    std::printf("CPU: %.2f s in %.0f s = %.2f %% of one core\n", cpu, wall, share);
    const bool flat = grown <= 2.0, light = share < 2.0;
    std::printf("memory %s (%+.1f MB after the first minute), CPU %s 2 %%\n",
                flat ? "flat" : "GROWS", grown, light ? "below" : "NOT below");
    return flat && light && events >= seconds - 5 ? 0 : 1;
}
