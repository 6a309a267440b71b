// The records the page reads from the back end, in their JSON form. The
// feature folders import them from here; nothing here imports a feature.

export type GraphScope = 'all' | 'current' | 'local';
export type MainView = 'history' | 'changes';

export interface RepoInfo {
  path: string;
  head: string;
  isDetached: boolean;
  isEmpty: boolean;
  isMerging: boolean;
  mergeMessage: string | null;
  opInProgress: string | null;
}

export type RefKind = 'localBranch' | 'remoteBranch' | 'tag';

export interface RefInfo {
  name: string;
  shortName: string;
  kind: RefKind;
  targetId: string;
  isHead: boolean;
  upstream: string | null;
  ahead: number;
  behind: number;
}

export interface GraphSummary {
  rowCount: number;
  laneCount: number;
  /** References left out of the graph: the object each names is stored but cannot be read. */
  unreadableRefs?: string[];
}

export interface GraphRow {
  index: number;
  id: string;
  summary: string;
  authorName: string;
  time: number;
  lane: number;
  parentIndices: number[];
  parentLanes: number[];
  isSigned: boolean;
}

export interface IncomingLane {
  lane: number;
  parentIndex: number;
}

export interface GraphPage {
  rows: GraphRow[];
  incoming: IncomingLane[];
}

export interface StatusEntry {
  path: string;
  [key: string]: unknown;
}

export interface RecentRepo {
  path: string;
  name: string;
  lastOpened: number;
  pinned: boolean;
}

export interface OpenTabs {
  tabs: string[];
  active: string | null;
}

export interface Account {
  host: string;
  username: string;
  displayName: string | null;
  email: string | null;
  avatarUrl: string | null;
}

/** A hosting account as its provider reports it, with the token's scopes. */
export interface VerifiedAccount {
  host: string;
  username: string;
  displayName: string | null;
  email: string | null;
  avatarUrl: string | null;
  scopes: string[];
}

export interface IdentityPreset {
  label: string;
  name: string;
  email: string;
}

export interface CustomHost {
  host: string;
  provider: string;
  apiBaseUrl: string | null;
  trustedApiHost: string | null;
  caCertPath: string | null;
  acceptInvalidCerts: boolean | null;
}

export interface Settings {
  defaultCloneDir: string | null;
  diffFontSize: number | null;
  autoOpenLast: boolean;
  autoFetch: boolean;
  autoFetchIntervalMinutes: number | null;
  editor: string | null;
  advancedWorkingTree: boolean;
  autoCheckUpdates: boolean;
  accounts: Account[];
  identities: IdentityPreset[];
  customHosts: CustomHost[];
}

export interface RemoteInfo {
  name: string;
  url: string;
  pushUrl?: string | null;
  scheme?: string;
  host?: string | null;
  authUsername?: string | null;
}

/** A connection test's answer (test_remote_connection). */
export interface RemoteTestResult {
  ok: boolean;
  message: string;
  headCount: number;
  defaultBranch: string | null;
}

export interface IdentityInfo {
  name: string | null;
  email: string | null;
  /** "local", "global" or "none". */
  source?: string;
  globalName?: string | null;
  globalEmail?: string | null;
  [key: string]: unknown;
}

export interface StashEntry {
  index: number;
  id: string;
  message: string;
  [key: string]: unknown;
}

/** A bisect session as git keeps it; inactive: every other field empty. */
export interface BisectStatus {
  active: boolean;
  currentCommit: CommitSummary | null;
  badCommit: string | null;
  goodCommits: string[];
  stepsRemaining: number | null;
  commitsRemaining: number | null;
  log: string[];
  firstBadCommit: CommitSummary | null;
}

export interface BisectStepResult {
  status: BisectStatus;
  /** What git printed; never null, possibly empty. */
  message: string;
}

export type BisectDecision = 'good' | 'bad' | 'skip';

export interface RangeDiffEntry {
  status: 'added' | 'deleted' | 'modified' | 'equal';
  oldNum: number | null;
  oldId: string | null;
  oldShortId: string | null;
  newNum: number | null;
  newId: string | null;
  newShortId: string | null;
  summary: string;
  diffLines: string[];
}

export interface RangeDiff {
  range1: string;
  range2: string;
  entries: RangeDiffEntry[];
}

export interface RepoChangedPayload {
  path: string;
  kind: 'repository' | 'worktree';
}

export interface OpProgressPayload {
  path: string;
  op: string;
  line: string;
}

/** A newer release the update server offers. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  /** The release's publication time (RFC 3339), when the server gives one. */
  date: string | null;
  notes: string | null;
}

/** One report of an update's download ("update-progress"). */
export type UpdateProgressEvent =
  | { event: 'Started'; contentLength: number }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export type HostingProvider = 'github' | 'gitlab';

/** A changed file of a commit, a comparison or a stash entry. */
export interface ChangedFile {
  status: DeltaKind;
  path: string;
  oldPath: string | null;
  additions: number;
  deletions: number;
  isBinary: boolean;
  isSubmodule: boolean;
  isLfs: boolean;
}

export interface SignatureInfo {
  isSigned: boolean;
  status: string;
  signer: string | null;
  key: string | null;
}

export interface CommitDetails {
  id: string;
  summary: string;
  body: string;
  authorName: string;
  authorEmail: string;
  authorTime: number;
  committerName: string;
  committerEmail: string;
  committerTime: number;
  parentIds: string[];
  signature: SignatureInfo | null;
}

/** One commit in a file's history or in the incoming commits. */
export interface CommitSummary {
  id: string;
  shortId: string;
  summary: string;
  authorName: string;
  authorEmail: string;
  time: number;
  parentIds: string[];
}

/** One line of a file at HEAD with the commit that last changed it. */
export interface BlameLine {
  line: number;
  id: string;
  shortId: string;
  authorName: string;
  time: number;
  summary: string;
  content: string;
}

/** One working tree of a repository: its own, or a linked one. */
export interface WorktreeInfo {
  name: string;
  path: string;
  branch: string | null;
  headId: string | null;
  isDetached: boolean;
  isMain: boolean;
  isCurrent: boolean;
  isLocked: boolean;
  lockReason: string | null;
  isPrunable: boolean;
}

/** One submodule of a repository. */
export interface SubmoduleInfo {
  name: string;
  path: string;
  url: string | null;
  headId: string | null;
  workdirId: string | null;
  status: string;
}

// ---- diffs

export type DeltaKind = 'added' | 'deleted' | 'modified' | 'renamed' | 'copied' | 'typeChange';
export type DiffLineKind = 'context' | 'addition' | 'deletion';

export interface DiffLine {
  kind: DiffLineKind;
  oldLineno: number | null;
  newLineno: number | null;
  content: string;
}

export interface DiffHunk {
  header: string;
  lines: DiffLine[];
}

export interface LfsPointer {
  oid: string;
  size: number;
}

/** The diff of one file (workdir_file_diff, file_diff, compare_commits_file_diff and the stash diff). */
export interface FileDiffRecord {
  path: string;
  oldPath: string | null;
  status: DeltaKind;
  isBinary: boolean;
  isSubmodule?: boolean;
  lfsOld: LfsPointer | null;
  lfsNew: LfsPointer | null;
  hunks: DiffHunk[];
}

/**
 * One hunk of a paged answer: one letter per line (' ' context, '+'
 * addition, '-' deletion); a context or deletion line takes the next old
 * number from `oldStart`, a context or addition line the next new one from
 * `newStart`.
 */
export interface PagedHunk {
  header: string;
  oldStart: number;
  newStart: number;
  kinds: string;
}

/**
 * The first answer for a diff of many lines: everything but the texts of its
 * later lines, which `file_diff_lines` gives in pages under `handle`.
 * `lines` holds the texts of the first lines, in order over all hunks.
 */
export interface PagedFileDiff extends Omit<FileDiffRecord, 'hunks'> {
  hunks: PagedHunk[];
  lineCount: number;
  handle: number;
  lines: string[];
}

/** What the file diff commands answer. */
export type FileDiffAnswer = FileDiffRecord | PagedFileDiff;

// ---- working tree, conflicts, reflog

/** One changed path of the working tree: its staged and unstaged change. */
export interface WorktreeEntry {
  path: string;
  oldPath: string | null;
  staged: DeltaKind | null;
  unstaged: DeltaKind | null;
  isConflicted: boolean;
  isSubmodule: boolean;
}

/** One plain run (`lines`) or one conflict block (`ours`, `theirs`) of the file. */
export interface ConflictSegment {
  isConflict: boolean;
  lines: string[];
  ours: string[];
  theirs: string[];
}

/** One movement of HEAD or of a branch in the reflog. */
export interface ReflogEntry {
  id: string;
  shortId: string;
  oldId: string | null;
  oldShortId: string | null;
  message: string;
  action: string;
  commitSummary: string | null;
  authorName: string | null;
  time: number;
}

export type GitFlowKind = 'feature' | 'release' | 'hotfix';

/** The branching model's names as the repository's git configuration holds them. */
export interface GitFlowConfig {
  initialized: boolean;
  masterBranch: string;
  developBranch: string;
  featurePrefix: string;
  releasePrefix: string;
  hotfixPrefix: string;
  versionTagPrefix: string;
}

/** A Git LFS file lock; `locked_at` keeps Git LFS's own key and time text. */
export interface LfsLock {
  id: string;
  path: string;
  locked_at: string;
  owner: { name: string } | null;
}

/** A path pattern Git LFS tracks, and the attributes file that holds it. */
export interface LfsTrack {
  pattern: string;
  lockable: boolean;
  source: string;
}

/** One open pull request (GitHub) or merge request (GitLab). */
export interface PullRequestSummary {
  number: number;
  title: string;
  author: string;
  sourceBranch: string;
  targetBranch: string;
  url: string;
  isDraft: boolean;
  updatedAt: string;
}

/**
 * What create_pull_request answers: the new request; when the service made it
 * but its answer could not be read, a summary of defaults and the reason.
 */
export interface CreatedPullRequest extends PullRequestSummary {
  answerError: string | null;
}

/** What create_pull_request asks for. */
export interface CreatePullRequestArgs {
  title: string;
  body: string;
  sourceBranch: string;
  targetBranch: string;
  draft: boolean;
}

export interface PullRequestReview {
  user: string;
  state: string;
}

export interface PullRequestCheck {
  name: string;
  status: string;
  conclusion: string | null;
}

/** One pull or merge request with its reviews and checks. */
export interface PullRequestDetails {
  number: number;
  title: string;
  body: string;
  author: string;
  authorAvatar: string | null;
  state: string;
  isDraft: boolean;
  sourceBranch: string;
  targetBranch: string;
  headSha: string;
  baseSha: string;
  mergeable: boolean | null;
  mergeableState: string | null;
  reviews: PullRequestReview[];
  checks: PullRequestCheck[];
  reviewsError: string | null;
  checksError: string | null;
  additions: number;
  deletions: number;
  changedFiles: number;
  url: string;
  updatedAt: string;
  createdAt: string;
}
