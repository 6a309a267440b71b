// Interactive rebase and squashing, both carried out by git's own interactive
// rebase: the page's plan is written as a todo list in the git directory and
// git is made to take it in place of the list it generated. New messages
// travel in files, applied by an exec line that amends the replayed commit, so
// no message ever reaches a command line or the todo list itself.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"
#include "core/references/rebase_types.hpp"
#include "core/base/records.hpp"

namespace tw {

// The non-merge commits reachable from HEAD and not from the first parent of
// `from` (a full id), oldest first; `from` itself is listed when HEAD reaches
// it. A merge commit as `from` is refused.
Result<std::vector<CommitSummary>> collect_rebase_todo(git_repository* repo, std::string_view from);

// The non-merge commits reachable from HEAD and not from `onto` (a full id),
// oldest first, without those whose change `onto` already has: the commits
// `git rebase <onto>` replays.
Result<std::vector<CommitSummary>> collect_rebase_todo_onto(git_repository* repo, std::string_view onto);

// The argument list of git's interactive rebase onto `base` (see core/base/git_args.hpp).
Result<GitArgList> rebase_args(std::string_view base);

// Checks the plan, writes it and its message files into the git directory and
// runs git's interactive rebase onto the first parent of `from`. Refused while
// another operation (a stopped rebase, a merge, ...) is in progress, before
// anything is written. Answers git's output; a stop at an edit step answers it
// too, a conflict or a failing amend fails with git's text and leaves the
// rebase in progress.
Result<std::string> run_rebase_plan(git_repository* repo, std::string_view from, const std::vector<RebaseStep>& steps);

// The same plan replayed on top of `onto` itself (a full id), as
// `git rebase -i <onto>` does; an empty plan leaves the branch at `onto`.
Result<std::string> run_rebase_plan_onto(git_repository* repo, std::string_view onto,
                                         const std::vector<RebaseStep>& steps);

// Squashes the selected commits (full lower-case ids, any order) into the
// oldest of them; the unselected commits of the range follow it in their old
// order.
Result<std::string> squash_via_rebase(git_repository* repo, const std::vector<std::string>& ids);

// The text as one POSIX shell word: enclosed in single quotes, each single
// quote inside written as '\''.
std::string shell_quote(std::string_view text);

// "failed to write commit message: {}" / "failed to write rebase plan: {}"
// with the system's error text.
CoreError commit_message_write_error(int err);
CoreError rebase_plan_write_error(int err);

// The file names inside the git directory.
inline constexpr const char* kRebasePlanFile = "tarnwick-rebase-plan.txt";
// "tarnwick-msg-<position>.txt", and "tarnwick-msg-<position>.head" where the
// id HEAD had just before that step is kept while the rebase runs.
std::string rebase_message_file_name(size_t position);
std::string rebase_head_file_name(size_t position);

// Removes every message and HEAD file a plan left in the git directory, once
// no operation is in progress any more (a stopped rebase still reads them);
// does nothing while one is.
void remove_rebase_message_files(git_repository* repo);

// The todo lines of a step that carries a new message: the step line between
// an exec that keeps HEAD's id in `head_file` and an exec that amends the new
// commit with `message_file` only when the step made one (HEAD moved).
std::string rebase_message_lines(std::string_view step_line, std::string_view head_file, std::string_view message_file);

}  // namespace tw
