// Running the git program: output captured, input on standard input, or
// progress lines streamed to a sink. Every start of git in the program goes
// through `git_command`, so the chosen program and the environment rules hold
// everywhere, and every one takes a list finished by GitArgs, so no value from
// the page or a repository reaches git as an option.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/base/process.hpp"

namespace tw {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Takes one progress line; lent to the runner for one run.
using ProgressSink = std::function<void(std::string_view line)>;

// What a git run that may reach another machine is held to besides the
// rules of every run. The default is a plain run.
struct GitRunRules {
    // For runs the user did not start: nobody is ever asked for anything.
    // git's askpass program (GIT_ASKPASS, core.askPass, SSH_ASKPASS), ssh's
    // and the credential manager's prompts are all off, so a credential
    // helper's stored answer is the only one; and the "lfs.<url>.access" that
    // git-lfs writes into the repository's configuration after a 401 is
    // taken out again, so a background read leaves the configuration as it was.
    bool never_prompt = false;
    // A stalled HTTP transfer ends the run, and so does the network deadline
    // (for transports without a stall limit of their own): a host that
    // accepts the connection and says nothing cannot hold the run forever.
    bool bounded = false;
};

// One prepared git call: "-C workdir" followed by args, under `rules`.
struct GitInvocation {
    std::string workdir;
    GitArgList args;
    GitRunRules rules = {};
};

// The process-wide git program: set at most once (start-up sets it when a
// bundled git exists); while unset, "git" is looked up on PATH.
void set_git_path(std::string path);
// The program every git start uses: the set path, or "git".
std::string git_program();

// The limits of a bounded run: an HTTP transfer below one byte a second for
// `stall_seconds` ends, and the whole run ends after `deadline_seconds`.
struct GitNetworkLimits {
    long stall_seconds = 60;
    long deadline_seconds = 600;
};
// The limits bounded runs start with. Tests shorten them; any thread.
GitNetworkLimits git_network_limits();
void set_git_network_limits(GitNetworkLimits limits);

// A new, not yet started git command, "git -C workdir args" with no terminal
// prompt: the git program, and the inherited repository-location variables
// removed so that "-C" alone picks the repository (a program started from a
// git hook would otherwise act on the hook's repository). `rules` add their
// configuration and environment; a bounded run's deadline and the clean-up
// of a run that must never prompt belong to the runners below.
ProcessSpec git_command(std::string_view workdir, const GitArgList& args, const GitRunRules& rules = {});
// The same without "-C": git runs in the program's own directory, for a call
// that concerns no repository ("git lfs version").
ProcessSpec git_command_outside(const GitArgList& args);

// Turns a finished git process into its result text or its error.
Result<std::string> finish_git_output(unsigned exit_code, std::string_view out, std::string_view err);

// The error text of a run ended by its stop token (or by the end of the program).
inline constexpr std::string_view kGitRunStopped = "The git run was stopped.";
// Whether `error` is that of a stopped run.
inline bool is_stopped_run(const CoreError& error) { return error.display() == kGitRunStopped; }

// A stop asked for through `stop` ends git (see RunOptions::stop) and answers
// kGitRunStopped.
Result<std::string> run_git(std::string_view workdir, const GitArgList& args,
                            const EnvPairs& env = {}, std::stop_token stop = {});
// run_git under `rules`.
Result<std::string> run_git_under(std::string_view workdir, const GitArgList& args, const GitRunRules& rules);
// Runs git under `rules` and answers the finished process as it is, for a
// caller that reads the exit code and the output itself. A bounded run past
// its deadline answers Failure::Stopped with kGitRunTooLong's text.
ProcessRun run_git_process(std::string_view workdir, const GitArgList& args, const GitRunRules& rules,
                           RunOptions options = {});
// The error text of a bounded run ended by the network deadline.
std::string git_run_too_long_text();
Result<std::string> run_git_stdin(std::string_view workdir, const GitArgList& args,
                                  std::string_view input);
// Like run_git, but a success answers git's standard output byte for byte as
// git wrote it: not trimmed, not made UTF-8, and without standard error. For
// output that is a file's content, such as a patch, whose final newline
// `git apply` needs, whose bytes in another encoding must stay as they are,
// or data such as JSON, into which a warning or a hint must not be mixed.
// With a `time_limit` above zero, a run still going after it is ended with
// its whole process group (git's helpers with it) and answers
// "git <command> did not finish within N seconds and was stopped.". `rules`
// apply as in run_git_under.
Result<std::string> run_git_exact(std::string_view workdir, const GitArgList& args, const EnvPairs& env = {},
                                  std::chrono::milliseconds time_limit = {}, const GitRunRules& rules = {});
// Like run_git, with each chunk of standard output also handed to `on_output`
// as it is read, so the caller can work on an answer git is still writing.
Result<std::string> run_git_streaming(std::string_view workdir, const GitArgList& args,
                                      const std::function<void(std::string_view)>& on_output);
Result<std::string> run_git_progress(std::string_view workdir, const GitArgList& args,
                                     const EnvPairs& env, const ProgressSink& sink, const GitRunRules& rules = {});

// Runs a prepared network call with its progress streamed; GIT_EDITOR is "true"
// so no editor can wait for input.
Result<std::string> run_git_invocation(const GitInvocation& invocation, const ProgressSink& sink);

// Splits a stream of standard-error bytes into trimmed, non-empty lines at CR or LF.
class ProgressLineSplitter {
public:
    explicit ProgressLineSplitter(const ProgressSink& sink) : sink_(sink) {}
    void feed(std::string_view chunk);
    // Sends a last line that ended without CR or LF.
    void finish();

private:
    void flush_line();
    const ProgressSink& sink_;
    std::string line_;
};

// The standard-error text with each redrawn counter reduced to its last state:
// in every LF-separated piece only the text after its last CR is kept.
std::string clean_progress_text(std::string_view err);

}  // namespace tw
