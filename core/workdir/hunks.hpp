// Staging, unstaging and discarding one hunk of a file's diff, or only some of
// its changed lines. The chosen changes make a one-hunk patch; a plain file's
// index entry gets the patched blob here, exactly as `git apply --cached`
// would write it, and everything else (the working tree, an entry git must
// judge) goes to `git apply` with that patch.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tw {

enum class LineStageMode {
    Stage,    // unstaged diff, applied to the index
    Unstage,  // staged diff, applied to the index in reverse
    Discard,  // unstaged diff, applied to the working tree in reverse
};

// The old and new start lines of a hunk's range line ("@@ -10,4 +10,5 @@ ...").
struct HunkStarts {
    uint32_t old_start = 0;
    uint32_t new_start = 0;
};
Result<HunkStarts> parse_hunk_starts(std::string_view header);

// Line selection: indexes into the hunk's lines (context lines count); absent
// means the whole hunk, present but empty selects nothing.
using LineSelection = std::optional<std::vector<uint32_t>>;

// The patch that applies the selected changes of hunk `hunk` of `file`'s diff
// (the staged side for Unstage, else the unstaged side). Lines keep their own
// bytes (CR included, a missing final newline marked), so the patch applies to
// any text the diff could show.
Result<std::string> build_hunk_patch(git_repository* repo, std::string_view file, uint64_t hunk,
                                     const LineSelection& lines, LineStageMode mode);

// Builds the patch and applies it: to the index entry in this process when
// it is a plain file's entry holding the diff's side, else with `git apply`
// in the working directory.
Status stage_lines(git_repository* repo, std::string_view file, uint64_t hunk, const LineSelection& lines,
                   LineStageMode mode);

// stage_lines in each mode.
inline Status stage_hunk(git_repository* repo, std::string_view file, uint64_t hunk, const LineSelection& lines) {
    return stage_lines(repo, file, hunk, lines, LineStageMode::Stage);
}
inline Status unstage_hunk(git_repository* repo, std::string_view file, uint64_t hunk, const LineSelection& lines) {
    return stage_lines(repo, file, hunk, lines, LineStageMode::Unstage);
}
inline Status discard_hunk(git_repository* repo, std::string_view file, uint64_t hunk, const LineSelection& lines) {
    return stage_lines(repo, file, hunk, lines, LineStageMode::Discard);
}

}  // namespace tw
