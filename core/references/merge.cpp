#include "core/references/merge.hpp"

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/path.hpp"
#include "core/references/rebase.hpp"

namespace tw {

namespace {

// Every id is checked before git starts: a refused id anywhere in the list
// leaves the whole list unapplied. `verb` is also git's subcommand.
Result<std::string> replay_commits(git_repository* repo, const std::vector<std::string>& ids, std::string_view verb,
                                   const char* empty_text) {
    if (ids.empty()) return CoreError::message(empty_text);
    for (const auto& id : ids) {
        Status refused = refuse_merge_commit(repo, id, verb);
        if (!refused) return std::move(refused).error();
    }
    auto args = replay_args(verb, ids);
    if (!args) return std::move(args).error();
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return run_git(*dir, *args);
}

// The commands that act on each state git can leave behind; bisect and the
// mailbox states are ended elsewhere, so they get none.
enum class OperationEnd { Abort, Continue };

std::optional<GitArgs> end_arguments(int state, OperationEnd end) {
    const bool abort = end == OperationEnd::Abort;
    switch (state) {
        case GIT_REPOSITORY_STATE_MERGE:
            // A merge is continued by committing it with the message git prepared.
            if (abort) return GitArgs{"merge", "--abort"};
            return GitArgs{"commit", "--no-edit"};
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: return GitArgs{"revert", abort ? "--abort" : "--continue"};
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return GitArgs{"cherry-pick", abort ? "--abort" : "--continue"};
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: return GitArgs{"rebase", abort ? "--abort" : "--continue"};
        default: return std::nullopt;
    }
}

Result<std::string> end_operation(git_repository* repo, OperationEnd end) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    auto words = end_arguments(git_repository_state(repo), end);
    if (!words) {
        // Found finished (by git outside the program, say): what a rebase
        // plan of ours kept for its steps has no use left.
        remove_rebase_message_files(repo);
        return CoreError::message("no operation in progress");
    }
    auto args = words->finish();
    if (!args) return std::move(args).error();
    // Continuing may commit (the merge, a resolved pick, a rebase step); the
    // editor "true" keeps git's prepared message and never waits for a user.
    auto out = end == OperationEnd::Abort ? run_git(*dir, *args) : run_git(*dir, *args, {{"GIT_EDITOR", "true"}});
    remove_rebase_message_files(repo);
    return out;
}

}  // namespace

Result<GitArgList> merge_args(std::string_view name) {
    // A name with a leading "-" stays a revision for git to resolve (or reject).
    return GitArgs{"merge", "--no-edit"}.revision(name).finish();
}

Result<GitArgList> replay_args(std::string_view verb, const std::vector<std::string>& ids) {
    GitArgs args{verb};
    args.add_if(verb == "revert", "--no-edit");
    for (const auto& id : ids) args.revision(id);
    return args.finish();
}

Status refuse_merge_commit(git_repository* repo, std::string_view id, std::string_view verb) {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &*oid));
    CommitPtr commit(raw);
    if (git_commit_parentcount(commit.get()) >= 2) {
        return CoreError::message("cannot " + std::string(verb) +
                                  " a merge commit (mainline selection is not supported yet)");
    }
    return {};
}

Result<std::string> merge_revision(git_repository* repo, std::string_view name) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    // The argument list would end at a NUL, and git would merge whatever the
    // cut-off text names.
    if (name.find('\0') != std::string_view::npos) {
        return CoreError::message("revision name cannot contain a NUL character");
    }
    auto args = merge_args(name);
    if (!args) return std::move(args).error();
    return run_git(*dir, *args);
}

Result<std::string> cherry_pick_commit(git_repository* repo, std::string_view id) {
    Status refused = refuse_merge_commit(repo, id, "cherry-pick");
    if (!refused) return std::move(refused).error();
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    auto args = replay_args("cherry-pick", {std::string(id)});
    if (!args) return std::move(args).error();
    return run_git(*dir, *args);
}

Result<std::string> revert_one_commit(git_repository* repo, std::string_view id) {
    Status refused = refuse_merge_commit(repo, id, "revert");
    if (!refused) return std::move(refused).error();
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    auto args = replay_args("revert", {std::string(id)});
    if (!args) return std::move(args).error();
    return run_git(*dir, *args);
}

Result<std::string> cherry_pick_commits(git_repository* repo, const std::vector<std::string>& ids) {
    return replay_commits(repo, ids, "cherry-pick", "no commits to cherry-pick");
}

Result<std::string> revert_commits(git_repository* repo, const std::vector<std::string>& ids) {
    return replay_commits(repo, ids, "revert", "no commits to revert");
}

Result<std::string> abort_current_operation(git_repository* repo) {
    return end_operation(repo, OperationEnd::Abort);
}

Result<std::string> continue_current_operation(git_repository* repo) {
    return end_operation(repo, OperationEnd::Continue);
}

}  // namespace tw
