// Blame: for every line of one file as HEAD holds it, the commit that last
// changed the line, its author and time. git's blame attributes the lines;
// the file's text and each commit's author and summary are read through
// libgit2. The working tree plays no part.
#pragma once

#include <git2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/git_args.hpp"

namespace tw {

struct BlameLine {
    uint32_t line = 0;        // counting from 1, as HEAD holds the file
    std::string id;           // the commit that last changed the line, 40 digits
    std::string short_id;     // always the first 8 digits of `id`
    std::string author_name;  // "" when not valid UTF-8
    int64_t time = 0;         // author time, seconds since the epoch
    std::string summary;      // "" when the commit cannot be read
    std::string content;      // the line without its line break
};
void write_json(std::string& out, const BlameLine& v);

// One BlameLine per line of `file` in HEAD's tree, in line order. A line ends
// at a line feed (a carriage return right before it is dropped too); text after
// the last line feed is a line of its own; invalid UTF-8 becomes U+FFFD. `file`
// is repository-relative and literal: an empty, absolute, "." or ".." path is
// refused before libgit2 sees it. A binary blob is refused with
// "cannot blame binary file {}"; a path HEAD does not hold is libgit2's error.
Result<std::vector<BlameLine>> blame_lines(git_repository* repo, std::string_view file);

// The argument list of git's blame of `path` at the commit `head_id` (see
// core/base/git_args.hpp).
Result<GitArgList> blame_args(std::string_view head_id, std::string_view path);

// The same on a repository handle of its own, opened at `repo_dir` (the
// working directory, or the git directory of a bare repository): a blame can
// run for minutes, and this way it needs nothing of the session while it runs.
Result<std::vector<BlameLine>> blame_lines_at(const std::string& repo_dir, std::string_view file);

}  // namespace tw
