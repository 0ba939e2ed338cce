/*
 * Runs receiver shell commands one at a time without making the caller wait. Run expands a
 * command's placeholders into quoted environment references, copies the process environment plus
 * the values as KELVO_ variables, and queues it. StartNext forks /bin/sh for the front of the
 * queue only while nothing is running. Collect polls the child without blocking, turns its end
 * into a ReceiverExit, sends SIGTERM and then SIGKILL past the time limit, and starts the next
 * command. Notes from starting a command are held in notes_ and handed out after the exits.
 */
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

// Upper-cases letters and digits and turns every other byte into an underscore, so "utc" becomes
// KELVO_UTC and "off-ra" becomes KELVO_OFF_RA; the casts to unsigned char keep negative chars out
// of isalnum and toupper.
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
    // The shell's quoting at each place of the command: a placeholder
    // becomes a reference to its value in the environment, quoted for where
    // it stands, so that the shell never reads a value as its own syntax.
    enum class Quote { None, Single, Double } quote = Quote::None;
    std::string out;
    for (std::size_t i = 0; i < command.size();) {
        const char c = command[i];
        // A brace starts a placeholder only when a closing brace follows and the text between is a
        // key of values; otherwise it is copied and scanning goes on, so "{x}" with no value x
        // stays as written.
        if (c == '{') {
            const std::size_t close = command.find('}', i);
            if (close != std::string::npos &&
                values.count(command.substr(i + 1, close - i - 1)) != 0) {
                const std::string name = EnvironmentName(command.substr(i + 1, close - i - 1));
                switch (quote) {
                    case Quote::None: out += "\"${" + name + "}\""; break;
                    case Quote::Double: out += "${" + name + "}"; break;
                    // Within single quotes the reference closes them, stands double-quoted and
                    // reopens them: 'a{step}b' becomes 'a'"${KELVO_STEP}"'b'.
                    case Quote::Single: out += "'\"${" + name + "}\"'"; break;
                }
                i = close + 1;
                continue;
            }
        }
        // The escaped character is copied unexamined, so an escaped quote never changes the
        // quoting and an escaped brace is never read as a placeholder.
        if (c == '\\' && quote != Quote::Single && i + 1 < command.size()) {
            out += command.substr(i, 2);  // an escaped character keeps its meaning
            i += 2;
            continue;
        }
        // As in the shell, a double quote inside single quotes is literal, and so is a single
        // quote inside double quotes.
        if (c == '\'' && quote != Quote::Double)
            quote = quote == Quote::Single ? Quote::None : Quote::Single;
        else if (c == '"' && quote != Quote::Single)
            quote = quote == Quote::Double ? Quote::None : Quote::Double;
        out += c;
        ++i;
    }
    return out;
}

// Each running command's whole process group is killed and reaped; queued commands never start.
ReceiverCommands::~ReceiverCommands() {
    for (const Child& c : running_) {
        kill(-c.Pid, SIGKILL);
        waitpid(c.Pid, nullptr, 0);
    }
}

void ReceiverCommands::Run(const std::string& command, const ReceiverValues& values) {
    if (command.empty()) return;
    Waiting w;
    w.Text = ExpandCommand(command, values);
    // The environment is copied when the command is queued, so later changes to the process
    // environment do not reach it.
    for (char** e = environ; *e; ++e) w.Environment.push_back(*e);
    for (const auto& [name, value] : values)
        w.Environment.push_back(EnvironmentName(name) + "=" + value);
    const auto event = values.find("event"), step = values.find("step");
    w.Event = event != values.end() ? event->second : "";
    w.Step = step != values.end() ? step->second : "";
    w.Queued = Now();
    waiting_.push_back(std::move(w));
    StartNext();
}

// The next command in line once the one before has ended: one at a time,
// in the order given.
void ReceiverCommands::StartNext() {
    // A loop rather than a single start, so that a command whose fork fails is skipped and the
    // next one in line is tried at once.
    while (running_.empty() && !waiting_.empty()) {
        Waiting w = std::move(waiting_.front());
        waiting_.pop_front();
        const double waited = Now() - w.Queued;
        // Example: queued at 10.0 s and started at 10.8 s gives "started after waiting 0.8 s ...",
        // with no status.
        if (waited >= 0.5) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "started after waiting %.1f s for the command before it to end",
                          waited);
            notes_.push_back({w.Event, w.Step, std::nullopt, text, true});
        }
        // The environment is made before the fork: the child only calls
        // what is safe there.
        std::vector<char*> envp;
        // The pointers point into w.Environment, which lives through the fork and the child's
        // execve.
        for (std::string& e : w.Environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            notes_.push_back({w.Event, w.Step, std::nullopt,
                              std::string("cannot start: ") + std::strerror(errno), false});
            continue;
        }
        if (pid == 0) {
            setpgid(0, 0);  // its own group: ended with all it started
            dup2(2, 1);     // standard output may carry the log
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, 0);
            const char* argv[] = {"/bin/sh", "-c", w.Text.c_str(), nullptr};
            execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
            // Reached only when execve fails; Collect then reports "exit 127".
            _exit(127);
        }
        // Set in the parent as well, so the group exists whichever process runs first, and
        // kill(-pid) reaches it.
        setpgid(pid, pid);
        running_.push_back({pid, Now(), w.Event, w.Step});
    }
}

std::vector<ReceiverExit> ReceiverCommands::Collect() {
    const double now = Now();
    std::vector<ReceiverExit> out;
    for (std::size_t i = 0; i < running_.size();) {
        Child& c = running_[i];
        int status = 0;
        // WNOHANG returns 0 while the child still runs, so Collect never blocks.
        const pid_t done = waitpid(c.Pid, &status, WNOHANG);
        if (done == c.Pid) {
            ReceiverExit e{c.Event, c.Step, std::nullopt, "", false};
            char limit[64];
            std::snprintf(limit, sizeof limit, "timed out after %.0f s: ended", timeoutS_);
            // A command sent SIGTERM at its limit reports only the timeout text and no status,
            // however it ended.
            if (c.Ended) {
                e.Text = limit;
            } else if (WIFEXITED(status)) {
                e.Status = WEXITSTATUS(status);
                e.Text = "exit " + std::to_string(*e.Status);
            } else if (WIFSIGNALED(status)) {
                // A command killed by signal 15 gets status 143.
                e.Status = 128 + WTERMSIG(status);
                e.Text = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
            }
            out.push_back(std::move(e));
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // At the limit the group gets SIGTERM once; while it is still unreaped more than two
        // seconds past the limit, each Collect sends SIGKILL.
        if (now - c.Started > timeoutS_ && !c.Ended) {
            kill(-c.Pid, SIGTERM);
            c.Ended = true;
        } else if (c.Ended && now - c.Started > timeoutS_ + 2.0) {
            kill(-c.Pid, SIGKILL);
        }
        ++i;
    }
    // Runs after reaping, so the command waiting behind one that just ended starts now and its
    // note joins this result.
    StartNext();
    out.insert(out.end(), std::make_move_iterator(notes_.begin()),
               std::make_move_iterator(notes_.end()));
    notes_.clear();
    return out;
}

}  // namespace kelvo
