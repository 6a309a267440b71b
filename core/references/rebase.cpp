#include "core/references/rebase.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/workdir/conflict.hpp"
#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/history/history.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

constexpr const char* kActions[] = {"pick", "reword", "edit", "squash", "fixup", "drop"};

bool known_action(const std::string& action) {
    return std::find(std::begin(kActions), std::end(kActions), action) != std::end(kActions);
}

bool is_hex_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool has_text(const std::optional<std::string>& message) {
    return message && !trim_unicode(*message).empty();
}

// Only these actions have a replayed commit of their own to amend afterwards.
bool takes_message(const std::string& action) {
    return action == "pick" || action == "reword" || action == "squash";
}

Result<CommitPtr> lookup_commit(git_repository* repo, std::string_view id) {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    git_commit* raw = nullptr;
    TW_GIT2_TRY(git_commit_lookup(&raw, repo, &*oid));
    return CommitPtr(raw);
}

// Writes `bytes` as a new file at `path`. A file already there is removed
// first, so a link planted under the fixed name is replaced, never followed.
// Answers 0 or the errno of the failing step.
int write_new_file(const std::string& path, std::string_view bytes) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return err;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return errno;
    return 0;
}

std::string git_dir_of(git_repository* repo) {
    const char* dir = git_repository_path(repo);
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

// The checks that need nothing but the steps themselves, in the order the
// page's plan is read.
Status check_steps(const std::vector<RebaseStep>& steps) {
    for (const RebaseStep& step : steps) {
        if (!known_action(step.action)) return CoreError::message("unknown rebase action: " + step.action);
        auto oid = parse_object_id(step.id);
        if (!oid) return std::move(oid).error();
        // The id is written into the todo list as sent, so it must be nothing
        // but hexadecimal digits whatever the id parser tolerates.
        if (step.id.empty() || step.id.size() > GIT_OID_HEXSZ || !is_hex_text(step.id)) {
            return CoreError::git_text("unable to parse OID - contains invalid characters");
        }
        if (step.action == "reword" && !has_text(step.message)) {
            return CoreError::message("reword of " + step.id.substr(0, 8) + " needs a non-empty message");
        }
    }
    auto kept = std::find_if(steps.begin(), steps.end(), [](const RebaseStep& s) { return s.action != "drop"; });
    if (kept == steps.end()) return CoreError::message("a rebase plan needs at least one kept commit");
    if (kept->action != "pick" && kept->action != "reword" && kept->action != "edit") {
        return CoreError::message(
            "the first kept commit must be a pick, reword, or edit (nothing before it to squash into)");
    }
    return {};
}

}  // namespace

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

CoreError commit_message_write_error(int err) {
    return CoreError::message("failed to write commit message: " + os_error_text(err));
}

CoreError rebase_plan_write_error(int err) {
    return CoreError::message("failed to write rebase plan: " + os_error_text(err));
}

std::string rebase_message_file_name(size_t position) {
    return "tarnwick-msg-" + std::to_string(position) + ".txt";
}

std::string rebase_head_file_name(size_t position) {
    return "tarnwick-msg-" + std::to_string(position) + ".head";
}

namespace {

// "tarnwick-msg-<digits>.txt" or "tarnwick-msg-<digits>.head".
bool is_rebase_message_file(std::string_view name) {
    const std::string_view prefix = "tarnwick-msg-";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    const std::string_view suffix = name.substr(digits);
    return digits > 0 && (suffix == ".txt" || suffix == ".head");
}

}  // namespace

void remove_rebase_message_files(git_repository* repo) {
    if (git_repository_state(repo) != GIT_REPOSITORY_STATE_NONE) return;
    const std::string git_dir = git_dir_of(repo);
    DIR* dir = ::opendir(git_dir.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (is_rebase_message_file(entry->d_name)) found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : found) ::unlink((git_dir + name).c_str());
}

std::string rebase_message_lines(std::string_view step_line, std::string_view head_file, std::string_view message_file) {
    // A step whose change is already there, or whose conflict was resolved to
    // nothing, makes no commit: git drops it (at once or when the rebase is
    // continued) and HEAD stays where it was. Amending then would put the
    // message on the commit before, so the amend runs only when HEAD moved
    // since just before the step.
    std::string lines = "exec git rev-parse HEAD >" + shell_quote(head_file) + "\n";
    lines += step_line;
    lines += "exec test \"$(git rev-parse HEAD)\" = \"$(cat " + shell_quote(head_file) +
             ")\" || git commit --amend --allow-empty -F " + shell_quote(message_file) + "\n";
    return lines;
}

namespace {

// The non-merge commits reachable from HEAD and not from `hidden` (all of
// HEAD's history when null), oldest first.
Result<std::vector<CommitSummary>> collect_commits_above(git_repository* repo, const git_oid* hidden) {
    git_revwalk* raw_walk = nullptr;
    TW_GIT2_TRY(git_revwalk_new(&raw_walk, repo));
    RevwalkPtr walk(raw_walk);
    TW_GIT2_TRY(git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE));
    TW_GIT2_TRY(git_revwalk_push_head(walk.get()));
    if (hidden != nullptr) TW_GIT2_TRY(git_revwalk_hide(walk.get(), hidden));

    std::vector<CommitSummary> list;
    git_oid oid;
    int rc = 0;
    while ((rc = git_revwalk_next(&oid, walk.get())) == 0) {
        git_commit* raw = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&raw, repo, &oid));
        CommitPtr c(raw);
        if (git_commit_parentcount(c.get()) > 1) continue;
        auto summary = summarize_commit(c.get());
        if (!summary) return std::move(summary).error();
        list.push_back(std::move(summary).value());
    }
    if (rc != GIT_ITEROVER) return CoreError::from_libgit2(rc);
    return list;
}

}  // namespace

Result<GitArgList> rebase_args(std::string_view base) {
    return GitArgs{"rebase", "-i", "--autostash"}.revision(base).finish();
}

Result<std::vector<CommitSummary>> collect_rebase_todo(git_repository* repo, std::string_view from) {
    auto commit = lookup_commit(repo, from);
    if (!commit) return std::move(commit).error();
    if (git_commit_parentcount(commit->get()) >= 2) {
        return CoreError::message("cannot start an interactive rebase at a merge commit");
    }
    // A root commit has no parent to hide: the whole history of HEAD is listed.
    return collect_commits_above(repo, git_commit_parent_id(commit->get(), 0));
}

Result<std::vector<CommitSummary>> collect_rebase_todo_onto(git_repository* repo, std::string_view onto) {
    auto commit = lookup_commit(repo, onto);
    if (!commit) return std::move(commit).error();
    const git_oid* onto_oid = git_commit_id(commit->get());
    auto list = collect_commits_above(repo, onto_oid);
    if (!list || list->empty()) return list;

    // git's rebase leaves out a commit whose change <onto> already has (a
    // cherry-pick of it); git itself tells which commits remain.
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();
    auto args = GitArgs{"rev-list", "--cherry-pick", "--right-only", "--no-merges"}
                    .revision(oid_hex(*onto_oid) + "...HEAD")
                    .finish();
    if (!args) return std::move(args).error();
    auto kept = run_git(workdir, *args);
    if (!kept) return std::move(kept).error();
    const std::vector<std::string> lines = split_text_lines(*kept);
    const std::set<std::string> ids(lines.begin(), lines.end());
    std::vector<CommitSummary> out;
    for (CommitSummary& c : *list) {
        if (ids.count(c.id) != 0) out.push_back(std::move(c));
    }
    return out;
}

namespace {

// Runs the checked plan with git's interactive rebase onto `base` (a full id).
Result<std::string> run_plan_on(git_repository* repo, const std::string& base, const std::vector<RebaseStep>& steps) {
    // The plan and message files have fixed names, and a stopped rebase still
    // reads its message files: writing a new plan then would give the stopped
    // one other messages, even though git refuses to start this one.
    const git_repository_state_t state = static_cast<git_repository_state_t>(git_repository_state(repo));
    if (state != GIT_REPOSITORY_STATE_NONE && state != GIT_REPOSITORY_STATE_BISECT) {
        return CoreError::message("cannot start an interactive rebase: another operation is in progress (continue or abort it first)");
    }
    // A rebase that stopped and was finished outside the program left its
    // files behind; a plan with fewer messages would not replace them all.
    remove_rebase_message_files(repo);

    const std::string git_dir = git_dir_of(repo);
    const bool needs_exec = std::any_of(steps.begin(), steps.end(), [](const RebaseStep& s) {
        return takes_message(s.action) && has_text(s.message);
    });
    // An exec line is one line of the todo list: a line break in the git
    // directory's path would end it early and start a line git obeys, so such
    // a path cannot carry a message file's name.
    if (needs_exec && git_dir.find_first_of("\r\n") != std::string::npos) {
        return CoreError::message("cannot set commit messages in a rebase: the git directory path contains a line break");
    }

    std::string plan;
    for (size_t i = 0; i < steps.size(); ++i) {
        const RebaseStep& step = steps[i];
        const std::string step_line = (step.action == "reword" ? std::string("pick") : step.action) + " " + step.id + "\n";
        if (!takes_message(step.action) || !has_text(step.message)) {
            plan += step_line;
            continue;
        }
        std::string text = *step.message;
        if (text.back() != '\n') text.push_back('\n');
        std::string file = git_dir + rebase_message_file_name(i);
        if (int err = write_new_file(file, text); err != 0) return commit_message_write_error(err);
        std::string head_file = git_dir + rebase_head_file_name(i);
        if (::unlink(head_file.c_str()) != 0 && errno != ENOENT) return commit_message_write_error(errno);
        plan += rebase_message_lines(step_line, head_file, file);
    }

    if (plan.empty()) plan = "noop\n";
    const std::string plan_path = git_dir + kRebasePlanFile;
    if (int err = write_new_file(plan_path, plan); err != 0) return rebase_plan_write_error(err);
    // git runs this through its shell with the path of the todo list it made
    // appended, so the plan replaces that list.
    const std::string sequence_editor = "cp " + shell_quote(plan_path);

    const char* workdir_raw = git_repository_workdir(repo);
    if (workdir_raw == nullptr) return CoreError::no_workdir();
    std::string workdir = workdir_raw;
    while (workdir.size() > 1 && workdir.back() == '/') workdir.pop_back();

    auto args = rebase_args(base);
    if (!args) return std::move(args).error();
    auto output = run_git(workdir, *args, {{"GIT_SEQUENCE_EDITOR", sequence_editor}, {"GIT_EDITOR", "true"}});

    ::unlink(plan_path.c_str());
    remove_rebase_message_files(repo);
    return output;
}

}  // namespace

Result<std::string> run_rebase_plan(git_repository* repo, std::string_view from, const std::vector<RebaseStep>& steps) {
    auto commit = lookup_commit(repo, from);
    if (!commit) return std::move(commit).error();
    const git_oid* base_oid = git_commit_parent_id(commit->get(), 0);
    if (base_oid == nullptr) return CoreError::message("cannot rebase the root commit yet");
    if (auto st = check_steps(steps); !st) return std::move(st).error();
    return run_plan_on(repo, oid_hex(*base_oid), steps);
}

Result<std::string> run_rebase_plan_onto(git_repository* repo, std::string_view onto,
                                         const std::vector<RebaseStep>& steps) {
    auto commit = lookup_commit(repo, onto);
    if (!commit) return std::move(commit).error();
    // An empty plan is a branch with nothing of its own left to replay: like
    // git's rebase it then ends at <onto>.
    if (!steps.empty()) {
        if (auto st = check_steps(steps); !st) return std::move(st).error();
    }
    return run_plan_on(repo, oid_hex(*git_commit_id(commit->get())), steps);
}

Result<std::string> squash_via_rebase(git_repository* repo, const std::vector<std::string>& ids) {
    if (ids.size() < 2) return CoreError::message("select at least two commits to squash");
    const std::set<std::string> selected(ids.begin(), ids.end());
    std::set<std::string> to_find = selected;

    git_revwalk* raw_walk = nullptr;
    TW_GIT2_TRY(git_revwalk_new(&raw_walk, repo));
    RevwalkPtr walk(raw_walk);
    TW_GIT2_TRY(git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL));
    TW_GIT2_TRY(git_revwalk_push_head(walk.get()));

    std::string oldest;
    git_oid oid;
    int rc = 0;
    while (!to_find.empty() && (rc = git_revwalk_next(&oid, walk.get())) == 0) {
        std::string hex = oid_hex(oid);
        auto it = to_find.find(hex);
        if (it == to_find.end()) continue;
        git_commit* raw = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&raw, repo, &oid));
        CommitPtr c(raw);
        if (git_commit_parentcount(c.get()) >= 2) return CoreError::message("cannot squash a merge commit");
        to_find.erase(it);
        oldest = std::move(hex);
    }
    if (rc < 0 && rc != GIT_ITEROVER) return CoreError::from_libgit2(rc);
    if (!to_find.empty()) return CoreError::message("all commits to squash must be reachable from HEAD");

    auto todo = collect_rebase_todo(repo, oldest);
    if (!todo) return std::move(todo).error();

    std::vector<RebaseStep> steps{{"pick", oldest, std::nullopt}};
    for (const CommitSummary& c : *todo) {
        if (c.id != oldest && selected.count(c.id) != 0) steps.push_back({"squash", c.id, std::nullopt});
    }
    for (const CommitSummary& c : *todo) {
        if (selected.count(c.id) == 0) steps.push_back({"pick", c.id, std::nullopt});
    }
    return run_rebase_plan(repo, oldest, steps);
}

}  // namespace tw
