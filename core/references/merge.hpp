// Merging a revision into HEAD, cherry-picking and reverting commits, and
// finishing or abandoning the operation git left in progress. Git does the
// work in the working directory; the checks made here are the ones that need
// no git run (ids name commits, no merge commit, a non-empty list, a working
// directory), so a refused call leaves the repository untouched.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"

namespace tw {

// Refuses a commit that git could only cherry-pick or revert with a chosen
// mainline parent. `id` is parsed as libgit2 parses object ids (1 to 40 hex
// digits, zero-filled) and must name a commit; a parse or lookup failure is
// the library's error. `verb` ("cherry-pick" or "revert") goes into the text
// "cannot {verb} a merge commit (mainline selection is not supported yet)".
Status refuse_merge_commit(git_repository* repo, std::string_view id, std::string_view verb);

// `git merge --no-edit` of `name` (any revision git resolves, passed as
// received); answers git's output.
Result<std::string> merge_revision(git_repository* repo, std::string_view name);

// The argument lists of the merge and of a cherry-pick or revert (`verb`) of
// `ids` (see core/base/git_args.hpp).
Result<GitArgList> merge_args(std::string_view name);
Result<GitArgList> replay_args(std::string_view verb, const std::vector<std::string>& ids);

// Cherry-picks or reverts one commit after the merge-commit check.
Result<std::string> cherry_pick_commit(git_repository* repo, std::string_view id);
Result<std::string> revert_one_commit(git_repository* repo, std::string_view id);

// Cherry-picks or reverts every commit of `ids` in list order in one git run.
// Every id is checked before git starts, so a refusal applies none of them.
Result<std::string> cherry_pick_commits(git_repository* repo, const std::vector<std::string>& ids);
Result<std::string> revert_commits(git_repository* repo, const std::vector<std::string>& ids);

// Ends the operation in progress as of now (the state is read on every call):
// abort returns the repository to where the operation began; continue
// resumes it with the index as it stands, never waiting for an editor.
// "no operation in progress" when there is nothing to act on.
Result<std::string> abort_current_operation(git_repository* repo);
Result<std::string> continue_current_operation(git_repository* repo);

}  // namespace tw
