// Creating commits: git itself records the index (new or amended commit) with
// the message on standard input, so the user's git configuration and hooks
// apply exactly as on the command line.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tw {

struct Session;

// Runs "git commit -F -" (with "--amend" when asked) in the working directory,
// the message bytes as its whole standard input. Git decides whether there is
// anything to commit or to amend; its refusal is the error.
Status run_git_commit(git_repository* repo, std::string_view message, bool amend);

// The id HEAD points to (40 lower-case hex digits).
Result<std::string> read_head_id(git_repository* repo);

// Commits, drops the session's cached graph once git has committed (even when
// HEAD cannot be read afterwards: the history changed all the same), and
// answers the new HEAD id.
Result<std::string> create_commit(Session& session, std::string_view message, bool amend);

}  // namespace tw
