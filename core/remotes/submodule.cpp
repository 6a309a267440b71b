#include "core/remotes/submodule.hpp"

#include <algorithm>

#include "core/base/git2.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/json.hpp"
#include "core/base/path.hpp"
#include "core/remotes/remote.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const SubmoduleInfo& s) {
    JsonObject o(out);
    o.field("name", s.name);
    o.field("path", s.path);
    o.field("url", s.url);
    o.field("headId", s.head_id);
    o.field("workdirId", s.workdir_id);
    o.field("status", s.status);
}

namespace {

std::optional<std::string> hex_or_none(const git_oid* oid) {
    if (oid == nullptr) return std::nullopt;
    return oid_hex(*oid);
}

RepoPtr open_submodule(git_submodule* sm) {
    git_repository* raw = nullptr;
    if (git_submodule_open(&raw, sm) < 0) {
        git_error_clear();
        return RepoPtr();
    }
    return RepoPtr(raw);
}

// "clean" unless the submodule's own status list (untracked files included,
// nested submodules left out) has an entry; what cannot be read counts as clean.
const char* checked_out_state(git_submodule* sm) {
    RepoPtr sub = open_submodule(sm);
    if (!sub) return "clean";
    git_status_options opts;
    git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
    opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
    git_status_list* raw = nullptr;
    if (git_status_list_new(&raw, sub.get(), &opts) < 0) {
        git_error_clear();
        return "clean";
    }
    StatusListPtr statuses(raw);
    return git_status_list_entrycount(statuses.get()) > 0 ? "dirty" : "clean";
}

const char* state_of(git_submodule* sm, const git_oid* head, const git_oid* workdir) {
    if (workdir == nullptr) return open_submodule(sm) ? "missing" : "uninitialized";
    if (head != nullptr && !git_oid_equal(head, workdir)) return "modified";
    return checked_out_state(sm);
}

SubmoduleInfo describe(git_submodule* sm) {
    SubmoduleInfo info;
    const char* path = git_submodule_path(sm);
    info.path = utf8_lossy(path != nullptr ? path : "");
    std::replace(info.path.begin(), info.path.end(), '\\', '/');
    const git_oid* head = git_submodule_head_id(sm);
    const git_oid* workdir = git_submodule_wd_id(sm);
    info.head_id = hex_or_none(head);
    info.workdir_id = hex_or_none(workdir);
    info.status = state_of(sm, head, workdir);
    const char* name = git_submodule_name(sm);
    info.name = name != nullptr && is_valid_utf8(name) ? std::string(name) : info.path;
    const char* url = git_submodule_url(sm);
    // Shown to the user: an account and password written into the URL stay out.
    if (url != nullptr && is_valid_utf8(url)) info.url = redact_url_credentials(url);
    return info;
}

int collect_one(git_submodule* sm, const char*, void* payload) {
    static_cast<std::vector<SubmoduleInfo>*>(payload)->push_back(describe(sm));
    return 0;
}

bool is_blank(const std::string& text) { return trim_unicode(utf8_lossy(text)).empty(); }

// Runs git in the working directory; user-info in any URL git echoes is removed.
Result<std::string> run_in_workdir(git_repository* repo, const Result<GitArgList>& args, const EnvPairs& env = {}) {
    if (!args) return args.error();
    auto dir = require_workdir(repo);
    if (!dir) return std::move(dir).error();
    return run_remote_git(*dir, *args, env);
}

}  // namespace

Result<std::vector<SubmoduleInfo>> collect_submodules(git_repository* repo) {
    // The recorded ids come from the index and HEAD as they are on disk now.
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo) == 0) {
        IndexPtr index(raw_index);
        if (git_index_read(index.get(), /*force=*/1) < 0) git_error_clear();
    } else {
        git_error_clear();
    }
    std::vector<SubmoduleInfo> list;
    TW_GIT2_TRY(git_submodule_foreach(repo, collect_one, &list));
    std::stable_sort(list.begin(), list.end(),
                     [](const SubmoduleInfo& a, const SubmoduleInfo& b) { return a.path < b.path; });
    return list;
}

Result<GitArgList> submodule_add_args(const std::string& url, const std::string& path) {
    // No real address starts with "-"; some transports would read it as an option.
    return GitArgs{"submodule", "add"}.operand(url, "submodule URL").operand(path).finish();
}

Result<GitArgList> submodule_update_args(const std::optional<std::string>& path) {
    GitArgs args{"submodule", "update", "--init", "--recursive"};
    if (path) args.operand(*path);
    return args.finish();
}

Result<std::string> run_submodule_add(git_repository* repo, const std::string& url, const std::string& path) {
    if (is_blank(url) || is_blank(path)) return CoreError::message("submodule needs a URL and a path");
    if (auto st = remote::check_no_nul(url, "submodule URL"); !st) return std::move(st).error();
    if (auto st = remote::check_no_nul(path, "submodule path"); !st) return std::move(st).error();
    return run_in_workdir(repo, submodule_add_args(url, path));
}

Result<std::string> run_submodule_update(git_repository* repo, const std::optional<std::string>& path) {
    EnvPairs env;
    if (path) {
        if (auto st = remote::check_no_nul(*path, "submodule path"); !st) return std::move(st).error();
        // One submodule is named by its path: "*" or "[ab]" are characters of it.
        env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
    }
    return run_in_workdir(repo, submodule_update_args(path), env);
}

Result<std::string> run_submodule_sync(git_repository* repo) {
    return run_in_workdir(repo, GitArgs{"submodule", "sync", "--recursive"}.finish());
}

}  // namespace tw
