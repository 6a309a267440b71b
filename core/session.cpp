/*
 * Keeps one repository open and answers requests on it, mostly by handing its handle to free
 * functions and looking after a cached commit graph. The graph is built on first need, dropped
 * when an operation may have moved references, and built again by the next request for rows.
 * Branch and tag changes drop it after a success, while merges, rebases and the adding, removing
 * or pruning of worktrees drop it whatever the outcome, since git may stop half way. The graph and
 * history caches outlive such drops. Free functions at the end serve callers that have a path or a
 * bare handle instead of a session.
 */
#include "core/session.hpp"

#include <fstream>
#include <iterator>

#include "core/blob.hpp"
#include "core/branch.hpp"
#include "core/commit.hpp"
#include "core/external_tool.hpp"
#include "core/file_history.hpp"
#include "core/ignore.hpp"
#include "core/merge.hpp"
#include "core/path.hpp"
#include "core/rebase.hpp"
#include "core/search.hpp"
#include "core/staging.hpp"
#include "core/tag.hpp"
#include "core/status.hpp"
#include "core/text.hpp"

#include "core/graph.hpp"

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
    // libgit2 hands out string pointers only from a snapshot, not from a live configuration, so
    // the snapshot is needed for the lookup further down.
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo) < 0) {
        git_error_clear();
        // An unreadable configuration is no reason to lose the merge message, so it falls back to
        // git's default character.
        return '#';
    }
    // Owns the snapshot until the function returns. The string read below points into it, so that
    // string must not be kept longer; returning one character by value is fine.
    ConfigPtr config(raw);
    const char* value = nullptr;
    // The null and empty checks come before value[0] is used as the answer. With core.commentChar
    // set to ";" the result is ';', with "auto" or no setting it is '#'.
    if (git_config_get_string(&value, raw, "core.commentChar") < 0 || value == nullptr || value[0] == '\0' ||
        std::string_view(value) == "auto") {
        // Also reached when the lookup succeeded but the value was "auto" or empty; clearing is
        // harmless then, and after a failed lookup it keeps a stale error from being reported for
        // a later call.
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
    // git_repository_path ends with a slash, so the name can be appended directly. In a linked
    // worktree it is that worktree's own git directory, which is where git keeps the message of a
    // merge made there.
    std::ifstream in(std::string(git_repository_path(repo)) + "MERGE_MSG", std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first iterator are required: without them the line would
    // declare a function named bytes instead of reading the file.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read that broke off would leave a shortened text that looks complete, so the stream is
    // checked after reading as well as after opening.
    if (in.bad() || !is_valid_utf8(bytes)) return std::nullopt;
    Git2Buf cleaned;
    // Traced on "Merge branch 'x'", a blank line, "# Conflicts:" and "#\ta.txt": the two comment
    // lines go, the blank line left at the end goes with them, and "Merge branch 'x'" remains.
    if (git_message_prettify(&cleaned.buf, bytes.c_str(), /*strip_comments=*/1, comment_char(repo)) < 0) {
        git_error_clear();
        // If the clean-up itself fails, the message is still offered, trimmed but with its comment
        // lines in place.
        return trim_unicode(bytes);
    }
    return trim_unicode(cleaned.str());
}

// Folds libgit2's states into one word per kind of operation. The sequence states mean that a run
// of several commits is under way; they share the word of the single case, so picking one commit
// and picking five both give "cherry-pick".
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
    // Asking for the first name is enough: one reference settles the answer, so the cost does not
    // grow with the number of references.
    git_reference_iterator* raw = nullptr;
    TW_GIT2_TRY(git_reference_iterator_new(&raw, repo));
    ReferenceIteratorPtr it(raw);
    const char* name = nullptr;
    int rc = git_reference_next_name(&name, it.get());
    // The end of the iteration is a negative code in libgit2, so it has to be tested before
    // TW_GIT2_TRY, which would return it as an error.
    if (rc == GIT_ITEROVER) return true;
    TW_GIT2_TRY(rc);
    return false;
}

}  // namespace

// Both caches exist from the start, and the code below dereferences graph_cache without a check.
// The graph itself stays null until something needs it.
Session::Session(RepoPtr r)
    : graph_cache(std::make_unique<GraphCache>()), history_cache(std::make_unique<FileHistoryCache>()), repo(std::move(r)) {}
Session::~Session() = default;
// Moving hands over the caches, so a session that was moved from has a null graph_cache. It may be
// destroyed or assigned to, but no graph may be requested from it.
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

// Walks up from the path to find the repository, so a folder deep inside a working tree opens it
// too. Every failure to open is answered as "not a repository" with the path as received.
Result<Session> Session::open(const std::string& path) {
    ensure_libgit2();
    if (!usable_path(path)) return CoreError::not_a_repository(path);
    // Searched from `path` itself, not reopened at the git directory found: a
    // work tree reached through a ".git" file is known only from the search.
    git_repository* raw = nullptr;
    // The flag lets the upward search go on past a mount point; without it a repository whose
    // subfolder lies on another file system would not be found from there.
    if (open_repository(&raw, path.c_str(), GIT_REPOSITORY_OPEN_CROSS_FS) < 0) {
        git_error_clear();
        return CoreError::not_a_repository(path);
    }
    return Session(RepoPtr(raw));
}

// Used below as a precondition as well: the pushes ask for it first and return its error before
// running anything.
Result<std::string> Session::workdir() const { return require_workdir(repo.get()); }

// Frees the graph, so references into it are dead afterwards. graph_cache is kept on purpose: its
// search texts are filed by commit id, and a commit's content cannot change under the same id.
void Session::invalidate_graph() { graph.reset(); }

namespace {
GraphSummary summary_of(const CommitGraph& graph) { return GraphSummary{graph.row_count(), graph.lane_count}; }
}  // namespace

// Builds the new graph completely before replacing the old one, so a failed build leaves the
// previous graph in use. Unlike ensure_graph, it builds even when a graph is there.
Result<GraphSummary> Session::rebuild_graph() {
    auto built = build_commit_graph(repo.get(), *graph_cache, scope);
    if (!built) return std::move(built).error();
    graph = std::make_unique<CommitGraph>(std::move(*built));
    return summary_of(*graph);
}

// The old graph goes first because its rows belong to the old scope. If the build fails, the
// session has no graph but keeps the new scope, and the next ensure_graph tries again with it.
Result<GraphSummary> Session::set_graph_scope(GraphScope new_scope) {
    scope = new_scope;
    graph.reset();
    return rebuild_graph();
}

// The gate in front of every use of *graph in this class, apart from rebuild_graph, which fills it
// itself. for_search matters just when nothing is built yet: an existing graph is kept as it is,
// whichever way it was built.
Status Session::ensure_graph(bool for_search) {
    if (graph) return {};
    auto built = for_search ? build_graph_for_search(repo.get(), *graph_cache, scope)
                            : build_commit_graph(repo.get(), *graph_cache, scope);
    if (!built) return std::move(built).error();
    graph = std::make_unique<CommitGraph>(std::move(*built));
    return {};
}

// The first page after a drop pays for building the graph; further pages reuse it. Row numbers
// therefore hold only until the graph is dropped, as a rebuilt one may number its rows
// differently.
Result<GraphPage> Session::graph_page(uint32_t start, uint32_t count) {
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return graph_rows(*graph, repo.get(), start, count);
}

// The id is parsed before the graph is ensured, so a malformed id is refused without the cost of a
// build. A well-formed id with no row gives an empty optional, not an error.
Result<std::optional<uint32_t>> Session::graph_row_of(const std::string& id) {
    auto parsed = parse_object_id(id);
    if (!parsed) return std::move(parsed).error();
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return find_graph_row(*graph, *parsed);
}

// The "tw::" is needed: inside the class the plain name finds this member, which hides the free
// function. The same holds for the other calls below that are written this way.
Result<std::vector<RefInfo>> Session::list_refs() const { return tw::list_refs(repo.get()); }

// Branches, checkouts, resets and fast-forwards.
namespace {
// A change of references drops the cached graph, only once it has succeeded.
Status dropping_graph_on_success(Session& s, Status st) {
    // The change has already run at this point, because the caller's argument is evaluated before
    // this function is entered. A refused change moved nothing, so the graph built earlier still
    // fits and is kept.
    if (st) s.invalidate_graph();
    return st;
}
}  // namespace
Status Session::create_branch(const std::string& name, const std::optional<std::string>& target) {
    return dropping_graph_on_success(*this, refs::create_branch(repo.get(), name, target));
}
Status Session::delete_branch(const std::string& name) {
    return dropping_graph_on_success(*this, refs::delete_branch(repo.get(), name));
}
Status Session::rename_branch(const std::string& name, const std::string& new_name) {
    return dropping_graph_on_success(*this, refs::rename_branch(repo.get(), name, new_name));
}
Status Session::checkout_branch(const std::string& name) {
    return dropping_graph_on_success(*this, refs::checkout_branch(repo.get(), name));
}
Status Session::checkout_remote_branch(const std::string& name) {
    return dropping_graph_on_success(*this, refs::checkout_remote_branch(repo.get(), name));
}
Status Session::checkout_commit(const std::string& id) {
    return dropping_graph_on_success(*this, refs::checkout_commit(repo.get(), id));
}
Status Session::reset_to_commit(const std::string& id, const std::string& mode) {
    return dropping_graph_on_success(*this, refs::reset_to_commit(repo.get(), id, mode));
}
Status Session::fast_forward_branch(const std::string& branch_name, const std::optional<std::string>& target) {
    return dropping_graph_on_success(*this, refs::fast_forward_branch(repo.get(), branch_name, target));
}
// Only asks a question, so it is const and leaves the graph in place, unlike the changes above.
Result<bool> Session::is_merged_into_head(const std::string& revision) const {
    return refs::is_merged_into_head(repo.get(), revision);
}

Result<uint32_t> Session::count_unmerged_commits(const std::string& name) const {
    return refs::count_unmerged_commits(repo.get(), name);
}

// Searches by summary, author, id and changed code.
Result<std::vector<GraphRow>> Session::search_commits(std::string_view query, uint32_t limit) {
    // With no graph built yet, the first rows can often answer without the
    // rest of the history.
    if (!graph) {
        // Three outcomes: an error ends the search, rows are the full answer, and an empty
        // optional means the first rows could not settle it, so the whole graph has to be built
        // below.
        auto first = search_graph_prefix(repo.get(), scope, *graph_cache, query, limit);
        if (!first) return std::move(first).error();
        if (*first) return std::move(**first);
    }
    // An empty query builds no index, so its graph keeps no texts either.
    if (Status st = ensure_graph(/*for_search=*/!query.empty()); !st) return std::move(st).error();
    // A graph that was first built for paging may have no search index. search_graph_commits then
    // builds it on the spot and stores it in the graph, so later searches reuse it until the graph
    // is dropped.
    return search_graph_commits(*graph, repo.get(), *graph_cache, query, limit);
}
// Runs the three steps of a code search in a row. The first and last are methods of their own, so
// a caller can run the slow git search in between without touching the session.
Result<std::vector<GraphRow>> Session::search_code(const std::optional<std::string>& mode, std::string_view query,
                                                   uint32_t limit) {
    auto dir = code_search_dir();
    if (!dir) return std::move(dir).error();
    auto ids = search_code_ids(*dir, mode, query, limit);
    if (!ids) return std::move(ids).error();
    return code_search_rows(*ids);
}
// Answers a plain folder name, which stays usable without the session; the search itself needs
// nothing more from it.
Result<std::string> Session::code_search_dir() {
    // Built before git searches, so that the answer's rows are ready at once.
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    // Not the same as workdir(): no working directory is demanded here, so a missing one is not
    // refused at this point.
    return git_run_dir(repo.get());
}
// Ensures the graph a second time because it may have been dropped since code_search_dir ran. If
// it is still there, this costs nothing.
Result<std::vector<GraphRow>> Session::code_search_rows(const std::vector<git_oid>& ids) {
    if (Status st = ensure_graph(); !st) return std::move(st).error();
    return code_search_graph_rows(*graph, repo.get(), ids);
}
Result<std::vector<std::string>> Session::code_search_files(std::string_view commit_id, std::string_view query) const {
    return tw::code_search_files(repo.get(), commit_id, query);
}

// Tags, remote pushes of references, and the reflog.
Status Session::create_tag(const std::string& name, const std::optional<std::string>& target,
                           const std::optional<std::string>& message) {
    Status st = refs::create_tag(repo.get(), name, target, message);
    if (st) invalidate_graph();
    return st;
}
// The tag may have been the last reference that reached some commits, so a graph kept after a
// success could show commits that are no longer reachable.
Status Session::delete_tag(const std::string& name) {
    Status st = refs::delete_tag(repo.get(), name);
    if (st) invalidate_graph();
    return st;
}
// Changes no local reference, so it is const and keeps the graph.
Result<std::string> Session::push_tag(const std::string& name) const {
    auto dir = workdir();
    if (!dir) return std::move(dir).error();
    return refs::push_tag(*dir, name);
}
Result<std::string> Session::push_tags() const {
    auto dir = workdir();
    if (!dir) return std::move(dir).error();
    return refs::push_tags(*dir);
}
// A success can take the local remote-tracking branch with it, hence the drop. A missing working
// directory or a refused push returns with the graph kept.
Result<std::string> Session::delete_remote_branch(const std::string& remote, const std::string& name) {
    auto dir = workdir();
    if (!dir) return std::move(dir).error();
    auto out = refs::delete_remote_branch(*dir, remote, name);
    if (out) invalidate_graph();
    return out;
}
Result<std::vector<ReflogEntry>> Session::reflog(const std::optional<std::string>& reference, uint64_t limit) const {
    return refs::reflog(repo.get(), reference, limit);
}

Result<std::vector<RemoteInfo>> Session::list_remotes() const { return remote::list_remotes(repo.get()); }
// A new remote has no remote-tracking branches before its first fetch, so the graph stays valid.
// Removing or renaming a remote does touch such branches and drops it.
Status Session::add_remote(const std::string& name, const std::string& url) {
    return remote::add_remote(repo.get(), name, url);
}
Status Session::remove_remote(const std::string& name) {
    Status st = remote::remove_remote(repo.get(), name);
    if (st) invalidate_graph();
    return st;
}
Status Session::rename_remote(const std::string& old_name, const std::string& new_name) {
    // Also when the trimmed names were equal and nothing changed.
    Status st = remote::rename_remote(repo.get(), old_name, new_name);
    if (st) invalidate_graph();
    return st;
}
// Changes where the remote points, not which references exist, so the graph is kept.
Status Session::set_remote_url(const std::string& name, const std::string& url) {
    return remote::set_remote_url(repo.get(), name, url);
}
Status Session::set_remote_push_url(const std::string& name, const std::optional<std::string>& push_url) {
    return remote::set_remote_push_url(repo.get(), name, push_url);
}
Result<std::string> Session::prune_remote(const std::string& name) {
    // Pruning deletes remote-tracking branches, as removing a remote does; a
    // kept graph would still show commits only those branches reached.
    auto out = remote::prune_remote(repo.get(), name);
    if (out) invalidate_graph();
    return out;
}
Status Session::set_remote_username(const std::string& remote_name, const std::optional<std::string>& username) {
    return identity::set_remote_username(repo.get(), remote_name, username);
}

// Fetch, pull, push, the connection test and incoming commits.
Result<GitInvocation> Session::fetch_remotes_invocation() const { return remote::fetch_all_invocation(repo.get()); }
// None of the invocation methods here drops the graph. Once a fetch, pull or push has run and
// moved references, invalidate_graph or rebuild_graph has to be called, or the old rows stay on
// show.
Result<GitInvocation> Session::fetch_remote_invocation(const std::string& name, bool prune) const {
    return remote::fetch_invocation(repo.get(), name, prune);
}
Result<GitInvocation> Session::pull_invocation(const std::string& mode) const {
    return remote::pull_invocation(repo.get(), mode);
}
Result<GitInvocation> Session::push_invocation() const { return remote::push_invocation(repo.get()); }
Result<GitInvocation> Session::push_branch_invocation(const std::string& name, bool force) const {
    return remote::push_branch_invocation(repo.get(), name, force);
}
Result<RemoteTestResult> Session::test_remote_connection(const std::string& name_or_url) const {
    return remote::test_connection(repo.get(), name_or_url);
}
Result<std::vector<CommitSummary>> Session::incoming_commits(const std::optional<std::string>& branch) const {
    return tw::incoming_commits(repo.get(), branch);
}

// The conflict editor.
Result<std::vector<ConflictSegment>> Session::conflict_segments(std::string_view file) const {
    return load_conflict_segments(repo.get(), file);
}
Status Session::resolve_conflict(std::string_view file, uint64_t block, std::string_view choice) {
    return apply_conflict_choice(repo.get(), file, block, choice);
}
Status Session::resolve_conflict_custom(std::string_view file, uint64_t block, std::string_view text) {
    return apply_conflict_text(repo.get(), file, block, text);
}
Result<std::string> Session::read_workdir_file(std::string_view file) const {
    return read_workdir_text(repo.get(), file);
}
Status Session::write_workdir_file(std::string_view file, std::string_view content) {
    return write_workdir_text(repo.get(), file, content);
}

Status Session::launch_diff_tool(const std::string& file, bool cached, const std::optional<std::string>& old_commit,
                                 const std::optional<std::string>& new_commit) const {
    return run_difftool(repo.get(), file, cached, old_commit, new_commit);
}

Status Session::launch_merge_tool(const std::optional<std::string>& file) const {
    return run_mergetool(repo.get(), file);
}

// Stashes.
Result<std::vector<StashEntry>> Session::stashes() const { return list_stash_entries(repo.get()); }
Status Session::stash_save(const StashSaveOptions& options) { return stash_save_all(repo.get(), options); }
Status Session::stash_push(const StashSaveOptions& options, const std::vector<std::string>& paths) {
    return stash_push_paths(repo.get(), options, paths);
}
Status Session::stash_apply(uint32_t index) { return stash_apply_entry(repo.get(), index); }
Status Session::stash_pop(uint32_t index) { return stash_pop_entry(repo.get(), index); }
// Git numbers stash entries from 0, newest first, so a drop renumbers the older ones: after
// dropping 1, the former 2 is 1. An index read before a save, pop or drop must be read again.
Status Session::stash_drop(uint32_t index) { return stash_drop_entry(repo.get(), index); }
Result<std::vector<ChangedFile>> Session::stash_files(uint32_t index) const {
    return stash_changed_files(repo.get(), index);
}
Result<FileDiff> Session::stash_file_diff(uint32_t index, std::string_view file, bool ignore_whitespace) const {
    return stash_entry_file_diff(repo.get(), index, file, ignore_whitespace);
}

Result<RepoInfo> Session::repo_info() const { return read_repo_info(repo.get()); }

Result<std::vector<StatusEntry>> Session::status() const { return list_status(repo.get()); }

Result<FileDiff> Session::workdir_file_diff(std::string_view file, bool staged, bool ignore_whitespace) const {
    return diff_workdir_file(repo.get(), file, staged, ignore_whitespace);
}

Result<FileDiff> Session::file_diff(std::string_view id, std::string_view file, bool ignore_whitespace) const {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    return commit_file_diff(repo.get(), *oid, file, ignore_whitespace);
}

Result<FileDiff> Session::compare_commits_file_diff(std::string_view from, std::string_view to, std::string_view file,
                                                    bool ignore_whitespace) const {
    // Both ids are parsed before any comparison starts. If both are malformed, the error is the
    // one for the first.
    auto from_oid = parse_object_id(from);
    if (!from_oid) return std::move(from_oid).error();
    auto to_oid = parse_object_id(to);
    if (!to_oid) return std::move(to_oid).error();
    return compare_file_diff(repo.get(), *from_oid, *to_oid, file, ignore_whitespace);
}

Result<std::vector<ChangedFile>> Session::compare_commits_files(std::string_view from, std::string_view to) const {
    auto from_oid = parse_object_id(from);
    if (!from_oid) return std::move(from_oid).error();
    auto to_oid = parse_object_id(to);
    if (!to_oid) return std::move(to_oid).error();
    return compare_changed_files(repo.get(), *from_oid, *to_oid);
}

Result<std::vector<ChangedFile>> Session::commit_files(std::string_view id) const {
    auto oid = parse_object_id(id);
    if (!oid) return std::move(oid).error();
    return commit_changed_files(repo.get(), *oid);
}

// Staging, unstaging and discarding a hunk share one routine and differ in the mode alone, so a
// change to stage_lines affects all three. Discarding changes files in the working directory and
// cannot be undone through the index.
Status Session::stage_hunk(std::string_view file, uint64_t hunk, const LineSelection& lines) {
    return stage_lines(repo.get(), file, hunk, lines, LineStageMode::Stage);
}

Status Session::unstage_hunk(std::string_view file, uint64_t hunk, const LineSelection& lines) {
    return stage_lines(repo.get(), file, hunk, lines, LineStageMode::Unstage);
}

Status Session::discard_hunk(std::string_view file, uint64_t hunk, const LineSelection& lines) {
    return stage_lines(repo.get(), file, hunk, lines, LineStageMode::Discard);
}

Status Session::stage_file(std::string_view file) { return stage_path(repo.get(), file); }
Status Session::unstage_file(std::string_view file) { return unstage_path(repo.get(), file); }
Status Session::stage_all() { return stage_all_changes(repo.get()); }
Status Session::unstage_all() { return unstage_all_changes(repo.get()); }
Status Session::discard_file(std::string_view file) { return discard_path(repo.get(), file); }
Status Session::discard_all() { return discard_all_changes(repo.get()); }

// Passes the whole session rather than the repository handle, so that the called function can
// reach the cached graph too: a new or amended commit moves the branch the graph was built from.
Result<std::string> Session::create_commit(std::string_view message, bool amend) {
    return tw::create_commit(*this, message, amend);
}

Result<std::optional<std::string>> Session::file_blob(const std::optional<std::string>& source,
                                                      std::string_view file) const {
    return read_file_blob(repo.get(), source, file);
}
Result<std::optional<std::string>> Session::file_blob_base64(const std::optional<std::string>& source,
                                                             std::string_view file) const {
    return file_blob_data_url(repo.get(), source, file);
}

Status Session::add_to_gitignore(std::string_view pattern) { return append_gitignore_pattern(repo.get(), pattern); }

Result<CommitDetails> Session::commit_details(std::string_view id) const { return tw::commit_details(repo.get(), id); }
Result<SignatureInfo> Session::commit_signature(std::string_view id) const {
    return tw::commit_signature(repo.get(), id);
}
Result<std::vector<CommitSummary>> Session::recent_commits(uint64_t limit) const {
    return tw::recent_commits(repo.get(), limit);
}
Result<IdentityInfo> Session::identity() const { return identity::read_identity(repo.get()); }
Status Session::set_local_identity(const std::string& name, const std::string& email) {
    return identity::set_local_identity(repo.get(), name, email);
}
Status Session::clear_local_identity() { return identity::clear_local_identity(repo.get()); }

// File history and blame.
Result<std::vector<CommitSummary>> Session::file_history(std::string_view file, uint64_t limit) const {
    return walk_file_history(repo.get(), file, limit, history_cache.get());
}
Result<std::vector<BlameLine>> Session::blame_file(std::string_view file) const { return blame_lines(repo.get(), file); }
std::string Session::reopen_dir() const { return git_run_dir(repo.get()); }

Result<bool> Session::credential_mode() const { return identity::credential_mode(repo.get()); }
Status Session::set_credential_mode(const std::optional<std::string>& program_entry) {
    return identity::set_credential_mode(repo.get(), program_entry);
}

// Fills the summary from the general to the particular and returns early when HEAD has no commit.
// The operation in progress is read before those returns, so it is reported for a repository
// without commits as well.
Result<RepoInfo> read_repo_info(git_repository* repo) {
    RepoInfo info;
    const char* workdir = git_repository_workdir(repo);
    // A bare repository has no working directory, so its git directory stands for it.
    info.path = normalize_repo_path(workdir != nullptr ? workdir : git_repository_path(repo));

    int state = git_repository_state(repo);
    // The state and the yes/no answers below share one int with libgit2's negative error codes.
    // Each is checked before use; 0 and positive values pass through.
    TW_GIT2_TRY(state);
    // During a merge both is_merging and op_in_progress ("merge") are set. The other operations
    // set op_in_progress alone and leave merge_message empty.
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
    // Must come before git_repository_head, which fails on an unborn branch; without this test a
    // fresh orphan branch would turn the whole summary into an error.
    TW_GIT2_TRY(unborn);
    if (unborn == 1) {
        auto none = has_no_references(repo);
        if (!none) return std::move(none).error();
        // The two cases part here. After `init -b topic` there is no reference and is_empty is
        // true; on an orphan branch beside an existing "main" it is false, though head reads "(no
        // commits yet)" in both.
        info.is_empty = *none;
        info.head = "(no commits yet)";
        return info;
    }

    // From here on HEAD leads to something. For an attached HEAD this is the branch it names,
    // already resolved, not the symbolic reference itself.
    git_reference* head_raw = nullptr;
    TW_GIT2_TRY(git_repository_head(&head_raw, repo));
    ReferencePtr head(head_raw);
    int detached = git_repository_head_detached(repo);
    TW_GIT2_TRY(detached);
    info.is_detached = detached == 1;

    if (info.is_detached) {
        git_object* commit_raw = nullptr;
        // The short id is asked of an object, not of a reference, so HEAD is first followed to its
        // commit.
        TW_GIT2_TRY(git_reference_peel(&commit_raw, head.get(), GIT_OBJECT_COMMIT));
        ObjectPtr commit(commit_raw);
        Git2Buf short_id;
        // libgit2 chooses the length so that the abbreviation is unambiguous in this repository;
        // it is not a fixed number of digits.
        TW_GIT2_TRY(git_object_short_id(&short_id.buf, commit.get()));
        info.head = short_id.str();
    } else {
        const char* name = git_reference_shorthand(head.get());
        // "refs/heads/feature/x" is shown as "feature/x". Git allows branch names that are not
        // UTF-8; these are shown as "HEAD" so that the text stays valid for the caller.
        info.head = (name != nullptr && is_valid_utf8(name)) ? std::string(name) : std::string("HEAD");
    }
    return info;
}

// Merge, cherry-pick, revert and the operation in progress.
namespace {
// Whatever git did before it stopped may have moved HEAD, so the graph goes
// also when the command failed or was refused.
Result<std::string> dropping_graph_always(Session& s, Result<std::string> outcome) {
    // The command has finished by now, since its result is this function's argument. Dropping the
    // graph earlier would let a request made meanwhile rebuild it from references about to move.
    s.invalidate_graph();
    return outcome;
}
}  // namespace
Result<std::string> Session::merge_branch(const std::string& name) {
    return dropping_graph_always(*this, merge_revision(repo.get(), name));
}
Result<std::string> Session::cherry_pick(const std::string& id) {
    return dropping_graph_always(*this, cherry_pick_commit(repo.get(), id));
}
Result<std::string> Session::revert_commit(const std::string& id) {
    return dropping_graph_always(*this, revert_one_commit(repo.get(), id));
}
Result<std::string> Session::cherry_pick_many(const std::vector<std::string>& ids) {
    return dropping_graph_always(*this, cherry_pick_commits(repo.get(), ids));
}
Result<std::string> Session::revert_many(const std::vector<std::string>& ids) {
    return dropping_graph_always(*this, revert_commits(repo.get(), ids));
}
Result<std::string> Session::abort_operation() {
    return dropping_graph_always(*this, abort_current_operation(repo.get()));
}
// Continuing can create commits and then stop at the next conflict, which is why a failed outcome
// drops the graph as well.
Result<std::string> Session::continue_operation() {
    return dropping_graph_always(*this, continue_current_operation(repo.get()));
}

// Interactive rebase and squashing.
Result<std::vector<CommitSummary>> Session::rebase_todo(const std::string& from) const {
    return collect_rebase_todo(repo.get(), from);
}
Result<std::string> Session::interactive_rebase(const std::string& from, const std::vector<RebaseStep>& steps) {
    // The outcome is held back until the graph is gone. A rebase that stops at a conflict has
    // already moved HEAD, so an error is no sign that the old rows still fit.
    auto outcome = run_rebase_plan(repo.get(), from, steps);
    invalidate_graph();
    return outcome;
}
Result<std::vector<CommitSummary>> Session::rebase_todo_onto(const std::string& onto) const {
    return collect_rebase_todo_onto(repo.get(), onto);
}
Result<std::string> Session::interactive_rebase_onto(const std::string& onto, const std::vector<RebaseStep>& steps) {
    auto outcome = run_rebase_plan_onto(repo.get(), onto, steps);
    invalidate_graph();
    return outcome;
}
Result<std::string> Session::squash_commits(const std::vector<std::string>& ids) {
    auto outcome = squash_via_rebase(repo.get(), ids);
    invalidate_graph();
    return outcome;
}

// Worktrees and submodules.
Result<std::vector<WorktreeInfo>> Session::list_worktrees() const { return collect_worktrees(repo.get()); }
Result<std::string> Session::add_worktree(const std::string& worktree_path, const std::optional<std::string>& branch,
                                          const std::optional<std::string>& new_branch) {
    // Git may create the new branch and fail afterwards, when it fills the directory, so the graph
    // is dropped without looking at the outcome.
    auto out = run_worktree_add(repo.get(), worktree_path, branch, new_branch);
    invalidate_graph();
    return out;
}
Result<std::string> Session::remove_worktree(const std::string& worktree_path, bool force) {
    auto out = run_worktree_remove(repo.get(), worktree_path, force);
    invalidate_graph();
    return out;
}
// Locking and unlocking only mark the worktree's administrative entry and move no reference, so
// the graph is kept.
Result<std::string> Session::lock_worktree(const std::string& worktree_path,
                                           const std::optional<std::string>& reason) {
    return run_worktree_lock(repo.get(), worktree_path, reason);
}
Result<std::string> Session::unlock_worktree(const std::string& worktree_path) {
    return run_worktree_unlock(repo.get(), worktree_path);
}
Result<std::string> Session::prune_worktrees() {
    auto out = run_worktree_prune(repo.get());
    invalidate_graph();
    return out;
}
Result<std::vector<SubmoduleInfo>> Session::list_submodules() const { return collect_submodules(repo.get()); }
Result<std::string> Session::add_submodule(const std::string& url, const std::string& submodule_path) {
    return run_submodule_add(repo.get(), url, submodule_path);
}
// Submodules have repositories and references of their own. This graph shows the outer repository,
// so none of the submodule operations drops it.
Result<std::string> Session::update_submodules(const std::optional<std::string>& submodule_path) {
    return run_submodule_update(repo.get(), submodule_path);
}
Result<std::string> Session::sync_submodules() { return run_submodule_sync(repo.get()); }

// Opens a separate handle that shares nothing with a session. Unlike Session::open it does not
// search parent folders: the path must be the git directory or the folder that holds it, so a
// vanished repository is not replaced by one further up.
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

// False covers both "not ignored" and "could not be found out": a null repository, a path with an
// embedded NUL and a libgit2 failure all give it. The NUL matters because c_str() would cut "a\0b"
// to "a" and answer for another file.
bool is_path_ignored_or_false(git_repository* repo, const std::string& rel_path) {
    // On this platform "\" is an ordinary file-name character: the path is
    // asked about as it stands.
    if (repo == nullptr || rel_path.find('\0') != std::string::npos) return false;
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repo, rel_path.c_str()) < 0) {
        // The failure ends here, so its message is cleared and cannot turn up as the reason for a
        // later error.
        git_error_clear();
        return false;
    }
    return ignored == 1;
}

}  // namespace tw
