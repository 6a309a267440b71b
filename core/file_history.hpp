// File history: the commits reachable from HEAD that added, changed or removed
// one path, each judged against its first parent only. Read in-process through
// libgit2; nothing is kept between calls.
#pragma once

#include <git2.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records.hpp"

namespace tw {

// Up to `limit` commits that touched `file`, newest first and no commit before
// any of its children. A commit is listed when the object at `file` in its tree
// differs from the one in its first parent's tree (present on one side only, or
// a different object id; the file mode alone never counts). Renames are not
// followed; a folder path lists the commits that changed anything below it.
// `file` is repository-relative and literal; an empty or absolute path, or one
// starting with a "." or ".." component, names nothing and answers []. An
// unborn HEAD is libgit2's error.
Result<std::vector<CommitSummary>> walk_file_history(git_repository* repo, std::string_view file, uint64_t limit);

}  // namespace tw
