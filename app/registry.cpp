// The command table. Each row is the whole declaration of a command: its
// name, its argument keys, how it runs and what it drops (app/command_row.hpp
// says how a row reads its arguments and calls its function). Adding a
// command: its core function, one row here, one line in the page's
// frontend/src/lib/commands.ts.
#include "app/registry.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "app/command_row.hpp"
#include "app/commands.hpp"
#include "app/external_tools.hpp"
#include "app/files.hpp"
#include "core/history/bisect.hpp"
#include "core/history/blame.hpp"
#include "core/history/range_diff.hpp"
#include "core/workdir/blob.hpp"
#include "core/workdir/commit.hpp"
#include "core/workdir/conflict.hpp"
#include "core/workdir/external_tool.hpp"
#include "core/history/history.hpp"
#include "core/references/gitflow.hpp"
#include "core/references/merge.hpp"
#include "core/references/rebase.hpp"
#include "core/references/stash.hpp"
#include "core/references/stash_list.hpp"
#include "core/remotes/submodule.hpp"
#include "core/remotes/worktree.hpp"
#include "core/references/branch.hpp"
#include "core/remotes/identity.hpp"
#include "core/remotes/lfs_commands.hpp"
#include "core/workdir/ignore.hpp"
#include "core/workdir/patch.hpp"
#include "core/references/refs.hpp"
#include "core/remotes/remote.hpp"
#include "core/history/search.hpp"
#include "core/remotes/sync.hpp"
#include "core/references/tag.hpp"
#include "core/remotes/vault.hpp"
#include "core/workdir/staging.hpp"

namespace tw {

namespace {

constexpr CommandKind S = CommandKind::Sync;
constexpr CommandKind A = CommandKind::Async;

constexpr CommandRow kTable[] = {
    // opening (it goes first in the recent list, written with the lock
    // released) and cloning, with progress events
    released_command<&read_repo_info, &record_opened_repo>("open_repo"),
    custom_command<&run_clone_repo>("clone_repo", A, LockMode::None, {"url", "dest"}),
    // working tree: status, staging, commits, diffs
    repo_command<&working_tree_status>("status"),
    repo_command<&stage_path>("stage_file", {"file"}),
    repo_command<&unstage_path>("unstage_file", {"file"}),
    repo_command<&discard_path>("discard_file", {"file"}),
    repo_command<&stage_all_changes>("stage_all"),
    repo_command<&unstage_all_changes>("unstage_all"),
    repo_command<&discard_all_changes>("discard_all"),
    repo_command<&stage_hunk>("stage_hunk", {"file", "hunk", "lines"}),
    repo_command<&unstage_hunk>("unstage_hunk", {"file", "hunk", "lines"}),
    repo_command<&discard_hunk>("discard_hunk", {"file", "hunk", "lines"}),
    // Drops the graph itself once git has committed, even when HEAD cannot be
    // read afterwards: success or failure of the whole call cannot say that.
    repo_command<&create_commit>("create_commit", {"message", "amend"}),
    repo_command<&append_gitignore_pattern>("add_to_gitignore", {"pattern"}),
    repo_command<&file_blob_data_url>("get_file_blob_base64", {"commitId", "filePath"}),
    diff_command<&workdir_file_diff>("workdir_file_diff", {"file", "staged", "ignoreWhitespace"}),
    diff_command<&commit_file_diff_by_id>("file_diff", {"id", "file", "ignoreWhitespace"}),
    diff_command<&compare_file_diff_by_id>("compare_commits_file_diff", {"from", "to", "file", "ignoreWhitespace"}),
    custom_command<&run_file_diff_lines>("file_diff_lines", S, LockMode::None, {"handle", "start", "count"}),
    repo_command<&compare_changed_files_by_id>("compare_commits_files", {"from", "to"}),
    repo_command<&commit_changed_files_by_id>("commit_files", {"id"}),
    // references
    repo_command<&refs::checkout_branch>("checkout_branch", {"name"}, kDropsGraph),
    repo_command<&refs::checkout_commit>("checkout_commit", {"id"}, kDropsGraph),
    repo_command<&refs::checkout_remote_branch>("checkout_remote_branch", {"name"}, kDropsGraph),
    repo_command<&refs::count_unmerged_commits>("count_unmerged_commits", {"name"}),
    repo_command<&refs::create_branch>("create_branch", {"name", "target"}, kDropsGraph),
    repo_command<&refs::create_tag>("create_tag", {"name", "target", "message"}, kDropsGraph),
    repo_command<&refs::delete_branch>("delete_branch", {"name"}, kDropsGraph),
    repo_command<&refs::delete_remote_branch_from>("delete_remote_branch", {"remote", "name"}, kDropsGraph),
    repo_command<&refs::delete_tag>("delete_tag", {"name"}, kDropsGraph),
    // Also when nothing moved.
    repo_command<&refs::fast_forward_branch>("fast_forward_branch", {"branchName", "target"}, kDropsGraph),
    repo_command<&refs::is_merged_into_head>("is_merged_into_head", {"id"}),
    repo_command<&list_refs>("list_refs"),
    repo_command<&refs::push_tag_from>("push_tag", {"name"}),
    repo_command<&refs::push_tags_from>("push_tags"),
    repo_command<&refs::rename_branch>("rename_branch", {"name", "newName"}, kDropsGraph),
    repo_command<&refs::reset_to_commit>("reset_to_commit", {"id", "mode"}, kDropsGraph),
    repo_command<&reflog_entries>("reflog", {"reference", "limit"}),
    // the commit graph: built when a reader finds none stored; setting the
    // scope drops it and builds again; a page shown starts the reading of
    // the search texts behind it
    repo_command<&Session::rebuild_graph>("build_graph"),
    repo_command<&Session::set_graph_scope>("set_graph_scope", {"scope"}),
    repo_command<&Session::get_graph_scope>("get_graph_scope"),
    custom_command<&run_graph_page>("graph_page", A, LockMode::Held, {"path", "start", "count"}),
    repo_command<&Session::graph_row_of>("graph_row_of", {"id"}),
    // commits, file history and blame: they read history and leave the graph;
    // a blame can take minutes on an old file, so it runs on a handle of its
    // own with the session's lock released
    repo_command<&commit_details>("commit_details", {"id"}),
    repo_command<&commit_signature>("commit_signature", {"id"}),
    repo_command<&recent_commits>("recent_commits", {"limit"}),
    repo_command<&cached_file_history>("file_history", {"file", "limit"}),
    released_command<&git_run_dir, &blame_lines_at>("blame_file", {"file"}),
    // bisect: git keeps the session; every step moves HEAD and writes
    // refs/bisect/*, also when git refused it, and a script run holds the
    // lock until git has tested every commit it needed
    repo_command<&read_bisect_status>("bisect_status"),
    repo_command<&start_bisect>("bisect_start", {"bad", "good"}, kDropsGraphAlways),
    repo_command<&mark_bisect_commit>("bisect_step", {"decision"}, kDropsGraphAlways),
    repo_command<&run_bisect_script>("bisect_run", {"script"}, kDropsGraphAlways),
    repo_command<&reset_bisect>("bisect_reset", kDropsGraphAlways),
    // two versions of a series of commits compared; reads only
    repo_command<&run_range_diff>("range_diff", {"range1", "range2"}),
    // searches: of the graph's commits (which keeps its index), by changed
    // code, and of the files of one commit whose change holds a text
    repo_command<&Session::search_commits>("search_commits", {"query", "limit"}),
    custom_command<&run_search_code>("search_code", A, LockMode::Released, {"path", "mode", "query", "limit"}),
    repo_command<&code_search_files>("code_search_files", {"commitId", "query"}),
    // remotes: removing, renaming (also to the same name) and pruning take
    // remote-tracking branches away or rename them
    repo_command<&remote::list_remotes>("list_remotes"),
    repo_command<&remote::add_remote>("add_remote", {"name", "url"}),
    repo_command<&remote::remove_remote>("remove_remote", {"name"}, kDropsGraph),
    repo_command<&remote::rename_remote>("rename_remote", {"oldName", "newName"}, kDropsGraph),
    repo_command<&remote::set_remote_url>("set_remote_url", {"name", "url"}),
    repo_command<&remote::set_remote_push_url>("set_remote_push_url", {"name", "pushUrl"}),
    repo_command<&remote::prune_remote>("prune_remote", {"name"}, kDropsGraph),
    // the commit identity of the repository's own configuration
    repo_command<&identity::read_identity>("identity"),
    repo_command<&identity::set_local_identity>("set_local_identity", {"name", "email"}),
    repo_command<&identity::clear_local_identity>("clear_local_identity"),
    // git's credential helper of the repository: switching to the vault reads
    // the program's own path before any work is queued
    repo_command<&credential_mode_name>("credential_mode"),
    custom_command<&run_set_credential_mode>("set_credential_mode", A, LockMode::Held, {"path", "vault"}),
    repo_command<&identity::set_remote_username>("set_remote_username", {"remote", "username"}),
    // the branching model: its names in git configuration, and starting and
    // finishing its branches; the graph is dropped after a success only (the
    // page builds it again after a failed finish, which may have merged or
    // tagged on its way)
    repo_command<&read_gitflow_config>("gitflow_config"),
    repo_command<&init_gitflow>("gitflow_init", {"config"}),
    repo_command<&start_gitflow_branch>("gitflow_start", {"kind", "name"}, kDropsGraph),
    repo_command<&finish_gitflow_branch>("gitflow_finish", {"kind", "name", "tagMessage", "keepBranch"}, kDropsGraph),
    // fetch, pull and push: progress events, the lock released while git runs
    network_command<&remote::fetch_all_invocation, rows::NetworkOp::Fetch>("fetch_remotes", {"background"}),
    network_command<&remote::fetch_invocation, rows::NetworkOp::Fetch>("fetch_remote", {"name", "prune"}),
    network_command<&remote::pull_invocation, rows::NetworkOp::Pull>("pull", {"mode"}),
    network_command<&remote::push_invocation, rows::NetworkOp::Push>("push"),
    network_command<&remote::push_branch_invocation, rows::NetworkOp::Push>("push_branch", {"name", "force"}),
    // waits on the network with the session released and changes nothing
    released_command<&require_workdir, &remote::test_connection_at>("test_remote_connection", {"nameOrUrl"}),
    repo_command<&incoming_commits>("incoming_commits", {"branch"}),
    // merge, cherry-pick, revert, rebase: git runs under the lock, and
    // whatever it did before it stopped may have moved HEAD
    repo_command<&merge_revision>("merge_branch", {"name"}, kDropsGraphAlways),
    repo_command<&cherry_pick_commit>("cherry_pick", {"id"}, kDropsGraphAlways),
    repo_command<&revert_one_commit>("revert_commit", {"id"}, kDropsGraphAlways),
    repo_command<&cherry_pick_commits>("cherry_pick_many", {"ids"}, kDropsGraphAlways),
    repo_command<&revert_commits>("revert_many", {"ids"}, kDropsGraphAlways),
    repo_command<&abort_current_operation>("abort_operation", kDropsGraphAlways),
    repo_command<&continue_current_operation>("continue_operation", kDropsGraphAlways),
    custom_command<&run_rebase_todo>("rebase_todo", A, LockMode::Held, {"path", "onto", "from"}),
    custom_command<&run_interactive_rebase>("interactive_rebase", A, LockMode::Held, {"path", "onto", "from", "steps"},
                                            kDropsGraphAlways),
    repo_command<&squash_via_rebase>("squash_commits", {"ids"}, kDropsGraphAlways),
    // the conflict editor: only the working file is touched
    repo_command<&load_conflict_segments>("conflict_segments", {"file"}),
    repo_command<&apply_conflict_choice>("resolve_conflict", {"file", "block", "choice"}),
    repo_command<&apply_conflict_text>("resolve_conflict_custom", {"file", "block", "text"}),
    repo_command<&read_workdir_text>("read_workdir_file", {"file"}),
    repo_command<&write_workdir_text>("write_workdir_file", {"file", "content"}),
    // the user's diff and merge tools: the call lasts until the tool is closed
    repo_command<&run_difftool>("launch_diff_tool", {"file", "cached", "oldCommit", "newCommit"}),
    repo_command<&run_mergetool>("launch_merge_tool", {"file"}),
    // patches, as Base64 of git's bytes: exported for the page to save, and
    // a patch the page read checked and applied (applying changes no
    // reference; the graph is read anew all the same)
    repo_command<&format_commit_patch>("format_commit_patch", {"commitId"}),
    repo_command<&format_comparison_patch>("format_comparison_patch", {"fromId", "toId"}),
    repo_command<&format_workdir_patch>("format_workdir_patch", {"stagedOnly"}),
    repo_command<&check_patch>("check_patch", {"patchContent"}),
    repo_command<&apply_patch>("apply_patch", {"patchContent", "threeWay"}, kDropsGraph),
    // stashes (they leave the graph, although they change refs/stash)
    repo_command<&list_stash_entries>("stashes"),
    repo_command<&stash_save_with>("stash_save", {"message", "includeUntracked", "keepIndex", "paths"}),
    repo_command<&stash_apply_entry>("stash_apply", {"index"}),
    repo_command<&stash_pop_entry>("stash_pop", {"index"}),
    repo_command<&stash_drop_entry>("stash_drop", {"index"}),
    repo_command<&stash_changed_files>("stash_files", {"index"}),
    diff_command<&stash_file_diff>("stash_file_diff", {"index", "file", "ignoreWhitespace"}),
    // worktrees (adding, removing and pruning change what HEADs the graph
    // shows, whatever git answered) and submodules
    repo_command<&collect_worktrees>("list_worktrees"),
    repo_command<&add_worktree_at>("add_worktree", {"worktree", "worktreePath", "branch", "newBranch"},
                                   kDropsGraphAlways),
    repo_command<&remove_worktree_at>("remove_worktree", {"worktree", "worktreePath", "force"}, kDropsGraphAlways),
    repo_command<&run_worktree_lock>("lock_worktree", {"worktreePath", "reason"}),
    repo_command<&run_worktree_unlock>("unlock_worktree", {"worktreePath"}),
    repo_command<&run_worktree_prune>("prune_worktrees", kDropsGraphAlways),
    repo_command<&collect_submodules>("list_submodules"),
    repo_command<&run_submodule_add>("add_submodule", {"url", "submodule"}),
    repo_command<&update_submodules_at>("update_submodules", {"recursive", "init", "submodule", "submodulePath"}),
    repo_command<&run_submodule_sync>("sync_submodules"),
    // Git LFS: git runs under the lock; locks, tracked patterns and the object
    // cache are no part of the history, so nothing drops the graph
    repo_command<&lfs_version>("lfs_version"),
    // These reach the LFS server: run with the session released.
    custom_command<&run_lfs_list_locks>("lfs_list_locks", A, LockMode::Released, {"path", "remote"}),
    released_command<&require_workdir, &lfs_lock_file_at>("lfs_lock_file", {"filePath", "remote"}),
    released_command<&require_workdir, &lfs_unlock_file_at>("lfs_unlock_file", {"filePath", "id", "force", "remote"}),
    repo_command<&lfs_prune_cache>("lfs_prune_cache", {"dryRun", "verbose"}),
    repo_command<&lfs_list_tracks>("lfs_list_tracks"),
    repo_command<&lfs_track_pattern>("lfs_track_pattern", {"pattern", "lockable"}),
    repo_command<&lfs_untrack_pattern>("lfs_untrack_pattern", {"pattern"}),
    // hosting accounts: the tokens in the vault, answered at once, and the
    // checks, which ask the provider over the network
    inline_command<&store_account_token>("set_account_token", S, {"host", "username", "token"}),
    inline_command<&has_account_token>("has_account_token", S, {"host", "username"}),
    inline_command<&forget_account_token>("delete_account_token", S, {"host", "username"}),
    pooled_command<&verify_hosting_account>("verify_account_token", A,
                                            {"host", "token", "username", "provider", "apiBaseUrl", "trustedApiHost",
                                             "caCertPath", "acceptInvalidCerts"}),
    pooled_command<&check_saved_hosting_account>("test_saved_account", A, {"host", "username"}),
    // pull and merge requests: the hosting calls wait on the network with no
    // lock held; the details and the checkout fetch the head with git (a
    // failed checkout may still have moved refs/pr/<number>)
    custom_command<&run_fetch_pull_requests>("fetch_pull_requests", A, LockMode::Released,
                                             {"path", "page", "perPage"}),
    custom_command<&run_pull_request_details>("get_pull_request_details", A, LockMode::Released,
                                              {"path", "prNumber"}),
    custom_command<&run_create_pull_request>("create_pull_request", A, LockMode::Released, {"path", "args"}),
    custom_command<&run_merge_pull_request>("merge_pull_request", A, LockMode::Released,
                                            {"path", "prNumber", "mergeMethod", "commitTitle", "commitMessage"}),
    custom_command<&run_close_pull_request>("close_pull_request", A, LockMode::Released, {"path", "prNumber"}),
    custom_command<&run_approve_pull_request>("approve_pull_request", A, LockMode::Released, {"path", "prNumber"}),
    custom_command<&run_checkout_pull_request>("checkout_pull_request", A, LockMode::Released,
                                               {"path", "prNumber", "branchName"}, kDropsGraphAlways),
    // the program's own settings, open tabs and recent repositories
    inline_command<&saved_settings>("get_settings", S),
    inline_command<&save_settings>("save_settings", S, {"settings"}),
    inline_command<&saved_open_tabs>("get_open_tabs", S),
    inline_command<&save_open_tabs>("save_open_tabs", S, {"tabs"}),
    inline_command<&saved_recent_repos>("list_recent_repos", S),
    inline_command<&forget_recent_repo>("remove_recent_repo", S, {"path"}),
    inline_command<&toggle_pin_recent>("toggle_pin_recent", S, {"path"}),
    // the watcher of a repository: starting it only sets up the watches (no
    // blocking task), and it reaches the page through events
    custom_command<&run_watch_repo>("watch_repo", A, LockMode::None, {"path"}),
    custom_command<&run_unwatch_repo>("unwatch_repo", S, LockMode::None, {"path"}),
    // the editor, a terminal and the file manager on a folder or file; the
    // file manager asks the session bus first, so it answers from the pool
    inline_command<&open_editor_at>("open_in_editor", S, {"path", "editor"}),
    inline_command<&open_in_terminal>("open_in_terminal", S, {"path"}),
    pooled_command<&open_in_file_manager>("open_in_file_manager", S, {"path"}),
    // whole files, as text or as Base64 of their bytes, and the restart (no
    // answer: the process ends and a new instance starts)
    inline_command<&read_file_text>("read_file_text", S, {"path"}),
    inline_command<&write_file_text>("write_file_text", S, {"path", "content"}),
    inline_command<&read_file_bytes>("read_file_base64", S, {"path"}),
    inline_command<&write_file_bytes>("write_file_base64", S, {"path", "content"}),
    custom_command<&run_restart_app>("restart_app", S, LockMode::None),
    // the program's own update: both ask the update server, so they run on
    // the blocking pool; installing reports its download as events
    inline_command<&updates_built_in>("updates_enabled", S),
    pooled_command<&check_update>("check_update", A),
    custom_command<&run_install_update>("install_update", A, LockMode::None, {"version"}),
};

// The table's positions in name order (the first of equal names first), made
// by the compiler, so that finding a name needs neither a scan of the table
// nor any work at start.
constexpr auto kByName = [] {
    std::array<uint16_t, std::size(kTable)> order{};
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order.begin(), order.end(), [](uint16_t a, uint16_t b) {
        return kTable[a].name != kTable[b].name ? kTable[a].name < kTable[b].name : a < b;
    });
    return order;
}();

// No name twice: the second row would never be found.
static_assert([] {
    for (size_t i = 1; i < kByName.size(); ++i) {
        if (kTable[kByName[i - 1]].name == kTable[kByName[i]].name) return false;
    }
    return true;
}(), "a command name appears twice in the table");


const char* kind_text(CommandKind kind) { return kind == CommandKind::Sync ? "sync" : "async"; }

const char* lock_text(LockMode lock) {
    switch (lock) {
        case LockMode::Held: return "held";
        case LockMode::Released: return "released";
        case LockMode::None: return "none";
    }
    return "none";
}

Json effects_json(const Effects& effects) {
    Json drops = Json::array();
    if (has_cache(effects.drops, SessionCache::Graph)) drops.push_back("graph");
    Json out = Json::object();
    out["drops"] = std::move(drops);
    out["when"] = effects.when == Effects::When::Always ? "always" : "success";
    return out;
}

}  // namespace

std::span<const CommandRow> command_table() { return kTable; }

const CommandRow* find_command(std::string_view name) {
    auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                               [](uint16_t i, std::string_view n) { return kTable[i].name < n; });
    return it == kByName.end() || kTable[*it].name != name ? nullptr : &kTable[*it];
}

std::string command_table_json(const std::function<bool(std::string_view)>& installed) {
    Json rows = Json::array();
    for (const CommandRow& row : kTable) {
        Json keys = Json::array();
        for (std::string_view key : row.keys()) keys.push_back(std::string(key));
        Json entry = Json::object();
        entry["name"] = std::string(row.name);
        entry["keys"] = std::move(keys);
        entry["kind"] = kind_text(row.kind);
        entry["lock"] = lock_text(row.lock);
        entry["effects"] = effects_json(row.effects);
        entry["installed"] = installed(row.name);
        rows.push_back(std::move(entry));
    }
    return rows.dump();
}

}  // namespace tw
