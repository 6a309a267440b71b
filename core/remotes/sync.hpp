// Exchanging commits with remotes: the prepared git calls of fetch, pull and
// push (built under the session lock, run after it is released), the run of
// such a call with its progress streamed, the connection test of a remote or
// URL, and the commits a branch's upstream has and the branch lacks.
//
// Remote names, branch names and URLs go to git behind "--", so none of them
// can be read as an option. Every text that leaves a network run (progress
// lines, the output, the error) loses the user-info of the URLs in it.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/records.hpp"

namespace tw {

// The answer of a connection test. A remote that cannot be reached is a
// result with `ok` false, not an error.
struct RemoteTestResult {
    bool ok = false;
    std::string message;
    uint64_t head_count = 0;
    // The branch the remote's HEAD points at, without "refs/heads/".
    std::optional<std::string> default_branch;
};
void write_json(std::string& out, const RemoteTestResult& v);

namespace remote {

// git fetch of every remote, pruning stale remote-tracking branches. A
// `background` fetch, which the user did not start, never prompts (see
// GitRunRules::never_prompt).
Result<GitInvocation> fetch_all_invocation(git_repository* repo,
                                           const std::optional<bool>& background = std::nullopt);
// git fetch of one remote name or URL, passed to git unchanged (an empty one too).
Result<GitInvocation> fetch_invocation(git_repository* repo, const std::string& name, bool prune);
// git pull with mode "merge", "rebase" or "ff-only" (compared exactly); any
// other mode is refused before the working directory is checked.
Result<GitInvocation> pull_invocation(git_repository* repo, const std::string& mode);
// git push of the current branch; a branch without an upstream goes to
// "origin" and gets it as its upstream.
Result<GitInvocation> push_invocation(git_repository* repo);
// git push of a local branch (with or without "refs/heads/") to the remote of
// its upstream, else to "origin" with "-u"; `force` pushes with a lease.
Result<GitInvocation> push_branch_invocation(git_repository* repo, const std::string& name, bool force);

// The argument lists of those calls that carry a value (see core/base/git_args.hpp).
Result<GitArgList> fetch_args(const std::string& name, bool prune);
// `branch` as the caller named it; one that starts with "+" is pushed in full
// (refs/heads/+x), since git would read the "+" as "force".
Result<GitArgList> push_args(std::string_view remote, std::string_view branch, bool force, bool set_upstream);
Result<GitArgList> ls_remote_args(const std::string& name_or_url);

// Runs a prepared network call to its end (under its rules; with none, no
// time-out and no cancelling):
// git's error lines reach `sink` as they come, and the answer is the output
// text or git's error text, all with URL credentials removed.
Result<std::string> run_network_invocation(const GitInvocation& invocation, const ProgressSink& sink);

// Asks the remote (a configured name, a URL or a path, passed unchanged) for
// its HEAD and branches with git's ls-remote, holding no state and writing
// nothing. Fails only without a working directory or when git cannot start.
// The run is bounded: a host that says nothing ends it (see GitRunRules).
Result<RemoteTestResult> test_connection(git_repository* repo, const std::string& name_or_url);
// The same in the working directory `workdir` (require_workdir's answer),
// needing no repository handle: run with the session released.
Result<RemoteTestResult> test_connection_at(const Result<std::string>& workdir, const std::string& name_or_url);

// The successful result of a connection test read from ls-remote's output:
// branch lines counted, the branch of HEAD's symbolic-reference line.
RemoteTestResult read_ls_remote_heads(std::string_view output);

}  // namespace remote

// The commits reachable from the upstream of a local branch (with or without
// "refs/heads/"; HEAD's branch when absent) and not from the branch, newest
// first and no commit before its children. Nothing to compare (unborn or
// detached HEAD, no upstream, a tip that is no commit) answers []; a named
// branch that does not exist and a failed walk are errors.
Result<std::vector<CommitSummary>> incoming_commits(git_repository* repo, const std::optional<std::string>& branch);

}  // namespace tw
