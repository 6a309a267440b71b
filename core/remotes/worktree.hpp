// Working trees of a repository: the list of the repository's own working
// directory and its linked worktrees (read in-process), and adding, removing,
// locking, unlocking and pruning linked worktrees through git's own "worktree"
// commands, so that they behave and answer exactly as git does.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"

namespace tw {

// One working tree as the worktree list shows it.
struct WorktreeInfo {
    // "(main)" for the repository's own working directory, else the linked
    // worktree's name.
    std::string name;
    // The directory, in the form of normalize_repo_path.
    std::string path;
    // Short branch name; none when HEAD is detached or unreadable.
    std::optional<std::string> branch;
    // The commit HEAD points to; none when HEAD is unreadable.
    std::optional<std::string> head_id;
    bool is_detached = false;
    bool is_main = false;
    // `path` is, byte for byte, the working directory of the repository listed.
    bool is_current = false;
    bool is_locked = false;
    // Without trailing white space; none when unlocked or locked without a reason.
    std::optional<std::string> lock_reason;
    bool is_prunable = false;
};
void write_json(std::string& out, const WorktreeInfo& w);

// What HEAD of a repository says, for a list entry.
struct HeadState {
    std::optional<std::string> branch;
    std::optional<std::string> head_id;
    bool is_detached = false;
};

// Never fails: an unreadable HEAD (an unborn branch among others) gives no
// branch, no id and not detached.
HeadState read_head_state(git_repository* repo);

// The "(main)" entry (when the repository has a working directory), then the
// linked worktrees in libgit2's order. A worktree whose name is not UTF-8 or
// that cannot be looked up is left out; one whose directory is gone stays,
// without branch or id.
Result<std::vector<WorktreeInfo>> collect_worktrees(git_repository* repo);

// The changing operations run git in the repository's working directory and
// answer git's output text; a bare repository gives NoWorkdir and runs
// nothing. The worktree path is passed behind "--", so a path that starts
// with "-" stays a path. Optional texts that are blank are not passed; what is
// passed is the text exactly as received.
//
// Adding refuses a blank path ("worktree needs a path") before anything else,
// and a branch or new-branch name that starts with "-": git hands both on to
// a "git branch" run of its own, where such a name would be read as an option.
// For the same reason, with neither name given, a path whose last folder name
// (which git then takes as the new branch's name) starts with "-" is refused.
// The argument lists of the worktree commands below (see core/base/git_args.hpp);
// absent names are not passed.
Result<GitArgList> worktree_add_args(const std::string& path, const std::optional<std::string>& branch,
                                     const std::optional<std::string>& new_branch);
Result<GitArgList> worktree_remove_args(const std::string& path, bool force);
Result<GitArgList> worktree_lock_args(const std::string& path, const std::optional<std::string>& reason);
Result<GitArgList> worktree_unlock_args(const std::string& path);

Result<std::string> run_worktree_add(git_repository* repo, const std::string& path,
                                     const std::optional<std::string>& branch,
                                     const std::optional<std::string>& new_branch);
Result<std::string> run_worktree_remove(git_repository* repo, const std::string& path, bool force);
Result<std::string> run_worktree_lock(git_repository* repo, const std::string& path,
                                      const std::optional<std::string>& reason);
Result<std::string> run_worktree_unlock(git_repository* repo, const std::string& path);
Result<std::string> run_worktree_prune(git_repository* repo);

}  // namespace tw
