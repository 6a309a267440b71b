/*
 * Has the git command make the commit, then reads the new id back through libgit2's HEAD, because
 * the command's result is used here only for success or failure.
 */
#include "core/workdir/commit.hpp"

#include <vector>

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/session/session.hpp"

namespace tw {

Status run_git_commit(git_repository* repo, std::string_view message, bool amend) {
    const char* workdir = git_repository_workdir(repo);
    // A bare repository has no working directory to run git in, so it is turned away before the
    // command starts.
    if (workdir == nullptr) return CoreError::no_workdir();
    // The message goes on standard input, never into the argument list.
    auto args = GitArgs{"commit"}.add_if(amend, "--amend").add("-F").add("-").finish();
    if (!args) return std::move(args).error();
    auto run = run_git_stdin(workdir, *args, message);
    if (!run) return std::move(run).error();
    return {};
}

Result<std::string> read_head_id(git_repository* repo) {
    git_reference* raw = nullptr;
    // On an unborn branch this lookup fails, so a repository without commits gives an error, not
    // an empty id.
    TW_GIT2_TRY(git_repository_head(&raw, repo));
    ReferencePtr head(raw);
    const git_oid* target = git_reference_target(head.get());
    if (target == nullptr) return CoreError::git_text("HEAD does not point to a commit");
    return oid_hex(*target);
}

Result<std::string> create_commit(Session& session, std::string_view message, bool amend) {
    // A refusal returns here, leaving the cached graph in place.
    if (Status st = run_git_commit(session.raw(), message, amend); !st) return std::move(st).error();
    session.invalidate(SessionCache::Graph);
    return read_head_id(session.raw());
}

}  // namespace tw
