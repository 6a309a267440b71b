// The commits reachable from HEAD, newest first and never a commit before one
// of its children, handed out one at a time. The order is that of a
// topological sort which, among the commits whose children have all been
// handed out, takes the newest committer time first (the greater id on equal
// times).
//
// The walk reads only as far ahead as it needs to be sure of the next commit,
// so the first commits of a long history come at a cost that does not grow
// with it. Being sure of a commit means knowing that no unread commit can be
// its child. With git's commit-graph file that is each commit's topological
// level (a commit is never an ancestor of one of lower or equal level).
// Without it, committer times cannot tell: a clock may run back along history
// by any amount. The walk then reads ahead until every commit whose parents
// it has not read yet lies below the next commit; only the order among the
// commits ready to go is taken from the times.
#pragma once

#include <git2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/error.hpp"
#include "core/history/graph.hpp"
#include "core/formats/commit_graph_file.hpp"
#include "core/formats/oid_map.hpp"

namespace tw {

// Commit headers kept from one walk to the next (within a session). A header
// is what the commit's bytes say, and a commit id always names the same
// bytes, so an entry never goes out of date. Emptied when full.
class CommitHeaderCache {
public:
    // Fills `out` with the header of `id` when it is kept.
    bool find(const git_oid& id, CommitHeader& out) const {
        const Record* r = records_.find(id);
        if (r == nullptr) return false;
        out.tree = r->tree;
        out.time = r->time;
        out.parents.assign(parents_.begin() + r->parent_begin, parents_.begin() + r->parent_begin + r->parent_count);
        return true;
    }
    void add(const git_oid& id, const CommitHeader& header) {
        if (records_.size() >= kLimit) {
            records_.clear();
            parents_.clear();
        }
        if (records_.find(id) != nullptr) return;
        records_.insert(id, Record{header.tree, header.time, static_cast<uint32_t>(parents_.size()),
                                   static_cast<uint32_t>(header.parents.size())});
        parents_.insert(parents_.end(), header.parents.begin(), header.parents.end());
    }
    size_t size() const { return records_.size(); }

private:
    static constexpr size_t kLimit = size_t(1) << 18;
    struct Record {
        git_oid tree;
        int64_t time;
        uint32_t parent_begin;
        uint32_t parent_count;
    };
    OidMap<Record> records_;
    std::vector<git_oid> parents_;
};

class HeadWalk {
public:
    // A walk from the commit HEAD names; HEAD's own failure (unborn, broken,
    // not a commit) is libgit2's error. With `headers`, commits found there
    // are not read again, and the commits read are added to it. `pack_files`:
    // see RawCommitSource.
    static Result<HeadWalk> start(git_repository* repo, CommitHeaderCache* headers = nullptr,
                                  bool pack_files = false);

    HeadWalk(HeadWalk&&) noexcept;
    HeadWalk& operator=(HeadWalk&&) noexcept;
    ~HeadWalk();

    // The next commit's id; nothing when the walk is over. A commit that
    // cannot be read on the way is libgit2's error.
    Result<std::optional<git_oid>> next();
    // The commit next() handed out last, looked up by libgit2 when first
    // asked for (the walk itself reads commits' headers only); valid until the
    // next call.
    Result<git_commit*> commit();
    // That commit's tree and first parent (nothing for a root commit).
    const git_oid& tree() const;
    const git_oid* first_parent() const;
    // The tree of a commit the walk has read (every parent of a commit handed
    // out is read); nothing for another.
    std::optional<git_oid> tree_of(const git_oid& id) const;

    // The walk's reader of objects, for more reads the same way (a view it
    // gives is valid until the walk's next step).
    RawCommitSource& source();

    // Commits read so far (from the store or `headers`), for the benchmarks
    // and tests that check the walk stays short.
    uint64_t commits_read() const;

private:
    struct State;
    explicit HeadWalk(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace tw
