// The window's state, one store per concern (state/): the active repository
// and its refresh, the tabs, the open dialog and popup menu, the preferences
// and the synchronisation. The Shell holds them together with the window's own
// status (error text, busy flags) and carries out the operations that span
// several of them: start-up, opening and closing tabs, going home, running a
// repository command with its log entry, cloning. Components read this state
// and call these operations; nothing else owns window state.
import type { SyncKind } from '../commands/actions';
import type { PaletteHost } from '../commands/palette';
import { finishFormForBranch } from '../commands/gitflow';
import { activityLog, type ActivityLog } from '../lib/activity.svelte';
import type { ActionName, RefreshScope, ResultOf, RunArgsOf } from '../lib/commands';
import { conflictStop, errorText } from '../lib/errors';
import { traceFailure } from '../lib/failures';
import { clonePreviewPath, repoDisplayName, resolveAgainst, trimTrailingSeparators } from '../lib/paths';
import { redactUrl } from '../lib/redact';
import { confirmAction, copyText } from '../lib/files';
import { menuAt } from '../lib/menu';
import type { Act, Ran, RunOptions } from '../lib/run';
import type {
  BisectDecision,
  GraphRow,
  GraphScope,
  MainView,
  PullRequestSummary,
  RepoChangedPayload,
  Settings,
  WorktreeInfo,
} from '../lib/types';
import type { BisectAction } from '../history/graphMenus';
import { DEFAULT_RANGE1, DEFAULT_RANGE2 } from '../commands/rangeDiff.svelte';
import { providerForRemotes } from '../lib/hosting';
import { openUrl } from '../lib/shell';
import { branchNameProblem, proposedPullRequestBranch } from '../commands/sidebar/pullRequests';
import { afterCreate } from '../pullrequests/pullRequests';
import type { PullMode } from './sync';
import type { InsightMode } from '../insight/insight';
import { GraphSearch } from '../search/graphSearch.svelte';
import { sidebarState } from '../commands/sidebar/state.svelte';
import { HistoryActions, type HistoryHost } from './historyActions';
import { PatchActions } from './patches';
import { message, pickFile, saveFile } from '../lib/shell';
import { windowBackend, type ShellBackend } from './state/backend';
import { prefetchDivergedDialog } from './dialogs';
import { Overlays, type SettingsTab } from './state/dialogs.svelte';
import { Preferences } from './state/preferences.svelte';
import { ActiveRepository } from './state/repository.svelte';
import { Runner } from './state/runner';
import { Sync } from './state/sync.svelte';
import { cycledTab, Tabs } from './state/tabs.svelte';
import { tabMenuEntries } from './tabs';

export const PRODUCT_NAME = 'Tarnwick';

/** What the stash dialog submits. */
export interface StashDialogValues {
  message: string | null;
  includeUntracked: boolean;
  keepIndex: boolean;
  paths: string[] | null;
}

export class Shell implements PaletteHost {
  readonly active: ActiveRepository;
  readonly tabs: Tabs;
  readonly dialogs = new Overlays();
  readonly prefs: Preferences;
  readonly sync: Sync;
  /** Runs the window's actions: log entry, busy state, error and refresh. */
  readonly runner: Runner;

  // Status of the window.
  #errorText = $state('');
  /** The state of the repository the error was shown in (see `repositoryState`). */
  #errorShownIn: string | null = null;

  /** The error the error bar shows ("" when none). */
  get errorText(): string {
    return this.#errorText;
  }
  set errorText(text: string) {
    this.#errorText = text;
    this.#errorShownIn = text ? this.repositoryState() : null;
  }

  /**
   * What an error shown in the window is about: the active repository's
   * checked-out branch and commit and the operation in progress. Once that
   * moves on (the conflict resolved and the merge committed, a commit made,
   * another branch checked out), the error is about a state that is gone.
   */
  private repositoryState(): string {
    const repo = this.active.repo;
    if (!repo) return '';
    const commit = this.active.headRef?.targetId ?? null;
    return JSON.stringify([repo.path, repo.head, repo.isDetached, repo.opInProgress, commit]);
  }

  /** After the repository was read again: an error shown in an earlier state of it goes. */
  private clearOutdatedError(): void {
    if (this.#errorText && this.#errorShownIn !== this.repositoryState()) this.errorText = '';
  }
  opening = $state(false);
  /** Set from the start of an opening until the repository's fields are read. */
  loadingRepository = $state(false);
  cloning = $state(false);
  busy = $state(false);
  updateVersion = $state<string | null>(null);
  /** The command palette and the keyboard shortcuts sheet are open. */
  paletteOpen = $state(false);
  shortcutsOpen = $state(false);

  /** Set until start-up knows whether it restores a tab. */
  starting = $state(true);

  /**
   * What the window shows under the toolbar. While a repository is read, the
   * opening card stands in for it, so that the body never shows the previous
   * tab's view with the new repository's half-read fields. Until start-up
   * has read the saved tabs the body stays empty: a restored tab goes
   * straight to its opening card, never by way of the home screen.
   */
  get screen(): 'starting' | 'home' | 'opening' | 'repository' {
    if (this.loadingRepository) return 'opening';
    if (this.active.repo) return 'repository';
    return this.starting ? 'starting' : 'home';
  }

  // The clone form, shared by the home screen and the clone dialog.
  cloneUrl = $state('');
  cloneDest = $state('');

  /** The graph search of the window: it outlives repository switches. */
  readonly search: GraphSearch;
  /** The actions on the history and the references (graph, sidebar, banners). */
  readonly history: HistoryActions;
  /** Exporting patches to files and applying a patch file. */
  readonly patches: PatchActions;

  #started = false;

  constructor(
    private readonly backend: ShellBackend = windowBackend,
    readonly log: ActivityLog = activityLog,
  ) {
    this.active = new ActiveRepository(backend, {
      replaced: () => this.tabs.save(),
      reread: () => this.clearOutdatedError(),
      failed: (text) => (this.errorText = text),
    });
    this.tabs = new Tabs(backend, () => this.active.path);
    this.prefs = new Preferences(backend);
    this.runner = this.makeRunner();
    this.sync = new Sync(backend, this.active, this.prefs, this.runner, {
      busy: () => this.busy,
      showError: (text) => (this.errorText = text),
      closePullOptions: () => this.dialogs.closeMenu('pullOptions'),
      expectDiverged: () => prefetchDivergedDialog(),
      openDiverged: () => this.dialogs.open({ kind: 'diverged' }),
      showChanges: () => this.setView('changes', false),
    });
    this.search = new GraphSearch({
      invoke: backend.invoke,
      repoPath: () => this.active.path,
      onerror: (text) => (this.errorText = text),
      scrollToSelected: () => {
        const row = this.active.selectedCommit;
        if (row) this.active.graphScrollToRow?.(row.index);
      },
    });
    this.history = new HistoryActions(this.historyHost());
    this.patches = this.makePatchActions();
  }

  private makePatchActions(): PatchActions {
    // The host reads the shell's own fields.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const shell = this;
    return new PatchActions({
      repoPath: () => this.active.path,
      get busy() {
        return shell.busy;
      },
      invoke: this.backend.invoke.bind(this.backend),
      run: (command, args, options) => this.run(command, args, options),
      showError: (text) => (this.errorText = text),
      alert: (text) => message(text),
      confirm: (text) => confirmAction(text),
      saveFile,
      pickFile,
      setView: (view) => this.setView(view, false),
    });
  }

  private makeRunner(): Runner {
    // The runner reads and writes the shell's own fields.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const shell = this;
    return new Runner({
      invoke: this.backend.invoke.bind(this.backend),
      log: this.log,
      repoPath: () => this.active.path,
      get busy() {
        return shell.busy;
      },
      set busy(value: boolean) {
        shell.busy = value;
      },
      showError: (text) => (this.errorText = text),
      refresh: (scope, path) => this.refreshScope(scope, path),
    });
  }

  /** Reads one scope of the repository at `path` again while it is the active one. */
  private async refreshScope(scope: RefreshScope, path: string): Promise<void> {
    if (!this.active.isActive(path)) return;
    switch (scope) {
      case 'repository':
        return this.active.refresh();
      case 'worktrees':
        return this.active.loadWorktrees(path);
      case 'submodules':
        return this.active.loadSubmodules(path);
      case 'config':
        return this.active.loadRepoExtras(path);
      case 'pullRequests':
        return this.active.loadPullRequests(path);
      case 'status':
        // The working tree view holds the files and watches this scope.
        return;
    }
  }

  private historyHost(): HistoryHost {
    // The host reads and writes the shell's own fields.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const shell = this;
    return {
      get repo() {
        return shell.active.repo;
      },
      get busy() {
        return shell.busy;
      },
      showError: (text) => (this.errorText = text),
      invoke: this.backend.invoke.bind(this.backend),
      run: (command, args, options) => this.run(command, args, options),
      steps: (options, steps) => this.runner.steps(options, steps),
      confirm: (text, okLabel) => confirmAction(text, okLabel),
      setView: (view) => this.setView(view, false),
      closeRefMenu: () => this.dialogs.closeMenu('ref'),
      openTagForm: (target) => this.openTagFormAt(target),
      exportCommitPatch: (id) => void this.patches.exportCommit(id),
    };
  }

  // ---- start-up ------------------------------------------------------------

  /** Runs once per page load: settings, recent list, the saved tabs, the update check. */
  async start(): Promise<void> {
    if (this.#started) return;
    this.#started = true;
    this.prefs.restoreZoom();
    try {
      // Both are read at once: each is one round trip before the tabs.
      await Promise.all([this.prefs.load(), this.tabs.loadRecent()]);
      this.applySettings();
      if (!this.active.repo && !this.opening && this.prefs.settings?.autoOpenLast !== false) {
        await this.restoreOpenTabs();
      }
    } finally {
      this.starting = false;
    }
    this.tabs.savingEnabled = true;
    void this.checkForUpdate();
  }

  private async restoreOpenTabs(): Promise<void> {
    let tabs: string[] = [];
    let active: string | null = null;
    try {
      const saved = await this.backend.invoke('get_open_tabs');
      tabs = Array.isArray(saved?.tabs) ? saved.tabs : [];
      active = saved?.active ?? null;
    } catch (e) {
      traceFailure('reading the saved tabs', e);
    }
    if (tabs.length === 0) {
      const first = this.tabs.recentRepos[0];
      if (first) await this.openRepositoryTab(first.path);
      return;
    }
    this.tabs.openTabs = [...tabs];
    const show = active ?? tabs[0];
    for (const path of tabs) {
      if (path === show) continue;
      this.backend.invoke('watch_repo', { path }).then(
        () => this.tabs.refreshChanges(path),
        (e) => traceFailure(`watching ${path}`, e),
      );
    }
    await this.openRepositoryTab(show);
  }

  async checkForUpdate(): Promise<void> {
    if (this.prefs.settings?.autoCheckUpdates === false) return;
    try {
      const update = await this.backend.checkForUpdate();
      if (update) this.updateVersion = update.version;
    } catch (e) {
      traceFailure('checking for an update', e);
    }
  }

  // ---- settings ------------------------------------------------------------

  applySettings(): void {
    this.prefs.apply();
    const dir = this.prefs.settings?.defaultCloneDir;
    if (!this.cloneDest && dir) this.cloneDest = dir;
  }

  /** Saves and applies the settings; rejects with the error text when the back end refuses them. */
  async saveSettings(settings: Settings): Promise<void> {
    const saving = this.prefs.save(settings);
    this.applySettings();
    try {
      await saving;
    } catch (e) {
      // The settings in memory went back to those on disk.
      this.applySettings();
      throw errorText(e);
    }
  }

  /** `saveSettings` for a change made outside the settings dialog: a refusal shows in the error bar. */
  saveSettingsShowingError(settings: Settings): void {
    this.saveSettings(settings).catch((text: string) => (this.errorText = text));
  }

  /** Opens the settings dialog on one of its tabs. */
  openSettings(tab: SettingsTab = 'general'): void {
    if (this.prefs.settings) this.dialogs.open({ kind: 'settings', tab });
  }

  // ---- opening, switching and closing tabs ---------------------------------

  async openRepositoryTab(path: string): Promise<void> {
    this.active.saveGraphPosition();
    const stale = this.active.begin();
    this.errorText = '';
    this.opening = true;
    this.loadingRepository = true;
    this.search.repositoryChanged();
    this.dialogs.close('fileHistory');
    this.dialogs.close('incoming');
    // The watch starts as soon as the repository shows, so that a change
    // made while its lists are read is not missed.
    let watching: { path: string; started: Promise<unknown> } | null = null;
    // A watch started for a repository that did not become a tab ends.
    const endStrayWatch = () => {
      const watch = watching as { path: string; started: Promise<unknown> } | null;
      if (watch && !this.tabs.has(watch.path)) void this.tabs.unwatch(watch.path);
    };
    try {
      const shown = () => {
        if (stale()) return;
        this.loadingRepository = false;
        const shownPath = this.active.path;
        if (shownPath !== null && watching === null) {
          watching = { path: shownPath, started: this.backend.invoke('watch_repo', { path: shownPath }) };
          // Its failure is seen where it is awaited below.
          watching.started.catch(() => undefined);
        }
      };
      const repo = await this.active.open(path, stale, shown).finally(shown);
      if (!repo || stale()) {
        endStrayWatch();
        return;
      }
      this.setWindowTitle(repo.path);
      if (!this.tabs.has(repo.path)) this.tabs.openTabs = [...this.tabs.openTabs, repo.path];
      const watch = watching as { path: string; started: Promise<unknown> } | null;
      await (watch?.path === repo.path ? watch.started : this.backend.invoke('watch_repo', { path: repo.path }));
      if (stale()) return;
      await this.tabs.refreshChanges(repo.path);
    } catch (e) {
      endStrayWatch();
      if (stale()) return;
      this.errorText = errorText(e);
      // The title follows what is shown: the home screen when nothing opened.
      if (this.active.repo) this.setWindowTitle(this.active.repo.path);
      else this.setProductTitle();
    } finally {
      if (!stale()) this.opening = false;
      void this.tabs.loadRecent();
    }
  }

  async closeRepositoryTab(path: string): Promise<void> {
    const wasActive = this.active.isActive(path);
    if (wasActive) this.active.saveGraphPosition();
    this.tabs.remove([path]);
    if (!wasActive) return;
    if (this.tabs.openTabs.length > 0) await this.openRepositoryTab(this.tabs.openTabs[0]);
    else this.goHome();
  }

  /** Opens the tab menu of `path` at the pointer. */
  openTabMenu(event: MouseEvent, path: string): void {
    const opened = menuAt(event, 'Tab options', path, (p) =>
      tabMenuEntries(p, this.tabs.openTabs, {
        close: (t) => this.closeRepositoryTab(t),
        closeOthers: (t) => this.closeOtherTabs(t),
        closeToRight: (t) => this.closeTabsToRight(t),
        copy: (text) => copyText(text),
        launch: (command, args) => this.launchOn(command, args),
      }),
    );
    if (opened) this.dialogs.openMenu({ kind: 'tab', ...opened });
  }

  async closeOtherTabs(path: string): Promise<void> {
    this.dialogs.closeMenu();
    this.tabs.remove(this.tabs.openTabs.filter((p) => p !== path));
    if (!this.active.isActive(path)) await this.openRepositoryTab(path);
  }

  async closeTabsToRight(path: string): Promise<void> {
    this.dialogs.closeMenu();
    const index = this.tabs.openTabs.indexOf(path);
    if (index < 0) return;
    const removed = this.tabs.openTabs.slice(index + 1);
    const activeRemoved = removed.some((p) => this.active.isActive(p));
    this.tabs.remove(removed);
    if (activeRemoved) await this.openRepositoryTab(path);
  }

  goHome(): void {
    this.active.saveGraphPosition();
    this.opening = false;
    this.loadingRepository = false;
    this.setProductTitle();
    this.active.clear();
    this.search.repositoryChanged();
    this.dialogs.close('fileHistory');
    this.dialogs.close('incoming');
    this.errorText = '';
    void this.tabs.loadRecent();
  }

  selectTab(path: string): void {
    if (!this.active.isActive(path)) void this.openRepositoryTab(path);
  }

  reorderTabs(order: string[]): void {
    this.tabs.openTabs = order;
  }

  /** Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab, wrapping around. */
  cycleTab(step: 1 | -1): void {
    const target = cycledTab(this.tabs.openTabs, this.active.path, step);
    if (target !== null && !this.active.isActive(target)) void this.openRepositoryTab(target);
  }

  closeActive(): void {
    const path = this.active.path;
    if (path !== null) void this.closeRepositoryTab(path);
    else this.goHome();
  }

  /** Sets the main view; a view the user chose is remembered for the repository. */
  setView(view: MainView, store = true): void {
    this.active.setView(view, store);
  }

  private setDocumentTitle(title: string): void {
    if (typeof document !== 'undefined') document.title = title;
  }

  private setProductTitle(): void {
    this.setDocumentTitle(PRODUCT_NAME);
    this.backend.setTitle(PRODUCT_NAME).catch((e) => traceFailure('setting the window title', e));
  }

  private setWindowTitle(path: string): void {
    const title = `${repoDisplayName(path)} — ${PRODUCT_NAME}`;
    this.setDocumentTitle(title);
    this.backend.setTitle(title).catch((e) => traceFailure('setting the window title', e));
  }

  // ---- events --------------------------------------------------------------

  handleRepoChanged(payload: RepoChangedPayload): void {
    if (!payload || typeof payload.path !== 'string') return;
    if (this.tabs.has(payload.path)) void this.tabs.refreshChanges(payload.path);
    if (payload.kind === 'repository' && this.active.isActive(payload.path)) void this.active.refresh();
    if (payload.kind === 'repository' && this.tabs.has(payload.path)) {
      const path = payload.path;
      void this.tabs.ensureWatched(path, () => {
        void this.tabs.refreshChanges(path);
        if (this.active.isActive(path)) void this.active.refresh();
      });
    }
  }

  /** The progress line shows only while an operation that streams progress runs. */
  get progressVisible(): boolean {
    return this.sync.syncOp !== '' || this.cloning || this.busy;
  }

  // ---- running commands --------------------------------------------------------

  /**
   * Runs one action on the active repository with its activity log entry, the
   * busy state, the error shown and the refresh of what it changes (lib/run.ts).
   */
  run<K extends ActionName>(
    command: K,
    args: RunArgsOf<K>,
    options: RunOptions<ResultOf<K>> = {},
  ): Promise<Ran<ResultOf<K>>> {
    this.dialogs.closeMenu('ref');
    return this.runner.run(command, args, options);
  }

  /** Continues or aborts the merge, rebase, revert or cherry-pick in progress. */
  async operationStep(kind: 'continue' | 'abort'): Promise<void> {
    const repo = this.active.repo;
    if (!repo) return;
    const op = repo.opInProgress || 'operation';
    await this.runner.run(kind === 'continue' ? 'continue_operation' : 'abort_operation', {}, {
      title: `${kind === 'continue' ? 'Continue' : 'Abort'} ${op}`,
      line: `git ${op} --${kind}`,
      category: 'merge',
      done: `${kind === 'continue' ? 'Continued' : 'Aborted'} ${op}`,
      clearsError: true,
      // Continuing into the next conflict is a stop the user expected, not a failure.
      stop: kind === 'continue' ? conflictStop : undefined,
    });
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
    try {
      const shown = redactUrl(url);
      const ran = await this.runner.run(
        'clone_repo',
        { url, dest },
        {
          title: `Clone ${shown}`,
          line: `git clone ${shown} ${dest}`,
          category: 'sync',
          done: `Cloned into ${dest}`,
          busy: false,
          clearsError: true,
        },
      );
      if (!ran.ok) return;
      this.cloneUrl = '';
      await this.openRepositoryTab(dest);
    } finally {
      this.cloning = false;
    }
  }

  /** Closes the add submodule dialog, adds the submodule and shows the working tree where it is staged. */
  async addSubmodule(url: string, submodule: string): Promise<void> {
    url = url.trim();
    submodule = submodule.trim();
    if (!this.active.repo || !url || !submodule) return;
    this.dialogs.close('addSubmodule');
    await this.run('add_submodule', { url, submodule });
    this.setView('changes', false);
  }

  // ---- external programs ----------------------------------------------------------

  /** Opens a terminal in the active repository's folder; a failure shows its text. */
  openInTerminal(): Promise<void> {
    return this.#launch((path) => this.backend.invoke('open_in_terminal', { path }));
  }

  /** Opens the active repository in `editor`, by default the configured one (the back end's default when unset). */
  openInEditor(editor: string | null = this.prefs.settings?.editor || null): Promise<void> {
    return this.#launch((path) => this.backend.invoke('open_in_editor', { path, editor }));
  }

  openInFileManager(): Promise<void> {
    return this.#launch((path) => this.backend.invoke('open_in_file_manager', { path }));
  }

  /**
   * Starts a terminal, the file manager or an editor on any folder (a tab's,
   * a worktree's). A program that does not start changes nothing in the
   * window: its failure is only traced.
   */
  launchOn(
    command: 'open_in_file_manager' | 'open_in_terminal' | 'open_in_editor',
    args: { path: string; editor?: string },
  ): Promise<unknown> {
    const started =
      command === 'open_in_editor'
        ? this.backend.invoke(command, { path: args.path, editor: args.editor ?? null })
        : this.backend.invoke(command, { path: args.path });
    return started.catch((e) => traceFailure(`${command} ${args.path}`, e));
  }

  async #launch(start: (path: string) => Promise<unknown>): Promise<void> {
    const path = this.active.path;
    if (path === null) return;
    try {
      await start(path);
    } catch (e) {
      this.errorText = errorText(e);
    }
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
    } catch (e) {
      traceFailure('reading the program version', e);
    }
    this.dialogs.open({ kind: 'about', version: typeof version === 'string' ? version : '' });
  }

  // ---- actions of keys and menu items ----------------------------------------------

  hasRepo(): boolean {
    return !!this.active.repo;
  }
  tabCount(): number {
    return this.tabs.openTabs.length;
  }
  refresh(): void {
    void this.active.refresh();
  }
  toggleDrawer(): void {
    this.log.toggleDrawer();
  }
  toggleReflog(): void {
    this.dialogs.toggle('reflog');
  }
  openClone(): void {
    this.dialogs.open({ kind: 'clone' });
  }
  runSync(kind: SyncKind, mode: PullMode = 'ff-only'): void {
    void this.sync.run(kind, mode);
  }
  openStash(paths?: string[]): void {
    this.dialogs.open(paths ? { kind: 'stash', paths } : { kind: 'stash' });
  }
  openBranchCreate(): void {
    this.dialogs.open({ kind: 'branch', form: { mode: 'create', target: null } });
  }
  /** The tag form lives in the sidebar (it is not a modal dialog). */
  openTagForm(): void {
    this.openTagFormAt(null);
  }
  /** Opens the sidebar's tag form for a commit (null: HEAD). */
  openTagFormAt(target: string | null): void {
    this.dialogs.closeMenu('ref');
    sidebarState.openTagForm(target);
  }
  zoomBy(delta: number): void {
    this.prefs.zoomBy(delta);
  }
  togglePalette(): void {
    if (this.paletteOpen) this.paletteOpen = false;
    else this.openPalette();
  }
  openPalette(): void {
    this.shortcutsOpen = false;
    this.paletteOpen = true;
  }
  /** The sheet and the palette are never open together: the later one stands alone. */
  toggleShortcuts(): void {
    if (this.shortcutsOpen) this.shortcutsOpen = false;
    else this.openShortcuts();
  }
  openShortcuts(): void {
    this.paletteOpen = false;
    this.shortcutsOpen = true;
  }
  clearLogs(): void {
    this.log.clearLogs();
  }
  openReflog(): void {
    if (this.active.repo) this.dialogs.open({ kind: 'reflog' });
  }
  /** Opens the Git Flow dialog on one of its forms. */
  openGitFlow(action: 'start' | 'finish' | 'init'): void {
    if (this.active.repo) this.dialogs.open({ kind: 'gitflow', action, flowKind: 'feature', name: '' });
  }
  /** Opens the Git Flow dialog's finish form for a local branch, its kind read from its name. */
  openGitFlowFinish(branch: string): void {
    this.dialogs.closeMenu();
    if (!this.active.repo) return;
    const { kind, name } = finishFormForBranch(branch);
    this.dialogs.open({ kind: 'gitflow', action: 'finish', flowKind: kind, name });
  }
  openLfs(): void {
    if (this.active.repo) this.dialogs.open({ kind: 'lfs' });
  }
  openAddSubmodule(): void {
    if (this.active.repo) this.dialogs.open({ kind: 'addSubmodule' });
  }
  openRemotes(): void {
    if (this.active.repo) this.dialogs.open({ kind: 'remotes' });
  }
  openIdentity(): void {
    if (this.active.repo) this.dialogs.open({ kind: 'identity' });
  }
  behind(): number {
    return this.sync.behind;
  }

  // ---- bisect and range-diff ---------------------------------------------------

  /** Opens the range diff dialog, by default on the last reflog step of HEAD. */
  openRangeDiff(range1 = DEFAULT_RANGE1, range2 = DEFAULT_RANGE2): void {
    if (this.active.repo) this.dialogs.open({ kind: 'rangeDiff', range1, range2 });
  }
  bisecting(): boolean {
    return !!this.active.bisect?.active;
  }
  /** The palette's toggle: ends the running session, else starts one with HEAD as the bad commit. */
  toggleBisect(): void {
    if (this.bisecting()) void this.run('bisect_reset', {}, { title: 'Bisect: finish and reset', line: 'git bisect reset' });
    else void this.run('bisect_start', { bad: 'HEAD', good: null }, { title: 'Bisect: start', line: 'git bisect start HEAD' });
  }
  markBisect(decision: BisectDecision): void {
    void this.run('bisect_step', { decision }, { title: `Bisect: ${decision}`, line: `git bisect ${decision}` });
  }
  /** A bisect step asked for on a graph row: no question, no log entry, no busy state. */
  bisectAction(action: BisectAction, row: GraphRow): Promise<unknown> {
    const quietly = { quiet: true, busy: false };
    switch (action) {
      case 'start_bad':
        return this.run('bisect_start', { bad: row.id, good: null }, quietly);
      case 'start_good':
        return this.run('bisect_start', { bad: 'HEAD', good: row.id }, quietly);
      default: {
        const decision: BisectDecision = action === 'mark_good' ? 'good' : action === 'mark_bad' ? 'bad' : 'skip';
        return this.run('bisect_step', { decision }, quietly);
      }
    }
  }
  setting(key: 'advancedWorkingTree' | 'autoFetch'): boolean | null {
    const settings = this.prefs.settings;
    if (!settings) return null;
    return key === 'autoFetch' ? settings.autoFetch !== false : !!settings.advancedWorkingTree;
  }
  saveSetting(key: 'advancedWorkingTree' | 'autoFetch', value: boolean): void {
    const settings = this.prefs.settings;
    if (settings) this.saveSettingsShowingError({ ...settings, [key]: value });
  }

  // ---- what the palette lists besides the actions ------------------------------

  repoPath(): string | null {
    return this.active.path;
  }
  refs() {
    return this.active.refs;
  }
  recentRepos() {
    return this.tabs.recentRepos;
  }
  checkoutBranch(name: string): void {
    void this.run('checkout_branch', { name });
  }

  /** Stages or unstages everything and shows the working tree. */
  stageAll(): void {
    void this.#all('stage_all', 'Stage all changes', 'git add -A', 'Staged all changes.');
  }
  unstageAll(): void {
    void this.#all('unstage_all', 'Unstage all changes', 'git reset', 'Unstaged all changes.');
  }
  async #all(command: 'stage_all' | 'unstage_all', title: string, line: string, done: string): Promise<void> {
    const ran = await this.run(command, {}, { title, line, category: 'commit', done });
    if (ran.ok) this.setView('changes', false);
  }
  zoomReset(): void {
    this.prefs.setUiZoom(1);
  }
  applyPatch(): void {
    void this.patches.applyFile();
  }
  exportWorkdirPatch(): void {
    void this.patches.exportWorkdir(false);
  }

  // ---- history actions: jumps, scope, multi-commit, stash entries, pull ------

  /** Switches the graph's scope; the scope shown changes at once. */
  async setGraphScope(scope: GraphScope): Promise<void> {
    const path = this.active.path;
    if (path === null || scope === this.active.graphScope) return;
    this.active.graphScope = scope;
    await this.runner.run('set_graph_scope', { scope }, { quiet: true, busy: false });
  }

  /** Shows a commit: the history view, its graph row selected and scrolled to; nothing when the scope hides it. */
  async jumpToCommit(id: string): Promise<void> {
    const path = this.active.path;
    if (path === null) return;
    this.setView('history', false);
    this.dialogs.close('fileHistory');
    this.active.selectedStash = null;
    try {
      const row = await this.backend.invoke('graph_row_of', { path, id });
      if (row === null || row === undefined || !this.active.isActive(path)) return;
      const page = await this.backend.invoke('graph_page', { path, start: row, count: 1 });
      const first = page?.rows?.[0];
      if (!first || !this.active.isActive(path)) return;
      this.active.selectedCommits = [];
      this.active.selectedCommit = first;
      this.active.graphScrollToRow?.(first.index);
    } catch (e) {
      this.errorText = errorText(e);
    }
  }

  /** Cherry-picks, squashes or reverts the multi-selection (after its question). */
  async multiCommitAction(action: 'cherry-pick' | 'squash' | 'revert'): Promise<void> {
    const path = this.active.path;
    const rows = [...this.active.selectedCommits].sort((a, b) => a.index - b.index);
    if (path === null || this.busy || rows.length < 2) return;
    const newestFirst = rows.map((r) => r.id);
    const n = rows.length;
    if (action === 'squash') {
      const ok = await confirmAction(
        `Squash ${n} commits into one? Their messages are combined; history from the oldest selected commit up to HEAD is rewritten.`,
      );
      if (!ok) return;
    } else if (action === 'revert') {
      if (!(await confirmAction(`Revert ${n} commits on top of HEAD?`))) return;
    }
    const options: RunOptions = {
      quiet: true,
      succeeded: () => {
        this.active.selectedCommits = [];
        this.active.selectedCommit = null;
      },
      failed: () => this.setView('changes', false),
    };
    if (action === 'cherry-pick') await this.run('cherry_pick_many', { ids: [...newestFirst].reverse() }, options);
    else if (action === 'revert') await this.run('revert_many', { ids: newestFirst }, options);
    else await this.run('squash_commits', { ids: newestFirst }, options);
  }

  /** Applies, pops or drops stash entry `index` with its log entry; success closes the stash panel. */
  async stashEntryAction(verb: 'apply' | 'pop' | 'drop', index: number): Promise<void> {
    const name = `stash@{${index}}`;
    const done = { apply: 'applied', pop: 'popped', drop: 'dropped' }[verb];
    const command = verb === 'apply' ? 'stash_apply' : verb === 'pop' ? 'stash_pop' : 'stash_drop';
    await this.run(
      command,
      { index },
      {
        title: `Stash ${verb} ${name}`,
        line: `git stash ${verb} ${name}`,
        category: 'stash',
        done: `${name} ${done} successfully`,
        succeeded: () => (this.active.selectedStash = null),
      },
    );
  }

  /** Opens the interactive rebase dialog from commit `fromId` up to HEAD. */
  openRebase(fromId: string): void {
    if (this.active.repo) this.dialogs.open({ kind: 'rebase', fromId });
  }

  /** Closes the rebase dialog; after a started rebase the selected commit is gone from history. */
  rebaseClosed(started: boolean): void {
    this.dialogs.close('rebase');
    if (started) {
      this.active.selectedCommit = null;
      this.active.selectedCommits = [];
    }
    void this.active.refresh();
  }

  // ---- stashes, worktrees, submodules --------------------------------------

  /** The stash dialog's submit: the paths it shows unless it was given its own. */
  async saveStash(values: StashDialogValues): Promise<void> {
    const opened = this.dialogs.opened('stash');
    const paths = values.paths ?? (opened?.paths?.length ? opened.paths : null);
    this.dialogs.close('stash');
    await this.run('stash_save', {
      message: values.message,
      includeUntracked: values.includeUntracked,
      keepIndex: values.keepIndex,
      paths,
    });
  }

  /** Opens the add worktree dialog; a branch's menu has that branch chosen. */
  openAddWorktree(branch?: string): void {
    if (this.active.repo) this.dialogs.open({ kind: 'addWorktree', branch });
  }

  /**
   * A worktree was added at `typed` (as the user typed it): the list is read
   * again and the worktree opens in a tab. git resolved a relative path against
   * the repository, so the tab is opened on that resolved path, as the list
   * names it when it lists it.
   */
  async worktreeAdded(typed: string): Promise<void> {
    const path = this.active.path;
    if (path === null) return;
    const resolved = resolveAgainst(path, typed);
    await this.active.loadWorktrees(path);
    const listed = this.active.worktrees.find((w) => trimTrailingSeparators(w.path) === resolved);
    await this.openRepositoryTab(listed?.path ?? resolved);
  }

  // ---- pull requests -------------------------------------------------------------

  /** Reads the active repository's pull requests again (the group's refresh). */
  reloadPullRequests(): void {
    const path = this.active.path;
    if (path !== null) void this.active.loadPullRequests(path);
  }

  /** Asks for a branch name, then fetches the request's head into it and checks it out. */
  checkoutPullRequest(pr: PullRequestSummary): void {
    const path = this.active.path;
    if (path === null) return;
    this.dialogs.closeMenu();
    const branches = this.active.refs.filter((r) => r.kind === 'localBranch').map((r) => r.shortName);
    const provider = providerForRemotes(this.active.remotes, this.prefs.settings?.customHosts ?? []);
    const remotes = this.active.remotes;
    const remote = (remotes.find((r) => r.name === 'origin') ?? remotes[0])?.name ?? 'origin';
    // The reference the back end fetches: merge requests on GitLab hosts.
    const head = provider === 'gitlab' ? `refs/merge-requests/${pr.number}/head` : `refs/pull/${pr.number}/head`;
    this.dialogs.open({
      kind: 'prompt',
      prompt: {
        title: 'Checkout Pull Request',
        message: `Checkout PR #${pr.number} to local branch:`,
        initialValue: proposedPullRequestBranch(pr),
        placeholder: 'branch name',
        confirmLabel: 'Checkout',
        required: true,
        validation: (value) => branchNameProblem(value.trim(), branches),
        onconfirm: (value) => {
          this.dialogs.close('prompt');
          const name = value.trim();
          if (!this.active.isActive(path)) return;
          void this.run(
            'checkout_pull_request',
            { prNumber: pr.number, branchName: name },
            {
              title: `Checkout PR #${pr.number}`,
              line: `git fetch ${remote} +${head}:refs/pr/${pr.number} && git checkout ${name}`,
              category: 'branch',
              done: (out) => out || `Checked out ${name}`,
            },
          );
        },
      },
    });
  }

  /** Opens the create pull request dialog; a branch's menu proposes that branch as the source. */
  openCreatePullRequest(source: string | null = null): void {
    this.dialogs.closeMenu();
    if (this.active.repo) this.dialogs.open({ kind: 'createPullRequest', source });
  }

  /**
   * A new request goes first in the list (replacing an older entry of its
   * number) until the list is read again, and opens in the panel.
   */
  pullRequestCreated(answer: PullRequestSummary & { answerError?: string | null }): void {
    this.dialogs.close('createPullRequest');
    const { created: pr, notice } = afterCreate(answer);
    if (notice) this.errorText = notice;
    if (!pr) return;
    this.active.pullRequests = [pr, ...this.active.pullRequests.filter((p) => p.number !== pr.number)];
    this.selectPullRequest(pr);
  }

  /** Opens the request's web page; a refusal shows in the error bar. */
  async openPullRequestInBrowser(pr: PullRequestSummary): Promise<void> {
    this.dialogs.closeMenu();
    try {
      await openUrl(pr.url);
    } catch (e) {
      this.errorText = `Could not open URL: ${errorText(e)}`;
    }
  }

  lockWorktree(worktree: WorktreeInfo): void {
    if (this.active.path === null) return;
    this.dialogs.closeMenu();
    this.dialogs.open({
      kind: 'prompt',
      prompt: {
        title: 'Lock Worktree',
        message: `Enter lock reason for "${repoDisplayName(worktree.path)}" (optional):`,
        placeholder: 'e.g. Maintenance or testing',
        confirmLabel: 'Lock',
        required: false,
        onconfirm: (reason) => {
          this.dialogs.close('prompt');
          const why = reason.trim() === '' ? null : reason.trim();
          void this.run('lock_worktree', { worktreePath: worktree.path, reason: why }, { quiet: true });
        },
      },
    });
  }

  async unlockWorktree(worktree: WorktreeInfo): Promise<void> {
    this.dialogs.closeMenu();
    await this.run('unlock_worktree', { worktreePath: worktree.path }, { quiet: true });
  }

  /** Removes a worktree after its question; a refused removal may be forced after a second one. */
  async removeWorktree(worktree: WorktreeInfo): Promise<void> {
    this.dialogs.closeMenu();
    if (this.active.path === null || this.busy) return;
    const name = repoDisplayName(worktree.path);
    if (!(await confirmAction(`Are you sure you want to remove worktree "${name}"?\nPath: ${worktree.path}`))) return;
    // git deletes the worktree file by file: an open tab of it would be told
    // of every batch and re-read a tree being taken apart, slowing the removal
    // down. Its watch stops first and comes back if the worktree stays.
    const watched = this.tabs.has(worktree.path);
    await this.runner.steps({ title: `Remove worktree ${name}`, quiet: true }, async (act) => {
      if (watched) await this.tabs.unwatch(worktree.path);
      try {
        try {
          await act('remove_worktree', { worktreePath: worktree.path, force: false });
        } catch (first) {
          const text = errorText(first);
          if (!(await confirmAction(`Could not remove worktree:\n${text}\n\nForce remove this worktree?`))) throw first;
          await this.forceRemoveWorktree(act, worktree);
        }
      } catch (e) {
        if (watched) void this.tabs.ensureWatched(worktree.path, () => undefined);
        throw e;
      }
      // The folder is gone: its tab and its recent entry could only fail now.
      if (this.tabs.has(worktree.path)) await this.closeRepositoryTab(worktree.path);
      await this.tabs.removeRecent(worktree.path);
    });
  }

  /**
   * Removes a worktree with force. One "--force" does not lift git's lock, so a
   * locked worktree is unlocked first, and locked again with its reason when
   * the removal still fails: a failed removal loses nothing.
   */
  private async forceRemoveWorktree(act: Act, worktree: WorktreeInfo): Promise<void> {
    const worktreePath = worktree.path;
    if (worktree.isLocked) await act('unlock_worktree', { worktreePath });
    try {
      await act('remove_worktree', { worktreePath, force: true });
    } catch (e) {
      if (worktree.isLocked) {
        await act('lock_worktree', { worktreePath, reason: worktree.lockReason }).catch((again) =>
          traceFailure(`locking ${worktreePath} again`, again),
        );
      }
      throw e;
    }
  }

  async pruneWorktrees(): Promise<void> {
    this.dialogs.closeMenu();
    await this.run('prune_worktrees', {}, { quiet: true });
  }

  /** Initializes and updates one submodule (or all) with its log entry; answers whether that worked. */
  async updateSubmodules(submodulePath: string | null = null): Promise<boolean> {
    this.dialogs.closeMenu();
    const ran = await this.run(
      'update_submodules',
      { submodulePath, init: true, recursive: true },
      {
        title: submodulePath ? `Update submodule ${submodulePath}` : 'Update all submodules',
        line: `git submodule update --init --recursive${submodulePath ? ` ${submodulePath}` : ''}`,
        category: 'sync',
        done: 'Submodules updated successfully',
      },
    );
    return ran.ok;
  }

  async syncSubmodules(): Promise<void> {
    this.dialogs.closeMenu();
    await this.run(
      'sync_submodules',
      {},
      {
        title: 'Sync submodule URLs',
        line: 'git submodule sync --recursive',
        category: 'sync',
        done: 'Submodule URLs synced',
      },
    );
  }

  openFileInsight(file: string, mode: InsightMode): void {
    this.dialogs.open({ kind: 'fileHistory', file, mode });
  }

  openIncoming(): void {
    if (this.active.canPull) this.dialogs.open({ kind: 'incoming' });
  }

  // ---- pull requests -------------------------------------------------------

  /** Shows `pr` in the pull request panel, in place of any other selection. */
  selectPullRequest(pr: PullRequestSummary): void {
    this.active.selectedCommit = null;
    this.active.selectedCommits = [];
    this.active.selectedStash = null;
    this.active.comparePair = null;
    this.active.selectedPullRequest = pr;
  }

  /** The panel's merge or close went through: the panel goes and the list is read again. */
  pullRequestDone(merged: boolean): void {
    this.active.selectedPullRequest = null;
    this.reloadPullRequests();
    if (merged) void this.active.refresh();
  }
}
