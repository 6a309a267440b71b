#include "core/session/session.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/history/file_history.hpp"
#include "core/history/graph.hpp"
#include "core/base/path.hpp"
#include "core/history/search.hpp"
#include "core/base/text.hpp"

namespace tw {

namespace {

// A path that libgit2 would read only up to an embedded NUL, or that it would
// resolve against the process's own folder when empty, never names the
// repository the page meant.
bool usable_path(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

// The character that starts a comment line in a message git prepared:
// core.commentChar's first character, '#' when unset. With "auto" git picks a
// character only when it writes a commit template; the merge message it wrote
// before used '#'.
char comment_char(git_repository* repo) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo) < 0) {
        git_error_clear();
        return '#';
    }
    ConfigPtr config(raw);
    const char* value = nullptr;
    if (git_config_get_string(&value, raw, "core.commentChar") < 0 || value == nullptr || value[0] == '\0' ||
        std::string_view(value) == "auto") {
        git_error_clear();
        return '#';
    }
    return value[0];
}

// The text of "MERGE_MSG" cleaned up as git does before it commits an edited
// message: comment lines (git's "# Conflicts:" list) dropped, trailing spaces
// and repeated blank lines removed, then trimmed of white space. Nothing when
// it is missing, unreadable or not UTF-8.
std::optional<std::string> read_merge_message(git_repository* repo) {
    std::ifstream in(std::string(git_repository_path(repo)) + "MERGE_MSG", std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !is_valid_utf8(bytes)) return std::nullopt;
    Git2Buf cleaned;
    if (git_message_prettify(&cleaned.buf, bytes.c_str(), /*strip_comments=*/1, comment_char(repo)) < 0) {
        git_error_clear();
        return trim_unicode(bytes);
    }
    return trim_unicode(cleaned.str());
}

std::optional<std::string> operation_in_progress(int state) {
    switch (state) {
        case GIT_REPOSITORY_STATE_MERGE: return "merge";
        case GIT_REPOSITORY_STATE_REVERT:
        case GIT_REPOSITORY_STATE_REVERT_SEQUENCE: return "revert";
        case GIT_REPOSITORY_STATE_CHERRYPICK:
        case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE: return "cherry-pick";
        case GIT_REPOSITORY_STATE_REBASE:
        case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
        case GIT_REPOSITORY_STATE_REBASE_MERGE: return "rebase";
        default: return std::nullopt;  // none, bisect, mailbox
    }
}

// True when the repository holds no reference at all.
Result<bool> has_no_references(git_repository* repo) {
    git_reference_iterator* raw = nullptr;
    TW_GIT2_TRY(git_reference_iterator_new(&raw, repo));
    ReferenceIteratorPtr it(raw);
    const char* name = nullptr;
    int rc = git_reference_next_name(&name, it.get());
    if (rc == GIT_ITEROVER) return true;
    TW_GIT2_TRY(rc);
    return false;
}

}  // namespace

Session::Session(RepoPtr r)
    : graph_cache(std::make_unique<GraphCache>()), history_cache(std::make_unique<FileHistoryCache>()), repo(std::move(r)) {}
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

Result<Session> Session::open(const std::string& path) {
    ensure_libgit2();
    if (!usable_path(path)) return CoreError::not_a_repository(path);
    // Searched from `path` itself, not reopened at the git directory found: a
    // work tree reached through a ".git" file is known only from the search.
    git_repository* raw = nullptr;
    if (open_repository(&raw, path.c_str(), GIT_REPOSITORY_OPEN_CROSS_FS) < 0) {
        git_error_clear();
        return CoreError::not_a_repository(path);
    }
    return Session(RepoPtr(raw));
}

void Session::invalidate(SessionCache caches) {
    if (has_cache(caches, SessionCache::Graph)) {
        graph.reset();
        prepared_from.reset();
    }
}

namespace {
GraphSummary summary_of(const CommitGraph& graph) {
    return GraphSummary{graph.row_count(), graph.lane_count, graph.unreadable_refs};
}
}  // namespace

Result<GraphSummary> Session::rebuild_graph() {
    if (prepared_from) {
        std::vector<git_oid> from = std::move(*prepared_from);
        prepared_from.reset();
        auto now = graph_tip_targets(repo.get(), scope);
        if (graph && now && std::equal(now->begin(), now->end(), from.begin(), from.end(), OidEqual{}))
            return summary_of(*graph);
    }
    auto built = build_commit_graph(repo.get(), *graph_cache, scope);
    if (!built) return std::move(built).error();
    graph = std::make_unique<CommitGraph>(std::move(*built));
    return summary_of(*graph);
}

Status Session::prepare_graph() {
    // Read before the build: a reference moved meanwhile makes the two
    // differ, and the first rebuild then builds again.
    auto from = graph_tip_targets(repo.get(), scope);
    if (!from) return std::move(from).error();
    auto built = build_commit_graph(repo.get(), *graph_cache, scope);
    if (!built) return std::move(built).error();
    graph = std::make_unique<CommitGraph>(std::move(*built));
    prepared_from = std::move(*from);
    return {};
}

Result<GraphSummary> Session::set_graph_scope(GraphScope new_scope) {
    scope = new_scope;
    invalidate(SessionCache::Graph);
    return rebuild_graph();
}

Status Session::ensure_graph(bool for_search) {
    if (graph) return {};
    auto built = for_search ? build_graph_for_search(repo.get(), *graph_cache, scope)
                            : build_commit_graph(repo.get(), *graph_cache, scope);
    if (!built) return std::move(built).error();
    graph = std::make_unique<CommitGraph>(std::move(*built));
    return {};
}

Result<GraphPage> Session::graph_page(uint32_t start, uint32_t count) {
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return graph_rows(*graph, repo.get(), start, count);
}

Result<std::optional<uint32_t>> Session::graph_row_of(const std::string& id) {
    auto parsed = parse_object_id(id);
    if (!parsed) return std::move(parsed).error();
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return find_graph_row(*graph, *parsed);
}

// Searches by summary, author, id and changed code.
Result<std::vector<GraphRow>> Session::search_commits(std::string_view query, uint32_t limit) {
    // With no graph built yet, the first rows can often answer without the
    // rest of the history.
    if (!graph) {
        auto first = search_graph_prefix(repo.get(), scope, *graph_cache, query, limit);
        if (!first) return std::move(first).error();
        if (*first) return std::move(**first);
    }
    // An empty query builds no index, so its graph keeps no texts either.
    if (Status st = ensure_graph(/*for_search=*/!query.empty()); !st) return std::move(st).error();
    return search_graph_commits(*graph, repo.get(), *graph_cache, query, limit);
}
Result<std::vector<GraphRow>> Session::search_code(const std::optional<std::string>& mode, std::string_view query,
                                                   uint32_t limit) {
    auto dir = code_search_dir();
    if (!dir) return std::move(dir).error();
    auto ids = search_code_ids(*dir, mode, query, limit);
    if (!ids) return std::move(ids).error();
    return code_search_rows(*ids);
}
Result<std::string> Session::code_search_dir() {
    // Built before git searches, so that the answer's rows are ready at once.
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return git_run_dir(repo.get());
}
Result<std::vector<GraphRow>> Session::code_search_rows(const std::vector<git_oid>& ids) {
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return code_search_graph_rows(*graph, repo.get(), ids);
}

Result<RepoInfo> read_repo_info(git_repository* repo) {
    RepoInfo info;
    const char* workdir = git_repository_workdir(repo);
    info.path = normalize_repo_path(workdir != nullptr ? workdir : git_repository_path(repo));

    int state = git_repository_state(repo);
    TW_GIT2_TRY(state);
    info.is_merging = state == GIT_REPOSITORY_STATE_MERGE;
    if (info.is_merging) info.merge_message = read_merge_message(repo);
    info.op_in_progress = operation_in_progress(state);

    int empty = git_repository_is_empty(repo);
    TW_GIT2_TRY(empty);
    info.is_empty = empty == 1;
    if (info.is_empty) {
        info.head = "(no commits yet)";
        return info;
    }

    // libgit2 calls a repository empty only when HEAD names the configured
    // default branch; an unborn HEAD on any other name (`init -b`, an orphan
    // branch) has nothing to read either and is summarised the same way. With
    // no reference at all it is as empty as the default case.
    int unborn = git_repository_head_unborn(repo);
    TW_GIT2_TRY(unborn);
    if (unborn == 1) {
        auto none = has_no_references(repo);
        if (!none) return std::move(none).error();
        info.is_empty = *none;
        info.head = "(no commits yet)";
        return info;
    }

    git_reference* head_raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&head_raw, repo));
    ReferencePtr head(head_raw);
    int detached = git_repository_head_detached(repo);
    TW_GIT2_TRY(detached);
    info.is_detached = detached == 1;

    if (info.is_detached) {
        git_object* commit_raw = nullptr;
        TW_GIT2_TRY(git_reference_peel(&commit_raw, head.get(), GIT_OBJECT_COMMIT));
        ObjectPtr commit(commit_raw);
        Git2Buf short_id;
        TW_GIT2_TRY(git_object_short_id(&short_id.buf, commit.get()));
        info.head = short_id.str();
    } else {
        const char* name = git_reference_shorthand(head.get());
        info.head = (name != nullptr && is_valid_utf8(name)) ? std::string(name) : std::string("HEAD");
    }
    return info;
}

Result<RepoPtr> open_watch_repository(const std::string& path) {
    ensure_libgit2();
    if (!usable_path(path)) return CoreError::not_a_repository(path);
    git_repository* raw = nullptr;
    if (open_repository(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH) < 0) {
        git_error_clear();
        return CoreError::not_a_repository(path);
    }
    return RepoPtr(raw);
}

bool is_path_ignored_or_false(git_repository* repo, const std::string& rel_path) {
    // On this platform "\" is an ordinary file-name character: the path is
    // asked about as it stands.
    if (repo == nullptr || rel_path.find('\0') != std::string::npos) return false;
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repo, rel_path.c_str()) < 0) {
        git_error_clear();
        return false;
    }
    return ignored == 1;
}

}  // namespace tw
