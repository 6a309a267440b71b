// Worktree and submodule adapters: the worktree a command acts on may be
// named under either of two keys, and the submodule update takes switches it
// reads only for their type.
#include "app/commands.hpp"
#include "core/remotes/submodule.hpp"
#include "core/remotes/worktree.hpp"

namespace tw {

namespace {

// "worktreePath" when given (an empty text included), else "worktree", else
// the empty text.
std::string settled_worktree_path(const std::optional<std::string>& worktree,
                                  const std::optional<std::string>& worktree_path) {
    if (worktree_path) return *worktree_path;
    if (worktree) return *worktree;
    return {};
}

}  // namespace

Result<std::string> add_worktree_at(git_repository* repo, const std::optional<std::string>& worktree,
                                    const std::optional<std::string>& worktree_path,
                                    const std::optional<std::string>& branch,
                                    const std::optional<std::string>& new_branch) {
    return run_worktree_add(repo, settled_worktree_path(worktree, worktree_path), branch, new_branch);
}

Result<std::string> remove_worktree_at(git_repository* repo, const std::optional<std::string>& worktree,
                                       const std::optional<std::string>& worktree_path, bool force) {
    return run_worktree_remove(repo, settled_worktree_path(worktree, worktree_path), force);
}

Result<std::string> update_submodules_at(git_repository* repo, std::optional<bool> /*recursive*/,
                                         std::optional<bool> /*init*/, const std::optional<std::string>& submodule,
                                         const std::optional<std::string>& submodule_path) {
    // The update always initialises and recurses.
    return run_submodule_update(repo, submodule_path ? submodule_path : submodule);
}

}  // namespace tw
