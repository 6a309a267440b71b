// The credential-helper mode: git starts the program with "credential-helper"
// and an operation when it needs credentials for a repository whose credential
// mode is the program's vault. Also the credential.helper value naming the
// running program, and the vault entry of a settings account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "core/base/error.hpp"
#include "core/remotes/vault.hpp"

namespace tw {

// The credential.helper value for the running executable (/proc/self/exe), or
// the system's error text when its path cannot be read.
Result<std::string> credential_helper_command();

// The answer to one request: for "get" with a host and a user name whose
// token is in the vault, "username=..." and "password=..." lines; otherwise
// (any other operation, input that is not UTF-8, a missing field, no token, or
// a user name or token that would break the line protocol) nothing.
std::string credential_helper_answer(std::string_view operation, std::string_view input);

// Answers one request of git's credential protocol on standard input and
// output; reads standard input only for "get". Returns the exit status
// (always 0) and never writes to standard error.
int credential_helper_get(std::string_view operation);

// The vault entry of a saved account's host and user name; none without an
// account or when the entry cannot be built.
std::optional<VaultEntry> account_vault_entry(const std::optional<Account>& account);

}  // namespace tw
