// The hunks of a large file's diff without diffing the whole file.
//
// libgit2's line diff (xdiff) reads every line of both sides before it skips
// the common top and bottom; for a one-line change in a 100,000-line file that
// is nearly all of the work. Diffing only a slice around the changed middle
// gives the same hunks when nothing the diff decides depends on the lines cut
// away. Two things do: a line in the middle that has many or no copies in the
// other side's whole text is treated differently from one with a few, and a
// changed block can slide up or down over lines equal to its own. The slice is
// taken only when both give the same answer for the slice as for the whole
// texts, and otherwise not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tw {

// A slice of both texts: the same number of common lines cut from the top of
// each, the same number from the bottom; byte ranges into the texts.
struct DiffSlice {
    size_t old_begin = 0, old_end = 0;
    size_t new_begin = 0, new_end = 0;
    uint32_t lines_above = 0;  // lines cut from the top of each side
};

// Where the diff of `old_text` and `new_text` (libgit2's default line diff,
// whitespace compared, `context_lines` of context) may be computed on a slice
// with the same hunks, line for line, their numbers shifted by `lines_above`.
// None when the texts are equal, hold a NUL byte (libgit2 may call them
// binary) or no slice smaller than the whole is known to be safe.
std::optional<DiffSlice> safe_diff_slice(std::string_view old_text, std::string_view new_text,
                                         uint32_t context_lines);

}  // namespace tw
