#include "core/workdir/diff_slice.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace tw {
namespace {

constexpr size_t kBlock = 4096;

// Bytes equal at the start of both texts.
size_t common_head(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Bytes equal at the end of both texts, at most `limit`.
size_t common_tail(std::string_view a, std::string_view b, size_t limit) {
    size_t i = 0;
    while (i + kBlock <= limit &&
           std::memcmp(a.data() + a.size() - i - kBlock, b.data() + b.size() - i - kBlock, kBlock) == 0)
        i += kBlock;
    while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return i;
}

// Just past the line that starts at `pos` (its line feed included).
size_t end_of_line(std::string_view text, size_t pos) {
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    return nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
}

// The start of the line that ends at `end` (> 0).
size_t start_of_line(std::string_view text, size_t end) {
    if (end <= 1) return 0;
    const void* nl = memrchr(text.data(), '\n', end - 1);
    return nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : 0;
}

bool starts_line(std::string_view text, size_t pos) { return pos == 0 || text[pos - 1] == '\n'; }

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
    return static_cast<long>(copies) >= limit ? 2 : 1;
}

// The distinct contents of the changed middle, with what the checks need of
// each. A cheap 16-bit key of every line filters out nearly all lines that
// are not among them before the table is asked.
class MiddleContents {
  public:
    struct Content {
        bool in_old = false, in_new = false;  // a middle line of that side has it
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

// The lines of text[from, to) (`to` ends a line or the text); their copies
// of middle contents are added to `counts` when given.
size_t scan_lines(const MiddleContents& middle, std::string_view text, size_t from, size_t to,
                  std::vector<uint32_t>* counts) {
    size_t lines = 0;
    for (size_t pos = from; pos < to; ++lines) {
        size_t end = end_of_line(text, pos);
        if (counts != nullptr) {
            long id = middle.find(text.substr(pos, end - pos));
            if (id >= 0) ++(*counts)[static_cast<size_t>(id)];
        }
        pos = end;
    }
    return lines;
}

}  // namespace

std::optional<DiffSlice> safe_diff_slice(std::string_view old_text, std::string_view new_text,
                                         uint32_t context_lines) {
    if (std::memchr(old_text.data(), '\0', old_text.size()) != nullptr ||
        std::memchr(new_text.data(), '\0', new_text.size()) != nullptr)
        return std::nullopt;
    // The common top and bottom in whole lines, as the line diff measures
    // them: the bottom never reaches into the top on either side.
    const size_t head = common_head(old_text, new_text);
    if (head == old_text.size() && head == new_text.size()) return std::nullopt;
    const size_t top_end = head == 0 ? 0 : start_of_line(old_text, head + 1);
    const size_t tail = common_tail(old_text, new_text, std::min(old_text.size(), new_text.size()) - top_end);
    size_t bottom_bytes = tail;
    if (!starts_line(old_text, old_text.size() - tail) || !starts_line(new_text, new_text.size() - tail)) {
        size_t next = tail == 0 ? old_text.size() : end_of_line(old_text, old_text.size() - tail);
        bottom_bytes = old_text.size() - next;
    }
    const size_t old_mid_end = old_text.size() - bottom_bytes, new_mid_end = new_text.size() - bottom_bytes;

    MiddleContents middle;
    for (size_t pos = top_end; pos < old_mid_end;) {
        size_t end = end_of_line(old_text, pos);
        middle.add(old_text.substr(pos, end - pos), true);
        pos = end;
    }
    for (size_t pos = top_end; pos < new_mid_end;) {
        size_t end = end_of_line(new_text, pos);
        middle.add(new_text.substr(pos, end - pos), false);
        pos = end;
    }
    auto& contents = middle.contents();

    // Copies in each whole side; the common top and bottom count for both.
    std::vector<uint32_t> shared(contents.size(), 0);
    const size_t top = scan_lines(middle, old_text, 0, top_end, &shared);
    const size_t bottom = scan_lines(middle, old_text, old_mid_end, old_text.size(), &shared);
    std::vector<uint32_t> old_copies = shared, new_copies = shared;
    const size_t old_mid_lines = scan_lines(middle, old_text, top_end, old_mid_end, &old_copies);
    const size_t new_mid_lines = scan_lines(middle, new_text, top_end, new_mid_end, &new_copies);
    const size_t n_old = top + old_mid_lines + bottom, n_new = top + new_mid_lines + bottom;

    // A changed block only slides over lines equal to changed lines of its
    // side, so the nearest common line above (below) the middle whose content
    // no middle line of that side has is a wall no block crosses. Cutting
    // beyond both sides' walls, past the context shown around a change, keeps
    // every slide and every context line as in the whole texts.
    auto blocks = [&](std::string_view line, bool old_side) {
        long id = middle.find(line);
        if (id < 0) return true;
        const auto& c = contents[static_cast<size_t>(id)];
        return !(old_side ? c.in_old : c.in_new);
    };
    // Walls as distances in lines from the middle (0: the line next to it).
    auto wall = [&](bool above) -> std::optional<size_t> {
        std::optional<size_t> old_wall, new_wall;
        size_t pos = above ? top_end : old_mid_end;
        for (size_t d = 0; (above ? pos > 0 : pos < old_text.size()) && (!old_wall || !new_wall); ++d) {
            size_t begin = above ? start_of_line(old_text, pos) : pos;
            size_t end = above ? pos : end_of_line(old_text, pos);
            std::string_view line = old_text.substr(begin, end - begin);
            if (!old_wall && blocks(line, true)) old_wall = d;
            if (!new_wall && blocks(line, false)) new_wall = d;
            pos = above ? begin : end;
        }
        if (!old_wall || !new_wall) return std::nullopt;
        return std::max(*old_wall, *new_wall);
    };
    const auto wall_above = wall(true), wall_below = wall(false);
    const size_t keep_above_min = wall_above ? std::min(top, *wall_above + context_lines + 2) : top;
    const size_t keep_below_min = wall_below ? std::min(bottom, *wall_below + context_lines + 2) : bottom;

    // A middle line's copies in the other side must fall in the same class
    // (none, a few, many) for the slice as for the whole texts; a wider
    // slice is tried when they do not.
    const long old_limit = copies_limit(n_old), new_limit = copies_limit(n_new);
    for (size_t widen = 0; widen <= 65536; widen = widen == 0 ? 8 : widen * 2) {
        const size_t keep_above = std::max(keep_above_min, std::min(top, widen));
        const size_t keep_below = std::max(keep_below_min, std::min(bottom, widen));
        if (keep_above == top && keep_below == bottom) return std::nullopt;
        size_t begin = top_end;
        for (size_t i = 0; i < keep_above; ++i) begin = start_of_line(old_text, begin);
        size_t end = old_mid_end;
        for (size_t i = 0; i < keep_below; ++i) end = end_of_line(old_text, end);
        std::vector<uint32_t> cut_shared(contents.size(), 0);
        scan_lines(middle, old_text, begin, top_end, &cut_shared);
        scan_lines(middle, old_text, old_mid_end, end, &cut_shared);
        std::vector<uint32_t> cut_old = cut_shared, cut_new = cut_shared;
        scan_lines(middle, old_text, top_end, old_mid_end, &cut_old);
        scan_lines(middle, new_text, top_end, new_mid_end, &cut_new);
        const long cut_old_limit = copies_limit(keep_above + old_mid_lines + keep_below);
        const long cut_new_limit = copies_limit(keep_above + new_mid_lines + keep_below);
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
        slice.old_begin = slice.new_begin = begin;
        slice.old_end = end;
        slice.new_end = new_mid_end + (end - old_mid_end);
        return slice;
    }
    return std::nullopt;
}

}  // namespace tw
