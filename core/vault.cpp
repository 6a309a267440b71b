/*
 * Keeps account tokens in the desktop's secret store through libsecret, one item for each pair of
 * host and user name. The account functions build a VaultEntry first, which checks the joined key,
 * and then call its store, read or remove. Those three probe the session bus before they ask
 * libsecret anything, and they use the same schema and the same two attributes, so an item stored
 * by one is found by the others. Failures come back as VaultError values whose kind tells a
 * missing item from an unreachable store, a broken store or unusable input.
 */
#include "core/vault.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "core/text.hpp"

namespace tw {
namespace {

// One schema for every token item; the service and the user key together
// name the item, as the pair of host and user name names the account.
const SecretSchema* token_schema() {
    // Static, so the returned pointer stays valid after the call. The entry with the null name
    // ends the attribute list. Changing the schema name or an attribute name would leave items
    // that are already stored unfindable.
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
std::string message_of(GError* error) {
    // Takes ownership of the error: it is freed here, so callers must not touch it after passing
    // it on. The prefix is stripped in place, hence before the text is copied, and the copy is
    // made before the free.
    if (error == nullptr) return "unknown error";
    g_dbus_error_strip_remote_error(error);
    std::string text = utf8_lossy(error->message != nullptr ? error->message : "");
    g_error_free(error);
    return text;
}

VaultError no_access(GError* error) {
    return {VaultError::Kind::NoAccess, "Couldn't access platform secure storage: " + message_of(error)};
}

// Failures that mean nobody answers on the bus for the Secret Service count as
// an unreachable store; everything else is a failure of the store itself.
VaultError failure_of(GError* error) {
    // Codes are only unique within their domain, so the domain is compared before the code is
    // read. A null error skips the switch and ends as a platform failure with the text "unknown
    // error".
    if (error != nullptr && error->domain == G_DBUS_ERROR) {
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
                return no_access(error);
            default: break;
        }
    }
    return {VaultError::Kind::PlatformFailure, "Platform secure storage failure: " + message_of(error)};
}

// The session bus must be there before libsecret is asked anything; without
// it libsecret would report the same condition as an ordinary failure.
std::optional<VaultError> reach_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return no_access(error);
    // GLib hands out a shared connection, so this gives back just the reference taken by the probe
    // and doesn't close the bus for others.
    g_object_unref(bus);
    return std::nullopt;
}

// Attribute values travel as D-Bus strings, which must be UTF-8 without NUL.
bool usable_attribute(std::string_view text) {
    return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

}  // namespace

// Counts UTF-16 code units without converting, by looking at lead bytes; the input must already be
// valid UTF-8. For example "aé" is three bytes and gives 1 + 1 = 2, while one emoji of four bytes
// gives 2.
std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

// Builds the key as host, colon, user: "example.org" and "ann" become "example.org:ann", 11 + 1 +
// 3 = 15 bytes. The limit applies to that joined length in bytes, not to either part alone.
// Nothing is looked up here, so success doesn't mean that an item exists.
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

// For callers that can go on without an entry: the reason for a refusal is dropped, and
// read_vault_token accepts the empty result.
std::optional<VaultEntry> vault_entry_or_none(std::string_view host, std::string_view user) {
    auto entry = vault_entry(host, user);
    if (!entry) return std::nullopt;
    return std::move(entry).value();
}

// Both token checks come before the bus is contacted, so unusable input is reported as such even
// when no store is reachable. The encoding check must be first, because utf16_length relies on
// valid UTF-8.
VaultStatus VaultEntry::store(std::string_view token) const {
    if (!is_valid_utf8(token)) return VaultError{VaultError::Kind::BadEncoding, "Data is not UTF-8 encoded"};
    // Two bytes for each UTF-16 unit: ten ASCII characters count as 20 bytes against the limit.
    if (utf16_length(token) * 2 > kVaultTokenUtf16Limit)
        return too_long("password encoded as UTF-16", kVaultTokenUtf16Limit);
    if (auto unreachable = reach_session_bus()) return *unreachable;

    std::string label = std::string(kVaultService) + " token for " + user_key_;
    // The length is passed explicitly because a string_view need not end in NUL. The secret value
    // holds its own copy and is released right after the call, whether or not storing worked.
    SecretValue* value = secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &error, "service", service_.c_str(), "user",
                                                        user_key_.c_str(), nullptr);
    secret_value_unref(value);
    if (!stored) return failure_of(error);
    return VaultDone{};
}

VaultResult<std::string> VaultEntry::read() const {
    if (auto unreachable = reach_session_bus()) return *unreachable;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(token_schema(), nullptr, &error, "service",
                                                            service_.c_str(), "user", user_key_.c_str(), nullptr);
    // A null value has two meanings, and the error pointer decides: set means the lookup failed,
    // unset means that no item matched.
    if (value == nullptr) return error != nullptr ? failure_of(error) : no_entry();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to the secret value, so they are copied before it is released.
    std::string token(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    if (!is_valid_utf8(token)) return VaultError{VaultError::Kind::BadEncoding, "Data is not UTF-8 encoded"};
    return token;
}

VaultStatus VaultEntry::remove() const {
    if (auto unreachable = reach_session_bus()) return *unreachable;
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "user",
                                                  user_key_.c_str(), nullptr);
    // The return value is false both on failure and when nothing matched, so the error has to be
    // examined first.
    if (error != nullptr) return failure_of(error);
    if (!removed) return no_entry();
    return VaultDone{};
}

// Folds a missing entry, a missing item and a store failure into one empty result; use
// VaultEntry::read where the difference matters.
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

// False also covers an unreachable store and a stored value that isn't UTF-8, so it doesn't prove
// that no item exists.
bool has_account_token(std::string_view host, std::string_view user) {
    auto entry = vault_entry(host, user);
    return entry && entry->read().ok();
}

VaultStatus delete_account_token(std::string_view host, std::string_view user) {
    auto entry = vault_entry(host, user);
    if (!entry) return entry.error();
    auto removed = entry->remove();
    // An item that is already absent counts as deleted, so a repeated call succeeds; other
    // failures are passed on.
    if (!removed && !removed.error().no_entry()) return removed;
    return VaultDone{};
}

}  // namespace tw
