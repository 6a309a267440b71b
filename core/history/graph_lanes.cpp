/*
 * Gives each row a lane and each parent edge inside the graph a lane, remembering between rows
 * which lanes are held and for which key. place() frees the lanes whose edges end at the row, then
 * holds lanes for its parents, so children must be placed before their parents. layout_lanes()
 * runs this over a whole graph with row numbers as keys.
 */
#include "core/history/graph_lanes.hpp"

#include <algorithm>

namespace tw {

uint32_t& LaneAssigner::waiting(uint32_t key) {
    // Growing moves the table, so a reference from here lasts only until the next call that grows
    // it.
    if (key >= waiting_.size()) waiting_.resize(std::max<size_t>(size_t(key) + 1, waiting_.size() * 2), npos);
    return waiting_[key];
}

uint32_t LaneAssigner::lowest_free() {
    while (free_hint_ < free_words_.size() && free_words_[free_hint_] == 0) ++free_hint_;
    if (free_hint_ < free_words_.size()) {
        return static_cast<uint32_t>(free_hint_ * 64 + __builtin_ctzll(free_words_[free_hint_]));
    }
    // A new lane, free until held.
    const auto lane = static_cast<uint32_t>(chain_next_.size());
    chain_next_.push_back(npos);
    if (lane / 64 >= free_words_.size()) free_words_.push_back(0);
    free_words_[lane / 64] |= uint64_t(1) << (lane % 64);
    // The search above may have passed this word: with lanes 0 to 2 held the hint is 1, yet new
    // lane 3 lies in word 0.
    free_hint_ = std::min<size_t>(free_hint_, lane / 64);
    return lane;
}

void LaneAssigner::hold(uint32_t lane, uint32_t key) {
    free_words_[lane / 64] &= ~(uint64_t(1) << (lane % 64));
    uint32_t& first = waiting(key);
    chain_next_[lane] = first;
    first = lane;
}

uint32_t LaneAssigner::place(uint32_t key, std::span<const uint32_t> parents, std::vector<uint32_t>& parent_lanes) {
    // The edges ending here free their lanes; the row takes the lowest.
    uint32_t own = npos;
    uint32_t& first = waiting(key);
    for (uint32_t l = first; l != npos; l = chain_next_[l]) {
        own = std::min(own, l);
        free_words_[l / 64] |= uint64_t(1) << (l % 64);
        free_hint_ = std::min<size_t>(free_hint_, l / 64);
    }
    // Emptied before hold() runs, which may grow waiting_ and leave `first` dangling.
    first = npos;
    if (own == npos) own = lowest_free();  // stays free: the commit's own slot is released
    for (size_t k = 0; k < parents.size(); ++k) {
        const uint32_t p = parents[k];
        if (p == npos) continue;
        uint32_t lane;
        if (k == 0) {
            lane = own;
            hold(lane, p);
        } else {
            lane = npos;
            // The chain is in no lane order, hence the full scan. A lane found here is already
            // chained; holding it again could link it to itself.
            for (uint32_t l = waiting(p); l != npos; l = chain_next_[l]) lane = std::min(lane, l);
            if (lane == npos) {
                lane = lowest_free();
                hold(lane, p);
            }
        }
        parent_lanes.push_back(lane);
    }
    return own;
}

LaneLayout layout_lanes(std::span<const uint32_t> row_begin, std::span<const uint32_t> parent_rows) {
    LaneLayout out;
    // row_begin has one entry more than there are rows, the last closing the final row.
    const size_t rows = row_begin.empty() ? 0 : row_begin.size() - 1;
    out.lanes.reserve(rows);
    out.parent_lanes.reserve(parent_rows.size());
    LaneAssigner lanes;
    for (size_t r = 0; r < rows; ++r) {
        const auto parents = parent_rows.subspan(row_begin[r], row_begin[r + 1] - row_begin[r]);
        out.lanes.push_back(lanes.place(static_cast<uint32_t>(r), parents, out.parent_lanes));
    }
    out.lane_count = lanes.lane_count();
    return out;
}

}  // namespace tw
