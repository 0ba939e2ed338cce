// kelvo-ephem --serve left running with clients on /api/stream: starts the
// server on a free port of 127.0.0.1 in the working directory, reads the
// stream for the given seconds (600 unless an argument says otherwise) and
// prints the server's resident memory over the run and the CPU time it
// used, as a share of one core. Exit status 1 when memory grew by more than
// 2 MB after the first minute or the CPU share reached 2 %.
// With --receiver: in a scratch copy of the working directory whose
// station.toml has a [receiver] on the simulated sky at 2 MS/s (4096
// channels, one-second integrations), kelvo-ephem --serve --receiver with
// two clients on the stream (its spectrum and power events too); memory
// must stay flat and every integration come, the CPU share is stated.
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "FreePort.h"
#include "ProcessUse.h"

using kelvo::testing::CpuSeconds;
using kelvo::testing::ResidentKb;

namespace {

// A connection to 127.0.0.1:port, tried for ten seconds; -1 when none.
int Connect(int port) {
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    bool receiver = false;
    int seconds = 600;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--receiver")
            receiver = true;
        else
            seconds = std::max(30, std::atoi(argv[i]));
    }
    const int port = kelvo::testing::FreePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const std::string duration = std::to_string(seconds + 30);
    std::string folder = ".";
    if (receiver) {
        char scratch[] = "/tmp/kelvo-soak-XXXXXX";
        if (!mkdtemp(scratch)) return 2;
        folder = scratch;
        for (const char* f : {"kelvo.cfg", "horizon.prn", "sources.cat", "PLANETS.DAT", "PLANETS.NDX"}) {
            std::ifstream in(f, std::ios::binary);
            std::ofstream(folder + "/" + f, std::ios::binary) << in.rdbuf();
        }
        std::ofstream(folder + "/station.toml")
            << "[receiver]\ndevice = \"driver=kelvosky,l=30,b=0\"\nsample_rate_hz = 2000000\n"
               "channels = 4096\nintegration_s = 1\n";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        if (receiver)
            execl(KELVO_EPHEM, "kelvo-ephem", "--serve", listen.c_str(), "--receiver", "--duration",
                  duration.c_str(), static_cast<char*>(nullptr));
        else
            execl(KELVO_EPHEM, "kelvo-ephem", "--serve", listen.c_str(), "--duration",
                  duration.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int fd = Connect(port);
    // (With the receiver, a second client that reads all as well.)
    const int other = receiver ? Connect(port) : -1;
    if (fd < 0 || (receiver && other < 0)) {
        std::fprintf(stderr, "serve_soak: the server did not start\n");
        kill(pid, SIGTERM);
        return 2;
    }
    const char ask[] = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, ask, sizeof ask - 1, MSG_NOSIGNAL);
    if (other >= 0) send(other, ask, sizeof ask - 1, MSG_NOSIGNAL);
    long spectra = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    long events = 0, firstMinuteKb = 0, mostKb = 0, lastKb = 0;
    double cpuFrom = -1.0;
    Clock::time_point cpuStart = start;
    std::string pending;
    Clock::time_point nextSample = start + std::chrono::seconds(10);
    bool ended = false;
    while (Clock::now() < end && !ended) {
        pollfd p[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
        if (poll(p, other >= 0 ? 2 : 1, 200) > 0) {
            char buffer[65536];
            if (p[1].revents & (POLLIN | POLLHUP)) {  // (the second client: read and let go)
                if (recv(other, buffer, sizeof buffer, 0) <= 0) ended = true;
            }
            if (p[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) ended = true;
                if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            }
            if (ended) std::fprintf(stderr, "serve_soak: a stream ended after %ld events\n", events);
            for (std::size_t at; (at = pending.find("\n\n")) != std::string::npos;) {
                if (pending.compare(0, 16, "event: spectrum\n") == 0)
                    ++spectra;
                else if (pending.compare(0, 6, "data: ") == 0)
                    ++events;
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
    if (other >= 0) close(other);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (receiver) std::filesystem::remove_all(folder);
    const double share = 100.0 * cpu / wall;
    const double grown = (mostKb - firstMinuteKb) / 1024.0;
    if (receiver)
        std::printf("kelvo-ephem --serve --receiver (2 MS/s, 4096 channels), %d s with two clients on "
                    "/api/stream: %ld status events, %ld spectra\n",
                    seconds, events, spectra);
    else
        std::printf("kelvo-ephem --serve, %d s with a client on /api/stream: %ld events\n", seconds, events);
    std::printf("resident memory: %.1f MB after one minute, %.1f MB at the end, %.1f MB at most\n",
                firstMinuteKb / 1024.0, lastKb / 1024.0, mostKb / 1024.0);
    std::printf("CPU: %.2f s in %.0f s = %.2f %% of one core\n", cpu, wall, share);
    const bool flat = grown <= 2.0, light = receiver || share < 2.0;
    std::printf("memory %s (%+.1f MB after the first minute)", flat ? "flat" : "GROWS", grown);
    if (receiver)
        std::printf(", every second's spectrum %s\n", spectra >= seconds - 10 ? "came" : "did NOT come");
    else
        std::printf(", CPU %s 2 %%\n", light ? "below" : "NOT below");
    const bool whole = events >= seconds - 5 && (!receiver || spectra >= seconds - 10);
    return flat && light && whole ? 0 : 1;
}
