// Installing the handlers of every built command, one function per topic.
#pragma once

namespace tw {

class App;

void install_command_handlers(App& app);

void register_repository_commands(App& app);  // open_repo, clone_repo, status
void register_file_commands(App& app);        // read_file_text, write_file_text, restart_app
// get_settings, save_settings, get_open_tabs, save_open_tabs, list_recent_repos,
// remove_recent_repo, toggle_pin_recent
void register_settings_commands(App& app);
void register_watcher_commands(App& app);     // watch_repo, unwatch_repo
// stage_file, unstage_file, stage_all, unstage_all, discard_file, discard_all,
// create_commit, get_file_blob_base64, add_to_gitignore
void register_worktree_commands(App& app);
// workdir_file_diff, file_diff, compare_commits_file_diff, compare_commits_files,
// commit_files, stage_hunk, unstage_hunk, discard_hunk
void register_diff_commands(App& app);
// build_graph, set_graph_scope, get_graph_scope, graph_page, graph_row_of,
// list_refs, commit_details, commit_signature, recent_commits
void register_history_commands(App& app);
// identity, set_local_identity, clear_local_identity
void register_identity_commands(App& app);
// credential_mode, set_credential_mode, set_account_token, has_account_token,
// delete_account_token
void register_credential_commands(App& app);
// list_remotes, add_remote, remove_remote, rename_remote, set_remote_url,
// set_remote_push_url, prune_remote, set_remote_username
void register_remote_commands(App& app);
// fetch_remotes, fetch_remote, pull, push, push_branch, test_remote_connection,
// incoming_commits
void register_sync_commands(App& app);
// create_branch, delete_branch, rename_branch, checkout_branch, checkout_remote_branch,
// checkout_commit, reset_to_commit, fast_forward_branch, is_merged_into_head,
// count_unmerged_commits
void register_branch_commands(App& app);
// create_tag, delete_tag, push_tag, push_tags, delete_remote_branch, reflog
void register_ref_commands(App& app);
void register_blame_commands(App& app);  // file_history, blame_file
void register_account_commands(App& app);  // verify_account_token, test_saved_account
void register_search_commands(App& app);  // search_commits, search_code, code_search_files
// stashes, stash_save, stash_apply, stash_pop, stash_drop, stash_files, stash_file_diff
void register_stash_commands(App& app);
// conflict_segments, resolve_conflict, resolve_conflict_custom, read_workdir_file,
// write_workdir_file
void register_conflict_commands(App& app);
// merge_branch, cherry_pick, revert_commit, cherry_pick_many, revert_many,
// abort_operation, continue_operation
void register_merge_commands(App& app);

void register_rebase_commands(App& app);  // rebase_todo, interactive_rebase, squash_commits
void register_tool_commands(App& app);    // launch_diff_tool, launch_merge_tool

// list_worktrees, add_worktree, remove_worktree, lock_worktree, unlock_worktree,
// prune_worktrees, list_submodules, add_submodule, update_submodules, sync_submodules
void register_worktree_list_commands(App& app);

void register_external_tool_commands(App& app);  // open_in_editor, open_in_terminal, open_in_file_manager

}  // namespace tw
