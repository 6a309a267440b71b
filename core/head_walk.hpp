// The commits reachable from HEAD, newest first and never a commit before one
// of its children, handed out one at a time. The order is that of a
// topological sort which, among the commits whose children have all been
// handed out, takes the newest committer time first (the greater id on equal
// times).
//
// The walk reads only as far ahead as it needs to be sure of the next commit,
// so the first commits of a long history come at a cost that does not grow
// with it. Being sure needs a bound on how far an unread commit can reach:
// with git's commit-graph file that is each commit's topological level (a
// commit is never an ancestor of one of lower or equal level); without it, the
// committer times, trusted to run backwards along history by at most
// `kClockSkewAllowance`. A read commit that is newer than its child by more
// than that turns the bound off and the walk reads the whole history first,
// so a history with a badly wrong clock still comes out in order.
#pragma once

#include <git2.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/error.hpp"

namespace tw {

inline constexpr int64_t kClockSkewAllowance = 24 * 60 * 60;

class HeadWalk {
public:
    // A walk from the commit HEAD names; HEAD's own failure (unborn, broken,
    // not a commit) is libgit2's error.
    static Result<HeadWalk> start(git_repository* repo);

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

    // Commits read so far, for the benchmarks and tests that check the walk
    // stays short.
    uint64_t commits_read() const;

private:
    struct State;
    explicit HeadWalk(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace tw
