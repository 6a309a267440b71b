#include "core/remotes/vault.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "core/base/dynlib.hpp"
#include "core/base/text.hpp"

namespace tw {
namespace {

// libsecret (and GIO with it) is loaded at the first vault call: a run that
// never touches a secret does not pay for loading it. The headers give the
// types; every call goes through this table.
struct SecretApi {
    decltype(&::g_bus_get_sync) bus_get_sync;
    decltype(&::g_object_unref) object_unref;
    decltype(&::g_dbus_error_quark) dbus_error_quark;
    decltype(&::g_dbus_error_strip_remote_error) dbus_error_strip_remote_error;
    decltype(&::g_error_free) error_free;
    decltype(&::secret_value_new) value_new;
    decltype(&::secret_value_get) value_get;
    decltype(&::secret_value_unref) value_unref;
    decltype(&::secret_password_store_binary_sync) store_sync;
    decltype(&::secret_password_lookup_binary_sync) lookup_sync;
    decltype(&::secret_password_clear_sync) clear_sync;
};

VaultError no_access(std::string reason) {
    return {VaultError::Kind::NoAccess, "Couldn't access platform secure storage: " + reason};
}

std::optional<VaultError> load_secret_api(const char* soname, SecretApi& api) {
    DynamicLibrary lib(soname);
    lib.bind("g_bus_get_sync", api.bus_get_sync)
        .bind("g_object_unref", api.object_unref)
        .bind("g_dbus_error_quark", api.dbus_error_quark)
        .bind("g_dbus_error_strip_remote_error", api.dbus_error_strip_remote_error)
        .bind("g_error_free", api.error_free)
        .bind("secret_value_new", api.value_new)
        .bind("secret_value_get", api.value_get)
        .bind("secret_value_unref", api.value_unref)
        .bind("secret_password_store_binary_sync", api.store_sync)
        .bind("secret_password_lookup_binary_sync", api.lookup_sync)
        .bind("secret_password_clear_sync", api.clear_sync);
    if (!lib.ok()) return no_access(lib.error());
    return std::nullopt;
}

// The table, or the error every vault call answers when the library cannot
// be loaded.
VaultResult<const SecretApi*> secret_api() {
    static SecretApi api;
    static const std::optional<VaultError> failure = load_secret_api(kSecretLibrary, api);
    if (failure) return *failure;
    return &api;
}

// One schema for every token item; the service and the user key together
// name the item, as the pair of host and user name names the account.
const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "com.tarnwick.Token",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

VaultError no_entry() { return {VaultError::Kind::NoEntry, "No matching entry found in secure storage"}; }

VaultError too_long(const char* attribute, std::size_t limit) {
    return {VaultError::Kind::TooLong, std::string("Attribute '") + attribute + "' is longer than platform limit of " +
                                           std::to_string(limit) + " chars"};
}

// GLib's message without the D-Bus error name that remote errors carry.
std::string message_of(const SecretApi& api, GError* error) {
    if (error == nullptr) return "unknown error";
    api.dbus_error_strip_remote_error(error);
    std::string text = utf8_lossy(error->message != nullptr ? error->message : "");
    api.error_free(error);
    return text;
}

VaultError no_access(const SecretApi& api, GError* error) { return no_access(message_of(api, error)); }

// Failures that mean nobody answers on the bus for the Secret Service count as
// an unreachable store; everything else is a failure of the store itself.
VaultError failure_of(const SecretApi& api, GError* error) {
    if (error != nullptr && error->domain == api.dbus_error_quark()) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
                return no_access(api, error);
            default: break;
        }
    }
    return {VaultError::Kind::PlatformFailure, "Platform secure storage failure: " + message_of(api, error)};
}

// The library's table once the session bus is there: it must be before
// libsecret is asked anything; without it libsecret would report the same
// condition as an ordinary failure.
VaultResult<const SecretApi*> reach_session_bus() {
    auto api = secret_api();
    if (!api) return api;
    GError* error = nullptr;
    GDBusConnection* bus = (*api)->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return no_access(**api, error);
    (*api)->object_unref(bus);
    return api;
}

// Attribute values travel as D-Bus strings, which must be UTF-8 without NUL.
bool usable_attribute(std::string_view text) {
    return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

VaultResult<VaultEntry> vault_entry(std::string_view host, std::string_view user) {
    VaultEntry entry;
    entry.service_ = kVaultService;
    entry.user_key_.reserve(host.size() + 1 + user.size());
    entry.user_key_.append(host).append(":").append(user);
    if (entry.user_key_.size() > kVaultUserKeyLimit) return too_long("user", kVaultUserKeyLimit);
    if (!usable_attribute(entry.user_key_))
        return VaultError{VaultError::Kind::PlatformFailure,
                          "Platform secure storage failure: the host and user name must be UTF-8 text without NUL "
                          "characters"};
    return entry;
}

std::optional<VaultEntry> vault_entry_or_none(std::string_view host, std::string_view user) {
    auto entry = vault_entry(host, user);
    if (!entry) return std::nullopt;
    return std::move(entry).value();
}

VaultStatus VaultEntry::store(std::string_view token) const {
    if (!is_valid_utf8(token)) return VaultError{VaultError::Kind::BadEncoding, "Data is not UTF-8 encoded"};
    if (utf16_length(token) * 2 > kVaultTokenUtf16Limit)
        return too_long("password encoded as UTF-16", kVaultTokenUtf16Limit);
    auto reached = reach_session_bus();
    if (!reached) return reached.error();
    const SecretApi& api = **reached;

    std::string label = std::string(kVaultService) + " token for " + user_key_;
    SecretValue* value = api.value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = api.store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                     "service", service_.c_str(), "user", user_key_.c_str(), nullptr);
    api.value_unref(value);
    if (!stored) return failure_of(api, error);
    return VaultDone{};
}

VaultResult<std::string> VaultEntry::read() const {
    auto reached = reach_session_bus();
    if (!reached) return reached.error();
    const SecretApi& api = **reached;
    GError* error = nullptr;
    SecretValue* value = api.lookup_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "user",
                                         user_key_.c_str(), nullptr);
    if (value == nullptr) return error != nullptr ? failure_of(api, error) : no_entry();
    gsize length = 0;
    const gchar* bytes = api.value_get(value, &length);
    std::string token(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    api.value_unref(value);
    if (!is_valid_utf8(token)) return VaultError{VaultError::Kind::BadEncoding, "Data is not UTF-8 encoded"};
    return token;
}

VaultStatus VaultEntry::remove() const {
    auto reached = reach_session_bus();
    if (!reached) return reached.error();
    const SecretApi& api = **reached;
    GError* error = nullptr;
    gboolean removed = api.clear_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "user",
                                      user_key_.c_str(), nullptr);
    if (error != nullptr) return failure_of(api, error);
    if (!removed) return no_entry();
    return VaultDone{};
}

std::optional<VaultError> secret_library_error(const char* soname) {
    SecretApi api;
    return load_secret_api(soname, api);
}

std::optional<std::string> read_vault_token(const std::optional<VaultEntry>& entry) {
    if (!entry) return std::nullopt;
    auto token = entry->read();
    if (!token) return std::nullopt;
    return std::move(token).value();
}

VaultStatus set_account_token(std::string_view host, std::string_view user, std::string_view token) {
    auto entry = vault_entry(host, user);
    if (!entry) return entry.error();
    return entry->store(token);
}

bool has_account_token(std::string_view host, std::string_view user) {
    auto entry = vault_entry(host, user);
    return entry && entry->read().ok();
}

VaultStatus delete_account_token(std::string_view host, std::string_view user) {
    auto entry = vault_entry(host, user);
    if (!entry) return entry.error();
    auto removed = entry->remove();
    if (!removed && !removed.error().no_entry()) return removed;
    return VaultDone{};
}

}  // namespace tw
