/*
 * Reads, writes and clears the user.name and user.email of a repository through libgit2, and takes
 * apart or rewrites the account part of remote URLs. Reading goes from the merged configuration to
 * single levels, each viewed through a snapshot, where a missing level or key becomes null instead
 * of an error. The URL functions work on the text alone and share one rule: the authority ends at
 * the first "/", and its last "@" separates account from host. set_remote_username joins the two
 * halves by reading a remote's fetch URL, rewriting its account and storing the result.
 */
#include "core/remotes/identity.hpp"

#include "core/base/git2.hpp"
#include "core/remotes/remote.hpp"
#include "core/base/text.hpp"

namespace tw {

void write_json(std::string& out, const IdentityInfo& v) {
    JsonObject o(out);
    o.field("name", v.name)
        .field("email", v.email)
        .field("source", v.source)
        .field("globalName", v.global_name)
        .field("globalEmail", v.global_email);
}

namespace identity {

namespace {

// The caller owns the returned reference; ConfigPtr releases it on every path out.
Result<ConfigPtr> open_config(git_repository* repo) {
    git_config* raw = nullptr;
    TW_GIT2_TRY(git_repository_config(&raw, repo));
    return ConfigPtr(raw);
}

// A read-only snapshot of one level of the repository's configuration; null
// when the level is missing or cannot be read.
ConfigPtr level_snapshot(git_config* config, git_config_level_t level) {
    // git_config_get_string refuses a live configuration, so has_key and read_text need the
    // snapshot made here. It stands on its own: the opened level may be freed when this function
    // returns.
    git_config* raw_level = nullptr;
    if (git_config_open_level(&raw_level, config, level) < 0) {
        git_error_clear();
        return nullptr;
    }
    ConfigPtr opened(raw_level);
    git_config* raw_snapshot = nullptr;
    if (git_config_snapshot(&raw_snapshot, opened.get()) < 0) {
        git_error_clear();
        return nullptr;
    }
    return ConfigPtr(raw_snapshot);
}

// Presence alone counts: an empty value or one that is not valid UTF-8 still answers true, where
// read_text would give null for the latter.
bool has_key(const git_config* snapshot, const char* key) {
    const char* value = nullptr;
    if (git_config_get_string(&value, snapshot, key) < 0) {
        git_error_clear();
        return false;
    }
    return true;
}

// The value as text; null when missing or not valid UTF-8.
std::optional<std::string> read_text(const git_config* snapshot, const char* key) {
    const char* value = nullptr;
    if (git_config_get_string(&value, snapshot, key) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    // The pointer belongs to the snapshot, so the text is copied before the caller lets the
    // snapshot go.
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Deleting a key that is not there is what clearing wants anyway.
Status delete_if_present(git_config* level, const char* key) {
    // Only "not found" becomes success, with libgit2's error text cleared so that it does not
    // linger; every other code goes on to git2_check.
    int rc = git_config_delete_entry(level, key);
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        return {};
    }
    return git2_check(rc);
}

}  // namespace

// One source word covers both fields. With only user.email in the local file and user.name in the
// global one, the result mixes the two levels, source is "local", and global_name holds the name
// while global_email is null.
Result<IdentityInfo> read_identity(git_repository* repo) {
    IdentityInfo info;
    {
        auto config = open_config(repo);
        if (!config) return std::move(config).error();
        git_config* raw_snapshot = nullptr;
        // The snapshot of the whole configuration merges its levels, so each key gives the value
        // of the level with the highest priority.
        TW_GIT2_TRY(git_config_snapshot(&raw_snapshot, config->get()));
        ConfigPtr snapshot(raw_snapshot);
        info.name = read_text(snapshot.get(), "user.name");
        info.email = read_text(snapshot.get(), "user.email");
    }

    bool local = false;
    {
        auto config = open_config(repo);
        if (!config) return std::move(config).error();
        if (ConfigPtr view = level_snapshot(config->get(), GIT_CONFIG_LEVEL_LOCAL)) {
            // Asking for the key instead of its text keeps source at "local" even when the local
            // value is unreadable and name or email came out null.
            local = has_key(view.get(), "user.name") || has_key(view.get(), "user.email");
        }
    }
    if (local) {
        info.source = "local";
    } else if (info.name || info.email) {
        // This also covers a value from the system-wide file; global_name and global_email, read
        // from the user's file below, may then both be null.
        info.source = "global";
    } else {
        info.source = "none";
    }

    auto config = open_config(repo);
    if (!config) return std::move(config).error();
    if (ConfigPtr global = level_snapshot(config->get(), GIT_CONFIG_LEVEL_GLOBAL)) {
        info.global_name = read_text(global.get(), "user.name");
        info.global_email = read_text(global.get(), "user.email");
    }
    return info;
}

// Both texts are checked before the first write, so a bad e-mail address leaves the stored name
// untouched as well.
Status set_local_identity(git_repository* repo, const std::string& name, const std::string& email) {
    // A configuration value ends at NUL; writing the rest silently would store
    // an identity the user did not give.
    if (name.find('\0') != std::string::npos) return CoreError::message("the name must not contain a NUL character");
    if (email.find('\0') != std::string::npos)
        return CoreError::message("the e-mail address must not contain a NUL character");
    auto config = open_config(repo);
    if (!config) return std::move(config).error();
    TW_GIT2_TRY(git_config_set_string(config->get(), "user.name", name.c_str()));
    TW_GIT2_TRY(git_config_set_string(config->get(), "user.email", email.c_str()));
    return {};
}

Status clear_local_identity(git_repository* repo) {
    auto config = open_config(repo);
    if (!config) return std::move(config).error();
    git_config* raw_local = nullptr;
    // Deleting through the local level alone keeps the user's global values out of reach.
    TW_GIT2_TRY(git_config_open_level(&raw_local, config->get(), GIT_CONFIG_LEVEL_LOCAL));
    ConfigPtr local(raw_local);
    // A failure here returns at once and leaves user.email in place; calling again is harmless,
    // since a key already gone counts as removed.
    if (auto st = delete_if_present(local.get(), "user.name"); !st) return st;
    return delete_if_present(local.get(), "user.email");
}

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kSsh = "ssh://";
constexpr std::string_view kFile = "file://";

constexpr const char* kOnlyHttpsAccount =
    "only HTTPS remotes carry an account in the URL; SSH remotes authenticate via your SSH configuration";

// Host and account of the text after a "scheme://" prefix.
RemoteEndpoint endpoint_of_rest(std::string scheme, std::string_view rest) {
    // For the rest "me:pw@host:8443/a@b" the authority is "me:pw@host:8443", the user "me:pw" and
    // the host "host". Cutting at "/" first keeps an "@" in the path from being taken for the
    // separator.
    RemoteEndpoint e;
    e.scheme = std::move(scheme);
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) e.user = std::string(authority.substr(0, at));
    e.host = std::string(authority_host(rest));
    return e;
}

// Characters that would end the authority of a URL (or could not be stored
// in it) when put into its account part.
bool breaks_authority(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast lets UTF-8 names through.
    auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '?' || c == '#' || c == '\\' || u < 0x20 || u == 0x7F;
}

}  // namespace

// The account must go before the cut at ":", or "me:pw@host:22/x" would give "me" instead of
// "host". The result is a view into the argument and lives no longer than its text.
std::string_view authority_host(std::string_view rest) {
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return authority.substr(0, authority.find(':'));
}

RemoteEndpoint classify_remote_url(std::string_view url) {
    if (url.starts_with(kHttps)) return endpoint_of_rest("https", url.substr(kHttps.size()));
    if (url.starts_with(kHttp)) return endpoint_of_rest("http", url.substr(kHttp.size()));
    if (url.starts_with(kSsh)) return endpoint_of_rest("ssh", url.substr(kSsh.size()));

    // user@host:path. Without an "@" before the first ":" a host:path text is
    // too easily a local path to count as SSH.
    if (size_t colon = url.find(':'); colon != std::string_view::npos) {
        size_t at = url.substr(0, colon).rfind('@');
        if (at != std::string_view::npos) {
            // In "git@host:team/app" the colon is at 8 and the "@" at 3, so the host is the 4
            // characters from position 4, and the user is "git".
            std::string_view host = url.substr(at + 1, colon - at - 1);
            // A "/" before the colon, as in "a@b/c:d", marks a path, which ends up as "other"; so
            // does an empty host.
            if (!host.empty() && host.find('/') == std::string_view::npos) {
                return RemoteEndpoint{"ssh", std::string(host), std::string(url.substr(0, at))};
            }
        }
    }

    if (url.starts_with(kFile)) return RemoteEndpoint{"file", std::nullopt, std::nullopt};
    return RemoteEndpoint{"other", std::nullopt, std::nullopt};
}

// After the prefix, "old:pw@host:8443/a" becomes "me@host:8443/a" for the name "me" and
// "host:8443/a" for none. Port and path are copied unchanged.
Result<std::string> url_with_username(std::string_view url, const std::optional<std::string>& username) {
    std::string_view prefix;
    if (url.starts_with(kHttps)) {
        prefix = kHttps;
    } else if (url.starts_with(kHttp)) {
        prefix = kHttp;
    } else {
        return CoreError::message(kOnlyHttpsAccount);
    }
    const bool with_name = username.has_value() && !username->empty();
    if (with_name) {
        for (char c : *username) {
            if (breaks_authority(c))
                return CoreError::message(
                    "the account name must not contain \"/\", \"?\", \"#\", a backslash or a control character");
        }
    }

    std::string_view rest = url.substr(prefix.size());
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // Without a "/" the position is npos, and substr would throw on it; the tail is then empty.
    std::string_view tail = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string_view host_part = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) host_part.remove_prefix(at + 1);

    std::string out(prefix);
    if (with_name) {
        out += *username;
        out += '@';
    }
    out += host_part;
    out += tail;
    return out;
}

Status set_remote_username(git_repository* repo, const std::string& remote_name,
                           const std::optional<std::string>& username) {
    // c_str() below would cut the name at a NUL and could pick a different remote.
    if (auto st = remote::check_no_nul(remote_name, "remote name"); !st) return st;
    auto writer = remote::open_config_writer(repo);
    if (!writer) return std::move(writer).error();
    std::string url;
    {
        git_remote* raw = nullptr;
        TW_GIT2_TRY(git_remote_lookup(&raw, writer->get(), remote_name.c_str()));
        RemotePtr handle(raw);
        const char* fetch_url = git_remote_url(handle.get());
        // The URL is copied before the handle that owns it is freed. A missing or non-UTF-8 URL
        // leaves the text empty, which url_with_username refuses, so nothing is written.
        if (fetch_url != nullptr && is_valid_utf8(fetch_url)) url = fetch_url;
    }
    auto rewritten = url_with_username(url, username);
    if (!rewritten) return std::move(rewritten).error();
    return git2_check(git_remote_set_url(writer->get(), remote_name.c_str(), rewritten->c_str()));
}

}  // namespace identity
}  // namespace tw
