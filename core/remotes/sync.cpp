#include "core/remotes/sync.hpp"

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/history/history.hpp"
#include "core/base/json.hpp"
#include "core/base/path.hpp"
#include "core/remotes/remote.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const RemoteTestResult& v) {
    JsonObject o(out);
    o.field("ok", v.ok).field("message", v.message).field("headCount", v.head_count).field("defaultBranch",
                                                                                            v.default_branch);
}

namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";

// A name as a branch lookup wants it: one leading "refs/heads/" dropped.
std::string_view local_branch_name(std::string_view name) {
    if (name.size() >= kHeadsPrefix.size() && name.starts_with(kHeadsPrefix)) name.remove_prefix(kHeadsPrefix.size());
    return name;
}

}  // namespace

namespace remote {

namespace {

Result<GitInvocation> invocation(git_repository* repo, Result<GitArgList> args) {
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    if (!args) return std::move(args).error();
    return GitInvocation{std::move(*dir), std::move(*args)};
}

// The branch text for a push. git reads a leading "+" of a refspec as "force
// this update"; a branch whose name begins with "+" is named in full so that
// it is pushed as itself, and only when the caller asked for force.
std::string push_refspec(std::string_view name) {
    if (name.starts_with('+')) return std::string(kHeadsPrefix) + std::string(name);
    return std::string(name);
}

// The upstream of a local branch; null when there is none (any failure counts
// as none).
ReferencePtr upstream_of(git_reference* branch) {
    git_reference* raw = nullptr;
    if (git_branch_upstream(&raw, branch) < 0) {
        git_error_clear();
        return nullptr;
    }
    return ReferencePtr(raw);
}

// The remote a branch with an upstream pushes to; nothing when the upstream's
// name is not text (the branch is then pushed as one without an upstream).
// The configured remote decides, since a remote's name may itself hold a "/";
// an upstream that is a local branch (remote ".") names no remote, so
// "origin" is used as for a short name without "/".
std::optional<std::string> push_remote_of(git_repository* repo, git_reference* branch, git_reference* upstream) {
    const char* short_name = git_reference_shorthand(upstream);
    if (short_name == nullptr || !is_valid_utf8(short_name)) return std::nullopt;
    Git2Buf configured;
    if (git_branch_upstream_remote(&configured.buf, repo, git_reference_name(branch)) == 0) {
        std::string name = configured.str();
        if (name == ".") return std::string("origin");
        if (!name.empty() && is_valid_utf8(name)) return name;
    } else {
        git_error_clear();
    }
    std::string_view text = short_name;
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::string("origin");
    return std::string(text.substr(0, slash));
}

// Refuses when a remote configured by hand has a name that starts with "-":
// git's fetch of every remote passes each name to a child fetch with no "--"
// before it, so such a name would be read as an option of that fetch.
Status check_configured_remote_names(git_repository* repo) {
    auto fresh = open_config_writer(repo);
    if (!fresh) return std::move(fresh).error();
    git_config* raw_config = nullptr;
    TW_GIT2_TRY(git_repository_config_snapshot(&raw_config, fresh->get()));
    ConfigPtr config(raw_config);
    git_config_iterator* raw_entries = nullptr;
    TW_GIT2_TRY(git_config_iterator_glob_new(&raw_entries, config.get(), "^remote\\.-"));
    ConfigIteratorPtr entries(raw_entries);
    git_config_entry* entry = nullptr;
    int rc = git_config_next(&entry, entries.get());
    if (rc == GIT_ITEROVER) return {};
    if (rc < 0) return CoreError::from_libgit2(rc);
    // remote.<name>.<key>: the name is everything between the first and the last dot.
    std::string_view key = entry->name;
    std::string_view name = key.substr(7);
    name = name.substr(0, name.rfind('.'));
    return CoreError::message("remote name must not start with \"-\": " + utf8_lossy(name));
}

}  // namespace

Result<GitArgList> fetch_args(const std::string& name, bool prune) {
    return GitArgs{"fetch", "--progress"}.add_if(prune, "--prune").operand(name).finish();
}

Result<GitArgList> push_args(std::string_view remote, std::string_view branch, bool force, bool set_upstream) {
    return GitArgs{"push", "--progress"}
        .add_if(force, "--force-with-lease")
        .add_if(set_upstream, "-u")
        .operand(remote)
        .operand(push_refspec(branch))
        .finish();
}

Result<GitArgList> ls_remote_args(const std::string& name_or_url) {
    return GitArgs{"ls-remote", "--symref"}.operand(name_or_url).add("HEAD").add("refs/heads/*").finish();
}

Result<GitInvocation> fetch_all_invocation(git_repository* repo, const std::optional<bool>& background) {
    auto prepared = invocation(repo, GitArgs{"fetch", "--all", "--prune", "--progress"}.finish());
    if (!prepared) return prepared;
    if (auto st = check_configured_remote_names(repo); !st) return std::move(st).error();
    prepared->rules.never_prompt = background.value_or(false);
    return prepared;
}

Result<GitInvocation> fetch_invocation(git_repository* repo, const std::string& name, bool prune) {
    if (auto dir = require_workdir(repo); !dir) return std::move(dir).error();
    if (auto st = check_no_nul(name, "remote name"); !st) return std::move(st).error();
    return invocation(repo, fetch_args(name, prune));
}

Result<GitInvocation> pull_invocation(git_repository* repo, const std::string& mode) {
    GitArgs args{"pull", "--progress"};
    if (mode == "merge") {
        args.add("--no-rebase").add("--no-edit");
    } else if (mode == "rebase") {
        args.add("--rebase");
    } else if (mode == "ff-only") {
        args.add("--ff-only");
    } else {
        return CoreError::message("unknown pull mode: " + mode);
    }
    return invocation(repo, args.add("--autostash").finish());
}

Result<GitInvocation> push_invocation(git_repository* repo) {
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&raw, repo));
    ReferencePtr head(raw);
    if (!git_reference_is_branch(head.get())) return CoreError::message("cannot push: HEAD is detached");
    const char* short_name = git_reference_shorthand(head.get());
    std::string name = short_name != nullptr && is_valid_utf8(short_name) ? short_name : "";
    bool has_upstream = upstream_of(head.get()) != nullptr;

    if (has_upstream) return invocation(repo, GitArgs{"push", "--progress"}.finish());
    return invocation(repo, push_args("origin", name, /*force=*/false, /*set_upstream=*/true));
}

Result<GitInvocation> push_branch_invocation(git_repository* repo, const std::string& name, bool force) {
    if (auto st = check_no_nul(name, "branch name"); !st) return std::move(st).error();
    std::string lookup(local_branch_name(name));
    git_reference* raw = nullptr;
    TW_GIT2_TRY(git_branch_lookup(&raw, repo, lookup.c_str(), GIT_BRANCH_LOCAL));
    ReferencePtr branch(raw);

    std::optional<std::string> remote_name;
    if (ReferencePtr upstream = upstream_of(branch.get())) {
        remote_name = push_remote_of(repo, branch.get(), upstream.get());
    }

    return invocation(repo, push_args(remote_name.value_or("origin"), name, force, /*set_upstream=*/!remote_name));
}

Result<std::string> run_network_invocation(const GitInvocation& invocation, const ProgressSink& sink) {
    return run_remote_git(invocation.workdir, invocation.args, {{"GIT_EDITOR", "true"}}, sink, invocation.rules);
}

RemoteTestResult read_ls_remote_heads(std::string_view output) {
    static constexpr std::string_view kSymrefPrefix = "ref: refs/heads/";
    RemoteTestResult result{true, "Connection successful", 0, std::nullopt};
    size_t start = 0;
    while (start < output.size()) {
        size_t lf = output.find('\n', start);
        std::string_view raw = output.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? output.size() : lf + 1;
        std::string line = trim_unicode(raw);  // also drops a CR before the LF
        std::string_view text = line;
        if (text.starts_with(kSymrefPrefix)) {
            std::string_view rest = text.substr(kSymrefPrefix.size());
            size_t tab = rest.find('\t');
            std::string_view target = rest.substr(0, tab);
            std::string_view named = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
            // A symbolic branch on the remote (refs/heads/alias pointing at
            // main) prints a line of the same form; only HEAD's line names
            // the default branch.
            std::string who = trim_unicode(named);
            if (who.empty() || who == "HEAD") result.default_branch = trim_unicode(target);
        } else if (!text.starts_with("ref:") && text.find(kHeadsPrefix) != std::string_view::npos) {
            ++result.head_count;
        }
    }
    return result;
}

Result<RemoteTestResult> test_connection(git_repository* repo, const std::string& name_or_url) {
    return test_connection_at(require_workdir(repo), name_or_url);
}

Result<RemoteTestResult> test_connection_at(const Result<std::string>& workdir, const std::string& name_or_url) {
    if (!workdir) return workdir.error();
    if (auto st = check_no_nul(name_or_url, "remote name or URL"); !st) return std::move(st).error();

    auto args = ls_remote_args(name_or_url);
    if (!args) return std::move(args).error();
    ProcessRun run = run_git_process(*workdir, *args, GitRunRules{.never_prompt = false, .bounded = true});
    if (run.failure == ProcessRun::Failure::Stopped && run.error_text == git_run_too_long_text()) {
        // The deadline: the host was reached, or not, but never answered.
        return RemoteTestResult{false, run.error_text, 0, std::nullopt};
    }
    if (run.failure != ProcessRun::Failure::None) {
        std::string reason = run.error_text.empty() ? os_error_text(run.error) : run.error_text;
        if (run.failure == ProcessRun::Failure::Wait) return CoreError::message("failed to wait on git: " + reason);
        return CoreError::message("failed to run git: " + reason);
    }
    if (run.exit_code != 0) {
        std::string message = trim_unicode(utf8_lossy(run.err));
        if (message.empty()) message = trim_unicode(utf8_lossy(run.out));
        if (message.empty()) message = "Connection failed";
        return RemoteTestResult{false, redact_url_credentials(message), 0, std::nullopt};
    }
    return read_ls_remote_heads(utf8_lossy(run.out));
}

}  // namespace remote

Result<std::vector<CommitSummary>> incoming_commits(git_repository* repo, const std::optional<std::string>& branch) {
    std::vector<CommitSummary> list;
    ReferencePtr local;
    git_reference* raw = nullptr;
    if (branch) {
        if (auto st = remote::check_no_nul(*branch, "branch name"); !st) return std::move(st).error();
        std::string name(local_branch_name(*branch));
        TW_GIT2_TRY(git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL));
        local.reset(raw);
    } else {
        if (git_repository_head(&raw, repo) < 0) {
            git_error_clear();
            return list;  // unborn or unreadable HEAD: nothing to compare
        }
        ReferencePtr head(raw);
        if (!git_reference_is_branch(head.get())) return list;
        raw = nullptr;
        TW_GIT2_TRY(git_branch_lookup(&raw, repo, git_reference_shorthand(head.get()), GIT_BRANCH_LOCAL));
        local.reset(raw);
    }

    raw = nullptr;
    if (git_branch_upstream(&raw, local.get()) < 0) {
        git_error_clear();
        return list;
    }
    ReferencePtr upstream(raw);

    auto commit_of = [](git_reference* ref) -> std::optional<git_oid> {
        git_object* peeled = nullptr;
        if (git_reference_peel(&peeled, ref, GIT_OBJECT_COMMIT) < 0) {
            git_error_clear();
            return std::nullopt;
        }
        ObjectPtr object(peeled);
        return *git_object_id(object.get());
    };
    std::optional<git_oid> theirs = commit_of(upstream.get());
    if (!theirs) return list;
    std::optional<git_oid> ours = commit_of(local.get());
    if (!ours) return list;

    git_revwalk* raw_walk = nullptr;
    TW_GIT2_TRY(git_revwalk_new(&raw_walk, repo));
    RevwalkPtr walk(raw_walk);
    TW_GIT2_TRY(git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME));
    TW_GIT2_TRY(git_revwalk_push(walk.get(), &*theirs));
    TW_GIT2_TRY(git_revwalk_hide(walk.get(), &*ours));

    git_oid oid;
    while (true) {
        int rc = git_revwalk_next(&oid, walk.get());
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) return CoreError::from_libgit2(rc);
        git_commit* raw_commit = nullptr;
        TW_GIT2_TRY(git_commit_lookup(&raw_commit, repo, &oid));
        CommitPtr commit(raw_commit);
        auto summary = summarize_commit(commit.get());
        if (!summary) return std::move(summary).error();
        list.push_back(std::move(summary).value());
    }
    return list;
}

}  // namespace tw
