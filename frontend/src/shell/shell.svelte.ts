// The state of the one window and the operations on it: the open tabs and the
// active repository with everything read about it, the current view, the open
// dialogs and popups, the error text and the busy flags, the start-up, the
// refresh, the background fetch, zoom and the clone operation. Components read
// this state and call these operations; nothing else owns window state.
import type { ShellActions, SyncKind } from '../commands/global';
import { activityLog, type ActivityLog } from '../lib/activity.svelte';
import { describeRepoCommand } from '../lib/describe';
import { errorText } from '../lib/errors';
import { invoke as bridgeInvoke } from '../lib/ipc';
import { clonePreviewPath, repoDisplayName } from '../lib/paths';
import type { PopupAnchor } from '../lib/popup';
import { redactUrl } from '../lib/redact';
import { appVersion, pickFolder, setTitle, setZoom } from '../lib/shell';
import { readStorage, writeStorage } from '../lib/storage';
import type {
  BisectStatus,
  GraphPage,
  GraphRow,
  GraphScope,
  GraphSummary,
  IdentityInfo,
  MainView,
  OpenTabs,
  OpProgressPayload,
  RecentRepo,
  RefInfo,
  RemoteInfo,
  RepoChangedPayload,
  RepoInfo,
  Settings,
  StashEntry,
} from '../lib/types';
import { checkForUpdateOffer, type UpdateInfo } from '../lib/updater';
import { DEFAULT_LAYOUT, readLayout, writeLayout, type Layout } from './layout';
import {
  readGraphPositions,
  readStoredView,
  rememberGraphPosition,
  writeGraphPositions,
  writeStoredView,
  type GraphPositions,
} from './positions';

export const PRODUCT_NAME = 'Tarnwick';

/** What the shell needs from the window and the back end. */
export interface ShellBackend {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  pickFolder(options: { title: string }): Promise<string | string[] | null>;
  setTitle(title: string): Promise<unknown>;
  setZoom(factor: number): Promise<unknown>;
  appVersion(): Promise<string>;
  checkForUpdate(): Promise<UpdateInfo | null>;
}

export const windowBackend: ShellBackend = {
  invoke: bridgeInvoke,
  pickFolder: (options) => pickFolder(options),
  setTitle,
  setZoom,
  appVersion,
  checkForUpdate: checkForUpdateOffer,
};

export interface ComparePair {
  from: string;
  to: string;
  fromLabel: string;
  toLabel: string;
}

export interface BranchDialogForm {
  mode: 'create' | 'rename';
  target: string | null;
  targetSummary?: string;
  from?: string;
}

/** Delay of the one further refresh that calls arriving during a refresh fold into. */
export const REFRESH_RERUN_MS = 150;
/** A window focus starts a background fetch only this long after the last one started. */
export const FOCUS_FETCH_GAP_MS = 60_000;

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

/** A zoom factor rounded to one decimal and kept within 0.5..2.0. */
export function clampZoom(factor: number): number {
  const rounded = Math.round(factor * 10) / 10;
  return Math.min(2, Math.max(0.5, rounded));
}

export class Shell implements ShellActions {
  // The active repository and what was read about it.
  #repo = $state.raw<RepoInfo | null>(null);
  refs = $state.raw<RefInfo[]>([]);
  graphSummary = $state.raw<GraphSummary | null>(null);
  graphScope = $state<GraphScope>('all');
  graphEpoch = $state(0);
  initialScrollTop = $state(0);
  view = $state<MainView>('history');
  selectedCommit = $state.raw<GraphRow | null>(null);
  selectedCommits = $state.raw<GraphRow[]>([]);
  comparePair = $state.raw<ComparePair | null>(null);
  selectedStash = $state.raw<StashEntry | null>(null);
  stashes = $state.raw<StashEntry[]>([]);
  submodules = $state.raw<unknown[]>([]);
  worktrees = $state.raw<unknown[]>([]);
  identity = $state.raw<IdentityInfo | null>(null);
  remotes = $state.raw<RemoteInfo[]>([]);
  credMode = $state('default');
  pullRequests = $state.raw<unknown[]>([]);
  pullRequestsLoading = $state(false);
  pullRequestsError = $state<string | null>(null);
  selectedPullRequest = $state.raw<unknown | null>(null);
  bisect = $state.raw<BisectStatus | null>(null);

  // Tabs, lists and settings.
  recentRepos = $state.raw<RecentRepo[]>([]);
  #openTabs = $state.raw<string[]>([]);
  tabChanges = $state.raw<Record<string, number>>({});
  settings = $state.raw<Settings | null>(null);

  // Status of the window.
  errorText = $state('');
  opening = $state(false);
  cloning = $state(false);
  busy = $state(false);
  syncOp = $state<'' | SyncKind>('');
  progressLine = $state('');
  updateVersion = $state<string | null>(null);
  incomingDismissed = $state(false);
  lastBehind = $state(0);
  uiZoom = $state(1);
  layout = $state<Layout>({ ...DEFAULT_LAYOUT });

  // The clone form, shared by the home screen and the clone dialog.
  cloneUrl = $state('');
  cloneDest = $state('');

  // Dialogs, panels and popups (each open while set).
  settingsDialog = $state.raw<{ tab: string } | null>(null);
  cloneDialogOpen = $state(false);
  about = $state.raw<{ version: string } | null>(null);
  addSubmodule = $state<{ url: string; path: string } | null>(null);
  paletteOpen = $state(false);
  shortcutsOpen = $state(false);
  reflogOpen = $state(false);
  stashDialog = $state.raw<{ paths?: string[] } | null>(null);
  branchDialog = $state.raw<BranchDialogForm | null>(null);
  tagFormOpen = $state(false);
  remotesDialogOpen = $state(false);
  identityDialogOpen = $state(false);
  lfsDialogOpen = $state(false);
  tabMenu = $state.raw<PopupAnchor | null>(null);
  plusMenu = $state.raw<{ x: number; y: number } | null>(null);
  refMenu = $state.raw<PopupAnchor | null>(null);

  // Derived values.
  readonly headRef = $derived<RefInfo | null>(this.refs.find((r) => r.isHead && r.kind === 'localBranch') ?? null);
  readonly canPull = $derived(!!this.#repo && !this.#repo.isDetached && !!this.headRef?.upstream);
  readonly refsByCommit = $derived(refsByCommitOf(this.refs));
  readonly graphKey = $derived(graphKeyOf(this.graphScope, this.graphSummary, this.refs));

  /** The commit graph view tells the shell its scroll offset through this. */
  graphScrollOffset: (() => number) | null = null;

  private started = false;
  private startupDone = false;
  private openSeq = 0;
  private refreshRunning = false;
  private refreshPending = false;
  private lastGraphKey = '';
  private graphPositions: GraphPositions = {};
  private fetchInFlight = new Set<string>();
  private lastAutoFetchStart: number | null = null;

  constructor(
    private readonly backend: ShellBackend = windowBackend,
    readonly log: ActivityLog = activityLog,
  ) {
    this.graphPositions = readGraphPositions();
    this.layout = readLayout();
  }

  // ---- tabs saving ---------------------------------------------------------

  get repo(): RepoInfo | null {
    return this.#repo;
  }
  set repo(value: RepoInfo | null) {
    this.#repo = value;
    this.saveOpenTabs();
  }

  get openTabs(): string[] {
    return this.#openTabs;
  }
  set openTabs(value: string[]) {
    this.#openTabs = value;
    this.saveOpenTabs();
  }

  /**
   * Stores the open tabs for the next start, once start-up is over. Nothing is
   * saved while tabs exist but none is active (the home screen with tabs, or
   * between closing one tab and opening the next), nor while the active
   * repository is not yet among the tabs.
   */
  private saveOpenTabs(): void {
    if (!this.startupDone) return;
    const active = this.#repo?.path ?? null;
    if (active === null && this.#openTabs.length > 0) return;
    if (active !== null && !this.#openTabs.includes(active)) return;
    const tabs: OpenTabs = { tabs: [...this.#openTabs], active };
    this.backend.invoke('save_open_tabs', { tabs }).catch(() => {});
  }

  private isActive(path: string): boolean {
    return this.#repo?.path === path;
  }

  // ---- start-up ------------------------------------------------------------

  /** Runs once per page load: settings, recent list, the saved tabs, the update check. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    this.restoreZoom();
    try {
      this.settings = await this.backend.invoke<Settings>('get_settings');
      this.applySettings();
    } catch {
      this.settings = null;
    }
    await this.loadRecentRepos();
    if (!this.#repo && !this.opening && this.settings?.autoOpenLast !== false) await this.restoreOpenTabs();
    this.startupDone = true;
    void this.checkForUpdate();
  }

  private async restoreOpenTabs(): Promise<void> {
    let saved: OpenTabs = { tabs: [], active: null };
    try {
      saved = await this.backend.invoke<OpenTabs>('get_open_tabs');
    } catch {
      /* nothing saved that can be read: nothing to restore */
    }
    const tabs = Array.isArray(saved?.tabs) ? saved.tabs : [];
    if (tabs.length === 0) {
      if (this.recentRepos.length > 0) await this.openRepositoryTab(this.recentRepos[0].path);
      return;
    }
    this.openTabs = [...tabs];
    const show = saved.active ?? tabs[0];
    for (const path of tabs) {
      if (path === show) continue;
      this.backend.invoke('watch_repo', { path }).then(
        () => this.refreshTabChanges(path),
        () => {},
      );
    }
    await this.openRepositoryTab(show);
  }

  async loadRecentRepos(): Promise<void> {
    try {
      this.recentRepos = await this.backend.invoke<RecentRepo[]>('list_recent_repos');
    } catch {
      /* the list stays as it is */
    }
  }

  async checkForUpdate(): Promise<void> {
    if (this.settings?.autoCheckUpdates === false) return;
    try {
      const update = await this.backend.checkForUpdate();
      if (update) this.updateVersion = update.version;
    } catch {
      /* update checks fail silently */
    }
  }

  // ---- settings ------------------------------------------------------------

  applySettings(): void {
    const size = this.settings?.diffFontSize;
    const root = typeof document !== 'undefined' ? document.documentElement : null;
    if (root) {
      if (size) root.style.setProperty('--diff-font-size', `${size}px`);
      else root.style.setProperty('--diff-font-size', '');
    }
    if (!this.cloneDest && this.settings?.defaultCloneDir) this.cloneDest = this.settings.defaultCloneDir;
  }

  async saveSettings(settings: Settings): Promise<void> {
    this.settings = settings;
    this.applySettings();
    try {
      await this.backend.invoke('save_settings', { settings });
    } catch {
      /* a failed save keeps the settings for this run */
    }
  }

  // ---- opening, switching and closing tabs ---------------------------------

  async openRepositoryTab(path: string): Promise<void> {
    this.saveGraphPosition();
    const seq = ++this.openSeq;
    const stale = () => seq !== this.openSeq;
    this.errorText = '';
    this.repo = null;
    this.refs = [];
    this.graphSummary = null;
    this.selectedCommit = null;
    this.selectedPullRequest = null;
    this.bisect = null;
    this.opening = true;
    try {
      const repo = await this.backend.invoke<RepoInfo>('open_repo', { path });
      if (stale()) return;
      this.repo = repo;
      const position = this.graphPositions[repo.path];
      this.initialScrollTop = position?.scrollTop ?? 0;

      let scope: GraphScope = 'all';
      try {
        scope = await this.backend.invoke<GraphScope>('get_graph_scope', { path });
      } catch {
        scope = 'all';
      }
      if (stale()) return;
      this.graphScope = scope;

      const refs = await this.backend.invoke<RefInfo[]>('list_refs', { path });
      if (stale()) return;
      this.refs = refs;

      if (!repo.isEmpty) {
        const summary = await this.backend.invoke<GraphSummary>('build_graph', { path });
        if (stale()) return;
        this.graphSummary = summary;
        if (position?.selectedId) void this.restoreGraphSelection(repo.path, position.selectedId);
      }
      this.lastGraphKey = this.graphKey;

      await this.loadStashes(repo.path);
      if (stale()) return;
      void this.loadSubmodules(repo.path);
      void this.loadWorktrees(repo.path);
      void this.loadRepoExtras(repo.path);
      void this.loadBisect(repo.path);

      this.setWindowTitle(repo.path);
      this.selectedStash = null;
      this.view = readStoredView(repo.path);
      if (!this.openTabs.includes(repo.path)) this.openTabs = [...this.openTabs, repo.path];

      await this.backend.invoke('watch_repo', { path: repo.path });
      if (stale()) return;
      await this.refreshTabChanges(repo.path);
    } catch (e) {
      if (!stale()) this.errorText = errorText(e);
    } finally {
      if (!stale()) this.opening = false;
      void this.loadRecentRepos();
    }
  }

  async closeRepositoryTab(path: string): Promise<void> {
    const wasActive = this.isActive(path);
    if (wasActive) this.saveGraphPosition();
    this.openTabs = this.openTabs.filter((p) => p !== path);
    this.dropTabChanges([path]);
    this.unwatch(path);
    if (!wasActive) return;
    if (this.openTabs.length > 0) await this.openRepositoryTab(this.openTabs[0]);
    else this.goHome();
  }

  async closeOtherTabs(path: string): Promise<void> {
    this.tabMenu = null;
    const others = this.openTabs.filter((p) => p !== path);
    others.forEach((p) => this.unwatch(p));
    this.dropTabChanges(others);
    this.openTabs = [path];
    if (!this.isActive(path)) await this.openRepositoryTab(path);
  }

  async closeTabsToRight(path: string): Promise<void> {
    this.tabMenu = null;
    const index = this.openTabs.indexOf(path);
    if (index < 0) return;
    const removed = this.openTabs.slice(index + 1);
    const activeRemoved = removed.some((p) => this.isActive(p));
    removed.forEach((p) => this.unwatch(p));
    this.dropTabChanges(removed);
    this.openTabs = this.openTabs.slice(0, index + 1);
    if (activeRemoved) await this.openRepositoryTab(path);
  }

  private unwatch(path: string): void {
    this.backend.invoke('unwatch_repo', { path }).catch(() => {});
  }

  private dropTabChanges(paths: string[]): void {
    const next = { ...this.tabChanges };
    for (const p of paths) delete next[p];
    this.tabChanges = next;
  }

  goHome(): void {
    this.saveGraphPosition();
    this.openSeq++;
    this.opening = false;
    void this.backend.setTitle(PRODUCT_NAME).catch(() => {});
    this.setDocumentTitle(PRODUCT_NAME);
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
    this.bisect = null;
    this.view = 'history';
    this.errorText = '';
    void this.loadRecentRepos();
  }

  selectTab(path: string): void {
    if (!this.isActive(path)) void this.openRepositoryTab(path);
  }

  reorderTabs(order: string[]): void {
    this.openTabs = order;
  }

  /** Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab, wrapping around. */
  cycleTab(step: 1 | -1): void {
    const n = this.openTabs.length;
    if (n === 0) return;
    const i = this.#repo ? this.openTabs.indexOf(this.#repo.path) : -1;
    const next = step > 0 ? (i + 1 + n) % n : (i - 1 + n) % n;
    const target = this.openTabs[next];
    if (!this.isActive(target)) void this.openRepositoryTab(target);
  }

  closeActive(): void {
    if (this.#repo) void this.closeRepositoryTab(this.#repo.path);
    else this.goHome();
  }

  /** Sets the main view; a view the user chose is remembered for the repository. */
  setView(view: MainView, store = true): void {
    this.view = view;
    if (store && this.#repo) writeStoredView(this.#repo.path, view);
  }

  async refreshTabChanges(path: string): Promise<void> {
    try {
      const entries = await this.backend.invoke<unknown[]>('status', { path });
      if (!this.openTabs.includes(path)) return;
      this.tabChanges = { ...this.tabChanges, [path]: Array.isArray(entries) ? entries.length : 0 };
    } catch {
      /* the count stays as it was */
    }
  }

  private setDocumentTitle(title: string): void {
    if (typeof document !== 'undefined') document.title = title;
  }

  private setWindowTitle(path: string): void {
    const title = `${repoDisplayName(path)} — ${PRODUCT_NAME}`;
    this.setDocumentTitle(title);
    void this.backend.setTitle(title).catch(() => {});
  }

  saveGraphPosition(): void {
    const repo = this.#repo;
    if (!repo || repo.isEmpty || !this.graphSummary) return;
    let scrollTop = 0;
    try {
      scrollTop = this.graphScrollOffset?.() ?? 0;
    } catch {
      scrollTop = 0;
    }
    this.graphPositions = rememberGraphPosition(this.graphPositions, repo.path, {
      scrollTop,
      selectedId: this.selectedCommit?.id ?? null,
    });
    writeGraphPositions(this.graphPositions);
  }

  private async restoreGraphSelection(path: string, id: string): Promise<void> {
    try {
      const row = await this.backend.invoke<number | null>('graph_row_of', { path, id });
      if (row === null || row === undefined || !this.isActive(path) || this.selectedCommit) return;
      const page = await this.backend.invoke<GraphPage>('graph_page', { path, start: row, count: 1 });
      if (!this.isActive(path) || this.selectedCommit) return;
      const first = page?.rows?.[0];
      if (first) this.selectedCommit = first;
    } catch {
      /* the selection is simply not restored */
    }
  }

  // ---- reading the active repository ---------------------------------------

  async refreshRepository(): Promise<void> {
    if (!this.#repo) return;
    if (this.refreshRunning) {
      this.refreshPending = true;
      return;
    }
    this.refreshRunning = true;
    const path = this.#repo.path;
    const seq = this.openSeq;
    const stale = () => seq !== this.openSeq;
    try {
      const repo = await this.backend.invoke<RepoInfo>('open_repo', { path });
      if (stale()) return;
      this.repo = repo;
      const refs = await this.backend.invoke<RefInfo[]>('list_refs', { path });
      if (stale()) return;
      this.refs = refs;
      if (repo.isEmpty) {
        this.graphSummary = null;
      } else {
        const summary = await this.backend.invoke<GraphSummary>('build_graph', { path });
        if (stale()) return;
        this.graphSummary = summary;
      }
      await this.loadStashes(path);
      if (stale()) return;
      void this.loadSubmodules(path);
      void this.loadWorktrees(path);
      void this.loadRepoExtras(path);
      void this.loadBisect(path);
      const key = this.graphKey;
      if (key !== this.lastGraphKey) {
        this.lastGraphKey = key;
        this.graphEpoch += 1;
      }
    } catch (e) {
      if (!stale()) this.errorText = errorText(e);
    } finally {
      this.refreshRunning = false;
      if (this.refreshPending) {
        this.refreshPending = false;
        setTimeout(() => void this.refreshRepository(), REFRESH_RERUN_MS);
      }
    }
  }

  async loadStashes(path: string): Promise<void> {
    try {
      const list = await this.backend.invoke<StashEntry[]>('stashes', { path });
      if (this.isActive(path)) this.stashes = Array.isArray(list) ? list : [];
    } catch {
      if (this.isActive(path)) this.stashes = [];
    }
  }

  async loadSubmodules(path: string): Promise<void> {
    let list: unknown[] = [];
    try {
      list = await this.backend.invoke<unknown[]>('list_submodules', { path });
    } catch {
      list = [];
    }
    if (this.isActive(path)) this.submodules = Array.isArray(list) ? list : [];
  }

  async loadWorktrees(path: string): Promise<void> {
    let list: unknown[] = [];
    try {
      list = await this.backend.invoke<unknown[]>('list_worktrees', { path });
    } catch {
      list = [];
    }
    if (this.isActive(path)) this.worktrees = Array.isArray(list) ? list : [];
  }

  async loadRepoExtras(path: string): Promise<void> {
    try {
      const [identity, remotes, credMode] = await Promise.all([
        this.backend.invoke<IdentityInfo>('identity', { path }),
        this.backend.invoke<RemoteInfo[]>('list_remotes', { path }),
        this.backend.invoke<string>('credential_mode', { path }),
      ]);
      if (!this.isActive(path)) return;
      this.identity = identity;
      this.remotes = remotes;
      this.credMode = credMode;
    } catch {
      /* all three stay as they were */
    }
  }

  async loadBisect(path: string): Promise<void> {
    let status: BisectStatus | null = null;
    try {
      status = await this.backend.invoke<BisectStatus>('bisect_status', { path });
    } catch {
      status = null;
    }
    if (this.isActive(path)) this.bisect = status?.active ? status : null;
  }

  // ---- events --------------------------------------------------------------

  handleRepoChanged(payload: RepoChangedPayload): void {
    if (!payload || typeof payload.path !== 'string') return;
    if (this.openTabs.includes(payload.path)) void this.refreshTabChanges(payload.path);
    if (payload.kind === 'repository' && this.isActive(payload.path)) void this.refreshRepository();
  }

  handleOpProgress(payload: OpProgressPayload): void {
    if (payload && typeof payload.line === 'string') this.progressLine = payload.line;
  }

  /** The progress line shows only while an operation that streams progress runs. */
  get progressVisible(): boolean {
    return this.syncOp !== '' || this.cloning || this.busy;
  }

  // ---- background fetch ------------------------------------------------------

  get autoFetchOn(): boolean {
    return this.settings?.autoFetch !== false;
  }

  /** Period of the background fetch timer in milliseconds: at least one minute. */
  get autoFetchPeriodMs(): number {
    return Math.max(1, this.settings?.autoFetchIntervalMinutes ?? 3) * 60_000;
  }

  /** The timer is armed while auto-fetch is on and the active repository has a remote. */
  get autoFetchArmed(): boolean {
    return this.autoFetchOn && !!this.#repo && this.remotes.length > 0;
  }

  onWindowFocus(now = Date.now()): void {
    if (!this.autoFetchArmed) return;
    if (this.lastAutoFetchStart !== null && now - this.lastAutoFetchStart <= FOCUS_FETCH_GAP_MS) return;
    void this.runAutoFetch(now);
  }

  async runAutoFetch(now = Date.now()): Promise<void> {
    const repo = this.#repo;
    if (!repo || this.syncOp !== '' || this.busy) return;
    const path = repo.path;
    if (this.fetchInFlight.has(path) || !this.autoFetchOn || this.remotes.length === 0) return;
    this.fetchInFlight.add(path);
    this.lastAutoFetchStart = now;
    try {
      await this.backend.invoke('fetch_remotes', { path });
      if (this.isActive(path)) await this.refreshRepository();
    } catch {
      /* background fetches fail silently */
    } finally {
      this.fetchInFlight.delete(path);
    }
  }

  // ---- zoom ------------------------------------------------------------------

  setUiZoom(factor: number): void {
    const z = clampZoom(factor);
    this.uiZoom = z;
    this.backend.setZoom(z).catch(() => {});
    writeStorage('uiZoom', String(z));
  }

  zoomBy(delta: number): void {
    this.setUiZoom(this.uiZoom + delta);
  }

  zoomReset(): void {
    this.setUiZoom(1);
  }

  private restoreZoom(): void {
    const stored = Number(readStorage('uiZoom') ?? '1');
    if (Number.isFinite(stored) && stored !== 0 && stored !== 1) this.setUiZoom(stored);
  }

  // ---- layout ----------------------------------------------------------------

  setLayout(changes: Partial<Layout>, save = false): void {
    this.layout = { ...this.layout, ...changes };
    if (save) writeLayout(this.layout);
  }

  saveLayout(): void {
    writeLayout(this.layout);
  }

  // ---- running commands --------------------------------------------------------

  /** Runs one command on the active repository with its activity log entry, then refreshes. */
  async runRepoCommand(command: string, args: Record<string, unknown> = {}): Promise<void> {
    const repo = this.#repo;
    if (!repo || this.busy) return;
    this.refMenu = null;
    this.busy = true;
    try {
      const d = describeRepoCommand(command, args);
      const entry = this.log.startCommand({
        title: d.title,
        command: d.commandStr,
        category: d.category,
        repoPath: repo.path,
      });
      try {
        const result = await this.backend.invoke(command, { ...args, path: repo.path });
        entry.complete(typeof result === 'string' ? result : 'Operation completed successfully');
        void this.refreshRepository();
      } catch (e) {
        this.errorText = errorText(e);
        entry.fail(e, undefined, true);
      }
    } finally {
      this.busy = false;
    }
  }

  /** Continues or aborts the merge, rebase, revert or cherry-pick in progress. */
  async operationStep(kind: 'continue' | 'abort'): Promise<void> {
    const repo = this.#repo;
    if (!repo || this.busy) return;
    this.busy = true;
    const op = repo.opInProgress || 'operation';
    try {
      const entry = this.log.startCommand({
        title: `${kind === 'continue' ? 'Continue' : 'Abort'} ${op}`,
        command: `git ${op} --${kind}`,
        category: 'merge',
        repoPath: repo.path,
      });
      try {
        const output = await this.backend.invoke(`${kind}_operation`, { path: repo.path });
        const text = typeof output === 'string' ? output.trim() : '';
        entry.complete(text ? text : `${kind === 'continue' ? 'Continued' : 'Aborted'} ${op}`);
        this.errorText = '';
      } catch (e) {
        this.errorText = errorText(e);
        entry.fail(e);
      }
    } finally {
      this.busy = false;
    }
    void this.refreshRepository();
  }

  get clonePreview(): string {
    return clonePreviewPath(this.cloneUrl, this.cloneDest);
  }

  /** Clones the form's URL into the preview path and opens the clone in a tab. */
  async clone(): Promise<void> {
    const url = this.cloneUrl.trim();
    if (!url || !this.cloneDest.trim() || this.cloning) return;
    const dest = this.clonePreview;
    this.cloning = true;
    this.errorText = '';
    try {
      const shown = redactUrl(url);
      const entry = this.log.startCommand({
        title: `Clone ${shown}`,
        command: `git clone ${shown} ${dest}`,
        category: 'sync',
      });
      let output: unknown;
      try {
        output = await this.backend.invoke<string>('clone_repo', { url, dest });
      } catch (e) {
        this.errorText = errorText(e);
        entry.fail(e);
        return;
      }
      const text = typeof output === 'string' ? output.trim() : '';
      entry.complete(text ? text : `Cloned into ${dest}`);
      this.cloneUrl = '';
      await this.openRepositoryTab(dest);
    } finally {
      this.cloning = false;
    }
  }

  async addSubmoduleSubmit(): Promise<void> {
    const form = this.addSubmodule;
    if (!this.#repo || !form) return;
    const url = form.url.trim();
    const submodule = form.path.trim();
    if (!url || !submodule) return;
    this.addSubmodule = null;
    await this.runRepoCommand('add_submodule', { url, submodule });
    this.setView('changes', false);
  }

  // ---- recent repositories -------------------------------------------------------

  async togglePinRecent(path: string): Promise<void> {
    await this.backend.invoke('toggle_pin_recent', { path }).catch(() => {});
    await this.loadRecentRepos();
  }

  async removeRecent(path: string): Promise<void> {
    await this.backend.invoke('remove_recent_repo', { path }).catch(() => {});
    await this.loadRecentRepos();
  }

  // ---- pickers and small dialogs -------------------------------------------------

  /** Asks for a folder and opens it in a tab. */
  async openFolder(): Promise<void> {
    let chosen: string | string[] | null = null;
    try {
      chosen = await this.backend.pickFolder({ title: 'Open a git repository' });
    } catch (e) {
      this.errorText = errorText(e);
      return;
    }
    if (typeof chosen === 'string' && chosen) await this.openRepositoryTab(chosen);
  }

  async browseCloneDest(): Promise<void> {
    try {
      const chosen = await this.backend.pickFolder({ title: 'Choose where to clone' });
      if (typeof chosen === 'string' && chosen) this.cloneDest = chosen;
    } catch (e) {
      this.errorText = errorText(e);
    }
  }

  async openAbout(): Promise<void> {
    let version = '';
    try {
      version = (await this.backend.appVersion()) ?? '';
    } catch {
      version = '';
    }
    this.about = { version: typeof version === 'string' ? version : '' };
  }

  /** Closes every popup menu; a click anywhere in the window does this. */
  closePopups(): void {
    this.tabMenu = null;
    this.plusMenu = null;
    this.refMenu = null;
  }

  // ---- actions of keys and menu items ----------------------------------------------

  hasRepo(): boolean {
    return !!this.#repo;
  }
  tabCount(): number {
    return this.openTabs.length;
  }
  toggleDrawer(): void {
    this.log.toggleDrawer();
  }
  togglePalette(): void {
    this.paletteOpen = !this.paletteOpen;
  }
  toggleShortcuts(): void {
    this.shortcutsOpen = !this.shortcutsOpen;
  }
  openShortcuts(): void {
    this.shortcutsOpen = true;
  }
  toggleReflog(): void {
    this.reflogOpen = !this.reflogOpen;
  }
  refresh(): void {
    void this.refreshRepository();
  }
  openClone(): void {
    this.cloneDialogOpen = true;
  }
  openSettings(tab: string): void {
    this.settingsDialog = { tab };
  }
  /** Fetch, pull and push come with the toolbar; until then a request does nothing. */
  runSync(_kind: SyncKind): void {}
  openStash(paths?: string[]): void {
    this.stashDialog = paths ? { paths } : {};
  }
  openBranchCreate(): void {
    this.branchDialog = { mode: 'create', target: null };
  }
  openTagForm(): void {
    this.tagFormOpen = true;
  }
  openRemotes(): void {
    this.remotesDialogOpen = true;
  }
  openIdentity(): void {
    this.identityDialogOpen = true;
  }
  openLfs(): void {
    this.lfsDialogOpen = true;
  }
}
