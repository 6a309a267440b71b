// The active repository and everything read about it: its summary, references,
// graph, selection, lists and extras; how a tab's repository is read, how it
// is refreshed (calls during a refresh fold into one rerun) and where its graph
// was left.
import { tick } from 'svelte';
import { errorText } from '../../lib/errors';
import { traceFailure } from '../../lib/failures';
import { listedPullRequests } from '../../pullrequests/pullRequests';
import type {
  BisectStatus,
  GraphRow,
  GraphScope,
  GraphSummary,
  IdentityInfo,
  MainView,
  PullRequestSummary,
  RefInfo,
  RemoteInfo,
  RepoInfo,
  StashEntry,
  SubmoduleInfo,
  WorktreeInfo,
} from '../../lib/types';
import {
  readGraphPositions,
  readStoredView,
  rememberGraphPosition,
  writeGraphPositions,
  writeStoredView,
  type GraphPositions,
} from '../positions';
import type { ShellBackend } from './backend';

/** How long the lists wait at most for the graph's first rows to be on screen. */
export const ROWS_FIRST_MS = 1500;

/** Delay of the one further refresh that calls arriving during a refresh fold into. */
export const REFRESH_RERUN_MS = 150;

export interface ComparePair {
  from: string;
  to: string;
  fromLabel: string;
  toLabel: string;
}

export function graphKeyOf(scope: GraphScope, summary: GraphSummary | null, refs: RefInfo[]): string {
  const pairs = refs.map((r) => `${r.name}@${r.targetId}`).join(',');
  return `${scope}:${summary?.rowCount ?? 0}:${pairs}`;
}

export function refsByCommitOf(refs: RefInfo[]): Map<string, RefInfo[]> {
  const map = new Map<string, RefInfo[]>();
  for (const ref of refs) {
    const list = map.get(ref.targetId);
    if (list) list.push(ref);
    else map.set(ref.targetId, [ref]);
  }
  return map;
}

/**
 * Runs `run` at most once at a time: calls that arrive while it runs fold into
 * exactly one further run, `delayMs` after the running one ends.
 */
export class Coalescer {
  #running = false;
  /** The rerun asked for during a run, and what settles its callers once it has ended. */
  #rerun: { done: Promise<void>; settle: () => void } | null = null;

  constructor(
    private readonly run: () => Promise<void>,
    private readonly delayMs: number,
  ) {}

  /**
   * Runs now, or, while a run is under way, once more after it. A caller
   * during a run waits for the rerun: the run under way may have read before
   * the change the caller made (its answer then shows the state before it).
   */
  async request(): Promise<void> {
    if (this.#running) {
      if (!this.#rerun) {
        let settle = () => {};
        const done = new Promise<void>((resolve) => (settle = resolve));
        this.#rerun = { done, settle };
      }
      return this.#rerun.done;
    }
    this.#running = true;
    try {
      await this.run();
    } finally {
      this.#running = false;
      const rerun = this.#rerun;
      if (rerun) {
        this.#rerun = null;
        // The callers that wait for the rerun see no failure of it: it can only be traced.
        setTimeout(
          () =>
            this.request()
              .catch((e) => traceFailure('a repeated refresh', e))
              .finally(rerun.settle),
          this.delayMs,
        );
      }
    }
  }
}

export interface RepositoryHooks {
  /** `repo` was replaced (the open tabs are saved then). */
  replaced(): void;
  /** The summary and the references were read again (the checked-out commit may have moved). */
  reread?(): void;
  /** A read the user must know about failed. */
  failed(text: string): void;
}

export class ActiveRepository {
  #repo = $state.raw<RepoInfo | null>(null);
  refs = $state.raw<RefInfo[]>([]);
  graphSummary = $state.raw<GraphSummary | null>(null);
  graphScope = $state<GraphScope>('all');
  /** Handed to the commit graph view: a change reloads its rows. */
  graphEpoch = $state(0);
  initialScrollTop = $state(0);
  view = $state<MainView>('history');

  // The selection on the history side.
  selectedCommit = $state.raw<GraphRow | null>(null);
  selectedCommits = $state.raw<GraphRow[]>([]);
  comparePair = $state.raw<ComparePair | null>(null);
  selectedStash = $state.raw<StashEntry | null>(null);
  selectedPullRequest = $state.raw<PullRequestSummary | null>(null);

  // Lists and extras.
  stashes = $state.raw<StashEntry[]>([]);
  submodules = $state.raw<SubmoduleInfo[]>([]);
  worktrees = $state.raw<WorktreeInfo[]>([]);
  identity = $state.raw<IdentityInfo | null>(null);
  remotes = $state.raw<RemoteInfo[]>([]);
  credMode = $state('default');
  pullRequests = $state.raw<PullRequestSummary[]>([]);
  pullRequestsLoading = $state(false);
  pullRequestsError = $state<string | null>(null);
  /** Kept only while a bisect session is active. */
  bisect = $state.raw<BisectStatus | null>(null);

  readonly headRef = $derived<RefInfo | null>(this.refs.find((r) => r.isHead && r.kind === 'localBranch') ?? null);
  readonly canPull = $derived(!!this.#repo && !this.#repo.isDetached && !!this.headRef?.upstream);
  readonly refsByCommit = $derived(refsByCommitOf(this.refs));
  readonly graphKey = $derived(graphKeyOf(this.graphScope, this.graphSummary, this.refs));

  /** The commit graph view tells its scroll offset through this. */
  graphScrollOffset: (() => number) | null = null;
  /** ... and scrolls it to a row through this. */
  graphScrollToRow: ((index: number) => void) | null = null;

  /** Grows with every opening and with going home: answers of an older generation are dropped. */
  #generation = 0;
  #lastGraphKey = '';
  #graphPositions: GraphPositions;
  readonly #refresher: Coalescer;

  constructor(
    private readonly backend: ShellBackend,
    private readonly hooks: RepositoryHooks,
  ) {
    this.#graphPositions = readGraphPositions();
    this.#refresher = new Coalescer(() => this.#refresh(), REFRESH_RERUN_MS);
  }

  get repo(): RepoInfo | null {
    return this.#repo;
  }
  set repo(value: RepoInfo | null) {
    this.#repo = value;
    this.hooks.replaced();
  }

  get path(): string | null {
    return this.#repo?.path ?? null;
  }

  isActive(path: string): boolean {
    return this.#repo?.path === path;
  }

  /** Starts a new generation; the returned check tells whether a newer one began since. */
  begin(): () => boolean {
    const generation = ++this.#generation;
    return () => generation !== this.#generation;
  }

  /** Forgets the repository and everything read about it (the home screen). */
  clear(): void {
    this.#generation++;
    this.repo = null;
    this.identity = null;
    this.remotes = [];
    this.credMode = 'default';
    this.refs = [];
    this.graphSummary = null;
    this.selectedCommit = null;
    this.selectedCommits = [];
    this.comparePair = null;
    this.selectedStash = null;
    this.selectedPullRequest = null;
    this.submodules = [];
    this.worktrees = [];
    this.pullRequests = [];
    this.pullRequestsError = null;
    this.pullRequestsLoading = false;
    this.bisect = null;
    this.view = 'history';
  }

  /**
   * Reads the repository at `path` into the fields, stopping (with what was
   * set so far) as soon as `stale` says a newer opening began. Failures of the
   * summary, the references and the graph are thrown; the rest fall back.
   *
   * The summary, the scope and the graph are asked for at once. `shown` is
   * called once the summary and the graph's size are in, which is all the
   * graph view needs to show its rows: the references, the stashes and the
   * other lists follow the first rows on screen (a long list of references
   * takes the back end and the page a while).
   */
  async open(path: string, stale: () => boolean, shown: () => void = () => {}): Promise<RepoInfo | null> {
    this.repo = null;
    this.refs = [];
    this.graphSummary = null;
    this.selectedCommit = null;
    this.selectedCommits = [];
    this.comparePair = null;
    this.selectedPullRequest = null;
    this.pullRequests = [];
    this.pullRequestsError = null;
    this.bisect = null;

    const repoRead = this.backend.invoke('open_repo', { path });
    const scopeRead = this.backend.invoke('get_graph_scope', { path }).catch((e): GraphScope => {
      traceFailure(`reading the graph scope of ${path}`, e);
      return 'all';
    });
    // An empty repository has no graph to read; its answer is then unused.
    const graphRead = this.backend.invoke('build_graph', { path });
    // A failure is seen where the answer is used (or not at all).
    graphRead.catch(() => undefined);

    const repo = await repoRead;
    if (stale()) return null;
    this.repo = repo;
    const position = this.#graphPositions[repo.path];
    this.initialScrollTop = position?.scrollTop ?? 0;
    const scope = await scopeRead;
    if (stale()) return null;
    this.graphScope = scope;
    if (!repo.isEmpty) {
      const summary = await graphRead;
      if (stale()) return null;
      this.graphSummary = summary;
      if (position?.selectedId) void this.#restoreGraphSelection(repo.path, position.selectedId);
    }
    this.selectedStash = null;
    this.view = readStoredView(repo.path);
    const rowsShown = new Promise<void>((resolve) => (this.#rowsShown = resolve));
    shown();
    await this.#firstRowsOnScreen(rowsShown);
    if (stale()) return null;

    // Asked for only now: the references hold the repository's lock a while
    // on a long list, and the first page of rows needs it first.
    const refs = await this.backend.invoke('list_refs', { path });
    if (stale()) return null;
    this.refs = refs;
    this.#lastGraphKey = this.graphKey;

    await this.loadStashes(repo.path);
    if (stale()) return null;
    this.#loadRest(repo.path);
    // Read when a tab opens, not on every refresh: it asks the hosting service.
    void this.loadPullRequests(repo.path);
    return repo;
  }

  /** Called by the commit graph view once its first rows are on screen. */
  graphRowsShown(): void {
    this.#rowsShown?.();
    this.#rowsShown = null;
  }

  #rowsShown: (() => void) | null = null;

  /**
   * Waits, when a commit graph view was mounted for the opening, until it
   * has shown its first rows (at most ROWS_FIRST_MS); without one (another
   * view, an empty repository) at once.
   */
  async #firstRowsOnScreen(rowsShown: Promise<void>): Promise<void> {
    // The view mounts in the flush of the `shown` change.
    await tick();
    if (!this.graphScrollOffset || !this.graphSummary) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([rowsShown, new Promise<void>((resolve) => (timer = setTimeout(resolve, ROWS_FIRST_MS)))]);
    clearTimeout(timer);
  }

  /** Re-reads the active repository; calls during a refresh fold into one rerun 150 ms after it. */
  refresh(): Promise<void> {
    return this.#refresher.request();
  }

  async #refresh(): Promise<void> {
    if (!this.#repo) return;
    const path = this.#repo.path;
    const generation = this.#generation;
    const stale = () => generation !== this.#generation;
    try {
      // The summary and the references are replaced together, so that the
      // checked-out branch and its reference never disagree in between.
      const repo = await this.backend.invoke('open_repo', { path });
      if (stale()) return;
      const refs = await this.backend.invoke('list_refs', { path });
      if (stale()) return;
      this.repo = repo;
      this.refs = refs;
      this.hooks.reread?.();
      if (repo.isEmpty) {
        this.graphSummary = null;
      } else {
        const summary = await this.backend.invoke('build_graph', { path });
        if (stale()) return;
        this.graphSummary = summary;
      }
      await this.loadStashes(path);
      if (stale()) return;
      this.#loadRest(path);
      const key = this.graphKey;
      if (key !== this.#lastGraphKey) {
        this.#lastGraphKey = key;
        this.graphEpoch += 1;
      }
    } catch (e) {
      if (!stale()) this.hooks.failed(errorText(e));
    }
  }

  /** The lists read without waiting after the summary, references and graph. */
  #loadRest(path: string): void {
    void this.loadSubmodules(path);
    void this.loadWorktrees(path);
    void this.loadRepoExtras(path);
    void this.loadBisect(path);
  }

  /** Sets the main view; a view the user chose is remembered for the repository. */
  setView(view: MainView, store = true): void {
    this.view = view;
    if (store && this.#repo) writeStoredView(this.#repo.path, view);
  }

  // ---- lists and extras (each read falls back; answers for another repository are dropped)

  async loadStashes(path: string): Promise<void> {
    let list: StashEntry[] = [];
    try {
      list = await this.backend.invoke('stashes', { path });
    } catch (e) {
      traceFailure(`reading the stashes of ${path}`, e);
    }
    if (this.isActive(path)) this.stashes = Array.isArray(list) ? list : [];
  }

  async loadSubmodules(path: string): Promise<void> {
    let list: SubmoduleInfo[] = [];
    try {
      list = await this.backend.invoke('list_submodules', { path });
    } catch (e) {
      traceFailure(`reading the submodules of ${path}`, e);
    }
    if (this.isActive(path)) this.submodules = Array.isArray(list) ? list : [];
  }

  async loadWorktrees(path: string): Promise<void> {
    let list: WorktreeInfo[] = [];
    try {
      list = await this.backend.invoke('list_worktrees', { path });
    } catch (e) {
      traceFailure(`reading the worktrees of ${path}`, e);
    }
    if (this.isActive(path)) this.worktrees = Array.isArray(list) ? list : [];
  }

  /** Identity, remotes and credential mode together; any failure leaves all three unchanged. */
  async loadRepoExtras(path: string): Promise<void> {
    try {
      const [identity, remotes, credMode] = await Promise.all([
        this.backend.invoke('identity', { path }),
        this.backend.invoke('list_remotes', { path }),
        this.backend.invoke('credential_mode', { path }),
      ]);
      if (!this.isActive(path)) return;
      this.identity = identity;
      this.remotes = remotes;
      this.credMode = credMode;
    } catch (e) {
      traceFailure(`reading the identity and remotes of ${path}`, e);
    }
  }

  /**
   * The open pull requests of the repository's hosting project; a failure is
   * shown in their group. Only the latest load sets the list, and it always
   * ends the loading state, whatever it read and whichever tab shows by then.
   */
  async loadPullRequests(path: string): Promise<void> {
    if (!this.isActive(path)) return;
    const load = ++this.#pullRequestLoad;
    const current = () => load === this.#pullRequestLoad && this.isActive(path);
    this.pullRequestsLoading = true;
    this.pullRequestsError = null;
    try {
      const list = await this.backend.invoke('fetch_pull_requests', { path });
      if (current()) this.pullRequests = listedPullRequests(list);
    } catch (e) {
      if (current()) {
        this.pullRequestsError = errorText(e);
        this.pullRequests = [];
      }
    } finally {
      if (load === this.#pullRequestLoad) this.pullRequestsLoading = false;
    }
  }

  #pullRequestLoad = 0;

  async loadBisect(path: string): Promise<void> {
    let status: BisectStatus | null = null;
    try {
      const read = await this.backend.invoke('bisect_status', { path });
      status = read?.active ? read : null;
    } catch (e) {
      traceFailure(`reading the bisect session of ${path}`, e);
    }
    if (this.isActive(path)) this.bisect = status;
  }

  // ---- where the graph was left ------------------------------------------------

  /** Remembers the graph's scroll offset and selection of the active repository. */
  saveGraphPosition(): void {
    const repo = this.#repo;
    if (!repo || repo.isEmpty || !this.graphSummary) return;
    let scrollTop = 0;
    try {
      scrollTop = this.graphScrollOffset?.() ?? 0;
    } catch (e) {
      traceFailure('reading the graph scroll offset', e);
    }
    this.#graphPositions = rememberGraphPosition(this.#graphPositions, repo.path, {
      scrollTop,
      selectedId: this.selectedCommit?.id ?? null,
    });
    writeGraphPositions(this.#graphPositions);
  }

  async #restoreGraphSelection(path: string, id: string): Promise<void> {
    try {
      const row = await this.backend.invoke('graph_row_of', { path, id });
      if (row === null || row === undefined || !this.isActive(path) || this.selectedCommit) return;
      const page = await this.backend.invoke('graph_page', { path, start: row, count: 1 });
      if (!this.isActive(path) || this.selectedCommit) return;
      const first = page?.rows?.[0];
      if (first) this.selectedCommit = first;
    } catch (e) {
      traceFailure(`restoring the selected commit of ${path}`, e);
    }
  }
}
