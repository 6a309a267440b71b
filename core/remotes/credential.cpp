#include "core/remotes/credential.hpp"

#include <vector>

#include "core/base/git2.hpp"
#include "core/base/git_args.hpp"
#include "core/base/git_runner.hpp"
#include "core/base/path.hpp"
#include "core/base/process.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// Lines of text split at LF, each without a CR just before its LF; a last
// line without LF counts; an empty text has no lines.
std::vector<std::string_view> protocol_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A value that would end its line early, or cut the request short, in git's
// line-based credential protocol.
bool breaks_protocol_line(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string program_entry_value(std::string_view exe_path) {
    std::string path = utf8_lossy(exe_path);
    std::string value = "!'";
    for (char c : path) {
        if (c == '\'') {
            value += "'\\''";  // close the quote, an escaped quote, reopen
        } else {
            value += c;
        }
    }
    value += "' credential-helper";
    return value;
}

namespace identity {
namespace {

// Scans the helper entries; a value naming the program sets `found`, and the
// scan goes on to the end. Returns the error that ended the iteration early.
Status has_app_credential_helper(git_config_iterator* entries, bool& found) {
    git_config_entry* entry = nullptr;
    int rc = 0;
    while ((rc = git_config_next(&entry, entries)) == 0) {
        if (entry->value == nullptr || !is_valid_utf8(entry->value)) continue;
        if (std::string_view(entry->value).find("credential-helper") != std::string_view::npos) found = true;
    }
    if (rc == GIT_ITEROVER) return {};
    return CoreError::from_libgit2(rc);
}

}  // namespace

Result<bool> credential_mode(git_repository* repo) {
    git_config* raw_config = nullptr;
    TW_GIT2_TRY(git_repository_config(&raw_config, repo));
    ConfigPtr config(raw_config);
    git_config* raw_local = nullptr;
    TW_GIT2_TRY(git_config_open_level(&raw_local, config.get(), GIT_CONFIG_LEVEL_LOCAL));
    ConfigPtr local(raw_local);
    git_config* raw_snapshot = nullptr;
    TW_GIT2_TRY(git_config_snapshot(&raw_snapshot, local.get()));
    ConfigPtr snapshot(raw_snapshot);

    git_config_iterator* raw_entries = nullptr;
    if (git_config_iterator_glob_new(&raw_entries, snapshot.get(), "credential.helper") < 0) {
        git_error_clear();
        return false;
    }
    ConfigIteratorPtr entries(raw_entries);
    bool found = false;
    // An iteration that fails midway answers what was seen up to there.
    (void)has_app_credential_helper(entries.get(), found);
    return found;
}

Result<GitArgList> add_credential_helper_args(std::string_view value) {
    // A config value is a positional like any other: behind "--" even a
    // value starting with "-" stays the value.
    return GitArgs{"config", "--local", "--add"}.operand("credential.helper").operand(value).finish();
}

Status set_credential_mode(git_repository* repo, const std::optional<std::string>& program_entry) {
    const char* workdir = git_repository_workdir(repo);
    if (workdir == nullptr) return CoreError::no_workdir();
    std::string dir = normalize_repo_path(workdir);

    // Removing the earlier list first keeps repeated switches from piling up
    // entries; git exits non-zero when there is nothing to remove.
    if (auto unset = GitArgs{"config", "--local", "--unset-all", "credential.helper"}.finish())
        (void)run_git(dir, *unset);
    if (!program_entry) return {};

    // The empty entry first drops the helpers inherited from other configuration files.
    for (std::string_view value : {std::string_view(), std::string_view(*program_entry)}) {
        auto args = add_credential_helper_args(value);
        if (!args) return std::move(args).error();
        auto added = run_git(dir, *args);
        if (!added) return std::move(added).error();
    }
    return {};
}

CredentialRequest parse_credential_request(std::string_view text) {
    CredentialRequest request;
    for (std::string_view line : protocol_lines(text)) {
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        if (key == "host") {
            request.host = std::string(value);
        } else if (key == "username") {
            request.username = std::string(value);
        }
    }
    return request;
}

}  // namespace identity

std::string credential_fill_request(std::string_view host, const std::optional<std::string>& username,
                                    const std::optional<std::string>& path) {
    std::string request = "protocol=https\nhost=";
    request.append(host).append("\n");
    // "git" is the shared user of SSH-style URLs, never an account's name.
    if (username && !username->empty() && *username != "git") request.append("username=").append(*username).append("\n");
    if (path && !path->empty()) request.append("path=").append(*path).append(".git\n");
    request.append("\n");
    return request;
}

std::optional<std::string> credential_fill_password(std::string_view answer) {
    constexpr std::string_view key = "password=";
    for (std::string_view line : protocol_lines(answer)) {
        if (line.size() < key.size() || line.substr(0, key.size()) != key) continue;
        std::string password = trim_unicode(utf8_lossy(line.substr(key.size())));
        if (!password.empty()) return password;
    }
    return std::nullopt;
}

std::optional<std::string> git_credential_fill(const std::string& dir, std::string_view host,
                                               const std::optional<std::string>& username,
                                               const std::optional<std::string>& path) {
    if (breaks_protocol_line(host) || (username && breaks_protocol_line(*username)) ||
        (path && breaks_protocol_line(*path)))
        return std::nullopt;

    auto args = GitArgs{"credential", "fill"}.finish();
    if (!args) return std::nullopt;
    std::string request = credential_fill_request(host, username, path);
    RunOptions options;
    options.input = request;
    // Only a stored answer counts: a hosting call looks for a token, it never
    // asks the user for one (a list load runs in the background).
    ProcessRun run = run_git_process(dir, *args, GitRunRules{.never_prompt = true}, options);
    // A failed write is no reason to give up: git may still have answered.
    if (run.failure != ProcessRun::Failure::None && run.failure != ProcessRun::Failure::Write) return std::nullopt;
    if (run.exit_code != 0) return std::nullopt;
    return credential_fill_password(utf8_lossy(run.out));
}

std::optional<std::string> token_or_git_credential(std::optional<std::string> stored, const TokenLookup& lookup) {
    if (stored) return stored;
    std::optional<std::string> username = lookup.account_username;
    if (!username && lookup.url_username && *lookup.url_username != "git") username = lookup.url_username;
    return git_credential_fill(lookup.repo_path, lookup.host, username, lookup.repo_slug);
}

}  // namespace tw
