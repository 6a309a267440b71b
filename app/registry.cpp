#include "app/registry.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tw {

namespace {

constexpr CommandKind S = CommandKind::Sync;
constexpr CommandKind A = CommandKind::Async;

constexpr CommandInfo kTable[] = {
    // files and restart
    {"read_file_text", S},
    {"restart_app", S},
    {"write_file_text", S},
    // sessions
    {"clone_repo", A},
    {"open_repo", A},
    // working tree
    {"add_to_gitignore", A},
    {"compare_commits_file_diff", A},
    {"compare_commits_files", A},
    {"create_commit", A},
    {"discard_all", A},
    {"discard_file", A},
    {"discard_hunk", A},
    {"file_diff", A},
    {"file_diff_lines", S},
    {"get_file_blob_base64", A},
    {"stage_all", A},
    {"stage_file", A},
    {"stage_hunk", A},
    {"status", A},
    {"unstage_all", A},
    {"unstage_file", A},
    {"unstage_hunk", A},
    {"workdir_file_diff", A},
    // history
    {"blame_file", A},
    {"build_graph", A},
    {"code_search_files", A},
    {"commit_details", A},
    {"commit_files", A},
    {"commit_signature", A},
    {"file_history", A},
    {"get_graph_scope", A},
    {"graph_page", A},
    {"graph_row_of", A},
    {"recent_commits", A},
    {"reflog", A},
    {"search_code", A},
    {"search_commits", A},
    {"set_graph_scope", A},
    // references
    {"checkout_branch", A},
    {"checkout_commit", A},
    {"checkout_remote_branch", A},
    {"count_unmerged_commits", A},
    {"create_branch", A},
    {"create_tag", A},
    {"delete_branch", A},
    {"delete_remote_branch", A},
    {"delete_tag", A},
    {"fast_forward_branch", A},
    {"is_merged_into_head", A},
    {"list_refs", A},
    {"push_tag", A},
    {"push_tags", A},
    {"rename_branch", A},
    {"reset_to_commit", A},
    // remotes, identities, credentials
    {"add_remote", A},
    {"clear_local_identity", A},
    {"credential_mode", A},
    {"delete_account_token", S},
    {"fetch_remote", A},
    {"fetch_remotes", A},
    {"has_account_token", S},
    {"identity", A},
    {"incoming_commits", A},
    {"list_remotes", A},
    {"prune_remote", A},
    {"pull", A},
    {"push", A},
    {"push_branch", A},
    {"remove_remote", A},
    {"rename_remote", A},
    {"set_account_token", S},
    {"set_credential_mode", A},
    {"set_local_identity", A},
    {"set_remote_push_url", A},
    {"set_remote_url", A},
    {"set_remote_username", A},
    {"test_remote_connection", A},
    {"test_saved_account", A},
    {"verify_account_token", A},
    // merge, rebase, conflicts
    {"abort_operation", A},
    {"cherry_pick", A},
    {"cherry_pick_many", A},
    {"conflict_segments", A},
    {"continue_operation", A},
    {"interactive_rebase", A},
    {"merge_branch", A},
    {"read_workdir_file", A},
    {"rebase_todo", A},
    {"resolve_conflict", A},
    {"resolve_conflict_custom", A},
    {"revert_commit", A},
    {"revert_many", A},
    {"squash_commits", A},
    {"write_workdir_file", A},
    // stashes, submodules, worktrees
    {"add_submodule", A},
    {"add_worktree", A},
    {"list_submodules", A},
    {"list_worktrees", A},
    {"lock_worktree", A},
    {"prune_worktrees", A},
    {"remove_worktree", A},
    {"stash_apply", A},
    {"stash_drop", A},
    {"stash_file_diff", A},
    {"stash_files", A},
    {"stash_pop", A},
    {"stash_save", A},
    {"stashes", A},
    {"sync_submodules", A},
    {"unlock_worktree", A},
    {"update_submodules", A},
    // settings, persisted state, watcher
    {"get_open_tabs", S},
    {"get_settings", S},
    {"list_recent_repos", S},
    {"remove_recent_repo", S},
    {"save_open_tabs", S},
    {"save_settings", S},
    {"toggle_pin_recent", S},
    {"unwatch_repo", S},
    {"watch_repo", A},
    // pull requests
    {"approve_pull_request", A},
    {"checkout_pull_request", A},
    {"close_pull_request", A},
    {"create_pull_request", A},
    {"fetch_pull_requests", A},
    {"get_pull_request_details", A},
    {"merge_pull_request", A},
    // git flow and lfs
    {"gitflow_config", A},
    {"gitflow_finish", A},
    {"gitflow_init", A},
    {"gitflow_start", A},
    {"lfs_list_locks", A},
    {"lfs_list_tracks", A},
    {"lfs_lock_file", A},
    {"lfs_prune_cache", A},
    {"lfs_track_pattern", A},
    {"lfs_unlock_file", A},
    {"lfs_untrack_pattern", A},
    {"lfs_version", A},
    // bisect, range-diff, patches, external tools
    {"apply_patch", A},
    {"bisect_reset", A},
    {"bisect_run", A},
    {"bisect_start", A},
    {"bisect_status", A},
    {"bisect_step", A},
    {"check_patch", A},
    {"format_commit_patch", A},
    {"format_comparison_patch", A},
    {"format_workdir_patch", A},
    {"launch_diff_tool", A},
    {"launch_merge_tool", A},
    {"open_in_editor", S},
    {"open_in_file_manager", S},
    {"open_in_terminal", S},
    {"range_diff", A},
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

}  // namespace

std::span<const CommandInfo> command_table() { return kTable; }

const CommandInfo* find_command(std::string_view name) {
    auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                               [](uint16_t i, std::string_view n) { return kTable[i].name < n; });
    return it == kByName.end() || kTable[*it].name != name ? nullptr : &kTable[*it];
}

}  // namespace tw
