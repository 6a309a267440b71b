#include "core/remotes/worktree.hpp"

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/json.hpp"
#include "core/base/path.hpp"
#include "core/remotes/remote.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const WorktreeInfo& w) {
    JsonObject o(out);
    o.field("name", w.name);
    o.field("path", w.path);
    o.field("branch", w.branch);
    o.field("headId", w.head_id);
    o.field("isDetached", w.is_detached);
    o.field("isMain", w.is_main);
    o.field("isCurrent", w.is_current);
    o.field("isLocked", w.is_locked);
    o.field("lockReason", w.lock_reason);
    o.field("isPrunable", w.is_prunable);
}

HeadState read_head_state(git_repository* repo) {
    HeadState state;
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo) < 0) {
        git_error_clear();
        return state;
    }
    ReferencePtr head(raw);
    int detached = git_repository_head_detached(repo);
    if (detached < 0) git_error_clear();
    state.is_detached = detached == 1;
    if (!state.is_detached) {
        const char* shorthand = git_reference_shorthand(head.get());
        if (shorthand != nullptr && is_valid_utf8(shorthand)) state.branch = shorthand;
    }
    if (const git_oid* target = git_reference_target(head.get())) state.head_id = oid_hex(*target);
    return state;
}

namespace {

// The reason with trailing white space removed (leading white space kept).
// A reason that is not UTF-8 is shown with its bad bytes replaced.
std::string trim_reason_end(const std::string& reason) {
    // A guard character in front keeps trim_unicode from touching the start.
    std::string trimmed = trim_unicode("x" + utf8_lossy(reason));
    return trimmed.substr(1);
}

void read_lock_state(git_worktree* wt, WorktreeInfo& entry) {
    Git2Buf reason;
    int locked = git_worktree_is_locked(&reason.buf, wt);
    if (locked < 0) git_error_clear();
    if (locked <= 0) return;
    entry.is_locked = true;
    std::string text = reason.str();
    if (!text.empty()) entry.lock_reason = trim_reason_end(text);
}

bool is_prunable(git_worktree* wt) {
    // Default options: a locked or a valid worktree is never prunable. libgit2
    // leaves an error behind when it says no.
    int prunable = git_worktree_is_prunable(wt, nullptr);
    git_error_clear();
    return prunable > 0;
}

}  // namespace

namespace {

// The repository of the main working tree: `repo` itself, or, for a linked
// worktree, the repository its shared git directory belongs to.
Result<RepoPtr> main_repository(git_repository* repo) {
    git_repository* raw = nullptr;
    TW_GIT2_TRY(git_repository_open(&raw, git_repository_commondir(repo)));
    return RepoPtr(raw);
}

}  // namespace

Result<std::vector<WorktreeInfo>> collect_worktrees(git_repository* repo) {
    std::vector<WorktreeInfo> list;
    std::string current;
    if (const char* workdir = git_repository_workdir(repo)) current = normalize_repo_path(workdir);

    // From a linked worktree the main entry is still the main working tree,
    // as git lists it; that of a bare repository does not exist.
    RepoPtr opened_main;
    git_repository* main_repo = repo;
    if (git_repository_is_worktree(repo) == 1) {
        auto opened = main_repository(repo);
        if (!opened) return std::move(opened).error();
        opened_main = std::move(*opened);
        main_repo = opened_main.get();
    }
    if (const char* workdir = git_repository_workdir(main_repo)) {
        HeadState head = read_head_state(main_repo);
        WorktreeInfo main;
        main.name = "(main)";
        main.path = normalize_repo_path(workdir);
        main.branch = std::move(head.branch);
        main.head_id = std::move(head.head_id);
        main.is_detached = head.is_detached;
        main.is_main = true;
        main.is_current = main.path == current;
        list.push_back(std::move(main));
    }

    Git2StrArray names;
    TW_GIT2_TRY(git_worktree_list(&names.arr, repo));
    for (size_t i = 0; i < names.arr.count; ++i) {
        const char* name = names.arr.strings[i];
        if (!is_valid_utf8(name)) continue;
        git_worktree* raw = nullptr;
        if (git_worktree_lookup(&raw, repo, name) < 0) {
            git_error_clear();
            continue;
        }
        WorktreePtr wt(raw);
        WorktreeInfo entry;
        entry.name = name;
        const char* dir = git_worktree_path(wt.get());
        entry.path = normalize_repo_path(dir != nullptr ? utf8_lossy(dir) : std::string());
        // Exactly that directory: searching upwards from a deleted worktree
        // could find an enclosing repository and report its HEAD.
        git_repository* opened = nullptr;
        if (dir != nullptr && git_repository_open(&opened, dir) == 0) {
            RepoPtr own(opened);
            HeadState head = read_head_state(own.get());
            entry.branch = std::move(head.branch);
            entry.head_id = std::move(head.head_id);
            entry.is_detached = head.is_detached;
        } else {
            git_error_clear();
        }
        read_lock_state(wt.get(), entry);
        entry.is_prunable = is_prunable(wt.get());
        entry.is_current = !current.empty() && entry.path == current;
        list.push_back(std::move(entry));
    }
    return list;
}

namespace {

bool is_blank(const std::string& text) { return trim_unicode(utf8_lossy(text)).empty(); }
bool given(const std::optional<std::string>& text) { return text && !is_blank(*text); }

// The last component of a path, as git names a branch after it; " " for a
// path made of "/" only, so the first character can always be read.
std::string folder_name(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return " ";
    size_t start = path.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

Result<std::string> run_in_workdir(git_repository* repo, const Result<GitArgList>& args) {
    if (!args) return args.error();
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return run_git(*dir, *args);
}

}  // namespace

Result<GitArgList> worktree_add_args(const std::string& path, const std::optional<std::string>& branch,
                                     const std::optional<std::string>& new_branch) {
    // git hands both branch names on to "git branch" and the checkout without
    // "--" (-D would delete a branch there).
    GitArgs args{"worktree", "add"};
    if (new_branch) args.option_value("-b", *new_branch, "new branch name");
    args.operand(path);
    if (branch) args.operand(*branch, "branch name");
    return args.finish();
}

Result<GitArgList> worktree_remove_args(const std::string& path, bool force) {
    return GitArgs{"worktree", "remove"}.add_if(force, "--force").operand(path).finish();
}

Result<GitArgList> worktree_lock_args(const std::string& path, const std::optional<std::string>& reason) {
    GitArgs args{"worktree", "lock"};
    // The value of "--reason" is always taken as its value, whatever it starts with.
    if (reason) args.option_value("--reason", *reason);
    return args.operand(path).finish();
}

Result<GitArgList> worktree_unlock_args(const std::string& path) {
    return GitArgs{"worktree", "unlock"}.operand(path).finish();
}

Result<std::string> run_worktree_add(git_repository* repo, const std::string& path,
                                     const std::optional<std::string>& branch,
                                     const std::optional<std::string>& new_branch) {
    if (is_blank(path)) return CoreError::message("worktree needs a path");
    if (auto st = remote::check_no_nul(path, "worktree path"); !st) return std::move(st).error();
    bool with_new_branch = given(new_branch);
    bool with_branch = given(branch);
    if (with_new_branch) {
        if (auto st = remote::check_no_nul(*new_branch, "new branch name"); !st) return std::move(st).error();
    }
    if (with_branch) {
        if (auto st = remote::check_no_nul(*branch, "branch name"); !st) return std::move(st).error();
    }
    auto args = worktree_add_args(path, with_branch ? branch : std::nullopt, with_new_branch ? new_branch : std::nullopt);
    if (!args) return std::move(args).error();
    // Without either name git makes a new branch named after the folder and
    // hands that name on as well.
    if (!with_new_branch && !with_branch && folder_name(path)[0] == '-')
        return CoreError::message("a worktree folder whose name starts with \"-\" needs a branch name");
    return run_in_workdir(repo, *args);
}

Result<std::string> run_worktree_remove(git_repository* repo, const std::string& path, bool force) {
    if (auto st = remote::check_no_nul(path, "worktree path"); !st) return std::move(st).error();
    return run_in_workdir(repo, worktree_remove_args(path, force));
}

Result<std::string> run_worktree_lock(git_repository* repo, const std::string& path,
                                      const std::optional<std::string>& reason) {
    if (auto st = remote::check_no_nul(path, "worktree path"); !st) return std::move(st).error();
    if (given(reason)) {
        if (auto st = remote::check_no_nul(*reason, "lock reason"); !st) return std::move(st).error();
    }
    return run_in_workdir(repo, worktree_lock_args(path, given(reason) ? reason : std::nullopt));
}

Result<std::string> run_worktree_unlock(git_repository* repo, const std::string& path) {
    if (auto st = remote::check_no_nul(path, "worktree path"); !st) return std::move(st).error();
    return run_in_workdir(repo, worktree_unlock_args(path));
}

Result<std::string> run_worktree_prune(git_repository* repo) {
    return run_in_workdir(repo, GitArgs{"worktree", "prune"}.finish());
}

}  // namespace tw
