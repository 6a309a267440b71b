// Git LFS pointer files: the small text file stored in place of a large file.
// Recognising one lets a diff show the stored object's id and size instead of
// three lines of key/value text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/records.hpp"

namespace tw {

// Reads the lines of one side of a small diff (each without its line end) as
// an LFS pointer: the first non-blank line must be the pointer version line,
// then an "oid " line and a readable "size " line (the last size line counts)
// in any order. Answers nothing when the lines are not a pointer; never fails.
std::optional<LfsPointer> parse_lfs_pointer(const std::vector<std::string>& lines);

}  // namespace tw
