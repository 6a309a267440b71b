// The commit identity of a repository: which user.name and user.email git
// would put into new commits, where they come from, and a repository-local
// identity set and removed again. All of it reads and writes the repository's
// configuration in-process; git is never started.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"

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

}  // namespace identity
}  // namespace tw
