// Where a reference has pointed, newest movement first, read from its log
// in-process and never written. Each entry carries the commit it moved to in
// short (subject, author) and a one-word action the page filters by.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/json.hpp"

namespace tw {

struct ReflogEntry {
    std::string id;
    std::string short_id;
    std::optional<std::string> old_id;        // null for the entry that created the reference
    std::optional<std::string> old_short_id;  // null exactly when old_id is
    std::string message;                      // "" when absent or not UTF-8
    std::string action;
    std::optional<std::string> commit_summary;
    std::optional<std::string> author_name;
    int64_t time = 0;  // when the reference moved
};
void write_json(std::string& out, const ReflogEntry& v);

namespace refs {

// The action word of a reflog message: the first of "commit", "checkout",
// "reset", "rebase", "merge", "cherry-pick", "pull", "branch", "clone",
// "stash" that the message begins with (leading white space dropped, ASCII
// case ignored), else "other".
std::string reflog_action(std::string_view message);

// Up to `limit` entries of the log of `reference`: HEAD when absent or blank,
// a name that is "HEAD" or begins with "refs/" as given (trimmed), any other
// name as a local branch. A reference without a log answers []; a name that
// is not a valid reference name is refused. Nothing is ever written.
Result<std::vector<ReflogEntry>> reflog(git_repository* repo, const std::optional<std::string>& reference,
                                        uint64_t limit);

}  // namespace refs

}  // namespace tw
