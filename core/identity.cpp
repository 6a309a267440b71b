/*
 * Reads, sets and clears the user.name and user.email that apply to a repository, through
 * libgit2's configuration API. Each operation opens the configuration afresh and keeps nothing
 * between calls. Reading makes three passes: the merged values, then whether the local level holds
 * either key, then the global level alone. Reads go through snapshots, while setting and clearing
 * act on live configuration objects.
 */
#include "core/identity.hpp"

#include "core/git2.hpp"
#include "core/text.hpp"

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

Result<ConfigPtr> open_config(git_repository* repo) {
    git_config* raw = nullptr;
    TW_GIT2_TRY(git_repository_config(&raw, repo));
    return ConfigPtr(raw);
}

// A read-only snapshot of one level of the repository's configuration; null
// when the level is missing or cannot be read.
ConfigPtr level_snapshot(git_config* config, git_config_level_t level) {
    git_config* raw_level = nullptr;
    if (git_config_open_level(&raw_level, config, level) < 0) {
        git_error_clear();
        return nullptr;
    }
    // The live level is only needed until the snapshot is taken. The snapshot is what callers get
    // because libgit2 refuses git_config_get_string on a live configuration.
    ConfigPtr opened(raw_level);
    git_config* raw_snapshot = nullptr;
    if (git_config_snapshot(&raw_snapshot, opened.get()) < 0) {
        git_error_clear();
        return nullptr;
    }
    return ConfigPtr(raw_snapshot);
}

// Tests presence only: an empty value or one that is not UTF-8 still counts, unlike in read_text.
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
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    // Copied because the pointer belongs to the snapshot, which callers free soon after.
    return std::string(value);
}

// Deleting a key that is not there is what clearing wants anyway.
Status delete_if_present(git_config* level, const char* key) {
    int rc = git_config_delete_entry(level, key);
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        return {};
    }
    return git2_check(rc);
}

}  // namespace

Result<IdentityInfo> read_identity(git_repository* repo) {
    IdentityInfo info;
    {
        auto config = open_config(repo);
        // Failing to open the configuration ends the read with an error, whereas a level that
        // cannot be read below only leaves its fields unset.
        if (!config) return std::move(config).error();
        git_config* raw_snapshot = nullptr;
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
            local = has_key(view.get(), "user.name") || has_key(view.get(), "user.email");
        }
    }
    // One local key is enough: a local user.email with a user.name from the global file gives
    // "local". So does a local name that is not UTF-8, although info.name is then null.
    if (local) {
        info.source = "local";
    } else if (info.name || info.email) {
        info.source = "global";
    } else {
        info.source = "none";
    }

    auto config = open_config(repo);
    if (!config) return std::move(config).error();
    // This level is one file, not everything "global" covers above: a name set only in the system
    // file gives source "global" and a null global_name.
    if (ConfigPtr global = level_snapshot(config->get(), GIT_CONFIG_LEVEL_GLOBAL)) {
        info.global_name = read_text(global.get(), "user.name");
        info.global_email = read_text(global.get(), "user.email");
    }
    return info;
}

Status set_local_identity(git_repository* repo, const std::string& name, const std::string& email) {
    // A configuration value ends at NUL; writing the rest silently would store
    // an identity the user did not give.
    if (name.find('\0') != std::string::npos) return CoreError::message("the name must not contain a NUL character");
    if (email.find('\0') != std::string::npos)
        return CoreError::message("the e-mail address must not contain a NUL character");
    // Both texts are checked by now, so a refused one leaves the configuration untouched.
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
    // Opening the local level alone keeps the deletions away from the user's global file. It has
    // to be the live level, as a snapshot is read-only.
    TW_GIT2_TRY(git_config_open_level(&raw_local, config->get(), GIT_CONFIG_LEVEL_LOCAL));
    ConfigPtr local(raw_local);
    // An absent name counts as success and goes on to the address; any other failure returns
    // before the address is touched.
    if (auto st = delete_if_present(local.get(), "user.name"); !st) return st;
    return delete_if_present(local.get(), "user.email");
}

}  // namespace identity
}  // namespace tw
