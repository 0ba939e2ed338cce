// A progress line on standard error for work that takes more than a second
// (a long recording reduced): "reducing NAME: 45 %", drawn again at most
// ten times a second, only when standard error is a terminal, and wiped
// when the work is done so that the output stays as it was.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace kelvo::cli {

class ProgressLine {
public:
    explicit ProgressLine(std::string what)
        : what_(std::move(what)), terminal_(isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}
    ~ProgressLine() { Done(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The part done, 0 to 1.
    void operator()(double part) {
        if (!terminal_) return;
        const Clock::time_point now = Clock::now();
        if (now - start_ < std::chrono::seconds(1) || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\r%s: %3d %%", what_.c_str(), static_cast<int>(part * 100.0 + 0.5));
        std::fflush(stderr);
    }
    // The line wiped (when it was drawn).
    void Done() {
        if (!shown_) return;
        shown_ = false;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(what_.size()) + 7, "");
        std::fflush(stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    std::string what_;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_, last_;
};

}  // namespace kelvo::cli
