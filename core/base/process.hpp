// Child processes for the whole program: started with an argument vector
// (never a shell), in a new session so no terminal prompt can hang a run, with
// no descriptor of this process beyond the standard three, close-on-exec pipes, standard input fed while both output pipes are drained
// together, and the child reaped on every path.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

struct ProcessSpec {
    // A path, or a bare name looked up on PATH.
    std::string program;
    // Arguments after the program name.
    std::vector<std::string> args;
    // Variables removed from the inherited environment.
    std::vector<std::string> env_remove;
    // Variables set after the removals, in order (a later pair wins).
    std::vector<std::pair<std::string, std::string>> env_set;
    // Working directory of the child; unset keeps the program's own.
    std::optional<std::string> cwd;
    // The name the child sees as its own (argv[0]); unset gives `program`.
    std::optional<std::string> arg0;
};

// What happened to a process run to its end.
struct ProcessRun {
    enum class Failure { None, Start, Write, Read, Wait, Stopped, TimedOut };
    Failure failure = Failure::None;
    int error = 0;                 // errno of the failure
    std::string error_text;        // set instead of errno for failures without one
    unsigned exit_code = 0;        // 128 + signal for a child ended by a signal
    std::string out;
    std::string err;
};

struct RunOptions {
    // Written to the child's standard input; unset gives it the null device.
    std::optional<std::string_view> input;
    // Called on the calling thread with each chunk of standard error as it is read.
    std::function<void(std::string_view)> on_stderr;
    // The same for standard output (which is still collected whole).
    std::function<void(std::string_view)> on_stdout;
    // A stop asked for while the child runs ends the child's whole process
    // group (git's own helpers with it); the run then reports Failure::Stopped.
    std::stop_token stop;
    // Above zero: a child still running this long after its start is ended the
    // same way (its whole process group), and the run reports Failure::TimedOut.
    std::chrono::milliseconds time_limit{0};
};

// Runs the process to its end. Standard input is written while the output is
// drained, so neither side can block the other. A failed write stops feeding
// but still drains and reaps the child.
ProcessRun run_process(const ProcessSpec& spec, const RunOptions& options = {});

// While it lives, every run_process on the constructing thread also stops
// when `token` does (besides its own RunOptions::stop): a thread pool hands
// its shutdown to the runs of its tasks this way, so that no git run outlives
// the window and the shutdown waits for none.
class ThreadRunStop {
public:
    explicit ThreadRunStop(std::stop_token token);
    ~ThreadRunStop();
    ThreadRunStop(const ThreadRunStop&) = delete;
    ThreadRunStop& operator=(const ThreadRunStop&) = delete;

private:
    std::stop_token previous_;
};

// A process started and left to run.
struct StartedProcess {
    int pid = -1;
    int error = 0;  // errno when it could not be started
};

// Starts the process the same way as run_process (a session of its own, no
// descriptor of this process beyond the standard ones) and does not wait for
// it: standard input is the null device, standard output and error are this
// process's own. Nothing reaps the child: for a process that outlives us.
StartedProcess start_process(const ProcessSpec& spec);

// The environment a child would get: the program's own, less `remove`, plus `set`.
std::vector<std::string> child_environment(const std::vector<std::string>& remove,
                                           const std::vector<std::pair<std::string, std::string>>& set);

// Starts a program the user works with (an editor, a terminal) like
// start_process and returns at once; a thread of its own reaps it when it
// ends. A program that cannot be started answers its system error text.
Status start_detached(const ProcessSpec& spec);

}  // namespace tw
