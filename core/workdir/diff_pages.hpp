// Large file diffs cross to the page in pages. A diff of many lines answered
// whole is megabytes of JSON that the page must read before it can show a
// row; instead its first answer carries every hunk's header, where its
// numbering starts and one kind letter per line (all the page needs to lay
// the whole diff out, pair lines and draw the overview), the texts of its
// first lines, and a handle under which the texts of the other lines are
// kept for the page to ask for in pages. Smaller diffs keep the FileDiff form.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/records.hpp"

namespace tw {

// Diffs with at least this many lines (over all hunks) are answered paged.
constexpr size_t kPagedDiffMinLines = 10000;
// How many line texts the first answer of a paged diff carries.
constexpr size_t kFirstPageLines = 1000;

// One hunk of a paged diff. `kinds` holds one letter per line: ' ' context,
// '+' addition, '-' deletion. A context or deletion line takes the next old
// line number from `oldStart`, a context or addition line the next new one
// from `newStart`.
struct PagedHunk {
    std::string header;
    uint32_t old_start = 0;
    uint32_t new_start = 0;
    std::string kinds;
};
void write_json(std::string& out, const PagedHunk& v);

// The first answer of a paged diff: the FileDiff's own fields (`head`, its
// hunks left empty), its hunks without their lines, the number of lines, the
// handle of the kept texts and the texts of the first lines (in patch order
// over all hunks).
struct PagedFileDiff {
    FileDiff head;
    std::vector<PagedHunk> hunks;
    uint64_t line_count = 0;
    uint64_t handle = 0;
    std::vector<std::string> lines;
};
void write_json(std::string& out, const PagedFileDiff& v);

// The number of lines of a diff over all its hunks.
size_t file_diff_line_count(const FileDiff& diff);

// The paged form of `diff`, taken apart for it (every line's text moves to
// `texts`), or nothing and `diff` untouched when a hunk's line numbers do
// not run on one by one, which the paged form could not carry.
std::optional<PagedFileDiff> split_file_diff(FileDiff& diff, std::vector<std::string>& texts);

// The texts of the paged diffs recently answered or read, under their
// handles. Past a small number the one least recently used is let go: a page
// reads the texts of the diffs it shows within moments of their answer, and
// a text that is gone is a clear error, never a wrong line.
class DiffPageStore {
public:
    explicit DiffPageStore(size_t keep = 4) : keep_(keep) {}

    // The JSON answer for `diff`: the FileDiff itself under
    // kPagedDiffMinLines lines, else its paged form with the texts kept.
    std::string answer_json(FileDiff diff);

    // The texts of lines [start, start + count) of a kept diff (fewer at its
    // end).
    Result<std::vector<std::string>> lines(uint64_t handle, uint64_t start, uint64_t count) const;

private:
    struct Kept {
        uint64_t handle;
        std::shared_ptr<const std::vector<std::string>> texts;
    };
    const size_t keep_;
    mutable std::mutex mutex_;
    mutable std::deque<Kept> kept_;  // least recently used first
    uint64_t next_handle_ = 1;
};

}  // namespace tw
