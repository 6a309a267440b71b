#include "core/history/graph_lanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace tw;

namespace {

constexpr uint32_t none = LaneAssigner::npos;

// Rows given as their parents' rows (none: a parent outside the graph).
using Table = std::vector<std::vector<uint32_t>>;

LaneLayout layout_of(const Table& table) {
    std::vector<uint32_t> begin{0};
    std::vector<uint32_t> parents;
    for (const auto& row : table) {
        parents.insert(parents.end(), row.begin(), row.end());
        begin.push_back(static_cast<uint32_t>(parents.size()));
    }
    return layout_lanes(begin, parents);
}

// The same rules written plainly: each lane holds the row its edge runs to,
// or nothing; every search scans all lanes.
LaneLayout plain_layout(const Table& table) {
    LaneLayout out;
    std::vector<uint32_t> held;
    auto lowest_free = [&] {
        auto it = std::find(held.begin(), held.end(), none);
        if (it != held.end()) return static_cast<uint32_t>(it - held.begin());
        held.push_back(none);
        return static_cast<uint32_t>(held.size() - 1);
    };
    for (uint32_t r = 0; r < table.size(); ++r) {
        auto own_it = std::find(held.begin(), held.end(), r);
        std::replace(held.begin(), held.end(), r, none);
        const uint32_t own = own_it != held.end() ? static_cast<uint32_t>(own_it - held.begin()) : lowest_free();
        out.lanes.push_back(own);
        for (size_t k = 0; k < table[r].size(); ++k) {
            const uint32_t p = table[r][k];
            if (p == none) continue;
            uint32_t lane = own;
            if (k != 0) {
                auto it = std::find(held.begin(), held.end(), p);
                lane = it != held.end() ? static_cast<uint32_t>(it - held.begin()) : lowest_free();
            }
            held[lane] = p;
            out.parent_lanes.push_back(lane);
        }
    }
    out.lane_count = static_cast<uint32_t>(held.size());
    return out;
}

// A history of `rows` rows: each row's parents lie below it, a few are
// outside the graph, some rows have none (roots) and some several (merges).
Table random_table(std::mt19937& rng, uint32_t rows) {
    Table t(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t below = rows - r - 1;
        const int count = below == 0 ? 0 : std::discrete_distribution<int>({1, 12, 4, 1})(rng);
        for (int k = 0; k < count; ++k) {
            if (std::uniform_int_distribution<int>(0, 15)(rng) == 0) {
                t[r].push_back(none);
                continue;
            }
            // Mostly a near row, as histories are; sometimes a far one.
            const uint32_t reach = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? below : std::min(below, 3u);
            const uint32_t p = r + 1 + std::uniform_int_distribution<uint32_t>(0, reach - 1)(rng);
            if (std::find(t[r].begin(), t[r].end(), p) == t[r].end()) t[r].push_back(p);
        }
    }
    return t;
}

// What every layout keeps to: an edge runs to its parent's dot in a lane at
// or right of it (where it bends in), a first parent's edge leaves in the
// row's own lane, and no lane carries two lines at once (two edges to
// different rows, or an edge passing through another row's dot).
void expect_sound(const Table& table, const LaneLayout& l) {
    struct Edge {
        uint32_t from, to, lane;
    };
    std::vector<Edge> edges;
    size_t e = 0;
    for (uint32_t r = 0; r < table.size(); ++r) {
        for (size_t k = 0; k < table[r].size(); ++k) {
            if (table[r][k] == none) continue;
            ASSERT_LT(e, l.parent_lanes.size());
            const Edge edge{r, table[r][k], l.parent_lanes[e++]};
            EXPECT_GE(edge.lane, l.lanes[edge.to]) << r << " -> " << edge.to;
            if (k == 0) EXPECT_EQ(edge.lane, l.lanes[r]) << "row " << r;
            EXPECT_LT(edge.lane, l.lane_count);
            edges.push_back(edge);
        }
    }
    EXPECT_EQ(e, l.parent_lanes.size());
    for (const Edge& a : edges) {
        for (uint32_t q = a.from + 1; q < a.to; ++q) {
            EXPECT_NE(l.lanes[q], a.lane) << "row " << q << "'s dot on the edge " << a.from << " -> " << a.to;
        }
        for (const Edge& b : edges) {
            const bool overlap = std::max(a.from, b.from) < std::min(a.to, b.to);
            if (overlap && a.lane == b.lane) EXPECT_EQ(a.to, b.to) << a.from << " and " << b.from << " share a lane";
        }
    }
}

}  // namespace

TEST(LaneLayout, HandMadeShapes) {
    struct Case {
        const char* what;
        Table table;
        std::vector<uint32_t> lanes;
        std::vector<uint32_t> parent_lanes;
        uint32_t lane_count;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {}, 0},
        {"a line", {{1}, {2}, {}}, {0, 0, 0}, {0, 0}, 1},
        {"a branch merged back", {{1, 2}, {3}, {3}, {}}, {0, 0, 1, 0}, {0, 1, 0, 1}, 2},
        {"two children of one parent", {{2}, {2}, {}}, {0, 1, 0}, {0, 1}, 2},
        {"an octopus", {{1, 2, 3}, {}, {}, {}}, {0, 0, 1, 2}, {0, 1, 2}, 3},
        {"a merge joins an edge already running to its parent", {{3}, {2, 3}, {3}, {}}, {0, 1, 1, 0}, {0, 1, 0, 1}, 2},
        {"a merge whose parent no edge runs to takes a free lane", {{2}, {2, 3}, {3}, {}}, {0, 1, 0, 0}, {0, 1, 2, 0},
         3},
        {"first parent outside the graph: the lane ends", {{none, 1}, {}}, {0, 0}, {0}, 1},
        {"two roots", {{}, {}}, {0, 0}, {}, 1},
        {"a freed lane is taken again, lowest first", {{3}, {2}, {3}, {}}, {0, 1, 1, 0}, {0, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LaneLayout l = layout_of(c.table);
        EXPECT_EQ(l.lanes, c.lanes);
        EXPECT_EQ(l.parent_lanes, c.parent_lanes);
        EXPECT_EQ(l.lane_count, c.lane_count);
        expect_sound(c.table, l);
    }
}

// Random histories lay out as the plain rules do and keep every line apart.
TEST(LaneLayout, RandomHistoriesFollowThePlainRules) {
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        const uint32_t rows = std::uniform_int_distribution<uint32_t>(1, round < 300 ? 40 : 300)(rng);
        const Table table = random_table(rng, rows);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " rows");
        const LaneLayout l = layout_of(table);
        const LaneLayout plain = plain_layout(table);
        ASSERT_EQ(l.lanes, plain.lanes);
        ASSERT_EQ(l.parent_lanes, plain.parent_lanes);
        ASSERT_EQ(l.lane_count, plain.lane_count);
        expect_sound(table, l);
        if (HasFailure()) break;
    }
}

// Rows placed one at a time under keys of the caller's choosing (here sparse
// and out of order) lay out as the whole table does.
TEST(LaneLayout, RowByRowUnderAnyKeysMatchesTheWholeTable) {
    std::mt19937 rng(5);
    const Table table = random_table(rng, 200);
    std::vector<uint32_t> key(table.size());
    for (uint32_t r = 0; r < key.size(); ++r) key[r] = (r * 7919u) % 1000u + 3u;
    LaneAssigner lanes;
    LaneLayout by_key;
    for (uint32_t r = 0; r < table.size(); ++r) {
        std::vector<uint32_t> parents;
        for (uint32_t p : table[r]) parents.push_back(p == none ? none : key[p]);
        by_key.lanes.push_back(lanes.place(key[r], parents, by_key.parent_lanes));
    }
    const LaneLayout whole = layout_of(table);
    EXPECT_EQ(by_key.lanes, whole.lanes);
    EXPECT_EQ(by_key.parent_lanes, whole.parent_lanes);
    EXPECT_EQ(lanes.lane_count(), whole.lane_count);
}
