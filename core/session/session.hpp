// One open repository: the libgit2 handle kept open between commands and the
// caches kept for it (the commit graph, what file history learnt). Commands
// reach it through their rows (app/registry.cpp) while holding the session's
// lock (app/state.hpp); a row calls a core function on raw(), or one of the
// members below, which are the work that uses the caches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/blame.hpp"
#include "core/workdir/conflict.hpp"
#include "core/remotes/credential.hpp"
#include "core/workdir/diff.hpp"
#include "core/base/error.hpp"
#include "core/base/git2.hpp"
#include "core/history/graph.hpp"
#include "core/workdir/hunks.hpp"
#include "core/history/history.hpp"
#include "core/remotes/identity.hpp"
#include "core/references/rebase_types.hpp"
#include "core/base/records.hpp"
#include "core/history/reflog.hpp"
#include "core/references/refs.hpp"
#include "core/remotes/remote.hpp"
#include "core/references/stash.hpp"
#include "core/references/stash_list.hpp"
#include "core/remotes/submodule.hpp"
#include "core/remotes/sync.hpp"
#include "core/remotes/worktree.hpp"

namespace tw {

// Defined with the graph build (core/history/graph.hpp).
struct CommitGraph;
struct GraphCache;
// Defined with file history (core/history/file_history.hpp).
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

    // Drops the named caches.
    void invalidate(SessionCache caches);
    // Applies a command's effects once its work has ended, `succeeded` or not.
    void invalidate(const Effects& effects, bool succeeded) {
        if (succeeded || effects.when == Effects::When::Always) invalidate(effects.drops);
    }

    // A file's history (core/history/file_history.hpp): HEAD's history only, with what
    // earlier calls learnt of commits and trees; the graph stays as it is.

    // The commit graph (core/history/graph.hpp). rebuild_graph always builds and keeps
    // the stored graph when the build fails; set_graph_scope stores the scope,
    // drops the graph and builds; the readers build only when no graph is stored.
    Result<GraphSummary> rebuild_graph();
    // Builds and stores the graph ahead of the first rebuild_graph (while the
    // window starts), remembering what it was built from: that rebuild then
    // takes it instead of building again, when the references still name the
    // same commits. Any later rebuild builds.
    Status prepare_graph();
    Result<GraphSummary> set_graph_scope(GraphScope new_scope);
    GraphScope get_graph_scope() const { return scope; }
    // `for_search` keeps the search texts of the commits a new build reads.
    Status ensure_graph(bool for_search = false);
    Result<GraphPage> graph_page(uint32_t start, uint32_t count);
    // The row of a commit id (1 to 40 hex digits, checked before any build);
    // nothing when the commit is not in the graph.
    Result<std::optional<uint32_t>> graph_row_of(const std::string& id);

    // Searches (core/history/search.hpp). search_commits and search_code build the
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

    // The graph built for `scope`; absent until a graph reader builds it and
    // after every invalidation.
    std::unique_ptr<CommitGraph> graph;
    // What a prepared graph was built from (graph_tip_targets), until the
    // first rebuild_graph or the graph's invalidation.
    std::optional<std::vector<git_oid>> prepared_from;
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
