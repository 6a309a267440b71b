// Every back-end command the page may invoke: its name, the one object of
// camelCase arguments it takes and the JSON it answers. `invoke` (./ipc) only
// accepts a name from this map with exactly these arguments, so a misspelt
// command or argument key fails the type check; commands.test.ts compares the
// names and argument keys with the back end's command table (app/registry.cpp,
// as the build writes it to commands.json) and its installed handlers.
//
// To add a command: its row in the table of app/registry.cpp, then one line here:
// `name: command<Args, Result>()` for a read, `name: action<Args, Result>([...scopes])`
// for a command that changes something (`void` args when it takes none). A
// result typed `unknown` has not been read by the page yet: give it its record
// type (lib/types.ts) when a view first reads it.
//
// An action declares here, once, what it changes (its refresh scopes): the
// shell's `run` reads those scopes again after it succeeds, and also after it
// fails when the entry says `afterFailure` (a failure can leave part of the
// work done: a merge stopped at a conflict, a push that moved some refs).
// Components run actions through `run`, never through a raw `invoke`.
//
// To add a dialog: add one member to `Dialog` in shell/state/dialogs.svelte.ts
// ({ kind: 'name', ...its arguments }), open it with `shell.dialogs.open({...})`
// and mount it in AppShell.svelte under `{#if dialog?.kind === 'name'}`.
import type { Base64 } from './base64';
import type {
  BisectDecision,
  BisectStatus,
  BisectStepResult,
  RangeDiff,
  ConflictSegment,
  FileDiffAnswer,
  GitFlowConfig,
  GitFlowKind,
  ReflogEntry,
  UpdateOffer,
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
  LfsLock,
  LfsTrack,
  OpenTabs,
  CreatePullRequestArgs,
  PullRequestDetails,
  PullRequestSummary,
  CreatedPullRequest,
  RecentRepo,
  RefInfo,
  RemoteInfo,
  RemoteTestResult,
  RepoInfo,
  Settings,
  StashEntry,
  SubmoduleInfo,
  VerifiedAccount,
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

/**
 * What an action changes, and so what the page reads again after it:
 * - `repository`: the summary, references and graph with the lists read with
 *   them (stashes, worktrees, submodules, identity and remotes);
 * - `status`: the working tree's changed files (the working tree view);
 * - `worktrees`, `submodules`: that list alone;
 * - `config`: the identity, the remotes and the credential mode;
 * - `pullRequests`: the open pull requests the hosting service lists.
 */
export type RefreshScope = 'repository' | 'status' | 'worktrees' | 'submodules' | 'config' | 'pullRequests';

export const REFRESH_SCOPES: readonly RefreshScope[] = [
  'repository',
  'status',
  'worktrees',
  'submodules',
  'config',
  'pullRequests',
];

/** How an action's scopes are read again. */
export interface ActionEffect {
  changes: readonly RefreshScope[];
  /** The scopes are read again after a failure too. */
  afterFailure: boolean;
  /** The command acts on the repository its `path` names (false: clone, the account vault). */
  repo: boolean;
}

/** A read's types; the value itself is empty and only carries them. */
function command<Args, Result>(): { args: Args; result: Result } {
  return {} as { args: Args; result: Result };
}

/** An action's types with what it changes. */
function action<Args, Result>(
  changes: readonly RefreshScope[],
  { afterFailure = false, repo = true } = {},
): { args: Args; result: Result; effect: ActionEffect } {
  return { effect: { changes, afterFailure, repo } } as { args: Args; result: Result; effect: ActionEffect };
}

const FAILURE = { afterFailure: true };
const NO_REPO = { repo: false };

/** Every command by name; `Object.keys` lists the names the page may call. */
export const COMMANDS = {
  // files and restart
  read_file_text: command<{ path: string }, string>(),
  write_file_text: command<{ path: string; content: string }, null>(),
  read_file_base64: command<{ path: string }, Base64>(),
  write_file_base64: command<{ path: string; content: Base64 }, null>(),
  restart_app: command<void, null>(),
  // the program's own update (installing reports "update-progress" events)
  updates_enabled: command<void, boolean>(),
  check_update: command<void, UpdateOffer | null>(),
  install_update: command<{ version?: string | null }, string>(),
  // sessions
  clone_repo: action<{ url: string; dest: string }, string>([], NO_REPO),
  open_repo: command<{ path: string }, RepoInfo>(),
  // working tree
  status: command<Repo, WorktreeEntry[]>(),
  stage_file: action<Repo<{ file: string }>, null>(['status'], FAILURE),
  unstage_file: action<Repo<{ file: string }>, null>(['status'], FAILURE),
  discard_file: action<Repo<{ file: string }>, null>(['status']),
  stage_all: action<Repo, null>(['status']),
  unstage_all: action<Repo, null>(['status']),
  discard_all: action<Repo, null>(['status']),
  stage_hunk: action<Repo<{ file: string; hunk: number; lines?: number[] | null }>, null>(['status']),
  unstage_hunk: action<Repo<{ file: string; hunk: number; lines?: number[] | null }>, null>(['status']),
  discard_hunk: action<Repo<{ file: string; hunk: number; lines?: number[] | null }>, null>(['status']),
  create_commit: action<Repo<{ message: string; amend: boolean }>, string>(['status', 'repository']),
  add_to_gitignore: action<Repo<{ pattern: string }>, null>(['status']),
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
  set_graph_scope: action<Repo<{ scope: GraphScope }>, null>(['repository']),
  graph_page: command<Repo<{ start: number; count: number }>, GraphPage>(),
  graph_row_of: command<Repo<{ id: string }>, number | null>(),
  list_refs: command<Repo, RefInfo[]>(),
  commit_details: command<Repo<{ id: string }>, CommitDetails>(),
  commit_signature: command<Repo<{ id: string }>, SignatureInfo>(),
  recent_commits: command<Repo<{ limit: number }>, { id: string; [key: string]: unknown }[]>(),
  reflog: command<Repo<{ reference?: string | null; limit?: number | null }>, ReflogEntry[]>(),
  // bisect (git moves HEAD and refs/bisect/*, also when it refuses a mark) and range-diff
  bisect_status: command<Repo, BisectStatus>(),
  bisect_start: action<Repo<{ bad?: string | null; good?: string | null }>, BisectStatus>(['repository'], FAILURE),
  bisect_step: action<Repo<{ decision: BisectDecision }>, BisectStepResult>(['repository'], FAILURE),
  bisect_run: action<Repo<{ script: string }>, BisectStepResult>(['repository'], FAILURE),
  bisect_reset: action<Repo, null>(['repository'], FAILURE),
  range_diff: command<Repo<{ range1: string; range2: string }>, RangeDiff>(),
  file_history: command<Repo<{ file: string; limit: number }>, CommitSummary[]>(),
  blame_file: command<Repo<{ file: string }>, BlameLine[]>(),
  search_commits: command<Repo<{ query: string; limit: number }>, GraphRow[]>(),
  search_code: command<Repo<{ mode?: string | null; query: string; limit: number }>, GraphRow[]>(),
  code_search_files: command<Repo<{ commitId: string; query: string }>, string[]>(),
  // references
  checkout_branch: action<Repo<{ name: string }>, unknown>(['repository']),
  checkout_remote_branch: action<Repo<{ name: string }>, unknown>(['repository']),
  checkout_commit: action<Repo<{ id: string }>, unknown>(['repository'], FAILURE),
  create_branch: action<Repo<{ name: string; target?: string | null }>, unknown>(['repository']),
  delete_branch: action<Repo<{ name: string }>, unknown>(['repository']),
  rename_branch: action<Repo<{ name: string; newName: string }>, unknown>(['repository']),
  reset_to_commit: action<Repo<{ id: string; mode: string }>, unknown>(['repository'], FAILURE),
  fast_forward_branch: action<Repo<{ branchName: string; target?: string | null }>, unknown>(['repository']),
  is_merged_into_head: command<Repo<{ id: string }>, boolean>(),
  /** Commits that deleting the branch would leave on no branch, remote branch or tag. */
  count_unmerged_commits: command<Repo<{ name: string }>, number>(),
  create_tag: action<Repo<{ name: string; target?: string | null; message?: string | null }>, unknown>(['repository']),
  delete_tag: action<Repo<{ name: string }>, unknown>(['repository']),
  push_tag: action<Repo<{ name: string }>, string>(['repository']),
  push_tags: action<Repo, string>(['repository']),
  delete_remote_branch: action<Repo<{ remote: string; name: string }>, string>(['repository']),
  // remotes, synchronisation, identities, credentials
  list_remotes: command<Repo, RemoteInfo[]>(),
  add_remote: action<Repo<{ name: string; url: string }>, null>(['config']),
  // Both take remote-tracking branches away or rename them.
  remove_remote: action<Repo<{ name: string }>, null>(['repository']),
  rename_remote: action<Repo<{ oldName: string; newName: string }>, null>(['repository']),
  set_remote_url: action<Repo<{ name: string; url: string }>, null>(['config']),
  set_remote_push_url: action<Repo<{ name: string; pushUrl?: string | null }>, null>(['config']),
  set_remote_username: action<Repo<{ remote: string; username?: string | null }>, null>(['config']),
  prune_remote: action<Repo<{ name: string }>, string>(['repository'], FAILURE),
  // a background fetch (the timer's, not the user's) never asks for credentials
  fetch_remotes: action<Repo<{ background?: boolean }>, string>(['repository'], FAILURE),
  fetch_remote: action<Repo<{ name: string; prune: boolean }>, string>(['repository'], FAILURE),
  pull: action<Repo<{ mode: string }>, string>(['repository'], FAILURE),
  push: action<Repo, string>(['repository'], FAILURE),
  push_branch: action<Repo<{ name: string; force: boolean }>, string>(['repository']),
  test_remote_connection: command<Repo<{ nameOrUrl: string }>, RemoteTestResult>(),
  incoming_commits: command<Repo<{ branch?: string | null }>, CommitSummary[]>(),
  identity: command<Repo, IdentityInfo>(),
  set_local_identity: action<Repo<{ name: string; email: string }>, null>(['config']),
  clear_local_identity: action<Repo, null>(['config']),
  credential_mode: command<Repo, string>(),
  set_credential_mode: action<Repo<{ vault: boolean }>, null>(['config']),
  set_account_token: action<{ host: string; username: string; token: string }, null>([], NO_REPO),
  has_account_token: command<{ host: string; username: string }, boolean>(),
  delete_account_token: action<{ host: string; username: string }, null>([], NO_REPO),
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
    VerifiedAccount
  >(),
  test_saved_account: command<{ host: string; username: string }, VerifiedAccount>(),
  // pull and merge requests: the hosting calls change the service's list (a
  // merge also moves the target branch upstream); the details fetch the head
  // into refs/pr/<number> only
  fetch_pull_requests: command<Repo<{ page?: number | null; perPage?: number | null }>, PullRequestSummary[]>(),
  get_pull_request_details: command<Repo<{ prNumber: number }>, PullRequestDetails>(),
  create_pull_request: action<Repo<{ args: CreatePullRequestArgs }>, CreatedPullRequest>(['pullRequests']),
  merge_pull_request: action<
    Repo<{ prNumber: number; mergeMethod: string; commitTitle: string | null; commitMessage: string | null }>,
    string
  >(['pullRequests', 'repository']),
  close_pull_request: action<Repo<{ prNumber: number }>, string>(['pullRequests']),
  approve_pull_request: action<Repo<{ prNumber: number }>, string>(['pullRequests']),
  checkout_pull_request: action<Repo<{ prNumber: number; branchName: string }>, string>(
    ['repository', 'status'],
    FAILURE,
  ),
  // merge, rebase, conflicts
  merge_branch: action<Repo<{ name: string }>, string>(['repository'], FAILURE),
  cherry_pick: action<Repo<{ id: string }>, string>(['repository'], FAILURE),
  cherry_pick_many: action<Repo<{ ids: string[] }>, string>(['repository'], FAILURE),
  revert_commit: action<Repo<{ id: string }>, string>(['repository'], FAILURE),
  revert_many: action<Repo<{ ids: string[] }>, string>(['repository'], FAILURE),
  abort_operation: action<Repo, string>(['repository'], FAILURE),
  continue_operation: action<Repo, string>(['repository'], FAILURE),
  rebase_todo: command<Repo<RebaseStart>, CommitSummary[]>(),
  interactive_rebase: action<Repo<RebaseStart & { steps: RebasePlanStep[] }>, string>(['repository'], FAILURE),
  squash_commits: action<Repo<{ ids: string[] }>, unknown>(['repository'], FAILURE),
  conflict_segments: command<Repo<{ file: string }>, ConflictSegment[]>(),
  resolve_conflict: action<Repo<{ file: string; block: number; choice: string }>, null>(['status']),
  resolve_conflict_custom: action<Repo<{ file: string; block: number; text: string }>, null>(['status']),
  read_workdir_file: command<Repo<{ file: string }>, string>(),
  write_workdir_file: action<Repo<{ file: string; content: string }>, null>(['status']),
  // stashes, submodules, worktrees
  stashes: command<Repo, StashEntry[]>(),
  stash_save: action<
    Repo<{
      message?: string | null;
      includeUntracked?: boolean | null;
      keepIndex?: boolean | null;
      paths?: string[] | null;
    }>,
    unknown
  >(['status', 'repository']),
  stash_apply: action<Repo<{ index: number }>, unknown>(['repository']),
  stash_pop: action<Repo<{ index: number }>, unknown>(['repository']),
  stash_drop: action<Repo<{ index: number }>, unknown>(['repository']),
  stash_files: command<Repo<{ index: number }>, ChangedFile[]>(),
  stash_file_diff: command<
    Repo<{ index: number; file: string; ignoreWhitespace?: boolean | null }>,
    FileDiffAnswer
  >(),
  list_submodules: command<Repo, SubmoduleInfo[]>(),
  add_submodule: action<Repo<{ url: string; submodule: string }>, unknown>(['repository']),
  update_submodules: action<
    Repo<{
      recursive?: boolean | null;
      init?: boolean | null;
      submodule?: string | null;
      submodulePath?: string | null;
    }>,
    unknown
  >(['submodules', 'repository']),
  sync_submodules: action<Repo, unknown>(['submodules']),
  list_worktrees: command<Repo, WorktreeInfo[]>(),
  add_worktree: action<
    Repo<{
      worktree?: string | null;
      worktreePath?: string | null;
      branch?: string | null;
      newBranch?: string | null;
    }>,
    unknown
  >(['worktrees']),
  remove_worktree: action<
    Repo<{ worktree?: string | null; worktreePath?: string | null; force: boolean }>,
    unknown
  >(['worktrees', 'repository'], FAILURE),
  lock_worktree: action<Repo<{ worktreePath: string; reason?: string | null }>, unknown>(['worktrees'], FAILURE),
  unlock_worktree: action<Repo<{ worktreePath: string }>, unknown>(['worktrees'], FAILURE),
  prune_worktrees: action<Repo, unknown>(['worktrees'], FAILURE),
  // the branching model; a finish stopped at a conflict has still merged, tagged or checked out on its way
  gitflow_config: command<Repo, GitFlowConfig>(),
  gitflow_init: action<Repo<{ config: GitFlowConfig }>, null>(['repository']),
  gitflow_start: action<Repo<{ kind: GitFlowKind; name: string }>, string>(['repository', 'status'], FAILURE),
  gitflow_finish: action<
    Repo<{ kind: GitFlowKind; name: string; tagMessage?: string | null; keepBranch?: boolean | null }>,
    null
  >(['repository', 'status'], FAILURE),
  // patches, as git's bytes: the page saves an export and reads the file it applies
  format_commit_patch: command<Repo<{ commitId: string }>, Base64>(),
  format_comparison_patch: command<Repo<{ fromId: string; toId: string }>, Base64>(),
  format_workdir_patch: command<Repo<{ stagedOnly: boolean }>, Base64>(),
  check_patch: command<Repo<{ patchContent: Base64 }>, null>(),
  /** A three-way apply that stopped at conflicts has changed the working tree all the same. */
  apply_patch: action<Repo<{ patchContent: Base64; threeWay: boolean }>, string>(['status', 'repository'], FAILURE),
  // Git LFS: locks and tracked patterns mark and change the working tree's files
  lfs_version: command<Repo, string>(),
  lfs_list_locks: command<Repo<{ remote?: string | null }>, LfsLock[]>(),
  lfs_lock_file: action<Repo<{ filePath: string; remote?: string | null }>, LfsLock>(['status']),
  lfs_unlock_file: action<
    Repo<{ filePath?: string | null; id?: string | null; force?: boolean | null; remote?: string | null }>,
    string
  >(['status']),
  // Changes only Git LFS's local object cache, which no view shows: nothing to read again.
  lfs_prune_cache: command<Repo<{ dryRun?: boolean | null; verbose?: boolean | null }>, string>(),
  lfs_list_tracks: command<Repo, LfsTrack[]>(),
  lfs_track_pattern: action<Repo<{ pattern: string; lockable?: boolean | null }>, string>(['status']),
  lfs_untrack_pattern: action<Repo<{ pattern: string }>, string>(['status']),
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

/** The commands that change something, with their refresh scopes declared. */
export type ActionName = {
  [K in CommandName]: Commands[K] extends { effect: ActionEffect } ? K : never;
}[CommandName];

/** What action `name` changes; null for a read. */
export function effectOf(name: CommandName): ActionEffect | null {
  const entry = COMMANDS[name] as { effect?: ActionEffect };
  return entry.effect ?? null;
}

/** The commands whose arguments name the repository under `path`. */
export type RepoCommandName = {
  [K in CommandName]: ArgsOf<K> extends { path: string } ? K : never;
}[CommandName];
/** A repository command's arguments without the path, which the shell adds for the active repository. */
export type RepoArgsOf<K extends RepoCommandName> = Omit<ArgsOf<K>, 'path'>;
/** The arguments `run` takes: a repository command's without the path (the shell adds the active one). */
export type RunArgsOf<K extends CommandName> = K extends RepoCommandName ? RepoArgsOf<K> : ArgsOf<K>;
