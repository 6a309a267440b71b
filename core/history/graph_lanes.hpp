// The lane layout of the commit graph, apart from reading: given the rows in
// display order and, for each, the rows of its parents, the lane of each
// row's dot and the lane each parent edge runs down in. A row takes the
// lowest lane of the edges that end at it (all of them end there and free
// their lanes), else the lowest free lane; its first parent's edge continues
// in its own lane, any other parent's joins an edge already running to that
// parent, else takes the lowest free lane.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tw {

// The layout made row by row, for a walk that hands rows out before it knows
// the rows below them: commits (and their parents) are named by keys, small
// dense numbers of the caller's choosing (a row, a node), not by rows.
class LaneAssigner {
public:
    static constexpr uint32_t npos = UINT32_MAX;

    // Lays out the next row, of the commit `key`, whose parents are
    // `parents` (keys, in parent order; npos for a parent outside the
    // graph). Appends the lane of each edge (each parent but those outside)
    // to `parent_lanes` and answers the row's own lane.
    uint32_t place(uint32_t key, std::span<const uint32_t> parents, std::vector<uint32_t>& parent_lanes);

    // The lanes used so far (the highest lane given, plus one).
    uint32_t lane_count() const { return static_cast<uint32_t>(chain_next_.size()); }

private:
    // The lowest free lane, a new one when none is.
    uint32_t lowest_free();
    // Marks `lane` as holding an edge that runs down to `key`.
    void hold(uint32_t lane, uint32_t key);
    uint32_t& waiting(uint32_t key);

    // The lanes held by edges running to one key are chained, so that a row
    // finds its edges without scanning every lane: waiting_[key] is the
    // first, chain_next_[lane] the next.
    std::vector<uint32_t> waiting_;
    std::vector<uint32_t> chain_next_;
    // Free lanes as bits, and the first word that may hold one.
    std::vector<uint64_t> free_words_;
    size_t free_hint_ = 0;
};

// The whole layout of a graph. Row r's parents are
// parent_rows[row_begin[r] .. row_begin[r + 1]), each a row below r or npos
// for a parent outside the graph.
struct LaneLayout {
    std::vector<uint32_t> lanes;         // each row's own lane
    std::vector<uint32_t> parent_lanes;  // each edge's lane, in the order of parent_rows without the npos
    uint32_t lane_count = 0;
};
LaneLayout layout_lanes(std::span<const uint32_t> row_begin, std::span<const uint32_t> parent_rows);

}  // namespace tw
