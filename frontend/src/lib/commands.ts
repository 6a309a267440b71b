// Every back-end command the page may invoke: its name, the one object of
// camelCase arguments it takes and the JSON it answers. `invoke` (./ipc) only
// accepts a name from this map with exactly these arguments, so a misspelt
// command or argument key fails the type check; commands.test.ts compares the
// names and argument keys with the back end's command table (app/registry.cpp,
// as the build writes it to commands.json) and its installed handlers.
//
// To add a command: its row in the table of app/registry.cpp, then one line here:
// `name: { args: {...}; result: ... }` (`args: void` when it takes none). A
// result typed `unknown` has not been read by the page yet: give it its record
// type (lib/types.ts) when a view first reads it.
//
// To add a dialog: add one member to `Dialog` in shell/state/dialogs.svelte.ts
// ({ kind: 'name', ...its arguments }), open it with `shell.dialogs.open({...})`
// and mount it in AppShell.svelte under `{#if dialog?.kind === 'name'}`.
import type {
  ConflictSegment,
  FileDiffAnswer,
  ReflogEntry,
  WorktreeEntry,
  BlameLine,
  ChangedFile,
  CommitDetails,
  CommitSummary,
  GraphRow,
  SignatureInfo,
  GraphPage,
  GraphScope,
  GraphSummary,
  IdentityInfo,
  OpenTabs,
  RecentRepo,
  RefInfo,
  RemoteInfo,
  RepoInfo,
  Settings,
  StashEntry,
  SubmoduleInfo,
  WorktreeInfo,
} from './types';

/** A repository command's arguments: the repository's canonical path and its own keys. */
type Repo<A = object> = { path: string } & A;

/**
 * Where a rebase plan starts: after `from`'s first parent, or on top of `onto`
 * with the commits of HEAD that `onto` does not reach (what `git rebase
 * <onto>` replays).
 */
export type RebaseStart = { from: string; onto?: never } | { onto: string; from?: never };

/** One step of a rebase plan. */
export interface RebasePlanStep {
  action: 'pick' | 'reword' | 'edit' | 'squash' | 'fixup' | 'drop';
  id: string;
  message?: string | null;
}

/** One command's types; the value itself is empty and only carries them. */
function command<Args, Result>(): { args: Args; result: Result } {
  return {} as { args: Args; result: Result };
}

/** Every command by name; `Object.keys` lists the names the page may call. */
export const COMMANDS = {
  // files and restart
  read_file_text: command<{ path: string }, string>(),
  write_file_text: command<{ path: string; content: string }, null>(),
  restart_app: command<void, null>(),
  // sessions
  clone_repo: command<{ url: string; dest: string }, string>(),
  open_repo: command<{ path: string }, RepoInfo>(),
  // working tree
  status: command<Repo, WorktreeEntry[]>(),
  stage_file: command<Repo<{ file: string }>, null>(),
  unstage_file: command<Repo<{ file: string }>, null>(),
  discard_file: command<Repo<{ file: string }>, null>(),
  stage_all: command<Repo, null>(),
  unstage_all: command<Repo, null>(),
  discard_all: command<Repo, null>(),
  stage_hunk: command<Repo<{ file: string; hunk: number; lines?: number[] | null }>, null>(),
  unstage_hunk: command<Repo<{ file: string; hunk: number; lines?: number[] | null }>, null>(),
  discard_hunk: command<Repo<{ file: string; hunk: number; lines?: number[] | null }>, null>(),
  create_commit: command<Repo<{ message: string; amend: boolean }>, string>(),
  add_to_gitignore: command<Repo<{ pattern: string }>, null>(),
  get_file_blob_base64: command<Repo<{ commitId?: string | null; filePath: string }>, string | null>(),
  workdir_file_diff: command<
    Repo<{ file: string; staged: boolean; ignoreWhitespace?: boolean | null }>,
    FileDiffAnswer
  >(),
  file_diff: command<Repo<{ id: string; file: string; ignoreWhitespace?: boolean | null }>, FileDiffAnswer>(),
  compare_commits_file_diff: command<
    Repo<{ from: string; to: string; file: string; ignoreWhitespace?: boolean | null }>,
    FileDiffAnswer
  >(),
  /** Texts of lines [start, start + count) of a large diff answered in pages under `handle`. */
  file_diff_lines: command<{ handle: number; start: number; count: number }, string[]>(),
  compare_commits_files: command<Repo<{ from: string; to: string }>, ChangedFile[]>(),
  commit_files: command<Repo<{ id: string }>, ChangedFile[]>(),
  // history
  build_graph: command<Repo, GraphSummary>(),
  get_graph_scope: command<Repo, GraphScope>(),
  set_graph_scope: command<Repo<{ scope: GraphScope }>, null>(),
  graph_page: command<Repo<{ start: number; count: number }>, GraphPage>(),
  graph_row_of: command<Repo<{ id: string }>, number | null>(),
  list_refs: command<Repo, RefInfo[]>(),
  commit_details: command<Repo<{ id: string }>, CommitDetails>(),
  commit_signature: command<Repo<{ id: string }>, SignatureInfo>(),
  recent_commits: command<Repo<{ limit: number }>, { id: string; [key: string]: unknown }[]>(),
  reflog: command<Repo<{ reference?: string | null; limit?: number | null }>, ReflogEntry[]>(),
  file_history: command<Repo<{ file: string; limit: number }>, CommitSummary[]>(),
  blame_file: command<Repo<{ file: string }>, BlameLine[]>(),
  search_commits: command<Repo<{ query: string; limit: number }>, GraphRow[]>(),
  search_code: command<Repo<{ mode?: string | null; query: string; limit: number }>, GraphRow[]>(),
  code_search_files: command<Repo<{ commitId: string; query: string }>, string[]>(),
  // references
  checkout_branch: command<Repo<{ name: string }>, unknown>(),
  checkout_remote_branch: command<Repo<{ name: string }>, unknown>(),
  checkout_commit: command<Repo<{ id: string }>, unknown>(),
  create_branch: command<Repo<{ name: string; target?: string | null }>, unknown>(),
  delete_branch: command<Repo<{ name: string }>, unknown>(),
  rename_branch: command<Repo<{ name: string; newName: string }>, unknown>(),
  reset_to_commit: command<Repo<{ id: string; mode: string }>, unknown>(),
  fast_forward_branch: command<Repo<{ branchName: string; target?: string | null }>, unknown>(),
  is_merged_into_head: command<Repo<{ id: string }>, boolean>(),
  /** Commits that deleting the branch would leave on no branch, remote branch or tag. */
  count_unmerged_commits: command<Repo<{ name: string }>, number>(),
  create_tag: command<Repo<{ name: string; target?: string | null; message?: string | null }>, unknown>(),
  delete_tag: command<Repo<{ name: string }>, unknown>(),
  push_tag: command<Repo<{ name: string }>, string>(),
  push_tags: command<Repo, string>(),
  delete_remote_branch: command<Repo<{ remote: string; name: string }>, string>(),
  // remotes, synchronisation, identities, credentials
  list_remotes: command<Repo, RemoteInfo[]>(),
  add_remote: command<Repo<{ name: string; url: string }>, null>(),
  remove_remote: command<Repo<{ name: string }>, null>(),
  rename_remote: command<Repo<{ oldName: string; newName: string }>, null>(),
  set_remote_url: command<Repo<{ name: string; url: string }>, null>(),
  set_remote_push_url: command<Repo<{ name: string; pushUrl?: string | null }>, null>(),
  set_remote_username: command<Repo<{ remote: string; username?: string | null }>, null>(),
  prune_remote: command<Repo<{ name: string }>, string>(),
  fetch_remotes: command<Repo, string>(),
  fetch_remote: command<Repo<{ name: string; prune: boolean }>, string>(),
  pull: command<Repo<{ mode: string }>, string>(),
  push: command<Repo, string>(),
  push_branch: command<Repo<{ name: string; force: boolean }>, string>(),
  test_remote_connection: command<Repo<{ nameOrUrl: string }>, unknown>(),
  incoming_commits: command<Repo<{ branch?: string | null }>, CommitSummary[]>(),
  identity: command<Repo, IdentityInfo>(),
  set_local_identity: command<Repo<{ name: string; email: string }>, null>(),
  clear_local_identity: command<Repo, null>(),
  credential_mode: command<Repo, string>(),
  set_credential_mode: command<Repo<{ vault: boolean }>, null>(),
  set_account_token: command<{ host: string; username: string; token: string }, null>(),
  has_account_token: command<{ host: string; username: string }, boolean>(),
  delete_account_token: command<{ host: string; username: string }, null>(),
  verify_account_token: command<
    {
      host: string;
      token: string;
      username?: string | null;
      provider?: string | null;
      apiBaseUrl?: string | null;
      trustedApiHost?: string | null;
      caCertPath?: string | null;
      acceptInvalidCerts?: boolean | null;
    },
    unknown
  >(),
  test_saved_account: command<{ host: string; username: string }, unknown>(),
  // merge, rebase, conflicts
  merge_branch: command<Repo<{ name: string }>, string>(),
  cherry_pick: command<Repo<{ id: string }>, string>(),
  cherry_pick_many: command<Repo<{ ids: string[] }>, string>(),
  revert_commit: command<Repo<{ id: string }>, string>(),
  revert_many: command<Repo<{ ids: string[] }>, string>(),
  abort_operation: command<Repo, string>(),
  continue_operation: command<Repo, string>(),
  rebase_todo: command<Repo<RebaseStart>, CommitSummary[]>(),
  interactive_rebase: command<Repo<RebaseStart & { steps: RebasePlanStep[] }>, string>(),
  squash_commits: command<Repo<{ ids: string[] }>, unknown>(),
  conflict_segments: command<Repo<{ file: string }>, ConflictSegment[]>(),
  resolve_conflict: command<Repo<{ file: string; block: number; choice: string }>, null>(),
  resolve_conflict_custom: command<Repo<{ file: string; block: number; text: string }>, null>(),
  read_workdir_file: command<Repo<{ file: string }>, string>(),
  write_workdir_file: command<Repo<{ file: string; content: string }>, null>(),
  // stashes, submodules, worktrees
  stashes: command<Repo, StashEntry[]>(),
  stash_save: command<
    Repo<{
      message?: string | null;
      includeUntracked?: boolean | null;
      keepIndex?: boolean | null;
      paths?: string[] | null;
    }>,
    unknown
  >(),
  stash_apply: command<Repo<{ index: number }>, unknown>(),
  stash_pop: command<Repo<{ index: number }>, unknown>(),
  stash_drop: command<Repo<{ index: number }>, unknown>(),
  stash_files: command<Repo<{ index: number }>, ChangedFile[]>(),
  stash_file_diff: command<
    Repo<{ index: number; file: string; ignoreWhitespace?: boolean | null }>,
    FileDiffAnswer
  >(),
  list_submodules: command<Repo, SubmoduleInfo[]>(),
  add_submodule: command<Repo<{ url: string; submodule: string }>, unknown>(),
  update_submodules: command<
    Repo<{
      recursive?: boolean | null;
      init?: boolean | null;
      submodule?: string | null;
      submodulePath?: string | null;
    }>,
    unknown
  >(),
  sync_submodules: command<Repo, unknown>(),
  list_worktrees: command<Repo, WorktreeInfo[]>(),
  add_worktree: command<
    Repo<{
      worktree?: string | null;
      worktreePath?: string | null;
      branch?: string | null;
      newBranch?: string | null;
    }>,
    unknown
  >(),
  remove_worktree: command<
    Repo<{ worktree?: string | null; worktreePath?: string | null; force: boolean }>,
    unknown
  >(),
  lock_worktree: command<Repo<{ worktreePath: string; reason?: string | null }>, unknown>(),
  unlock_worktree: command<Repo<{ worktreePath: string }>, unknown>(),
  prune_worktrees: command<Repo, unknown>(),
  // settings, persisted state, watcher
  get_settings: command<void, Settings>(),
  save_settings: command<{ settings: Settings }, null>(),
  get_open_tabs: command<void, OpenTabs>(),
  save_open_tabs: command<{ tabs: OpenTabs }, null>(),
  list_recent_repos: command<void, RecentRepo[]>(),
  remove_recent_repo: command<{ path: string }, null>(),
  toggle_pin_recent: command<{ path: string }, null>(),
  watch_repo: command<{ path: string }, null>(),
  unwatch_repo: command<{ path: string }, null>(),
  // external tools
  launch_diff_tool: command<
    Repo<{ file: string; cached: boolean; oldCommit: string | null; newCommit: string | null }>,
    null
  >(),
  launch_merge_tool: command<Repo<{ file?: string | null }>, null>(),
  open_in_terminal: command<Repo, null>(),
  open_in_editor: command<Repo<{ editor: string | null }>, null>(),
  open_in_file_manager: command<Repo, null>(),
};

export type Commands = typeof COMMANDS;
export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type ResultOf<K extends CommandName> = Commands[K]['result'];
/** The argument list of `invoke` for one command: nothing, or its one object. */
export type InvokeArgs<K extends CommandName> = ArgsOf<K> extends void ? [] : [args: ArgsOf<K>];
/** The page's one way to run a back-end command. */
export type Invoke = <K extends CommandName>(command: K, ...args: InvokeArgs<K>) => Promise<ResultOf<K>>;

/** The commands whose arguments name the repository under `path`. */
export type RepoCommandName = {
  [K in CommandName]: ArgsOf<K> extends { path: string } ? K : never;
}[CommandName];
/** A repository command's arguments without the path, which the shell adds for the active repository. */
export type RepoArgsOf<K extends RepoCommandName> = Omit<ArgsOf<K>, 'path'>;
