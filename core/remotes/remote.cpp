#include "core/remotes/remote.hpp"

#include <filesystem>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/remotes/identity.hpp"
#include "core/base/json.hpp"
#include "core/base/path.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const RemoteInfo& v) {
    JsonObject o(out);
    o.field("name", v.name)
        .field("url", v.url)
        .field("pushUrl", v.push_url)
        .field("scheme", v.scheme)
        .field("host", v.host)
        .field("authUsername", v.auth_username);
}

namespace {

std::string_view strip_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

// The project of the text after a "scheme://" prefix: needs a "/" after the
// authority and a path that is not only slashes.
std::optional<RemoteRepoPath> project_of_rest(std::string_view rest) {
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view path = strip_slashes(rest.substr(slash + 1));
    if (path.empty()) return std::nullopt;
    return RemoteRepoPath{unicode_lower(identity::authority_host(rest)), std::string(path)};
}

}  // namespace

std::optional<RemoteRepoPath> parse_remote_url(std::string_view url) {
    std::string trimmed = trim_unicode(url);
    std::string_view text = trimmed;
    // Dropped before the slashes, so "app.git/" keeps its ".git".
    if (text.ends_with(".git")) text.remove_suffix(4);

    for (std::string_view prefix : {std::string_view("https://"), std::string_view("http://")}) {
        if (text.starts_with(prefix)) return project_of_rest(text.substr(prefix.size()));
    }
    if (text.starts_with("ssh://")) return project_of_rest(text.substr(6));

    // user@host:path
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    size_t at = text.substr(0, colon).rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(at + 1, colon - at - 1);
    if (host.empty() || host.find('/') != std::string_view::npos) return std::nullopt;
    std::string_view path = strip_slashes(text.substr(colon + 1));
    if (path.empty()) return std::nullopt;
    return RemoteRepoPath{unicode_lower(host), std::string(path)};
}

namespace {

// Git's texts put a URL between blanks or quotes.
bool ends_word(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\'' || c == '"' || c == '`' || c == '<' ||
           c == '>';
}

// Appends one word of a text, without the "user:password@" of an address that
// git names without its scheme ("user:password@host[:port][/path]"). An
// account name alone ("git@host:path") is no secret and stays.
void append_redacted_word(std::string_view word, std::string& out) {
    std::string_view authority = word.substr(0, word.find('/'));
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos)
        word.remove_prefix(at + 1);
    out.append(word);
}

Result<std::string> redact_run_result(Result<std::string> result) {
    if (result) return redact_url_credentials(*result);
    const CoreError& error = result.error();
    // Only git's own texts can quote a URL; the other variants name local paths.
    if (error.kind() != CoreError::Kind::Message) return result;
    return CoreError::message(redact_url_credentials(error.text()));
}

}  // namespace

std::string redact_url_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Addresses without their scheme are found word by word.
    auto append_words = [&out](std::string_view part) {
        size_t pos = 0;
        while (pos < part.size()) {
            if (ends_word(part[pos])) {
                out.push_back(part[pos++]);
                continue;
            }
            size_t end = pos;
            while (end < part.size() && !ends_word(part[end])) ++end;
            append_redacted_word(part.substr(pos, end - pos), out);
            pos = end;
        }
    };
    size_t pos = 0;
    size_t scheme_end;
    while ((scheme_end = text.find("://", pos)) != std::string_view::npos) {
        const size_t authority = scheme_end + 3;
        append_words(text.substr(pos, authority - pos));
        // git prints a URL as it was written, and a password may hold blanks,
        // quotes or "<" as well as "#", "?" and "@": as git and curl read it,
        // the user-info runs to the last "@" before the path, whatever stands
        // between. A line break ends the search; no address spans one.
        const size_t stop = text.find_first_of("/\r\n", authority);
        std::string_view head = text.substr(authority, stop == std::string_view::npos ? stop : stop - authority);
        const size_t at = head.rfind('@');
        pos = at == std::string_view::npos ? authority : authority + at + 1;
    }
    append_words(text.substr(pos));
    return out;
}

Result<std::string> run_remote_git(std::string_view workdir, const GitArgList& args,
                                   const EnvPairs& env, const ProgressSink& sink, const GitRunRules& rules) {
    ProgressSink redacting = [&sink](std::string_view line) {
        if (sink) sink(redact_url_credentials(line));
    };
    return redact_run_result(run_git_progress(workdir, args, env, redacting, rules));
}

namespace remote {

namespace fs = std::filesystem;

Result<GitArgList> clone_args(const std::string& url, const std::string& dest) {
    // Some transports hand the URL on to a program that would read a leading
    // "-" as an option; no real address or absolute destination starts with one.
    return GitArgs{"clone", "--progress"}
        .operand(url, "repository URL")
        .operand(utf8_lossy(dest), "destination")
        .finish();
}

Result<std::string> clone_repo(const std::string& url, const std::string& dest, const ProgressSink& sink) {
    std::error_code ec;
    // "x/./" and "a/../b" name the folders "x" and "b" (".." taken after the
    // links before it, as the system does), and "/x/new/" names "/x/new":
    // its parent is "/x", not "/x/new".
    fs::path resolved = fs::path(dest).lexically_normal();
    if (resolved.is_absolute()) {
        fs::path real = fs::weakly_canonical(fs::path(dest), ec);
        if (!ec) resolved = std::move(real);
    }
    fs::path dest_path(normalize_repo_path(resolved.string()));
    // git echoes its destination in its progress: a path without "." or ".."
    // goes to it as sent.
    const bool has_dots = normalize_repo_path(fs::path(dest).lexically_normal().string()) != normalize_repo_path(dest);
    auto args = clone_args(url, has_dots ? dest_path.string() : dest);
    if (!args) return std::move(args).error();
    // symlink_status: a dangling link is something that exists, too.
    if (fs::symlink_status(dest_path, ec).type() != fs::file_type::not_found && !ec)
        return CoreError::message("destination already exists: " + dest);
    fs::path parent = dest_path.parent_path();
    if (parent.empty() || !fs::is_directory(parent, ec))
        return CoreError::message("destination's parent directory does not exist");
    return run_remote_git(parent.string(), *args, {}, sink);
}

Result<RepoPtr> open_config_writer(git_repository* repo) {
    const char* workdir = git_repository_workdir(repo);
    const char* where = workdir != nullptr ? workdir : git_repository_path(repo);
    git_repository* raw = nullptr;
    TW_GIT2_TRY(open_repository(&raw, where, GIT_REPOSITORY_OPEN_NO_SEARCH));
    return RepoPtr(raw);
}

Status check_no_nul(const std::string& value, std::string_view what) {
    if (value.find('\0') == std::string::npos) return {};
    return CoreError::message(std::string(what) + " must not contain a NUL character");
}

Status check_remote_url(const std::string& url) {
    if (auto st = check_no_nul(url, "remote URL"); !st) return st;
    // git hands a remote's URL to transports and helper programs (ssh, a
    // remote helper, upload-pack of a local path) that could read a leading
    // "-" as one of their options. The URL itself is left out of the text: it
    // may carry a password.
    if (trim_unicode(url).starts_with('-')) return CoreError::message("remote URL must not start with \"-\"");
    return {};
}

Status check_remote_name(const std::string& name) {
    if (auto st = check_no_nul(name, "remote name"); !st) return st;
    if (name.starts_with('-')) return CoreError::message("remote name must not start with \"-\": " + name);
    // libgit2 applies git's own rule: the name must make valid references
    // under refs/remotes/.
    int valid = 0;
    if (git_remote_name_is_valid(&valid, name.c_str()) < 0 || valid == 0) {
        git_error_clear();
        return CoreError::message("'" + name + "' is not a valid remote name");
    }
    return {};
}

Result<std::vector<RemoteInfo>> list_remotes(git_repository* repo) {
    Git2StrArray names;
    TW_GIT2_TRY(git_remote_list(&names.arr, repo));
    std::vector<RemoteInfo> list;
    list.reserve(names.arr.count);
    for (size_t i = 0; i < names.arr.count; ++i) {
        const char* name = names.arr.strings[i];
        if (name == nullptr || !is_valid_utf8(name)) continue;
        git_remote* raw = nullptr;
        TW_GIT2_TRY(git_remote_lookup(&raw, repo, name));
        RemotePtr handle(raw);

        RemoteInfo info;
        info.name = name;
        if (const char* url = git_remote_url(handle.get()); url != nullptr && is_valid_utf8(url)) info.url = url;
        if (const char* push = git_remote_pushurl(handle.get()); push != nullptr && is_valid_utf8(push))
            info.push_url = push;
        RemoteEndpoint endpoint = identity::classify_remote_url(info.url);
        info.scheme = std::move(endpoint.scheme);
        info.host = std::move(endpoint.host);
        if (endpoint.user) {
            // "user:password@host": only the account name leaves the back end.
            std::string& user = *endpoint.user;
            info.auth_username = user.substr(0, user.find(':'));
        }
        list.push_back(std::move(info));
    }
    return list;
}

Status add_remote(git_repository* repo, const std::string& name, const std::string& url) {
    if (auto st = check_remote_name(name); !st) return st;
    if (auto st = check_remote_url(url); !st) return st;
    auto writer = open_config_writer(repo);
    if (!writer) return std::move(writer).error();
    git_remote* raw = nullptr;
    TW_GIT2_TRY(git_remote_create(&raw, writer->get(), name.c_str(), url.c_str()));
    RemotePtr created(raw);
    return {};
}

Status remove_remote(git_repository* repo, const std::string& name) {
    if (auto st = check_no_nul(name, "remote name"); !st) return st;
    auto writer = open_config_writer(repo);
    if (!writer) return std::move(writer).error();
    return git2_check(git_remote_delete(writer->get(), name.c_str()));
}

Status rename_remote(git_repository* repo, const std::string& old_name, const std::string& new_name) {
    std::string from = trim_unicode(old_name);
    std::string to = trim_unicode(new_name);
    if (from.empty() || to.empty()) return CoreError::message("remote name cannot be empty");
    if (auto st = check_no_nul(from, "remote name"); !st) return st;
    if (from == to) return {};
    if (auto st = check_remote_name(to); !st) return st;
    // libgit2 moves the settings of a remote renamed to "x." into the section
    // of the remote "x" (another remote, perhaps an existing one).
    if (to.ends_with('.')) return CoreError::message("remote name must not end with \".\": " + to);
    auto writer = open_config_writer(repo);
    if (!writer) return std::move(writer).error();
    // Refspecs libgit2 cannot rewrite (hand-written ones) stay as they were;
    // the rename itself has happened, so it is no failure.
    Git2StrArray problems;
    return git2_check(git_remote_rename(&problems.arr, writer->get(), from.c_str(), to.c_str()));
}

Status set_remote_url(git_repository* repo, const std::string& name, const std::string& url) {
    // Writing the URL of a name that is no remote yet makes it one.
    if (auto st = check_remote_name(name); !st) return st;
    if (auto st = check_remote_url(url); !st) return st;
    auto writer = open_config_writer(repo);
    if (!writer) return std::move(writer).error();
    return git2_check(git_remote_set_url(writer->get(), name.c_str(), url.c_str()));
}

Status set_remote_push_url(git_repository* repo, const std::string& name, const std::optional<std::string>& push_url) {
    // Writing the push URL of a name that is no remote yet makes it one.
    if (auto st = check_remote_name(name); !st) return st;
    std::string trimmed = push_url ? trim_unicode(*push_url) : std::string();
    if (auto st = check_remote_url(trimmed); !st) return st;
    auto writer = open_config_writer(repo);
    if (!writer) return std::move(writer).error();
    // No URL removes the key.
    return git2_check(
        git_remote_set_pushurl(writer->get(), name.c_str(), trimmed.empty() ? nullptr : trimmed.c_str()));
}

Result<GitArgList> prune_args(const std::string& name) {
    return GitArgs{"remote", "prune"}.operand(name).finish();
}

Result<std::string> prune_remote(git_repository* repo, const std::string& name) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();
    if (auto st = check_no_nul(name, "remote name"); !st) return std::move(st).error();
    auto args = prune_args(name);
    if (!args) return std::move(args).error();
    return run_remote_git(normalize_repo_path(workdir), *args);
}

}  // namespace remote
}  // namespace tw
