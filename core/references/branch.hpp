// Changing local branches and moving HEAD: creating, deleting, renaming,
// checking out (local branches, remote-tracking branches, single commits),
// resetting, fast-forwarding a branch that is not checked out, and asking
// whether a commit is already in HEAD's history. Everything runs through
// libgit2 on the caller's repository handle; no git process is started.
//
// Names of existing local branches may be given short (main) or full
// (refs/heads/main); a new branch is created under exactly the name given.
// Commit ids for create, checkout and reset are full object ids (an
// abbreviation names no commit); fast-forward targets and the merge check
// take any revision expression.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tw::refs {

// A new branch at `target` (a commit id), or at HEAD's commit when absent.
// Never overwrites an existing branch.
Status create_branch(git_repository* repo, std::string_view name, const std::optional<std::string>& target);

// Deletes a local branch; the branch HEAD names is refused with
// CannotDeleteCurrentBranch.
Status delete_branch(git_repository* repo, std::string_view name);

// How many commits deleting the local branch `name` would leave on no
// reference at all: reachable from it and from no other branch, remote
// branch, tag, stash or detached HEAD (git's reflogs aside). 0 means the
// branch can go without losing a commit.
Result<uint32_t> count_unmerged_commits(git_repository* repo, std::string_view name);

// Renames a local branch; an existing branch of the new name is kept, and a
// new name that git would not accept as a branch name (leading "-", "HEAD")
// is refused.
Status rename_branch(git_repository* repo, std::string_view name, std::string_view new_name);

// Switches to a local branch. Local changes that the switch would overwrite
// (modified or staged files, untracked or ignored files in the way) make it
// fail before anything is written.
Status checkout_branch(git_repository* repo, std::string_view name);

// Switches to the local branch for a remote-tracking branch such as
// origin/feature/x: an existing local feature/x is checked out as it is;
// otherwise feature/x is created at the remote branch's commit with it as
// upstream, then checked out.
Status checkout_remote_branch(git_repository* repo, std::string_view name);

// Detaches HEAD at a commit, with the same protection of local changes.
Status checkout_commit(git_repository* repo, std::string_view id);

// Moves the current branch (or the detached HEAD) to an object id in mode
// "soft", "mixed" or "hard"; hard overwrites local changes of tracked files.
Status reset_to_commit(git_repository* repo, std::string_view id, std::string_view mode);

// Moves a local branch that is checked out nowhere forward to `target` (a
// revision), or to its upstream's commit when absent. Writes only the branch
// reference and its reflog entry "branch: fast-forward to {label}".
Status fast_forward_branch(git_repository* repo, std::string_view branch_name,
                           const std::optional<std::string>& target);

// True when the commit `revision` names is HEAD's commit or one of its
// ancestors.
Result<bool> is_merged_into_head(git_repository* repo, std::string_view revision);

}  // namespace tw::refs
