// One open repository: the libgit2 handle kept open between commands, and the
// commit graph cached for it. Every repository command reaches its repository
// through a Session and calls exactly one of its methods while holding the
// session's lock (app/state.hpp). Each method forwards to one core function of
// its topic; add new commands the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/blame.hpp"
#include "core/conflict.hpp"
#include "core/credential.hpp"
#include "core/diff.hpp"
#include "core/error.hpp"
#include "core/git2.hpp"
#include "core/graph.hpp"
#include "core/hunks.hpp"
#include "core/history.hpp"
#include "core/identity.hpp"
#include "core/rebase_types.hpp"
#include "core/records.hpp"
#include "core/reflog.hpp"
#include "core/refs.hpp"
#include "core/remote.hpp"
#include "core/stash.hpp"
#include "core/stash_list.hpp"
#include "core/submodule.hpp"
#include "core/sync.hpp"
#include "core/worktree.hpp"

namespace tw {

// Defined with the graph build (core/graph.hpp).
struct CommitGraph;
struct GraphCache;
// Defined with file history (core/file_history.hpp).
class FileHistoryCache;

// The caches of a session that a command's work can make stale.
enum class SessionCache : uint8_t {
    None = 0,
    Graph = 1 << 0,  // the commit graph (its per-commit data and the scope stay)
};
constexpr SessionCache operator|(SessionCache a, SessionCache b) {
    return static_cast<SessionCache>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool has_cache(SessionCache set, SessionCache one) {
    return (static_cast<uint8_t>(set) & static_cast<uint8_t>(one)) != 0;
}

// What a command does to its session's caches: the caches it drops, and
// whether only after it succeeded (a failed change of references changed
// nothing) or always (git may have moved references before it failed).
struct Effects {
    enum class When : uint8_t { Success, Always };
    SessionCache drops = SessionCache::None;
    When when = When::Success;
};
inline constexpr Effects kKeepsCaches{};
inline constexpr Effects kDropsGraph{SessionCache::Graph, Effects::When::Success};
inline constexpr Effects kDropsGraphAlways{SessionCache::Graph, Effects::When::Always};

struct Session {
    // Discovers the repository that contains `path` (walking upwards, across
    // file systems) and opens it. Every failure is NotARepository naming `path`
    // exactly as given.
    static Result<Session> open(const std::string& path);

    explicit Session(RepoPtr repo);
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    git_repository* raw() const { return repo.get(); }

    // The working directory without a trailing "/"; NoWorkdir for a bare
    // repository.
    Result<std::string> workdir() const;

    // Drops the named caches.
    void invalidate(SessionCache caches);
    // Applies a command's effects once its work has ended, `succeeded` or not.
    void invalidate(const Effects& effects, bool succeeded) {
        if (succeeded || effects.when == Effects::When::Always) invalidate(effects.drops);
    }


    // The working-tree status list (core/status.hpp).

    // File diffs and changed-file lists (core/diff.hpp). Ids are full object
    // ids, parsed before anything is read.

    // Hunk and line staging through `git apply` (core/hunks.hpp).

    // Whole-file staging, unstaging and discarding (core/staging.hpp).

    // A commit made by git (core/commit.hpp); drops the cached graph once git
    // has committed. Answers the new HEAD id.

    // A file's bytes at a source (working tree when absent, "INDEX", or a
    // revision), and the same as a data URL (core/blob.hpp); nothing when the
    // file is not there.

    // Appends a pattern to the top-level ".gitignore" (core/ignore.hpp).

    // A file's history (core/file_history.hpp): HEAD's history only, with what
    // earlier calls learnt of commits and trees; the graph stays as it is.
    Result<std::vector<CommitSummary>> file_history(std::string_view file, uint64_t limit) const;

    // The commit graph (core/graph.hpp). rebuild_graph always builds and keeps
    // the stored graph when the build fails; set_graph_scope stores the scope,
    // drops the graph and builds; the readers build only when no graph is stored.
    Result<GraphSummary> rebuild_graph();
    Result<GraphSummary> set_graph_scope(GraphScope new_scope);
    GraphScope get_graph_scope() const { return scope; }
    // `for_search` keeps the search texts of the commits a new build reads.
    Status ensure_graph(bool for_search = false);
    Result<GraphPage> graph_page(uint32_t start, uint32_t count);
    // The row of a commit id (1 to 40 hex digits, checked before any build);
    // nothing when the commit is not in the graph.
    Result<std::optional<uint32_t>> graph_row_of(const std::string& id);

    // Searches (core/search.hpp). search_commits and search_code build the
    // graph when none is stored and answer rows of it; search_commits keeps
    // its index in the graph.
    Result<std::vector<GraphRow>> search_commits(std::string_view query, uint32_t limit);
    Result<std::vector<GraphRow>> search_code(const std::optional<std::string>& mode, std::string_view query,
                                              uint32_t limit);
    // search_code in the steps a caller runs with the session's lock released
    // while git searches: the folder to run git in (the graph built first),
    // search_code_ids there, then the graph rows of the ids it found.
    Result<std::string> code_search_dir();
    Result<std::vector<GraphRow>> code_search_rows(const std::vector<git_oid>& ids);

    // The reference list (core/refs.hpp); leaves the graph as it is.

    // Branches, checkouts, resets and fast-forwards (core/branch.hpp). Each
    // drops the cached graph after success (a fast-forward also when nothing
    // moved) and keeps it after a failure; the merge check keeps it always.

    // Tags, remote pushes of references, and the reflog (core/tag.hpp,
    // core/reflog.hpp). Making or deleting a tag and deleting a remote branch
    // drop the cached graph after success; pushing tags and reading the reflog
    // keep it. The pushes need a working directory.

    // Remote configuration (core/remote.hpp, core/identity.hpp). Removing,
    // renaming and pruning take remote-tracking branches away or rename them,
    // so they drop the cached graph after success; the others keep it.

    // Fetch, pull, push, the connection test and incoming commits
    // (core/sync.hpp). The network commands only prepare their git call here:
    // the command runs it after releasing the session lock and then drops the
    // cached graph, also after a failed run. The connection test runs git under
    // the lock and changes nothing; incoming commits leave the graph alone.

    // The conflict editor (core/conflict.hpp): conflict blocks of a working-tree
    // file, settling one block, whole-file reads and writes. Only the working
    // file is touched; the graph stays.

    // The user's diff and merge tools through git (core/external_tool.hpp). The
    // call lasts until the tool is closed; the graph stays.

    // Stashes (core/stash.hpp, core/stash_list.hpp). No stash command drops
    // the cached graph, although they change refs/stash.

    // Merge, cherry-pick, revert, and aborting or continuing the operation in
    // progress (core/merge.hpp). Git runs under the session lock; each of
    // these drops the cached graph on every path, refusals included.

    // Interactive rebase and squashing (core/rebase.hpp). Git runs under the
    // session lock; the rebase and the squash drop the cached graph on every
    // path, refusals included; the commit list leaves it alone.
    // The same on top of `onto`: the commits `git rebase <onto>` replays.

    // Worktrees and submodules (core/worktree.hpp, core/submodule.hpp). Git
    // runs under the session lock. Adding, removing and pruning worktrees drop
    // the cached graph whatever their result; the others leave it alone.

    // The graph built for `scope`; absent until a graph reader builds it and
    // after every invalidation.
    std::unique_ptr<CommitGraph> graph;
    // Per-commit data reused from one graph build to the next; never dropped.
    std::unique_ptr<GraphCache> graph_cache;
    // What file history learnt of commits and trees, for its next calls.
    std::unique_ptr<FileHistoryCache> history_cache;
    RepoPtr repo;
    GraphScope scope = GraphScope::All;
};

// Opens the repository at exactly `path` (its working directory or its git
// directory; no upward search) for the watcher's own thread.
Result<RepoPtr> open_watch_repository(const std::string& path);

// True only when the ignore rules match `rel_path` (relative to the working
// directory, "/"-separated); every failure answers false.
bool is_path_ignored_or_false(git_repository* repo, const std::string& rel_path);

// The summary answered when the page opens the repository.
Result<RepoInfo> read_repo_info(git_repository* repo);

}  // namespace tw
