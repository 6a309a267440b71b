/*
 * Turns the settings records into JSON text and back, and moves the whole record between memory
 * and its file. The write_json overloads and the JsonReader specs are two halves of one format,
 * joined only by the key strings they both spell out. Loading and saving both find the file
 * through settings_file_path, but they treat a missing path differently: a load succeeds with
 * defaults, a save fails. Saving goes through a check of the custom hosts first, then a lock tied
 * to the path, then the write.
 */
#include "app/settings.hpp"

#include "app/hosting_url.hpp"

namespace tw {

// The keys here must match the ones in JsonReader<Account>::read letter for letter, since nothing
// at compile time ties the two lists together.
void write_json(std::string& out, const Account& v) {
    JsonObject o(out);
    o.field("host", v.host);
    o.field("username", v.username);
    o.field("displayName", v.display_name);
    o.field("email", v.email);
    o.field("avatarUrl", v.avatar_url);
}

void write_json(std::string& out, const IdentityPreset& v) {
    JsonObject o(out);
    o.field("label", v.label);
    o.field("name", v.name);
    o.field("email", v.email);
}

void write_json(std::string& out, const CustomHost& v) {
    JsonObject o(out);
    o.field("host", v.host);
    o.field("provider", v.provider);
    o.field("apiBaseUrl", v.api_base_url);
    o.field("trustedApiHost", v.trusted_api_host);
    o.field("caCertPath", v.ca_cert_path);
    o.field("acceptInvalidCerts", v.accept_invalid_certs);
}

// Has no reader to keep in step with, unlike the other records: its keys matter only to whoever
// receives the answer.
void write_json(std::string& out, const VerifiedAccount& v) {
    JsonObject o(out);
    o.field("host", v.host);
    o.field("username", v.username);
    o.field("displayName", v.display_name);
    o.field("email", v.email);
    o.field("avatarUrl", v.avatar_url);
    o.field("scopes", v.scopes);
}

// Each member is written, even one that holds its default or none. Leaving out an empty
// autoFetchIntervalMinutes would change it: the reader takes an absent key as 3.
void write_json(std::string& out, const Settings& v) {
    JsonObject o(out);
    o.field("defaultCloneDir", v.default_clone_dir);
    o.field("diffFontSize", v.diff_font_size);
    o.field("autoOpenLast", v.auto_open_last);
    o.field("autoFetch", v.auto_fetch);
    o.field("autoFetchIntervalMinutes", v.auto_fetch_interval_minutes);
    o.field("editor", v.editor);
    o.field("advancedWorkingTree", v.advanced_working_tree);
    o.field("autoCheckUpdates", v.auto_check_updates);
    o.field("accounts", v.accounts);
    o.field("identities", v.identities);
    o.field("customHosts", v.custom_hosts);
}

// The spec is a function-local static, so it is built once, on the first call, and C++ makes that
// first build safe when threads race for it. Later calls share the same const table.
JsonRead<Account> JsonReader<Account>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<Account>("Account")
                                 .field("host", &Account::host)
                                 .field("username", &Account::username)
                                 .field("displayName", &Account::display_name)
                                 .field("email", &Account::email)
                                 .field("avatarUrl", &Account::avatar_url);
    return spec.read(v, src);
}

JsonRead<IdentityPreset> JsonReader<IdentityPreset>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<IdentityPreset>("IdentityPreset")
                                 .field("label", &IdentityPreset::label)
                                 .field("name", &IdentityPreset::name)
                                 .field("email", &IdentityPreset::email);
    return spec.read(v, src);
}

JsonRead<CustomHost> JsonReader<CustomHost>::read(const Json& v, JsonSource src) {
    static const auto spec = RecordSpec<CustomHost>("CustomHost")
                                 .field("host", &CustomHost::host)
                                 .field("provider", &CustomHost::provider)
                                 .field("apiBaseUrl", &CustomHost::api_base_url)
                                 .field("trustedApiHost", &CustomHost::trusted_api_host)
                                 .field("caCertPath", &CustomHost::ca_cert_path)
                                 .field("acceptInvalidCerts", &CustomHost::accept_invalid_certs);
    return spec.read(v, src);
}

// A key renamed on one side only would raise no error here: the stored value would count as absent
// and fall back to its default.
JsonRead<Settings> JsonReader<Settings>::read(const Json& v, JsonSource src) {
    // Every member may be absent and then keeps its default; an explicit null
    // is none for the optional members and an error for the others.
    static const auto spec = RecordSpec<Settings>("Settings")
                                 .defaulted("defaultCloneDir", &Settings::default_clone_dir)
                                 .defaulted("diffFontSize", &Settings::diff_font_size)
                                 .defaulted("autoOpenLast", &Settings::auto_open_last)
                                 .defaulted("autoFetch", &Settings::auto_fetch)
                                 .defaulted("autoFetchIntervalMinutes", &Settings::auto_fetch_interval_minutes)
                                 .defaulted("editor", &Settings::editor)
                                 .defaulted("advancedWorkingTree", &Settings::advanced_working_tree)
                                 .defaulted("autoCheckUpdates", &Settings::auto_check_updates)
                                 .defaulted("accounts", &Settings::accounts)
                                 .defaulted("identities", &Settings::identities)
                                 .defaulted("customHosts", &Settings::custom_hosts);
    return spec.read(v, src);
}

Result<Settings> load_settings(const ConfigDir& dir) {
    auto path = settings_file_path(dir);
    if (!path) return Settings{};
    return load_json_with_recovery(*path, Settings{});
}

// The hosts are checked before the path is looked up, so a bad API base is reported even when
// there is no config folder. With three hosts and a failure at the second, the third is not looked
// at.
Status write_settings(const ConfigDir& dir, const Settings& settings) {
    for (const auto& host : settings.custom_hosts) {
        // A host without an API base passes unchecked, whatever its trusted_api_host says.
        if (!host.api_base_url) continue;
        // Only the check counts; the entry keeps its URL exactly as sent.
        auto checked = validate_api_base_url(*host.api_base_url, host.host, host.trusted_api_host);
        if (!checked) return std::move(checked).error();
    }
    auto path = settings_file_path(dir);
    if (!path) return CoreError::message(std::string(kNoConfigDirText));
    // The guard lives until the function returns, so the lock covers the whole save and writers
    // that take the same lock go one at a time.
    std::lock_guard lock(persist_lock(*path));
    return save_json_atomic(*path, settings);
}

Settings load_settings_or_default(const ConfigDir& dir) {
    auto loaded = load_settings(dir);
    if (loaded) return std::move(loaded).value();
    report_load_error(loaded.error());
    return Settings{};
}

Settings load_settings_or_default() { return load_settings_or_default(app_config_dir()); }

}  // namespace tw
