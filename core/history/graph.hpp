// The commit graph of one repository: every commit reachable from the tips of a
// scope, in one fixed row order (children before parents, newest committer time
// first), each with the lane of its dot and the rows and lanes of its parents.
// Pages of rows are served from the built graph; a per-session cache keeps the
// parents and committer time of every commit seen, so that a rebuild reads only
// the commits it has not met before.
#pragma once

#include <git2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/oid_map.hpp"
#include "core/base/json.hpp"
#include "core/base/records.hpp"

namespace tw {

// The order of rows among the commits whose children all have rows: the newer
// committer time first, the greater id on equal times. True when (ta, a)
// comes after (tb, b).
inline bool row_order_less(int64_t ta, const git_oid& a, int64_t tb, const git_oid& b) {
    if (ta != tb) return ta < tb;
    return std::memcmp(a.id, b.id, GIT_OID_RAWSZ) < 0;
}

// A max-heap of node numbers in a vector, ordered by `less` over the numbers.
template <class Less>
void node_heap_push(std::vector<uint32_t>& heap, uint32_t n, Less less) {
    heap.push_back(n);
    std::push_heap(heap.begin(), heap.end(), less);
}
template <class Less>
void node_heap_pop(std::vector<uint32_t>& heap, Less less) {
    std::pop_heap(heap.begin(), heap.end(), less);
    heap.pop_back();
}

// The search data of one commit: its summary, author name and author e-mail,
// lower-cased and joined by line feeds (the id, which a query may also begin,
// is the row's own). Filled by the commit search; the graph build only prunes
// it.
struct SearchEntry {
    std::string text;
};

// One row of a built graph. Its parent edges are the ranges
// [parent_begin, parent_begin + parent_count) of the graph's parent_rows and
// parent_lanes; use CommitGraph::parent_rows_of / parent_lanes_of.
struct GraphNode {
    git_oid id;
    uint32_t lane = 0;
    uint32_t parent_begin = 0;
    uint32_t parent_count = 0;
};

// One built graph; replaced whole, never edited in place.
struct CommitGraph {
    std::vector<GraphNode> nodes;  // row order: a node's row is its position
    // Parent edges of all nodes, node after node, each node's in its parent
    // order: the parent's row and the lane the edge runs down in. Parents that
    // are not in the graph have no entry.
    std::vector<uint32_t> parent_rows;
    std::vector<uint32_t> parent_lanes;
    // Built by the commit search on first use; absent in a fresh graph. Each
    // row's entry lives in the session's GraphCache::search_texts, which only a
    // graph build (that replaces this graph) ever shrinks.
    std::optional<std::vector<const SearchEntry*>> search_index;
    uint32_t lane_count = 0;
    // The references left out because the object they name is stored but
    // cannot be read (full names, sorted); the rest of the history is shown.
    std::vector<std::string> unreadable_refs;

    uint32_t row_count() const { return static_cast<uint32_t>(nodes.size()); }
    std::span<const uint32_t> parent_rows_of(uint32_t row) const {
        const GraphNode& n = nodes[row];
        return {parent_rows.data() + n.parent_begin, n.parent_count};
    }
    std::span<const uint32_t> parent_lanes_of(uint32_t row) const {
        const GraphNode& n = nodes[row];
        return {parent_lanes.data() + n.parent_begin, n.parent_count};
    }
};

// The commits a graph build has read: id -> (parent ids in parent order,
// committer time). Ids are interned into dense slots so that a rebuild walks
// known history with array lookups only; a slot may also stand for an id that
// was named as a parent but not (or not successfully) read, which counts as
// not cached.
class CommitTable {
public:
    static constexpr uint32_t npos = UINT32_MAX;

    // Number of slots (read commits and ids only named as parents).
    uint32_t slot_count() const { return static_cast<uint32_t>(slots_.size()); }
    // Number of commits whose parents and time are known.
    size_t commit_count() const { return commit_count_; }

    // Makes room for `slots` slots in all, so a large first build does not
    // regrow the table step by step.
    void reserve(size_t slots);

    uint32_t find(const git_oid& id) const;
    // The slot of `id`, adding an unread slot when it is new.
    uint32_t intern(const git_oid& id);

    const git_oid& id(uint32_t slot) const { return slots_[slot].id; }
    bool known(uint32_t slot) const { return slots_[slot].parent_count != unread; }
    int64_t time(uint32_t slot) const { return slots_[slot].time; }
    std::span<const uint32_t> parents(uint32_t slot) const {
        const Slot& s = slots_[slot];
        if (s.parent_count == unread) return {};
        return {parents_.data() + s.parent_begin, s.parent_count};
    }
    // Records a read commit (its parents given as slots). A slot is recorded once.
    void set_commit(uint32_t slot, int64_t time, std::span<const uint32_t> parent_slots);

    // True when `id` is a read commit.
    bool contains_commit(const git_oid& id) const {
        uint32_t s = find(id);
        return s != npos && known(s);
    }

    // Keeps only the slots whose flag is set, renumbering them. Every parent of
    // a kept read commit must be kept too.
    void retain(const std::vector<uint8_t>& keep);

private:
    static constexpr uint32_t unread = UINT32_MAX;
    struct Slot {
        git_oid id;
        uint32_t parent_begin;
        uint32_t parent_count;  // `unread` until the commit is read
        int64_t time;
    };
    void grow();
    void rehash(size_t buckets);

    std::vector<Slot> slots_;
    std::vector<uint32_t> parents_;
    std::vector<uint32_t> buckets_;  // open addressing: slot + 1, 0 when empty
    size_t commit_count_ = 0;
};

// Per-session data reused from one graph build to the next; never dropped.
struct GraphCache {
    CommitTable commits;
    std::unordered_map<git_oid, SearchEntry, OidHash, OidEqual> search_texts;
    // Commits the last build had to look up (they were not in `commits`).
    uint64_t lookups_last_build = 0;
    // Commits the last search-index build had to read (their entries were not
    // in `search_texts`), counting those the graph build before it read for it.
    uint64_t search_reads_last_index = 0;
    // Search texts the last graph build kept from the commits it read.
    uint64_t search_reads_by_build = 0;
};

// A search text a build read on the way: of the commit `id`, at row `row`
// of the built graph (npos when its row is to be looked up by id).
struct FreshText {
    git_oid id;
    uint32_t row;
    SearchEntry entry;
};

// What a build for the commit search does with the commits it reads whole
// anyway (core/history/search.hpp), so that the search needs no second pass over the
// history: the build only hands the bytes on and gathers what comes back.
class BuildTexts {
public:
    virtual ~BuildTexts() = default;
    // The search text of a commit from its raw bytes; nothing when the
    // plain reading cannot take it (the search reads that commit itself).
    // Called from several threads at once.
    virtual std::optional<SearchEntry> text_of(std::string_view raw) const = 0;
    // The texts read of the graph's commits that `cache` did not hold yet,
    // once the graph is built and the cache pruned to it.
    virtual void finish(CommitGraph& graph, GraphCache& cache, std::vector<FreshText> fresh) = 0;
};

// Builds the graph of `scope`, reading and updating `cache`. Fails only when
// the reference list cannot be opened; unreadable references and commits are
// left out (a reference whose object is stored but cannot be read is named
// in the graph's unreadable_refs). `texts`, when given, sees the bytes of every commit the build
// reads (see BuildTexts).
Result<CommitGraph> build_commit_graph(git_repository* repo, GraphCache& cache, GraphScope scope,
                                       BuildTexts* texts = nullptr);

// The objects the scope's references and HEAD name, sorted and without
// repeats: all a build of the scope's graph starts from, so that two equal
// answers mean the same graph (commits never change).
Result<std::vector<git_oid>> graph_tip_targets(git_repository* repo, GraphScope scope);

// The rows of a scope's graph from the first on, each handed out as soon as
// it is final, without reading the history below it: the same rows, lanes and
// parent edges build_commit_graph gives. Being sure of a row needs to know
// that no unread commit can be a child of it, which git's commit-graph file
// tells through each commit's topological level; a repository without such a
// file (or with levels unset) has no prefix walk.
class GraphPrefix {
public:
    // A handed-out row: its commit, its lane, and its parent edges (the
    // parents that are in the graph, in parent order, and the lanes the edges
    // run down in). A parent's row is known once that parent is handed out.
    struct Row {
        git_oid id;
        uint32_t node = 0;  // the commit's number in row_of_node
        uint32_t lane = 0;
        std::vector<uint32_t> parent_nodes;  // see row_of_node
        std::vector<uint32_t> parent_lanes;
    };
    // Nothing when the repository has no commit-graph file. Fails as
    // build_commit_graph does when the references cannot be listed.
    static Result<std::unique_ptr<GraphPrefix>> open(git_repository* repo, GraphScope scope);
    ~GraphPrefix();

    // The next row; nothing when every row has been handed out, or when the
    // walk met a commit whose level the file left unset (see usable).
    std::optional<Row> next();
    // False once the walk met a commit without a level: the rows handed out
    // cannot be trusted, and the graph has to be built whole.
    bool usable() const;
    // The row of a node named in a Row's parent_nodes; npos until handed out.
    uint32_t row_of_node(uint32_t node) const;
    uint32_t rows_handed_out() const;
    // Commits whose parents were looked up so far, for the tests that check
    // the walk stays short.
    uint64_t commits_read() const;

private:
    struct State;
    explicit GraphPrefix(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

struct GraphSummary {
    uint32_t row_count = 0;
    uint32_t lane_count = 0;
    // CommitGraph::unreadable_refs; in the JSON only when there are any.
    std::vector<std::string> unreadable_refs;
};
void write_json(std::string& out, const GraphSummary& v);

struct GraphRow {
    uint32_t index = 0;
    std::string id;
    std::string summary;
    std::string author_name;
    int64_t time = 0;
    uint32_t lane = 0;
    std::vector<uint32_t> parent_indices;
    std::vector<uint32_t> parent_lanes;
    bool is_signed = false;
};
void write_json(std::string& out, const GraphRow& v);

// An edge entering a page from a row above it.
struct IncomingLane {
    uint32_t lane = 0;
    uint32_t parent_index = 0;
};
void write_json(std::string& out, const IncomingLane& v);

struct GraphPage {
    std::vector<GraphRow> rows;
    std::vector<IncomingLane> incoming;
};
void write_json(std::string& out, const GraphPage& v);

// The row `row` of `graph` with its commit's texts looked up in `repo`.
Result<GraphRow> make_graph_row(git_repository* repo, const CommitGraph& graph, uint32_t row);
// The same for a row given by its parts.
Result<GraphRow> make_graph_row(git_repository* repo, const git_oid& id, uint32_t row, uint32_t lane,
                                std::span<const uint32_t> parent_rows, std::span<const uint32_t> parent_lanes);

// The rows [start, start + count) that exist, and the edges from rows above
// `start` that reach row `start` or below (each lane/row pair once, in order of
// first occurrence). Fails when a commit of the page cannot be read.
Result<GraphPage> graph_rows(const CommitGraph& graph, git_repository* repo, uint32_t start, uint32_t count);

// The row of `id` in `graph`, or nothing when it is not in the graph.
std::optional<uint32_t> find_graph_row(const CommitGraph& graph, const git_oid& id);

}  // namespace tw
