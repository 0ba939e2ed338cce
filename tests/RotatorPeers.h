// Rotator peers for the tests, on 127.0.0.1: rotctld itself (Hamlib's
// dummy behind it), and a peer that accepts and then says nothing or
// answers every line with the same reply.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"

namespace kelvo::testing {

// rotctld -m 1 on 127.0.0.1:port, until stopped; limits: its -C settings
// ("min_az=0,max_az=450"), none by default.
class Rotctld {
public:
    explicit Rotctld(int port, std::string limits = "") : port_(port), limits_(std::move(limits)) {
        Start();
    }
    ~Rotctld() { Kill(); }
    void Start() {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string p = std::to_string(port_);
            if (limits_.empty())
                execlp("rotctld", "rotctld", "-m", "1", "-T", "127.0.0.1", "-t", p.c_str(),
                       static_cast<char*>(nullptr));
            else
                execlp("rotctld", "rotctld", "-m", "1", "-T", "127.0.0.1", "-t", p.c_str(), "-C",
                       limits_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it accepts a connection.
        for (int i = 0; i < 100; ++i) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(s);
            // Ours, not another process's on the same port.
            if (up && waitpid(pid_, nullptr, WNOHANG) != 0)
                ADD_FAILURE() << "rotctld could not listen on port " << port_ << " (taken?)";
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    int port_;
    std::string limits_;
    pid_t pid_ = -1;
};

// A peer on 127.0.0.1 that accepts and then says nothing, or answers every
// line with what reply gives.
class Peer {
public:
    explicit Peer(std::string reply) : reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!done_) {
                const int c = accept(listener_, nullptr, nullptr);
                if (c < 0) return;
                char buffer[512];
                while (!done_) {
                    const ssize_t got = read(c, buffer, sizeof buffer);
                    if (got <= 0) break;
                    if (!reply_.empty()) (void)!write(c, reply_.data(), reply_.size());
                }
                close(c);
            }
        });
    }
    ~Peer() {
        done_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string Device() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::string reply_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// tests/fake_rotator.py on 127.0.0.1: turns toward its command, logs every
// command to a file of its own, and freezes while Freeze() holds.
class FakeRotator {
public:
    // dir: where the log and the freeze file lie.
    explicit FakeRotator(const std::string& dir, double speed = 6.0)
        : log_(dir + "/fake-rotator.log"), freeze_(dir + "/fake-rotator.freeze") {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string script = KELVO_TEST_DATA_DIR "/../fake_rotator.py";
            const std::string v = std::to_string(speed);
            execlp("python3", "python3", script.c_str(), "--log", log_.c_str(), "--freeze",
                   freeze_.c_str(), "--speed", v.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char line[32] = "";
        std::size_t got = 0;
        while (got + 1 < sizeof line) {  // the port, on the first line
            const ssize_t n = read(out[0], line + got, 1);
            if (n <= 0 || line[got] == '\n') break;
            ++got;
        }
        line[got] = 0;
        close(out[0]);
        port_ = std::atoi(line);
        if (port_ <= 0) ADD_FAILURE() << "fake_rotator.py did not start";
    }
    ~FakeRotator() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(freeze_.c_str());
    }
    std::string Device() const { return "127.0.0.1:" + std::to_string(port_); }
    void Freeze() { std::fclose(std::fopen(freeze_.c_str(), "w")); }
    // The commands received so far, oldest first (without their times).
    std::vector<std::string> Commands() const {
        std::vector<std::string> lines;
        if (FILE* f = std::fopen(log_.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                std::string text = line;
                const std::size_t space = text.find(' ');
                text = space == std::string::npos ? text : text.substr(space + 1);
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                lines.push_back(text);
            }
            std::fclose(f);
        }
        return lines;
    }

private:
    std::string log_, freeze_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace kelvo::testing
