// The receiver's commands of a session: a shell command run at the start and
// at the end of every step, with the step's values in its environment and
// in its text ({source}, {utc}, ...), without waiting for it: its exit
// status is collected later, and a command that runs longer than its time
// limit is ended. POSIX; no Qt.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// The values of one step, by name: "source", "observation", "pattern",
// "step", "utc" (compact, for file names: 20261212T180000Z), "event"
// ("start" or "stop"), ... In the command's text as {name}, quoted for the
// shell; in its environment as KELVO_NAME (upper case).
using ReceiverValues = std::map<std::string, std::string>;

// template with each {name} of values replaced by the value in single
// quotes (a ' within as '\''), so that no value is read as shell syntax;
// an unknown {name} stays as written.
std::string ExpandCommand(const std::string& command, const ReceiverValues& values);

// A command that ended: its exit status (a signal: 128 + its number), or
// none when it was ended at its time limit or could not be started.
struct ReceiverExit {
    std::string Event;  // the values' "event"
    std::string Step;   // the values' "step"
    std::optional<int> Status;
    std::string Text;   // "exit 0", "timed out after 30 s: ended", "cannot start: ..."
};

class ReceiverCommands {
public:
    // timeoutS: the longest a command may run.
    explicit ReceiverCommands(double timeoutS) : timeoutS_(timeoutS) {}
    ~ReceiverCommands();  // ends every command still running
    ReceiverCommands(const ReceiverCommands&) = delete;
    ReceiverCommands& operator=(const ReceiverCommands&) = delete;

    // Starts command (nothing when it is empty) through /bin/sh with the
    // values. Its output goes to standard error (standard output may carry
    // the log). Time limits run on the computer's steady clock, whatever
    // clock the session runs on.
    void Run(const std::string& command, const ReceiverValues& values);
    // The commands that ended since the last call (and those ended now at
    // their time limit).
    std::vector<ReceiverExit> Collect();
    // Commands still running.
    std::size_t Running() const { return running_.size(); }

private:
    struct Child {
        pid_t Pid;
        double Started;
        std::string Event, Step;
        bool Ended = false;  // sent SIGTERM at its limit
    };
    double timeoutS_;
    std::vector<Child> running_;
    std::vector<ReceiverExit> failed_;  // could not start
};

}  // namespace kelvo
