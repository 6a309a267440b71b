/*
 * Turns a long diff into a compact first answer plus a kept list of line texts, and serves slices
 * of that list later. answer_json picks the form by line count, lets split_file_diff take the diff
 * apart, then files the texts under a new handle; lines looks that handle up. Both work on the
 * same queue under one mutex, and its order decides which texts are dropped first.
 */
#include "core/workdir/diff_pages.hpp"

#include <algorithm>

#include "core/base/json.hpp"

namespace tw {

namespace {

char kind_letter(DiffLineKind kind) {
    switch (kind) {
        case DiffLineKind::Addition: return '+';
        case DiffLineKind::Deletion: return '-';
        case DiffLineKind::Context: return ' ';
    }
    return ' ';
}

// The hunk's first old and new line numbers, when every line's numbers follow
// from them and its kind.
std::optional<PagedHunk> paged_hunk(const DiffHunk& hunk) {
    // A start of 0 means no line with that number has been seen yet, and it stays 0 when the hunk
    // has no line on that side, such as the old side of a hunk of pure additions.
    PagedHunk out;
    out.header = hunk.header;
    for (const DiffLine& line : hunk.lines) {
        if (line.old_lineno && out.old_start == 0) out.old_start = *line.old_lineno;
        if (line.new_lineno && out.new_start == 0) out.new_start = *line.new_lineno;
        if (out.old_start != 0 && out.new_start != 0) break;
    }
    uint32_t old_no = out.old_start;
    uint32_t new_no = out.new_start;
    out.kinds.reserve(hunk.lines.size());
    for (const DiffLine& line : hunk.lines) {
        const bool has_old = line.kind != DiffLineKind::Addition;
        const bool has_new = line.kind != DiffLineKind::Deletion;
        // A number that is missing, unexpected or out of step rejects the hunk. With starts 10 and
        // 12, the kinds " -+" must carry 10/12, then old 11 alone, then new 13 alone.
        if (line.old_lineno != (has_old ? std::optional<uint32_t>(old_no) : std::nullopt)) return std::nullopt;
        if (line.new_lineno != (has_new ? std::optional<uint32_t>(new_no) : std::nullopt)) return std::nullopt;
        old_no += has_old;
        new_no += has_new;
        out.kinds += kind_letter(line.kind);
    }
    return out;
}

}  // namespace

void write_json(std::string& out, const PagedHunk& v) {
    JsonObject o(out);
    o.field("header", v.header).field("oldStart", v.old_start).field("newStart", v.new_start).field("kinds", v.kinds);
}

void write_json(std::string& out, const PagedFileDiff& v) {
    JsonObject o(out);
    write_file_diff_head(o, v.head);
    o.field("hunks", v.hunks)
        .field("lineCount", v.line_count)
        .field("handle", v.handle)
        .field("lines", v.lines);
}

size_t file_diff_line_count(const FileDiff& diff) {
    size_t n = 0;
    for (const DiffHunk& h : diff.hunks) n += h.lines.size();
    return n;
}

std::optional<PagedFileDiff> split_file_diff(FileDiff& diff, std::vector<std::string>& texts) {
    PagedFileDiff out;
    out.hunks.reserve(diff.hunks.size());
    // Every hunk is checked before any text is moved, so a refusal leaves the diff whole for the
    // caller to write out in full.
    for (const DiffHunk& h : diff.hunks) {
        auto hunk = paged_hunk(h);
        if (!hunk) return std::nullopt;
        out.hunks.push_back(std::move(*hunk));
    }
    out.line_count = file_diff_line_count(diff);
    texts.clear();
    texts.reserve(out.line_count);
    for (DiffHunk& h : diff.hunks) {
        for (DiffLine& line : h.lines) texts.push_back(std::move(line.content));
    }
    // The line count and texts must be taken before this, as the head keeps only the other fields.
    diff.hunks.clear();
    out.head = std::move(diff);
    const size_t first = std::min(texts.size(), kFirstPageLines);
    // These are copied, not moved: the kept list stays complete, so an index into it is the line's
    // position in the whole diff.
    out.lines.assign(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(first));
    return out;
}

std::string DiffPageStore::answer_json(FileDiff diff) {
    if (file_diff_line_count(diff) < kPagedDiffMinLines) return to_json(diff);
    auto texts = std::make_shared<std::vector<std::string>>();
    auto paged = split_file_diff(diff, *texts);
    if (!paged) return to_json(diff);
    {
        std::lock_guard lock(mutex_);
        paged->handle = next_handle_++;
        kept_.push_back(Kept{paged->handle, std::move(texts)});
        while (kept_.size() > keep_) kept_.pop_front();
    }
    return to_json(*paged);
}

Result<std::vector<std::string>> DiffPageStore::lines(uint64_t handle, uint64_t start, uint64_t count) const {
    std::shared_ptr<const std::vector<std::string>> texts;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.handle == handle; });
        if (it != kept_.end()) {
            // Sharing ownership lets the slice be copied after the lock is released, even if
            // another call drops the entry meanwhile.
            texts = it->texts;
            Kept used = std::move(*it);
            kept_.erase(it);
            kept_.push_back(std::move(used));
        }
    }
    if (!texts) return CoreError::message("the lines of this diff are no longer kept: read the diff again");
    if (start > texts->size())
        return CoreError::message("line " + std::to_string(start) + " is past the end of the diff (" +
                                  std::to_string(texts->size()) + " lines)");
    // Capping count first keeps the sum from overflowing. With 12000 texts, start 11500 and count
    // 1000 give end 12000, so 500 lines; a start equal to the size gives an empty list.
    const uint64_t end = std::min<uint64_t>(texts->size(), start + std::min<uint64_t>(count, texts->size()));
    return std::vector<std::string>(texts->begin() + static_cast<std::ptrdiff_t>(start),
                                    texts->begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace tw
