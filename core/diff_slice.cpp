#include "core/diff_slice.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace tw {
namespace {

using Lines = std::vector<std::string_view>;

// Lines with their line feed, as the line diff reads them (the last one may
// lack it).
Lines split_lines(std::string_view text) {
    Lines lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* stop = nl != nullptr ? static_cast<const char*>(nl) + 1 : end;
        lines.emplace_back(p, static_cast<size_t>(stop - p));
        p = stop;
    }
    return lines;
}

// The line diff's limit on copies: a changed line with at least this many
// copies in the other side counts as "many" (integer square root by shifts,
// at most 1024), one with none as "none".
long copies_limit(size_t lines) {
    long root = 1;
    for (auto n = static_cast<long>(lines); n > 0; n >>= 2) root <<= 1;
    return std::min(root, 1024L);
}

int copies_class(uint32_t copies, long limit) {
    if (copies == 0) return 0;
    return copies >= limit ? 2 : 1;
}

// The distinct contents of the changed middle, with what the checks need of
// each. A cheap 16-bit key of every line filters out nearly all lines that
// are not among them before the table is asked.
class MiddleContents {
  public:
    struct Content {
        bool in_old = false, in_new = false;  // a middle line of that side has it
        uint32_t old_copies = 0, new_copies = 0;
    };

    void add(std::string_view line, bool old_side) {
        auto [it, fresh] = ids_.try_emplace(line, static_cast<uint32_t>(contents_.size()));
        if (fresh) {
            contents_.emplace_back();
            uint16_t k = key(line);
            filter_[k >> 6] |= uint64_t{1} << (k & 63);
        }
        (old_side ? contents_[it->second].in_old : contents_[it->second].in_new) = true;
    }

    // The content's number, or -1 for a line that is not in the middle.
    long find(std::string_view line) const {
        uint16_t k = key(line);
        if ((filter_[k >> 6] & (uint64_t{1} << (k & 63))) == 0) return -1;
        auto it = ids_.find(line);
        return it == ids_.end() ? -1 : static_cast<long>(it->second);
    }

    std::vector<Content>& contents() { return contents_; }

  private:
    static uint16_t key(std::string_view line) {
        uint64_t head = 0, tail = 0;
        std::memcpy(&head, line.data(), std::min<size_t>(8, line.size()));
        if (line.size() > 8) std::memcpy(&tail, line.data() + line.size() - 8, 8);
        uint64_t h = head * 0x9E3779B97F4A7C15ULL ^ tail * 0xC2B2AE3D27D4EB4FULL ^ line.size() * 0x165667B19E3779F9ULL;
        return static_cast<uint16_t>(h >> 48);
    }

    std::unordered_map<std::string_view, uint32_t> ids_;
    std::vector<Content> contents_;
    std::vector<uint64_t> filter_ = std::vector<uint64_t>(1024, 0);
};

// Adds the copies of middle contents among lines [from, to) to `counts`.
void count_copies(const MiddleContents& middle, const Lines& lines, size_t from, size_t to,
                  std::vector<uint32_t>& counts) {
    for (size_t i = from; i < to; ++i) {
        long id = middle.find(lines[i]);
        if (id >= 0) ++counts[static_cast<size_t>(id)];
    }
}

size_t byte_at(const Lines& lines, size_t line, std::string_view text) {
    return line < lines.size() ? static_cast<size_t>(lines[line].data() - text.data()) : text.size();
}

}  // namespace

std::optional<DiffSlice> safe_diff_slice(std::string_view old_text, std::string_view new_text,
                                         uint32_t context_lines) {
    if (std::memchr(old_text.data(), '\0', old_text.size()) != nullptr ||
        std::memchr(new_text.data(), '\0', new_text.size()) != nullptr)
        return std::nullopt;
    const Lines old_lines = split_lines(old_text);
    const Lines new_lines = split_lines(new_text);
    const size_t n_old = old_lines.size(), n_new = new_lines.size();

    // The common top and bottom, measured as the line diff measures them.
    const size_t shorter = std::min(n_old, n_new);
    size_t top = 0;
    while (top < shorter && old_lines[top] == new_lines[top]) ++top;
    size_t bottom = 0;
    while (bottom < shorter - top && old_lines[n_old - 1 - bottom] == new_lines[n_new - 1 - bottom]) ++bottom;
    if (top == n_old && top == n_new) return std::nullopt;
    const size_t old_mid_end = n_old - bottom, new_mid_end = n_new - bottom;

    MiddleContents middle;
    for (size_t i = top; i < old_mid_end; ++i) middle.add(old_lines[i], true);
    for (size_t i = top; i < new_mid_end; ++i) middle.add(new_lines[i], false);
    auto& contents = middle.contents();

    // Copies in each whole side; the common top and bottom count for both.
    std::vector<uint32_t> shared(contents.size(), 0), old_copies, new_copies;
    count_copies(middle, old_lines, 0, top, shared);
    count_copies(middle, old_lines, old_mid_end, n_old, shared);
    old_copies = new_copies = shared;
    count_copies(middle, old_lines, top, old_mid_end, old_copies);
    count_copies(middle, new_lines, top, new_mid_end, new_copies);

    // A changed block only slides over lines equal to changed lines of its
    // side, so the nearest common line above (below) the middle whose content
    // no middle line of that side has is a wall no block crosses. Cutting
    // beyond both sides' walls, past the context shown around a change, keeps
    // every slide and every context line as in the whole texts.
    auto blocks = [&](std::string_view line, bool old_side) {
        long id = middle.find(line);
        return id < 0 || !(old_side ? contents[static_cast<size_t>(id)].in_old : contents[static_cast<size_t>(id)].in_new);
    };
    auto nearest_wall = [&](auto line_at, size_t count) -> std::optional<size_t> {
        std::optional<size_t> old_wall, new_wall;
        for (size_t d = 0; d < count && (!old_wall || !new_wall); ++d) {
            std::string_view line = line_at(d);
            if (!old_wall && blocks(line, true)) old_wall = d;
            if (!new_wall && blocks(line, false)) new_wall = d;
        }
        if (!old_wall || !new_wall) return std::nullopt;
        return std::max(*old_wall, *new_wall);
    };
    // Walls as distances from the middle: d lines above it, d lines below it.
    auto wall_above = nearest_wall([&](size_t d) { return old_lines[top - 1 - d]; }, top);
    auto wall_below = nearest_wall([&](size_t d) { return old_lines[old_mid_end + d]; }, bottom);
    const size_t keep_above_min = wall_above ? std::min(top, *wall_above + context_lines + 2) : top;
    const size_t keep_below_min = wall_below ? std::min(bottom, *wall_below + context_lines + 2) : bottom;

    // A middle line's copies in the other side must fall in the same class
    // (none, a few, many) for the slice as for the whole texts; a wider
    // slice is tried when they do not.
    const long old_limit = copies_limit(n_old), new_limit = copies_limit(n_new);
    for (size_t widen : {size_t{0}, size_t{256}, size_t{4096}, size_t{65536}}) {
        const size_t keep_above = std::max(keep_above_min, std::min(top, widen));
        const size_t keep_below = std::max(keep_below_min, std::min(bottom, widen));
        if (keep_above == top && keep_below == bottom) return std::nullopt;
        std::vector<uint32_t> cut_shared(contents.size(), 0);
        count_copies(middle, old_lines, top - keep_above, top, cut_shared);
        count_copies(middle, old_lines, old_mid_end, old_mid_end + keep_below, cut_shared);
        std::vector<uint32_t> cut_old = cut_shared, cut_new = cut_shared;
        count_copies(middle, old_lines, top, old_mid_end, cut_old);
        count_copies(middle, new_lines, top, new_mid_end, cut_new);
        const size_t cut_n_old = keep_above + (old_mid_end - top) + keep_below;
        const size_t cut_n_new = keep_above + (new_mid_end - top) + keep_below;
        const long cut_old_limit = copies_limit(cut_n_old), cut_new_limit = copies_limit(cut_n_new);
        bool same = true;
        for (size_t id = 0; id < contents.size() && same; ++id) {
            if (contents[id].in_old)
                same = copies_class(new_copies[id], old_limit) == copies_class(cut_new[id], cut_old_limit);
            if (same && contents[id].in_new)
                same = copies_class(old_copies[id], new_limit) == copies_class(cut_old[id], cut_new_limit);
        }
        if (!same) continue;
        DiffSlice slice;
        slice.lines_above = static_cast<uint32_t>(top - keep_above);
        slice.old_begin = byte_at(old_lines, top - keep_above, old_text);
        slice.new_begin = byte_at(new_lines, top - keep_above, new_text);
        slice.old_end = byte_at(old_lines, old_mid_end + keep_below, old_text);
        slice.new_end = byte_at(new_lines, new_mid_end + keep_below, new_text);
        return slice;
    }
    return std::nullopt;
}

}  // namespace tw
