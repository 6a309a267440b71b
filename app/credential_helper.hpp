// The credential-helper mode: git starts the program with "credential-helper"
// and an operation when it needs credentials for a repository whose credential
// mode is the program's vault.
#pragma once

#include <string_view>

namespace tw {

// Answers one request of git's credential protocol on standard input and
// output; returns the exit status (always 0).
int credential_helper_get(std::string_view operation);

}  // namespace tw
