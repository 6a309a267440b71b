// The credential vault: hosting tokens kept in the user's Secret Service (the
// desktop keyring), one item per pair of host and user name. Nothing is cached
// here; every call goes to the store, and there is never a plaintext fallback.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tw {

// The service every item of the program is stored under.
inline constexpr const char* kVaultService = "Tarnwick";
// Limits checked before the store is touched: the user key in bytes, the
// token in bytes of its UTF-16 form.
inline constexpr std::size_t kVaultUserKeyLimit = 513;
inline constexpr std::size_t kVaultTokenUtf16Limit = 2560;

struct VaultError {
    enum class Kind {
        NoEntry,          // nothing stored under the entry
        NoAccess,         // no Secret Service reachable (no session bus, keyring not running)
        PlatformFailure,  // any other failure of the store
        BadEncoding,      // the stored secret is not UTF-8 text
        TooLong,          // a value over its limit
    };
    Kind kind;
    // The display text; never holds a secret.
    std::string text;

    bool no_entry() const { return kind == Kind::NoEntry; }
};

// A value or a VaultError.
template <class T>
class [[nodiscard]] VaultResult {
public:
    VaultResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    VaultResult(VaultError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }
    const VaultError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, VaultError> v_;
};

struct VaultDone {};
using VaultStatus = VaultResult<VaultDone>;

// The vault item of one hosting account: service "Tarnwick" and the user key
// "{host}:{user}", both exactly as given.
class VaultEntry {
public:
    const std::string& service() const { return service_; }
    const std::string& user_key() const { return user_key_; }

    // Stores the token (UTF-8, at most 1,280 UTF-16 code units), replacing the
    // entry's earlier token.
    VaultStatus store(std::string_view token) const;
    // The stored token; NoEntry when there is none.
    VaultResult<std::string> read() const;
    // Deletes the stored token; NoEntry when there was none.
    VaultStatus remove() const;

private:
    friend VaultResult<VaultEntry> vault_entry(std::string_view host, std::string_view user);
    std::string service_;
    std::string user_key_;
};

// The entry of (host, user); TooLong when the user key is over its limit, a
// store failure when it cannot name an item (a NUL character or text that is
// not UTF-8).
VaultResult<VaultEntry> vault_entry(std::string_view host, std::string_view user);

// The stored token of the entry; none without an entry or on any error.
std::optional<std::string> read_vault_token(const std::optional<VaultEntry>& entry);

// The entry of (host, user), or none when it cannot be built.
std::optional<VaultEntry> vault_entry_or_none(std::string_view host, std::string_view user);

// The account-token commands. Storing and deleting report the vault's errors
// (deleting a missing token is success); testing turns every error into false
// and never hands the token out.
VaultStatus set_account_token(std::string_view host, std::string_view user, std::string_view token);
bool has_account_token(std::string_view host, std::string_view user);
VaultStatus delete_account_token(std::string_view host, std::string_view user);

// The Secret Service client library, loaded at the first vault call.
inline constexpr const char* kSecretLibrary = "libsecret-1.so.0";

// The error every vault call answers when the library `soname` cannot be
// loaded or lacks a function the vault calls; none when it can serve.
std::optional<VaultError> secret_library_error(const char* soname);

// UTF-16 code units of UTF-8 text (a code point above U+FFFF counts two).
std::size_t utf16_length(std::string_view utf8);

}  // namespace tw
