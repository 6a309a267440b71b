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

// One prepared git call: "-C workdir" followed by args.
struct GitInvocation {
    std::string workdir;
    GitArgList args;
};

// The process-wide git program: set at most once (start-up sets it when a
// bundled git exists); while unset, "git" is looked up on PATH.
void set_git_path(std::string path);
// The program every git start uses: the set path, or "git".
std::string git_program();

// A new, not yet started git command, "git -C workdir args" with no terminal
// prompt: the git program, and the inherited repository-location variables
// removed so that "-C" alone picks the repository (a program started from a
// git hook would otherwise act on the hook's repository).
ProcessSpec git_command(std::string_view workdir, const GitArgList& args);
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
Result<std::string> run_git_stdin(std::string_view workdir, const GitArgList& args,
                                  std::string_view input);
// Like run_git, but a success answers git's standard output exactly as git
// wrote it (only made valid UTF-8): not trimmed, and without standard error.
// For output that is a file's content, such as a patch, whose final newline
// `git apply` needs, or data such as JSON, into which a warning or a hint
// must not be mixed. With a `time_limit` above zero, a run still going after
// it is ended with its whole process group (git's helpers with it) and answers
// "git <command> did not finish within N seconds and was stopped.".
Result<std::string> run_git_exact(std::string_view workdir, const GitArgList& args, const EnvPairs& env = {},
                                  std::chrono::milliseconds time_limit = {});
// Like run_git, with each chunk of standard output also handed to `on_output`
// as it is read, so the caller can work on an answer git is still writing.
Result<std::string> run_git_streaming(std::string_view workdir, const GitArgList& args,
                                      const std::function<void(std::string_view)>& on_output);
Result<std::string> run_git_progress(std::string_view workdir, const GitArgList& args,
                                     const EnvPairs& env, const ProgressSink& sink);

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
