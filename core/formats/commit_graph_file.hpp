// git's commit-graph file ("objects/info/commit-graph", or the split chain
// under "objects/info/commit-graphs"): the parents, committer time, root tree
// and topological level of every commit it lists, without opening a single
// object. Only read; every offset is checked against the file, and a file
// that does not look right is not used at all.
#pragma once

#include <git2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/formats/commit_reader.hpp"
#include "core/formats/fanout.hpp"
#include "core/formats/mapped_file.hpp"

namespace tw {

class CommitGraphFile {
public:
    // No position: an id the file does not list.
    static constexpr uint32_t npos = UINT32_MAX;

    // Reads "objects/info/commit-graph", else the split chain under
    // "objects/info/commit-graphs"; no usable file gives an empty reader.
    static CommitGraphFile load(git_repository* repo);

    bool empty() const { return layers_.empty(); }
    // The commits of all layers; 0 when their count cannot be expressed.
    uint32_t total() const;
    // The position of `id`, or npos.
    uint32_t find(const git_oid& id) const;
    // For each position, whether one of `tables` lists its id: one merge of
    // each layer's sorted ids with each table, far cheaper than a search per
    // commit in a table of every object.
    std::vector<uint8_t> mark_listed_in(const std::vector<IdTable>& tables) const;
    git_oid oid_at(uint32_t pos) const;
    // The parents (as positions) and committer time of the commit at `pos`;
    // false when the entry does not hold together, for the commit to be read
    // from its object instead. Besides the bounds, what is cheap to see of a
    // damaged entry: a parent lies in the commit's layer or below, and the
    // commit's level is one more than its highest parent's (1 for a root),
    // as git writes it, wherever the levels are set.
    bool read(uint32_t pos, std::vector<uint32_t>& parents, int64_t& time) const;
    // The root tree id recorded for the commit at `pos` (a valid position).
    const uint8_t* tree_at(uint32_t pos) const;
    // The topological level git wrote for the commit at `pos` (a root is 1,
    // every other commit one more than its highest parent); 0 when git left
    // it unset.
    uint32_t level(uint32_t pos) const;
    // True when every commit of the file has its level set.
    bool levels_complete() const;

    // One file of the chain (the whole file when there is no chain).
    struct Layer {
        MappedFile file;
        const uint8_t* fanout = nullptr;
        const uint8_t* oids = nullptr;
        const uint8_t* cdat = nullptr;
        const uint8_t* edges = nullptr;
        size_t edge_count = 0;
        uint32_t count = 0;
        uint32_t base = 0;  // commits in the layers below this one
    };

private:
    const Layer& layer_of(uint32_t pos) const;

    std::vector<Layer> layers_;
};

// The file keeps 34 bits of git's own reading of the date. Outside a plain
// positive range (a date git could not read, a negative date it wrapped, or a
// far future one it cut) the commit object is read instead.
inline bool plain_graph_time(int64_t t) { return t > 0 && t < (int64_t(1) << 33); }

// The topological levels of git's commit-graph file, when the repository has
// one with every level set: a commit's level is greater than each of its
// ancestors', so a commit of a lower or equal level is never a descendant of
// it. Commits newer than the file have no level.
class CommitLevels {
public:
    CommitLevels();
    ~CommitLevels();
    CommitLevels(CommitLevels&&) noexcept;
    CommitLevels& operator=(CommitLevels&&) noexcept;

    static CommitLevels load(git_repository* repo);
    bool empty() const { return file_ == nullptr; }
    // The commit's level; 0 when it is not in the file.
    uint32_t of(const git_oid& id) const;
    // The commit's tree, parents and committer time as the file records
    // them; false when it does not list the commit or its time is outside
    // the plain range the file keeps whole.
    bool header(const git_oid& id, CommitHeader& out) const;

private:
    struct File;
    std::unique_ptr<File> file_;
};

}  // namespace tw
