#include "core/references/stash.hpp"

#include <sys/stat.h>

#include "core/workdir/diff.hpp"
#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/index_lock.hpp"
#include "core/base/path.hpp"
#include "core/workdir/staging.hpp"
#include "core/references/stash_list.hpp"

namespace tw {
namespace {

constexpr const char* kDefaultMessage = "WIP";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The child gets its arguments as C strings: a NUL would cut a message or a
// path short and stash something else than asked.
CoreError nul_argument_refused() { return CoreError::message("failed to run git: nul byte found in provided data"); }

// "./a/./b.txt" names "a/b.txt" for git, as it does in a shell: the "."
// components go. A path of nothing but them stays as it is (and is refused).
std::string without_dot_components(std::string_view path) {
    std::string out;
    bool kept_any = false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part != ".") {
            if (kept_any) out.push_back('/');
            out.append(part);
            kept_any = true;
        }
        start = end + 1;
    }
    return out.empty() ? std::string(path) : out;
}

Result<bool> index_has_conflicts(git_repository* repo) {
    auto index = open_fresh_index(repo);
    if (!index) return std::move(index).error();
    return git_index_has_conflicts(index->get()) != 0;
}

// The untracked files entry `index` holds (the tree of its third parent) that
// are not in the working tree now: the files an apply would create. Empty when
// the entry holds none or cannot be read (the apply then reports that).
std::vector<std::string> untracked_files_to_restore(git_repository* repo, uint32_t index, const std::string& workdir) {
    std::vector<std::string> files;
    auto id = stash_entry_id(repo, index);
    if (!id) return files;
    git_commit* raw_commit = nullptr;
    git_commit* raw_untracked = nullptr;
    git_tree* raw_tree = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &*id) != 0) {
        git_error_clear();
        return files;
    }
    CommitPtr commit(raw_commit);
    if (git_commit_parentcount(commit.get()) < 3 || git_commit_parent(&raw_untracked, commit.get(), 2) != 0) {
        git_error_clear();
        return files;
    }
    CommitPtr untracked(raw_untracked);
    if (git_commit_tree(&raw_tree, untracked.get()) != 0) {
        git_error_clear();
        return files;
    }
    TreePtr tree(raw_tree);
    std::vector<std::string> all;
    git_tree_walk(
        tree.get(), GIT_TREEWALK_PRE,
        [](const char* root, const git_tree_entry* entry, void* payload) {
            if (git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
                static_cast<std::vector<std::string>*>(payload)->push_back(std::string(root) + git_tree_entry_name(entry));
            }
            return 0;
        },
        &all);
    git_error_clear();
    for (std::string& path : all) {
        struct stat st;
        if (lstat((workdir + "/" + path).c_str(), &st) != 0) files.push_back(std::move(path));
    }
    return files;
}

std::optional<git_oid> stash_tip(git_repository* repo) {
    git_oid id;
    if (git_reference_name_to_id(&id, repo, "refs/stash") == 0) return id;
    git_error_clear();
    return std::nullopt;
}

// libgit2 removes an untracked folder as a whole once its files are saved, the
// ignored files inside it (a node_modules/ or an .env) included, and does not
// save those: they would be lost. git's own stash removes only what it saved.
Status stash_untracked_with_git(git_repository* repo, const StashSaveOptions& options, const std::string& message) {
    const char* raw_workdir = git_repository_workdir(repo);
    if (raw_workdir == nullptr) return CoreError::no_workdir();
    const std::optional<git_oid> before = stash_tip(repo);
    StashSaveOptions with_message = options;
    with_message.message = message;
    auto args = stash_push_args(with_message, {});
    if (!args) return std::move(args).error();
    auto run = run_git(normalize_repo_path(raw_workdir), *args);
    if (!run) return std::move(run).error();
    // git answers success when there was nothing to save; the answer stays
    // the one libgit2 gives.
    const std::optional<git_oid> after = stash_tip(repo);
    if (!after || (before && git_oid_equal(&*before, &*after) != 0)) {
        return CoreError::git(GitErrorRecord{"cannot stash changes - there is nothing to stash.", GIT_ERROR_STASH,
                                             GIT_ENOTFOUND});
    }
    return {};
}

}  // namespace

Status stash_save_all(git_repository* repo, const StashSaveOptions& options) {
    const std::string message = options.message.value_or(kDefaultMessage);
    if (has_nul(message))
        return CoreError::git_text("data contained a nul byte that could not be represented as a string");

    git_signature* raw_sig = nullptr;
    TW_GIT2_TRY(git_signature_default(&raw_sig, repo));
    SignaturePtr signature(raw_sig);

    // A bare repository and an unborn HEAD are refused by libgit2 before it
    // touches anything, with its own texts.
    if (options.include_untracked && git_repository_is_bare(repo) == 0 && git_repository_head_unborn(repo) == 0) {
        return stash_untracked_with_git(repo, options, message);
    }
    git_error_clear();

    uint32_t flags = GIT_STASH_DEFAULT;
    if (options.keep_index) flags |= GIT_STASH_KEEP_INDEX;
    if (options.include_untracked) flags |= GIT_STASH_INCLUDE_UNTRACKED;

    auto save = [&]() -> Status {
        git_oid stash_id;
        TW_GIT2_TRY(git_stash_save(&stash_id, repo, signature.get(), message.c_str(), flags));
        return {};
    };
    // A bare repository has no index to lock (libgit2 refuses it by its own text).
    if (git_repository_is_bare(repo) == 1) return save();
    // As for an apply: the lock waits for a git that holds it for a moment.
    return with_locked_index(repo, [&](git_index*) { return save(); });
}

Result<GitArgList> stash_push_args(const StashSaveOptions& options, const std::vector<std::string>& paths) {
    GitArgs args{"stash", "push"};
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
    std::vector<std::string> checked;
    checked.reserve(paths.size());
    for (const std::string& path : paths) {
        auto rel = check_index_path(without_dot_components(path));
        if (!rel) return std::move(rel).error();
        if (Status st = check_no_symlinked_parent(workdir, *rel, path); !st) return st;
        checked.push_back(std::move(*rel));
    }

    // A file named "*.c" or ":(top)x" names that one file, never a pattern.
    auto args = stash_push_args(options, checked);
    if (!args) return std::move(args).error();
    auto run = run_git(workdir, *args, {{"GIT_LITERAL_PATHSPECS", "1"}});
    if (!run) return std::move(run).error();
    return {};
}

namespace {

// The apply itself, with the index lock held.
Status apply_locked(git_repository* repo, uint32_t index) {
    const char* raw_workdir = git_repository_workdir(repo);
    const std::string workdir = raw_workdir != nullptr ? normalize_repo_path(raw_workdir) : std::string();
    const std::vector<std::string> missing =
        raw_workdir != nullptr ? untracked_files_to_restore(repo, index, workdir) : std::vector<std::string>{};

    int rc = git_stash_apply(repo, static_cast<size_t>(index), nullptr);
    if (rc == 0) return {};
    CoreError error = CoreError::from_libgit2(rc);
    // libgit2 writes the entry's untracked files before it checks the tracked
    // changes against the working tree, and leaves them when that check
    // fails. They stay as libgit2 left them, but a retry fails on them, so the
    // answer names them.
    std::string restored;
    for (const std::string& path : missing) {
        struct stat st;
        if (lstat((workdir + "/" + path).c_str(), &st) == 0) restored += (restored.empty() ? "" : ", ") + path;
    }
    if (restored.empty()) return error;
    return CoreError::message(error.display() +
                              "; the untracked files of the entry restored before the failure are left in place: " +
                              restored);
}

}  // namespace

Status stash_apply_entry(git_repository* repo, uint32_t index) {
    // libgit2 takes the index lock without waiting: a git running beside the
    // window (a status refreshing the index for a shell prompt or an editor)
    // holds it for a moment and would fail the apply. Under our own lock the
    // apply waits for it, as git's own index updates do, and reads the index
    // only once it is ours.
    return with_locked_index(repo, [&](git_index*) { return apply_locked(repo, index); });
}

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
