#include "ReceiverCommands.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kelvo {

namespace {

std::string ShellQuoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string EnvironmentName(const std::string& name) {
    std::string out = "KELVO_";
    for (char c : name)
        out += std::isalnum(static_cast<unsigned char>(c))
                   ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                   : '_';
    return out;
}

// Seconds on the computer's steady clock.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string ExpandCommand(const std::string& command, const ReceiverValues& values) {
    std::string out;
    for (std::size_t i = 0; i < command.size();) {
        if (command[i] == '{') {
            const std::size_t close = command.find('}', i);
            if (close != std::string::npos) {
                const auto v = values.find(command.substr(i + 1, close - i - 1));
                if (v != values.end()) {
                    out += ShellQuoted(v->second);
                    i = close + 1;
                    continue;
                }
            }
        }
        out += command[i++];
    }
    return out;
}

ReceiverCommands::~ReceiverCommands() {
    for (const Child& c : running_) {
        kill(-c.Pid, SIGKILL);
        waitpid(c.Pid, nullptr, 0);
    }
}

void ReceiverCommands::Run(const std::string& command, const ReceiverValues& values) {
    if (command.empty()) return;
    const std::string text = ExpandCommand(command, values);
    // The environment is made before the fork: the child only calls what is
    // safe there.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    for (const auto& [name, value] : values) environment.push_back(EnvironmentName(name) + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto event = values.find("event"), step = values.find("step");
    const std::string eventText = event != values.end() ? event->second : "";
    const std::string stepText = step != values.end() ? step->second : "";

    const pid_t pid = fork();
    if (pid < 0) {
        failed_.push_back({eventText, stepText, std::nullopt,
                           std::string("cannot start: ") + std::strerror(errno)});
        return;
    }
    if (pid == 0) {
        setpgid(0, 0);  // its own group: ended with all it started
        dup2(2, 1);     // standard output may carry the log
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        const char* argv[] = {"/bin/sh", "-c", text.c_str(), nullptr};
        execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    running_.push_back({pid, Now(), eventText, stepText});
}

std::vector<ReceiverExit> ReceiverCommands::Collect() {
    const double now = Now();
    std::vector<ReceiverExit> out = std::move(failed_);
    failed_.clear();
    for (std::size_t i = 0; i < running_.size();) {
        Child& c = running_[i];
        int status = 0;
        const pid_t done = waitpid(c.Pid, &status, WNOHANG);
        if (done == c.Pid) {
            ReceiverExit e{c.Event, c.Step, std::nullopt, ""};
            char limit[64];
            std::snprintf(limit, sizeof limit, "timed out after %.0f s: ended", timeoutS_);
            if (c.Ended) {
                e.Text = limit;
            } else if (WIFEXITED(status)) {
                e.Status = WEXITSTATUS(status);
                e.Text = "exit " + std::to_string(*e.Status);
            } else if (WIFSIGNALED(status)) {
                e.Status = 128 + WTERMSIG(status);
                e.Text = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
            }
            out.push_back(std::move(e));
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (now - c.Started > timeoutS_ && !c.Ended) {
            kill(-c.Pid, SIGTERM);
            c.Ended = true;
        } else if (c.Ended && now - c.Started > timeoutS_ + 2.0) {
            kill(-c.Pid, SIGKILL);
        }
        ++i;
    }
    return out;
}

}  // namespace kelvo
