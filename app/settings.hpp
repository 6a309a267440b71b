// The user's settings: one Settings record in "settings.json", with the
// hosting accounts, commit identity presets and self-hosted instances it
// carries. The back end fills in defaults, checks every custom host's API
// base before saving and otherwise stores what the page sent. No record here
// ever holds a token: tokens live in the credential vault only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/persist.hpp"
#include "core/base/error.hpp"
#include "core/base/json_parse.hpp"

namespace tw {

// A connected hosting account; its token is the vault entry of host and username.
struct Account {
    std::string host;
    std::string username;
    std::optional<std::string> display_name;
    std::optional<std::string> email;
    std::optional<std::string> avatar_url;
};

// A commit identity saved under a label.
struct IdentityPreset {
    std::string label;
    std::string name;
    std::string email;
};

// A self-hosted GitHub or GitLab instance.
struct CustomHost {
    std::string host;
    std::string provider;  // "gitlab" (any case) selects GitLab, anything else GitHub
    std::optional<std::string> api_base_url;
    std::optional<std::string> trusted_api_host;
    std::optional<std::string> ca_cert_path;
    // Three states: true skips certificate checks; false and none verify. A
    // none is written back as null, never as false.
    std::optional<bool> accept_invalid_certs;
};

// The answer of an account check: the account as the provider reports it,
// plus the token's scopes. Written, never read.
struct VerifiedAccount {
    std::string host;
    std::string username;
    std::optional<std::string> display_name;
    std::optional<std::string> email;
    std::optional<std::string> avatar_url;
    std::vector<std::string> scopes;
};

struct Settings {
    std::optional<std::string> default_clone_dir;
    std::optional<uint32_t> diff_font_size;
    bool auto_open_last = true;
    bool auto_fetch = true;
    // Absent reads as 3, an explicit null as none: the two differ.
    std::optional<uint32_t> auto_fetch_interval_minutes = 3;
    std::optional<std::string> editor;
    bool advanced_working_tree = false;
    bool auto_check_updates = true;
    std::vector<Account> accounts;
    std::vector<IdentityPreset> identities;
    std::vector<CustomHost> custom_hosts;
};

void write_json(std::string& out, const Account& v);
void write_json(std::string& out, const IdentityPreset& v);
void write_json(std::string& out, const CustomHost& v);
void write_json(std::string& out, const VerifiedAccount& v);
void write_json(std::string& out, const Settings& v);

template <>
struct JsonReader<Account> {
    static JsonRead<Account> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<IdentityPreset> {
    static JsonRead<IdentityPreset> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<CustomHost> {
    static JsonRead<CustomHost> read(const Json& v, JsonSource src);
};
template <>
struct JsonReader<Settings> {
    static JsonRead<Settings> read(const Json& v, JsonSource src);
};

// The settings file's record: the default Settings when there is no folder or
// no file; a damaged file is recovered from its backup.
Result<Settings> load_settings(const ConfigDir& dir);

// Checks the API base of every custom host that has one (the first failure is
// the error, nothing is written), then saves the record as given.
Status write_settings(const ConfigDir& dir, const Settings& settings);

// Never fails: a failed load is reported on standard error and gives the
// default record. For code outside the settings commands (hosting, account
// checks); any thread.
Settings load_settings_or_default(const ConfigDir& dir);
Settings load_settings_or_default();

}  // namespace tw
