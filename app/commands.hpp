// What the command table's rows (app/registry.cpp) call besides the core
// functions: adapters that give a core function the arguments the page sends,
// and the bodies of commands with handling of their own. Grouped by topic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/recent.hpp"
#include "app/settings.hpp"
#include "app/tabs.hpp"
#include "app/updater.hpp"
#include "core/workdir/diff.hpp"
#include "core/base/error.hpp"
#include "core/base/git2.hpp"
#include "core/workdir/hunks.hpp"
#include "core/base/records.hpp"
#include "core/history/reflog.hpp"
#include "core/workdir/status.hpp"

namespace tw {

class App;
struct CommandRow;
struct IpcRequest;
struct Session;

// ---------------------------------------------------------------------------
// Working tree (app/commands_diff.cpp)

Result<std::vector<StatusEntry>> working_tree_status(git_repository* repo);
// File diffs and changed-file lists; commits are named by full object ids,
// parsed before anything is read. Whitespace counts unless asked otherwise.
Result<FileDiff> workdir_file_diff(git_repository* repo, std::string_view file, bool staged,
                                   std::optional<bool> ignore_whitespace);
Result<FileDiff> commit_file_diff_by_id(git_repository* repo, std::string_view id, std::string_view file,
                                        std::optional<bool> ignore_whitespace);
Result<FileDiff> compare_file_diff_by_id(git_repository* repo, std::string_view from, std::string_view to,
                                         std::string_view file, std::optional<bool> ignore_whitespace);
Result<std::vector<ChangedFile>> compare_changed_files_by_id(git_repository* repo, std::string_view from,
                                                             std::string_view to);
Result<std::vector<ChangedFile>> commit_changed_files_by_id(git_repository* repo, std::string_view id);
// The texts of lines of a large diff answered in pages; they are kept apart
// from any session, so no lock is taken.
void run_file_diff_lines(App& app, IpcRequest& req, const CommandRow& row);

// ---------------------------------------------------------------------------
// References (app/commands_refs.cpp)

Result<std::vector<ReflogEntry>> reflog_entries(git_repository* repo, const std::optional<std::string>& reference,
                                                std::optional<uint64_t> limit);

// ---------------------------------------------------------------------------
// Merge and rebase (app/commands_rebase.cpp): the plan starts at "onto" or
// "from", read in that order.

void run_rebase_todo(App& app, IpcRequest& req, const CommandRow& row);
void run_interactive_rebase(App& app, IpcRequest& req, const CommandRow& row);

// ---------------------------------------------------------------------------
// Git LFS (app/commands_lfs.cpp)

// Lists the Git LFS locks with the repository's session free; callers of the
// same repository and remote share the listings (AppState::lfs_lock_listings).
void run_lfs_list_locks(App& app, IpcRequest& req, const CommandRow& row);

// ---------------------------------------------------------------------------
// Stashes, worktrees, submodules (app/commands_stash.cpp, app/commands_worktree_list.cpp)

// Untracked files are saved unless told otherwise; the index is not kept.
Status stash_save_with(git_repository* repo, const std::optional<std::string>& message,
                       std::optional<bool> include_untracked, std::optional<bool> keep_index,
                       const std::optional<std::vector<std::string>>& paths);
Result<FileDiff> stash_file_diff(git_repository* repo, uint32_t index, std::string_view file,
                                 std::optional<bool> ignore_whitespace);
Result<std::string> add_worktree_at(git_repository* repo, const std::optional<std::string>& worktree,
                                    const std::optional<std::string>& worktree_path,
                                    const std::optional<std::string>& branch,
                                    const std::optional<std::string>& new_branch);
Result<std::string> remove_worktree_at(git_repository* repo, const std::optional<std::string>& worktree,
                                       const std::optional<std::string>& worktree_path, bool force);
Result<std::string> update_submodules_at(git_repository* repo, std::optional<bool> recursive,
                                         std::optional<bool> init, const std::optional<std::string>& submodule,
                                         const std::optional<std::string>& submodule_path);

// ---------------------------------------------------------------------------
// File history and searches (app/commands_search.cpp)

// The commits that changed `file`, newest first, through the session's
// file-history cache.
Result<std::vector<CommitSummary>> cached_file_history(Session& s, std::string_view file, uint64_t limit);

// A page of graph rows; once one is answered, the graph's search texts are
// read in the background (SearchTextPrep).
void run_graph_page(App& app, IpcRequest& req, const CommandRow& row);

// Finds commits by changed code; git runs with the session's lock released,
// and a newer search of the repository stops the running one.
void run_search_code(App& app, IpcRequest& req, const CommandRow& row);

// ---------------------------------------------------------------------------
// Opening and cloning (app/commands_repository.cpp)

// Puts an opened repository first in the recent list and answers its summary.
Result<RepoInfo> record_opened_repo(const Result<RepoInfo>& info);
void run_clone_repo(App& app, IpcRequest& req, const CommandRow& row);

// ---------------------------------------------------------------------------
// Credentials and hosting accounts (app/commands_credentials.cpp,
// app/commands_accounts.cpp)

// "vault" when the repository's own configuration names the program as git's
// credential helper, else "default".
Result<std::string> credential_mode_name(git_repository* repo);
void run_set_credential_mode(App& app, IpcRequest& req, const CommandRow& row);
Status store_account_token(std::string_view host, std::string_view username, std::string_view token);
Status forget_account_token(std::string_view host, std::string_view username);
Result<VerifiedAccount> verify_hosting_account(std::string host, std::string token,
                                               std::optional<std::string> username,
                                               std::optional<std::string> provider,
                                               std::optional<std::string> api_base_url,
                                               std::optional<std::string> trusted_api_host,
                                               std::optional<std::string> ca_cert_path,
                                               std::optional<bool> accept_invalid_certs);
Result<VerifiedAccount> check_saved_hosting_account(const std::string& host, const std::string& username);

// ---------------------------------------------------------------------------
// Settings, open tabs and recent repositories, in the program's configuration
// folder (app/commands_settings.cpp)

Result<Settings> saved_settings();
Status save_settings(const Settings& settings);
Result<OpenTabs> saved_open_tabs();
Status save_open_tabs(const OpenTabs& tabs);
Result<std::vector<RecentRepo>> saved_recent_repos();
Status forget_recent_repo(const std::string& path);
Status toggle_pin_recent(const std::string& path);

// ---------------------------------------------------------------------------
// The watcher, outside programs and the restart (app/commands_watcher.cpp,
// app/commands_external.cpp, app/commands_restart.cpp)

void run_watch_repo(App& app, IpcRequest& req, const CommandRow& row);
void run_unwatch_repo(App& app, IpcRequest& req, const CommandRow& row);
Status open_editor_at(const std::string& path, const std::optional<std::string>& editor);
void run_restart_app(App& app, IpcRequest& req, const CommandRow& row);

// ---------------------------------------------------------------------------
// The program's own update (app/commands_update.cpp)

// Whether this build updates itself (a packaged build does not).
bool updates_built_in();
// Asks the compiled-in endpoint: the offered release, or null.
Result<std::optional<UpdateOffer>> check_update();
// Installs the offered release with "update-progress" events {event:
// "Started", contentLength} / {event: "Progress", chunkLength} / {event:
// "Finished"}; answers the installed version.
void run_install_update(App& app, IpcRequest& req, const CommandRow& row);

// Pull requests (app/commands_pull_requests.cpp): the hosting commands read
// "path" and then the keys of their row.

void run_fetch_pull_requests(App& app, IpcRequest& req, const CommandRow& row);
void run_create_pull_request(App& app, IpcRequest& req, const CommandRow& row);
void run_merge_pull_request(App& app, IpcRequest& req, const CommandRow& row);
void run_close_pull_request(App& app, IpcRequest& req, const CommandRow& row);
void run_approve_pull_request(App& app, IpcRequest& req, const CommandRow& row);
void run_pull_request_details(App& app, IpcRequest& req, const CommandRow& row);
// The head fetched into refs/pr/<number> with the session released, then,
// with it locked again, the branch made from it checked out; self-hosted
// GitLab hosts come from the settings.
void run_checkout_pull_request(App& app, IpcRequest& req, const CommandRow& row);

}  // namespace tw
