// The commit identity of a repository: which user.name and user.email git
// would put into new commits, where they come from, and a repository-local
// identity set and removed again. All of it reads and writes the repository's
// configuration in-process; git is never started.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/json.hpp"

namespace tw {

struct IdentityInfo {
    // The values in effect, from whichever configuration level wins.
    std::optional<std::string> name;
    std::optional<std::string> email;
    // "local" (the repository's own file holds a name or an address), "global"
    // (something else supplies one of them) or "none".
    std::string source;
    // The user's global file alone.
    std::optional<std::string> global_name;
    std::optional<std::string> global_email;
};
void write_json(std::string& out, const IdentityInfo& v);

// What a remote URL says about its transport, host and account.
struct RemoteEndpoint {
    // "https", "http", "ssh", "file" or "other".
    std::string scheme;
    // As written in the URL (case kept, port dropped); may be empty; absent for
    // "file" and "other".
    std::optional<std::string> host;
    // The text before the host's "@" (a ":" and password inside it stay); may be
    // empty; absent when the URL names no account.
    std::optional<std::string> user;
};

namespace identity {

// Fails only when the repository's configuration (or its first snapshot)
// cannot be opened; a missing level or an unreadable value gives null.
Result<IdentityInfo> read_identity(git_repository* repo);

// Writes user.name, then user.email, exactly as given (empty texts included)
// into the repository's configuration. A failed e-mail write keeps the new name.
Status set_local_identity(git_repository* repo, const std::string& name, const std::string& email);

// Removes user.name and user.email from the repository's own configuration so
// the inherited identity applies again. A key that is not there is no error;
// any other failure (a locked or unwritable file) is reported.
Status clear_local_identity(git_repository* repo);

// Classifies a URL exactly as written: no trimming, prefixes matched in lower
// case only. Forms: "https://", "http://", "ssh://" (account before the last
// "@" of the authority), the short SSH form "user@host:path", "file://"; all
// else is "other". Never fails.
RemoteEndpoint classify_remote_url(std::string_view url);

// The host of the text after a "scheme://" prefix: its authority (up to the
// first "/") after the last "@", cut at the first ":".
std::string_view authority_host(std::string_view rest);

// An https or http URL with its account replaced by `username`, or removed
// when `username` is absent or empty (a password goes with it). Any other
// URL fails with the text that SSH remotes authenticate on their own. A name
// holding "/", "?", "#", a backslash or a control character is refused: it would
// end the authority early and send the credentials to another host or path.
Result<std::string> url_with_username(std::string_view url, const std::optional<std::string>& username);

// Rewrites the account in the fetch URL of the remote `remote_name` (looked up
// under the name as given). The push URL is left alone.
Status set_remote_username(git_repository* repo, const std::string& remote_name,
                           const std::optional<std::string>& username);

}  // namespace identity
}  // namespace tw
