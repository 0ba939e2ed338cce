// The receiver's commands of a session: a shell command run at the start and
// at the end of every step, with the step's values in its environment, one
// at a time in the order given (a start never overlaps the stop before it),
// without the caller waiting: the exit status is collected later, and a
// command that runs longer than its time limit is ended. POSIX; no Qt.
#pragma once

#include <sys/types.h>

#include <deque>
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

// template with each {name} of values replaced by a reference to the
// value in the environment (KELVO_NAME), quoted for where it stands in the
// command: "${KELVO_NAME}" outside quotes, ${KELVO_NAME} within double
// quotes, '"${KELVO_NAME}"' within single quotes; the shell never reads a
// value as its own syntax. An unknown {name} stays as written.
std::string ExpandCommand(const std::string& command, const ReceiverValues& values);

// A command that ended: its exit status (a signal: 128 + its number), or
// none when it was ended at its time limit or could not be started. A note
// (Note) says something of a command on its way instead: that it started
// after waiting for the one before.
struct ReceiverExit {
    std::string Event;  // the values' "event"
    std::string Step;   // the values' "step"
    std::optional<int> Status;
    std::string Text;   // "exit 0", "timed out after 30 s: ended", "cannot start: ..."
    bool Note = false;
};

class ReceiverCommands {
public:
    // timeoutS: the longest a command may run.
    explicit ReceiverCommands(double timeoutS) : timeoutS_(timeoutS) {}
    ~ReceiverCommands();  // ends every command still running
    ReceiverCommands(const ReceiverCommands&) = delete;
    ReceiverCommands& operator=(const ReceiverCommands&) = delete;

    // Starts command (nothing when it is empty) through /bin/sh with the
    // values once the commands given before it have ended. Its output goes
    // to standard error (standard output may carry the log). Time limits
    // run on the computer's steady clock, whatever clock the session runs
    // on.
    void Run(const std::string& command, const ReceiverValues& values);
    // The commands that ended since the last call (and those ended now at
    // their time limit), and the notes of those started since.
    std::vector<ReceiverExit> Collect();
    // Commands running or waiting their turn.
    std::size_t Running() const { return running_.size() + waiting_.size(); }

private:
    struct Child {
        pid_t Pid;
        double Started;
        std::string Event, Step;
        bool Ended = false;  // sent SIGTERM at its limit
    };
    struct Waiting {
        std::string Text;
        std::vector<std::string> Environment;
        std::string Event, Step;
        double Queued = 0.0;
    };
    void StartNext();
    double timeoutS_;
    std::vector<Child> running_;   // one at a time
    std::deque<Waiting> waiting_;  // their turn to come, in order
    std::vector<ReceiverExit> notes_;
};

}  // namespace kelvo
