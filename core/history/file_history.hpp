// File history: the commits reachable from HEAD that added, changed or removed
// one path, each judged against its first parent only. Read in-process; a
// session keeps what it learnt about commits and trees for its next calls.
#pragma once

#include <git2.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/records.hpp"

namespace tw {

// What file history keeps between calls of one session: commit headers and,
// for the last few paths asked for, what each tree read holds at the path.
// Both describe objects named by their ids, which never change, so neither
// goes out of date when the repository does; both are bounded.
class FileHistoryCache {
public:
    FileHistoryCache();
    ~FileHistoryCache();
    FileHistoryCache(FileHistoryCache&&) noexcept;
    FileHistoryCache& operator=(FileHistoryCache&&) noexcept;

    struct State;

private:
    friend Result<std::vector<CommitSummary>> walk_file_history(git_repository*, std::string_view, uint64_t,
                                                                FileHistoryCache*);
    std::unique_ptr<State> state_;
};

// Up to `limit` commits that touched `file`, newest first and no commit before
// any of its children. A commit is listed when the object at `file` in its tree
// differs from the one in its first parent's tree (present on one side only, or
// a different object id; the file mode alone never counts). Renames are not
// followed; a folder path lists the commits that changed anything below it.
// `file` is repository-relative and literal; an empty or absolute path, or one
// starting with a "." or ".." component, names nothing and answers []. An
// unborn HEAD is libgit2's error. `cache`, when given, is read and added to.
Result<std::vector<CommitSummary>> walk_file_history(git_repository* repo, std::string_view file, uint64_t limit,
                                                     FileHistoryCache* cache = nullptr);

}  // namespace tw
