// Two versions of a series of commits compared with git's range-diff (a
// branch before and after a rebase, say): git pairs the commits of the two
// ranges, and its plain output is read back as one entry per pair with the
// diff git printed under it. Reads only.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

struct RangeDiffEntry {
    std::string status;  // "added", "deleted", "modified" or "equal"
    std::optional<uint64_t> old_num;
    std::optional<std::string> old_id;
    std::optional<std::string> old_short_id;
    std::optional<uint64_t> new_num;
    std::optional<std::string> new_id;
    std::optional<std::string> new_short_id;
    std::string summary;
    std::vector<std::string> diff_lines;
};
void write_json(std::string& out, const RangeDiffEntry& v);

struct RangeDiff {
    std::string range1;
    std::string range2;
    std::vector<RangeDiffEntry> entries;
};
void write_json(std::string& out, const RangeDiff& v);

// The entries of range-diff's plain output: a line indented by fewer than
// four blanks, of at least five words, whose first word is a position ("3:",
// or "-:" for none) and one of whose words is a lone "!", "<", "=" or ">"
// opens an entry; every other line after the first entry, the inner diff
// that git indents by four blanks among them, belongs to the entry above it.
std::vector<RangeDiffEntry> parse_range_diff(std::string_view output);

// "git range-diff --no-color <range1> <range2>" in the work tree. git takes
// no "--end-of-options" there, so a range starting with "-" is refused.
Result<RangeDiff> run_range_diff(git_repository* repo, std::string_view range1, std::string_view range2);

}  // namespace tw
