// A bisect session of one repository: its state read back from the files and
// references git keeps in the git directory, and the four steps that move it
// (start, mark, a script run, reset), each one run of "git bisect". Nothing of
// the session is kept here between calls; every answer is read from git's own
// state after git has ended.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/records.hpp"

namespace tw {

struct BisectStatus {
    bool active = false;
    std::optional<CommitSummary> current_commit;
    std::optional<std::string> bad_commit;
    std::vector<std::string> good_commits;
    std::optional<uint64_t> steps_remaining;
    std::optional<uint64_t> commits_remaining;
    std::vector<std::string> log;
    std::optional<CommitSummary> first_bad_commit;
};
void write_json(std::string& out, const BisectStatus& v);

struct BisectStepResult {
    BisectStatus status;
    std::string message;
};
void write_json(std::string& out, const BisectStepResult& v);

// A commit as the bisect records show it; a short id that cannot be had is
// the first 8 digits of the id.
CommitSummary bisect_commit_summary(git_commit* commit);

// The estimate of marks still needed for `count` candidates: 0 below 2, else
// the base-2 logarithm rounded up.
uint64_t bisect_steps_for(uint64_t count);

// The session's state; every read that goes wrong leaves its own field empty.
Result<BisectStatus> read_bisect_status(git_repository* repo);

// "git bisect start [bad [good]]". A good commit without a bad one is refused:
// git would take it as the bad commit.
Result<BisectStatus> start_bisect(git_repository* repo, const std::optional<std::string>& bad,
                                  const std::optional<std::string>& good);

// "git bisect good|bad|skip" on the checked-out commit; its output is the
// message. A mark git refuses (it exits with failure) is an error with git's
// output as its text: a refusal is never a verdict.
Result<BisectStepResult> mark_bisect_commit(git_repository* repo, std::string_view decision);

// "git bisect run sh -c <script>" in the work tree: git checks out and tests
// commits until it knows the first bad one. Its output is the message,
// whatever its exit status.
Result<BisectStepResult> run_bisect_script(git_repository* repo, std::string_view script);

// "git bisect reset": back to the branch the session started on.
Status reset_bisect(git_repository* repo);

}  // namespace tw
