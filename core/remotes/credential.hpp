// Credentials of git runs: the credential mode of a repository (whether its
// own configuration names this program as git's credential helper), git's
// credential request as the helper receives it, and the token lookup of the
// hosting code (the vault first, else git's own "credential fill").
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"

namespace tw {

// The credential.helper value that makes git start the executable at
// `exe_path` in its credential-helper mode: "!'{path}' credential-helper".
// Git hands "!" values to its shell, so each single quote of the path is
// written as '\'' and every other character stays as it is.
std::string program_entry_value(std::string_view exe_path);

namespace identity {

// True when the repository's own configuration file holds a credential.helper
// value containing "credential-helper" (case-sensitive), whatever else the
// list holds. Fails only when that configuration cannot be opened.
Result<bool> credential_mode(git_repository* repo);

// Vault mode (`program_entry` given): the local helper list becomes an empty
// entry (which drops inherited helpers) followed by the program entry. Default
// mode: the local list is removed. Runs git in the working directory;
// NoWorkdir for a bare repository, before anything runs.
Status set_credential_mode(git_repository* repo, const std::optional<std::string>& program_entry);
// The git call that appends `value` to the repository's local helper list.
Result<GitArgList> add_credential_helper_args(std::string_view value);

// The two fields of git's credential request the helper answers from.
struct CredentialRequest {
    std::optional<std::string> host;
    std::optional<std::string> username;
};

// Reads "key=value" lines (LF or CR LF); a later line replaces an earlier one
// of the same key; keys other than "host" and "username" and lines without
// "=" are passed over; nothing is trimmed.
CredentialRequest parse_credential_request(std::string_view text);

}  // namespace identity

// The request written to "git credential fill": protocol, host, the user name
// unless absent, empty or "git", the path plus ".git" unless absent or empty,
// and the closing empty line.
std::string credential_fill_request(std::string_view host, const std::optional<std::string>& username,
                                    const std::optional<std::string>& path);

// The first non-empty "password=" value of git's answer, trimmed.
std::optional<std::string> credential_fill_password(std::string_view answer);

// Asks git for the password of (host, user name, path) by running
// "git -C <dir> credential fill" under the rules of a run that must never
// prompt (no askpass program either): only a credential helper's stored
// answer counts. Any failure gives none, and
// so does a host, user name or path holding a line break or NUL, which would
// add lines of its own to the request.
std::optional<std::string> git_credential_fill(const std::string& dir, std::string_view host,
                                               const std::optional<std::string>& username,
                                               const std::optional<std::string>& path);

// What the hosting code knows when it looks for a token.
struct TokenLookup {
    // Where git runs: the repository path the hosting command received.
    std::string repo_path;
    // The git host of the remote URL, lower case.
    std::string host;
    // The selected account's user name; absent when no account was selected.
    std::optional<std::string> account_username;
    // The user name written in the remote URL.
    std::optional<std::string> url_username;
    // "owner/name" from the remote URL, without ".git".
    std::optional<std::string> repo_slug;
};

// The stored token when there is one, else git's credential fill for the
// lookup (the account's user name, else the URL's unless it is "git").
std::optional<std::string> token_or_git_credential(std::optional<std::string> stored, const TokenLookup& lookup);

}  // namespace tw
