/*
 * Saves, applies, drops and shows stash entries of one repository. Saving everything, applying and
 * dropping go through libgit2 in-process, while stashing chosen paths checks them and then runs
 * git as a child in the working directory. Popping is built from the apply step, a look for
 * conflicts and a drop, in that order. Entries are named by their position in the stash list, and
 * the two readers turn that position into a commit id and hand it to the ordinary commit diff
 * functions.
 */
#include "core/stash.hpp"

#include "core/diff.hpp"
#include "core/git2.hpp"
#include "core/git_runner.hpp"
#include "core/path.hpp"
#include "core/staging.hpp"
#include "core/stash_list.hpp"

namespace tw {
namespace {

constexpr const char* kDefaultMessage = "WIP";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The child gets its arguments as C strings: a NUL would cut a message or a
// path short and stash something else than asked.
CoreError nul_argument_refused() { return CoreError::message("failed to run git: nul byte found in provided data"); }

// libgit2 writes the index it holds in memory; a stale one (git or another
// program changed the file since) would overwrite those changes.
Status refresh_index(git_repository* repo) {
    auto index = open_fresh_index(repo);
    if (!index) return std::move(index).error();
    return {};
}

Result<bool> index_has_conflicts(git_repository* repo) {
    auto index = open_fresh_index(repo);
    if (!index) return std::move(index).error();
    return git_index_has_conflicts(index->get()) != 0;
}

}  // namespace

Status stash_save_all(git_repository* repo, const StashSaveOptions& options) {
    // Only an absent message becomes the default; an empty one is passed on as it is.
    const std::string message = options.message.value_or(kDefaultMessage);
    // git_stash_save takes a C string, so "a\0b" would be stored as just "a".
    if (has_nul(message))
        return CoreError::git_text("data contained a nul byte that could not be represented as a string");

    git_signature* raw_sig = nullptr;
    // Fails when no user name or email is configured, before anything is stashed.
    TW_GIT2_TRY(git_signature_default(&raw_sig, repo));
    SignaturePtr signature(raw_sig);

    uint32_t flags = GIT_STASH_DEFAULT;
    if (options.keep_index) flags |= GIT_STASH_KEEP_INDEX;
    if (options.include_untracked) flags |= GIT_STASH_INCLUDE_UNTRACKED;

    // A bare repository has no index to refresh; git_stash_save refuses it with libgit2's own
    // error.
    if (git_repository_is_bare(repo) == 0) {
        if (Status st = refresh_index(repo); !st) return st;
    }
    git_oid stash_id;
    TW_GIT2_TRY(git_stash_save(&stash_id, repo, signature.get(), message.c_str(), flags));
    return {};
}

Result<GitArgList> stash_push_args(const StashSaveOptions& options, const std::vector<std::string>& paths) {
    GitArgs args{"stash", "push"};
    // Without a message the option is left out and git words the entry itself, so the "WIP"
    // default does not apply here.
    if (options.message) args.option_value("-m", *options.message);
    args.add_if(options.include_untracked, "-u").add_if(options.keep_index, "--keep-index").end_revisions();
    for (const std::string& path : paths) args.operand(path);
    return args.finish();
}

Status stash_push_paths(git_repository* repo, const StashSaveOptions& options, const std::vector<std::string>& paths) {
    const char* raw_workdir = git_repository_workdir(repo);
    if (raw_workdir == nullptr) return CoreError::no_workdir();
    const std::string workdir = normalize_repo_path(raw_workdir);

    if (options.message && has_nul(*options.message)) return nul_argument_refused();
    for (const std::string& path : paths) {
        if (has_nul(path)) return nul_argument_refused();
    }
    // All paths are checked before git starts, so one refused path means that nothing is stashed.
    for (const std::string& path : paths) {
        auto rel = check_index_path(path);
        if (!rel) return std::move(rel).error();
        if (Status st = check_no_symlinked_parent(workdir, *rel, path); !st) return st;
    }

    // A file named "*.c" or ":(top)x" names that one file, never a pattern.
    auto args = stash_push_args(options, paths);
    if (!args) return std::move(args).error();
    auto run = run_git(workdir, *args, {{"GIT_LITERAL_PATHSPECS", "1"}});
    if (!run) return std::move(run).error();
    return {};
}

Status stash_apply_entry(git_repository* repo, uint32_t index) {
    if (Status st = refresh_index(repo); !st) return st;
    // Null options mean libgit2's defaults, which do not ask for the staged state to be restored.
    TW_GIT2_TRY(git_stash_apply(repo, static_cast<size_t>(index), nullptr));
    return {};
}

// Applying can succeed and still leave conflicts in the index, so the drop waits for that check.
// With conflicts at index 2 the caller gets an error naming stash@{2}, the work tree keeps the
// applied changes and the entry stays. A failed index read keeps the entry too.
Status stash_pop_entry(git_repository* repo, uint32_t index) {
    if (Status st = stash_apply_entry(repo, index); !st) return st;
    auto conflicted = index_has_conflicts(repo);
    if (!conflicted) return std::move(conflicted).error();
    if (*conflicted) {
        return CoreError::message("the stash entry was applied with conflicts and is kept: stash@{" +
                                  std::to_string(index) + "}");
    }
    TW_GIT2_TRY(git_stash_drop(repo, static_cast<size_t>(index)));
    return {};
}

// Later entries move up by one: after dropping 1, the former 2 is 1, so positions a caller still
// holds are stale.
Status stash_drop_entry(git_repository* repo, uint32_t index) {
    TW_GIT2_TRY(git_stash_drop(repo, static_cast<size_t>(index)));
    return {};
}

Result<std::vector<ChangedFile>> stash_changed_files(git_repository* repo, uint32_t index) {
    auto id = stash_entry_id(repo, index);
    if (!id) return std::move(id).error();
    return commit_changed_files(repo, *id);
}

Result<FileDiff> stash_entry_file_diff(git_repository* repo, uint32_t index, std::string_view file,
                                       bool ignore_whitespace) {
    auto id = stash_entry_id(repo, index);
    if (!id) return std::move(id).error();
    return commit_file_diff(repo, *id, file, ignore_whitespace);
}

}  // namespace tw
