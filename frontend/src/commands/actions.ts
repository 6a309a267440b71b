// The page's user actions, each declared once: its title and key combinations
// (what a command palette and a shortcuts sheet show), the window menu items
// that trigger it, when it may run and what it does. The window's key
// dispatcher and the menu's dispatch are derived from this table; every id of
// the native menu (app/menu.cpp) must be served by a row.
import { isEditableTarget } from '../lib/keys';
import type { PullMode } from '../shell/sync';

export type SyncKind = 'fetch' | 'pull' | 'push';

/** What the actions act on; the page shell provides it. */
export interface ShellActions {
  hasRepo(): boolean;
  tabCount(): number;
  toggleDrawer(): void;
  clearLogs(): void;
  toggleReflog(): void;
  openReflog(): void;
  setView(view: 'history' | 'changes', store?: boolean): void;
  openFolder(): void;
  refresh(): void;
  cycleTab(step: 1 | -1): void;
  closeActive(): void;
  zoomBy(delta: number): void;
  zoomReset(): void;
  openClone(): void;
  runSync(kind: SyncKind, mode?: PullMode): void;
  openStash(): void;
  openBranchCreate(): void;
  openTagForm(): void;
  openAbout(): void;
  /** Opens the settings dialog on a tab; nothing while the settings are not loaded. */
  openSettings(tab?: 'general' | 'accounts' | 'identities'): void;
  togglePalette(): void;
  toggleShortcuts(): void;
  openShortcuts(): void;
  openInTerminal(): void;
  openInEditor(editor?: string | null): void;
  openInFileManager(): void;
  setGraphScope(scope: 'all' | 'current' | 'local'): void;
  stageAll(): void;
  unstageAll(): void;
  openAddWorktree(): void;
  pruneWorktrees(): void;
  openIncoming(): void;
  openCreatePullRequest(): void;
  openAddSubmodule(): void;
  openGitFlow(action: 'start' | 'finish' | 'init'): void;
  openRemotes(): void;
  openIdentity(): void;
  openLfs(): void;
  updateSubmodules(): void;
  /** Asks for a patch file and applies it. */
  applyPatch(): void;
  /** Saves every change of the working tree as a patch file. */
  exportWorkdirPatch(): void;
  /** A boolean setting (an unset auto-fetch counts as on), or null while the settings are not loaded. */
  setting(key: 'advancedWorkingTree' | 'autoFetch'): boolean | null;
  /** Saves one boolean setting; nothing while the settings are not loaded. */
  saveSetting(key: 'advancedWorkingTree' | 'autoFetch', value: boolean): void;
  /** The number of commits the checked-out branch is behind its upstream. */
  behind(): number;
  /** Opens the range diff dialog on the last reflog step of HEAD. */
  openRangeDiff(): void;
  /** A bisect session runs in the active repository. */
  bisecting(): boolean;
  /** Starts a session with HEAD as the bad commit, or ends the one running. */
  toggleBisect(): void;
  markBisect(decision: 'good' | 'bad' | 'skip'): void;
}

/** How an action was asked for. */
export type Trigger = 'key' | 'menu' | 'palette';

/** How an action shows in the command palette. */
export interface PaletteSpec {
  /** The entry's id (the key of the recently used list); the row's id when absent. */
  id?: string;
  /** The entry's label; the row's title when absent. */
  label?: string | ((ctx: ShellActions) => string);
  category: string;
  icon: string;
  /** The text at the row's right end; the row's first key combination when absent. */
  hint?: string;
  /** The entry is there without an active repository too. */
  always?: boolean;
  /** Whether the entry is offered now (beyond the repository rule). */
  shown?: (ctx: ShellActions) => boolean;
}

/** The shortcuts sheet's categories, in the order it shows them. */
export const SHEET_CATEGORIES = ['Navigation', 'Working Tree', 'Commit Graph', 'Diff & Inspection', 'View & Zoom'] as const;
export type SheetCategory = (typeof SHEET_CATEGORIES)[number];

/** How an action shows in the keyboard shortcuts sheet. */
export interface SheetSpec {
  category: SheetCategory;
  /** The row's description; the row's title when absent. */
  title?: string;
  /** The key caps; the first combination of the row's keys (or view keys) when absent. */
  caps?: string[];
}

export interface Action {
  id: string;
  title: string;
  /**
   * Key combinations as shown to the user: modifiers `Ctrl`, `Shift`, `Alt`
   * joined by `+` before the key (`Plus` names the + key). A named modifier
   * must be held; an unnamed one may be, unless `exactKeys` is set. `Ctrl`
   * also accepts the Meta key, except with Tab, where Meta+Tab belongs to the
   * desktop's window switcher.
   */
  keys: string[];
  /**
   * Combinations a view serves while it has the focus (the working tree, the
   * commit graph); listed in the sheet and the palette, never dispatched here.
   */
  viewKeys?: string[];
  /** No modifiers beyond the named ones. */
  exactKeys?: boolean;
  /** Window menu item ids that trigger the action. */
  menu?: string[];
  /** The keys act while a modal dialog is open. */
  whileModal?: boolean;
  /** The keys act while typing in an input, a text area or an editable element (default true). */
  inFields?: boolean;
  palette?: PaletteSpec;
  sheet?: SheetSpec;
  /**
   * Whether the action may run now. A key of a disabled action is still taken
   * (nothing else acts on it); a disabled menu item does nothing.
   */
  enabled?: (ctx: ShellActions, via: Trigger) => boolean;
  /** What the action does; absent for gestures a view serves, which are only listed. */
  run?: (ctx: ShellActions, via: Trigger) => void;
}

const withRepo = (ctx: ShellActions) => ctx.hasRepo();

/** A gesture a view serves itself: listed in the sheet only. */
const listed = (id: string, category: SheetCategory, title: string, caps: string[]): Action => ({
  id,
  title,
  keys: [],
  sheet: { category, caps },
});

const NAV = 'Navigation & Views';
const GIT = 'Git Operations';
const REFS = 'Branches & References';
const TREES = 'Worktrees & Patches';
const REPOS = 'Repositories';
const SYSTEM = 'Settings & System';

// The order of the rows is the order of the sheet within each of its
// categories, and of the palette within each of its sections (the entries of
// the active repository first, then those always there).
export const ACTIONS: readonly Action[] = [
  {
    id: 'view-changes',
    title: 'Working Tree View',
    keys: ['Ctrl+1'],
    exactKeys: true,
    menu: ['view-working-tree', 'view-changes'],
    palette: { id: 'view-working-tree', label: 'Switch to Working Tree View (Staging & Local Changes)', category: 'Navigation', icon: 'file' },
    sheet: { category: 'Navigation' },
    run: (c) => c.setView('changes'),
  },
  {
    id: 'view-history',
    title: 'Standard View (Log)',
    keys: ['Ctrl+2'],
    exactKeys: true,
    menu: ['view-standard', 'view-history'],
    palette: { id: 'view-standard', label: 'Switch to Standard View (Commit Graph & History)', category: 'Navigation', icon: 'commit' },
    sheet: { category: 'Navigation' },
    run: (c) => c.setView('history'),
  },
  {
    id: 'palette',
    title: 'Command Palette',
    keys: ['Ctrl+K'],
    menu: ['palette'],
    // Ctrl+K closes the palette again, and the palette is a modal.
    whileModal: true,
    sheet: { category: 'Navigation' },
    run: (c) => c.togglePalette(),
  },
  {
    id: 'open',
    title: 'Open Repository',
    keys: ['Ctrl+O'],
    menu: ['open'],
    palette: { id: 'open-browse', label: 'Open repository…', category: REPOS, icon: 'folder', always: true },
    sheet: { category: 'Navigation' },
    run: (c) => c.openFolder(),
  },
  {
    id: 'close-repo',
    title: 'Close Repository',
    keys: ['Ctrl+W'],
    menu: ['close-repo'],
    palette: { label: 'Close repository', category: REPOS, icon: 'close' },
    sheet: { category: 'Navigation', title: 'Close Active Tab' },
    // The menu item also leaves a repository that is still being opened (and
    // the home screen's error) by going home; the key only closes an open one.
    enabled: (c, via) => via !== 'key' || c.hasRepo(),
    run: (c) => c.closeActive(),
  },
  {
    id: 'next-tab',
    title: 'Cycle Next Tab',
    keys: ['Ctrl+Tab'],
    sheet: { category: 'Navigation' },
    enabled: (c) => c.tabCount() > 0,
    run: (c) => c.cycleTab(1),
  },
  {
    id: 'previous-tab',
    title: 'Cycle Previous Tab',
    keys: ['Ctrl+Shift+Tab'],
    sheet: { category: 'Navigation' },
    enabled: (c) => c.tabCount() > 0,
    run: (c) => c.cycleTab(-1),
  },
  {
    id: 'toggle-log',
    title: 'Toggle Activity & Git Logs',
    keys: ['Ctrl+`'],
    whileModal: true,
    palette: { id: 'toggle-logs', category: SYSTEM, icon: 'panel-bottom', always: true },
    sheet: { category: 'Navigation', title: 'Toggle Activity Logs Drawer' },
    run: (c) => c.toggleDrawer(),
  },
  {
    id: 'refresh',
    title: 'Refresh Repository & Graph',
    keys: ['F5'],
    sheet: { category: 'Navigation' },
    enabled: withRepo,
    run: (c) => c.refresh(),
  },
  {
    id: 'shortcuts-key',
    title: 'Keyboard Shortcuts Cheat Sheet',
    keys: ['?'],
    // A question mark typed into a field is text.
    inFields: false,
    sheet: { category: 'Navigation' },
    run: (c) => c.toggleShortcuts(),
  },
  {
    id: 'shortcuts',
    title: 'Keyboard Shortcuts',
    keys: ['Ctrl+/'],
    menu: ['shortcuts'],
    whileModal: true,
    palette: {
      id: 'help-shortcuts',
      label: 'Help: Keyboard Shortcuts Cheat Sheet',
      category: NAV,
      icon: 'command',
      hint: '? / Ctrl+/',
    },
    sheet: { category: 'Navigation', title: 'Keyboard Shortcuts Cheat Sheet (Alt)' },
    // The key toggles the sheet; the menu item and the palette entry open it.
    run: (c, via) => (via === 'key' ? c.toggleShortcuts() : c.openShortcuts()),
  },
  listed('commit-staged', 'Working Tree', 'Commit Staged Changes', ['Ctrl', 'Enter']),
  {
    id: 'stage-all',
    title: 'Stage All Changes',
    keys: [],
    viewKeys: ['Ctrl+Shift+A'],
    palette: { label: 'Stage all changes', category: GIT, icon: 'commit' },
    sheet: { category: 'Working Tree' },
    enabled: withRepo,
    run: (c) => c.stageAll(),
  },
  {
    id: 'unstage-all',
    title: 'Unstage All Changes',
    keys: [],
    viewKeys: ['Ctrl+Shift+U'],
    palette: { label: 'Unstage all changes', category: GIT, icon: 'undo' },
    sheet: { category: 'Working Tree' },
    enabled: withRepo,
    run: (c) => c.unstageAll(),
  },
  listed('toggle-file-stage', 'Working Tree', 'Stage / Unstage Selected File', ['Space']),
  {
    id: 'reflog',
    title: 'Reflog Explorer',
    keys: ['Ctrl+Shift+H'],
    palette: {
      id: 'open-reflog',
      label: 'Reflog: Open Reflog Explorer (Undo & Disaster Recovery)',
      category: GIT,
      icon: 'clock',
    },
    sheet: { category: 'Commit Graph', title: 'Dedicated Reflog Explorer' },
    enabled: withRepo,
    run: (c, via) => (via === 'key' ? c.toggleReflog() : c.openReflog()),
  },
  listed('graph-rows', 'Commit Graph', 'Navigate Commit Rows', ['↑', '↓']),
  listed('graph-multi-select', 'Commit Graph', 'Multi-Select Commits', ['Ctrl', 'Click']),
  listed('graph-range-select', 'Commit Graph', 'Range Select Commits', ['Shift', 'Click']),
  listed('graph-badge-checkout', 'Commit Graph', 'Checkout Branch / Tag Badge', ['Double Click']),
  listed('graph-clear', 'Commit Graph', 'Clear Selection / Close Details', ['Esc']),
  listed('file-insight', 'Diff & Inspection', 'Inspect File History / Blame', ['Right Click']),
  {
    id: 'zoom-in',
    title: 'Zoom In',
    keys: ['Ctrl+Plus', 'Ctrl+='],
    menu: ['zoom-in'],
    whileModal: true,
    sheet: { category: 'View & Zoom' },
    run: (c) => c.zoomBy(0.1),
  },
  {
    id: 'zoom-out',
    title: 'Zoom Out',
    keys: ['Ctrl+-'],
    menu: ['zoom-out'],
    whileModal: true,
    sheet: { category: 'View & Zoom' },
    run: (c) => c.zoomBy(-0.1),
  },
  {
    id: 'zoom-reset',
    title: 'Reset Zoom',
    keys: ['Ctrl+0'],
    menu: ['zoom-reset'],
    whileModal: true,
    sheet: { category: 'View & Zoom', title: 'Reset Zoom (100%)' },
    run: (c) => c.zoomReset(),
  },
  listed('close-modal', 'View & Zoom', 'Close Active Modal / Cancel', ['Esc']),

  // Palette entries of the active repository.
  {
    id: 'open-terminal',
    title: 'Open in Terminal',
    keys: [],
    palette: { category: NAV, icon: 'terminal' },
    enabled: withRepo,
    run: (c) => c.openInTerminal(),
  },
  {
    id: 'open-editor',
    title: 'Open in Editor (VS Code)',
    keys: [],
    palette: { category: NAV, icon: 'code' },
    enabled: withRepo,
    run: (c) => c.openInEditor(),
  },
  {
    id: 'open-cursor',
    title: 'Open in Cursor',
    keys: [],
    palette: { category: NAV, icon: 'external-link' },
    enabled: withRepo,
    run: (c) => c.openInEditor('cursor'),
  },
  {
    id: 'open-file-manager',
    title: 'Open in File Manager',
    keys: [],
    palette: { category: NAV, icon: 'folder' },
    enabled: withRepo,
    run: (c) => c.openInFileManager(),
  },
  {
    id: 'show-history',
    title: 'View: History',
    keys: [],
    palette: { id: 'view-history', category: NAV, icon: 'clock' },
    enabled: withRepo,
    run: (c) => c.setView('history', false),
  },
  {
    id: 'show-changes',
    title: 'View: Changes',
    keys: [],
    palette: { id: 'view-changes', category: NAV, icon: 'git-compare' },
    enabled: withRepo,
    run: (c) => c.setView('changes', false),
  },
  {
    id: 'toggle-working-tree-mode',
    title: 'Working Tree: Switch Mode',
    keys: [],
    palette: {
      label: (c) => `Working Tree: Switch to ${c.setting('advancedWorkingTree') ? 'Simple' : 'Advanced'} Mode`,
      category: NAV,
      icon: 'settings',
    },
    run: (c) => {
      const advanced = c.setting('advancedWorkingTree');
      if (advanced !== null) c.saveSetting('advancedWorkingTree', !advanced);
    },
  },
  {
    id: 'scope-all',
    title: 'Graph Scope: Show All Branches',
    keys: [],
    palette: { category: NAV, icon: 'branch' },
    enabled: withRepo,
    run: (c) => c.setGraphScope('all'),
  },
  {
    id: 'scope-current',
    title: 'Graph Scope: Show Current Branch Only (HEAD)',
    keys: [],
    palette: { category: NAV, icon: 'commit' },
    enabled: withRepo,
    run: (c) => c.setGraphScope('current'),
  },
  {
    id: 'scope-local',
    title: 'Graph Scope: Show Local Branches Only',
    keys: [],
    palette: { category: NAV, icon: 'branch' },
    enabled: withRepo,
    run: (c) => c.setGraphScope('local'),
  },
  { id: 'fetch', title: 'Fetch', keys: [], menu: ['fetch'], palette: { category: GIT, icon: 'fetch' }, enabled: withRepo, run: (c) => c.runSync('fetch') },
  {
    id: 'pull',
    title: 'Pull (fast-forward only)',
    keys: [],
    menu: ['pull'],
    palette: { category: GIT, icon: 'pull' },
    enabled: withRepo,
    run: (c) => c.runSync('pull', 'ff-only'),
  },
  {
    id: 'pull-rebase',
    title: 'Pull with rebase',
    keys: [],
    palette: { category: GIT, icon: 'pull' },
    enabled: withRepo,
    run: (c) => c.runSync('pull', 'rebase'),
  },
  {
    id: 'pull-merge',
    title: 'Pull with merge',
    keys: [],
    palette: { category: GIT, icon: 'git-merge' },
    enabled: withRepo,
    run: (c) => c.runSync('pull', 'merge'),
  },
  { id: 'push', title: 'Push', keys: [], menu: ['push'], palette: { category: GIT, icon: 'push' }, enabled: withRepo, run: (c) => c.runSync('push') },
  {
    id: 'branch-new',
    title: 'Create Branch…',
    keys: [],
    menu: ['branch-new'],
    palette: { label: 'Create branch at HEAD…', category: REFS, icon: 'plus' },
    enabled: withRepo,
    run: (c) => c.openBranchCreate(),
  },
  {
    id: 'tag-new',
    title: 'Create Tag…',
    keys: [],
    menu: ['tag-new'],
    palette: { label: 'Create tag at HEAD…', category: REFS, icon: 'tag' },
    enabled: withRepo,
    run: (c) => c.openTagForm(),
  },
  {
    id: 'stash',
    title: 'Stash All Changes',
    keys: [],
    menu: ['stash'],
    palette: { id: 'stash-all', label: 'Stash changes (with options)…', category: GIT, icon: 'stash' },
    enabled: withRepo,
    run: (c) => c.openStash(),
  },
  {
    id: 'create-pull-request',
    title: 'Create Pull / Merge Request…',
    keys: [],
    palette: { label: 'Pull Request: Create Pull / Merge Request…', category: GIT, icon: 'git-pull-request' },
    enabled: withRepo,
    run: (c) => c.openCreatePullRequest(),
  },
  {
    id: 'gitflow-start',
    title: 'Git Flow: Start Feature, Release, or Hotfix…',
    keys: [],
    palette: { category: GIT, icon: 'git-merge' },
    enabled: withRepo,
    run: (c) => c.openGitFlow('start'),
  },
  {
    id: 'gitflow-finish',
    title: 'Git Flow: Finish Current Feature / Release / Hotfix…',
    keys: [],
    palette: { category: GIT, icon: 'git-merge' },
    enabled: withRepo,
    run: (c) => c.openGitFlow('finish'),
  },
  {
    id: 'gitflow-init',
    title: 'Git Flow: Configure / Initialize…',
    keys: [],
    palette: { category: GIT, icon: 'git-merge' },
    enabled: withRepo,
    run: (c) => c.openGitFlow('init'),
  },
  {
    id: 'lfs',
    title: 'Git LFS Management…',
    keys: [],
    menu: ['lfs'],
    palette: { id: 'git-lfs', label: 'Git LFS: Manage Locks, Tracked Patterns, and Cache…', category: GIT, icon: 'lock' },
    enabled: withRepo,
    run: (c) => c.openLfs(),
  },
  {
    id: 'range-diff',
    title: 'Range Diff',
    keys: [],
    palette: { label: 'Range Diff: Compare commit ranges (before/after rebase)…', category: GIT, icon: 'git-compare' },
    enabled: withRepo,
    run: (c) => c.openRangeDiff(),
  },
  {
    id: 'bisect-toggle',
    title: 'Git Bisect',
    keys: [],
    palette: {
      label: (c) => (c.bisecting() ? 'Git Bisect: Reset / abort session' : 'Git Bisect: Start binary search for bug…'),
      category: GIT,
      icon: 'alert-circle',
    },
    enabled: withRepo,
    run: (c) => c.toggleBisect(),
  },
  ...(
    [
      ['good', 'Git Bisect: Mark current commit as Good', 'check'],
      ['bad', 'Git Bisect: Mark current commit as Bad', 'close'],
      ['skip', 'Git Bisect: Skip current commit', 'undo'],
    ] as const
  ).map(
    ([decision, label, icon]): Action => ({
      id: `bisect-${decision}`,
      title: label,
      keys: [],
      palette: { category: GIT, icon, shown: (c) => c.bisecting() },
      enabled: (c) => c.hasRepo() && c.bisecting(),
      run: (c) => c.markBisect(decision),
    }),
  ),
  {
    id: 'apply-patch',
    title: 'Apply Patch…',
    keys: [],
    palette: { label: 'Apply patch / diff file…', category: TREES, icon: 'file' },
    enabled: withRepo,
    run: (c) => c.applyPatch(),
  },
  {
    id: 'export-workdir-patch',
    title: 'Export working tree patch…',
    keys: [],
    palette: { category: TREES, icon: 'file' },
    enabled: withRepo,
    run: (c) => c.exportWorkdirPatch(),
  },
  {
    id: 'add-worktree',
    title: 'Add worktree…',
    keys: [],
    palette: { category: TREES, icon: 'worktree' },
    enabled: withRepo,
    run: (c) => c.openAddWorktree(),
  },
  {
    id: 'prune-worktrees',
    title: 'Prune stale worktrees',
    keys: [],
    palette: { category: TREES, icon: 'trash' },
    enabled: withRepo,
    run: (c) => c.pruneWorktrees(),
  },
  {
    id: 'incoming-commits',
    title: 'View incoming commits…',
    keys: [],
    palette: {
      label: (c) => `View incoming commits (${c.behind()})…`,
      category: GIT,
      icon: 'pull',
      shown: (c) => c.behind() > 0,
    },
    enabled: withRepo,
    run: (c) => c.openIncoming(),
  },
  {
    id: 'remotes',
    title: 'Manage Remotes…',
    keys: [],
    menu: ['remotes'],
    palette: { label: 'Manage remotes…', category: GIT, icon: 'remote' },
    enabled: withRepo,
    run: (c) => c.openRemotes(),
  },
  {
    id: 'submodule-add',
    title: 'Add submodule…',
    keys: [],
    palette: { category: TREES, icon: 'submodule' },
    enabled: withRepo,
    run: (c) => c.openAddSubmodule(),
  },
  {
    id: 'submodule-update',
    title: 'Update all submodules',
    keys: [],
    palette: { category: TREES, icon: 'refresh' },
    enabled: withRepo,
    run: (c) => c.updateSubmodules(),
  },
  {
    id: 'identity',
    title: 'Identity & Accounts…',
    keys: [],
    menu: ['identity'],
    palette: { label: 'Identity & accounts…', category: SYSTEM, icon: 'user' },
    enabled: withRepo,
    run: (c) => c.openIdentity(),
  },

  // Palette entries there with or without a repository, and menu-only items.
  {
    id: 'clone',
    title: 'Clone Repository…',
    keys: [],
    menu: ['clone'],
    palette: { label: 'Clone repository…', category: REPOS, icon: 'copy', always: true },
    run: (c) => c.openClone(),
  },
  {
    id: 'toggle-autofetch',
    title: 'Background auto-fetch',
    keys: [],
    palette: {
      label: (c) =>
        c.setting('autoFetch') !== false
          ? 'Background auto-fetch: Enabled (click to disable)'
          : 'Background auto-fetch: Disabled (click to enable)',
      category: SYSTEM,
      icon: 'refresh',
      always: true,
    },
    run: (c) => {
      const on = c.setting('autoFetch');
      if (on !== null) c.saveSetting('autoFetch', !on);
    },
  },
  {
    id: 'clear-logs',
    title: 'Clear Activity Logs',
    keys: [],
    palette: { category: SYSTEM, icon: 'trash', always: true },
    run: (c) => c.clearLogs(),
  },
  {
    id: 'settings',
    title: 'Settings…',
    keys: [],
    menu: ['settings'],
    palette: { category: SYSTEM, icon: 'settings', always: true },
    run: (c) => c.openSettings('general'),
  },
  {
    id: 'accounts',
    title: 'Accounts…',
    keys: [],
    menu: ['accounts'],
    palette: { label: 'Accounts & identities…', category: SYSTEM, icon: 'user', always: true },
    run: (c) => c.openSettings('accounts'),
  },
  { id: 'about', title: 'About Tarnwick', keys: [], menu: ['about'], run: (c) => c.openAbout() },
];

// ---- key combinations ----------------------------------------------------------

export interface KeyCombo {
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  /** The event's `key`, lower case for a single character. */
  key: string;
}

const KEY_NAMES: Record<string, string> = { Plus: '+' };

/** Parses a combination as written in a row (`Ctrl+Shift+H`, `Ctrl+Plus`, `F5`). */
export function parseCombo(text: string): KeyCombo {
  const parts = text.split('+');
  // A trailing '+' would split into two empty parts; rows write it as Plus.
  const name = parts.pop() ?? '';
  const key = KEY_NAMES[name] ?? name;
  const mods = new Set(parts);
  for (const mod of mods) {
    if (mod !== 'Ctrl' && mod !== 'Shift' && mod !== 'Alt') {
      throw new Error(`unknown modifier ${mod} in ${text}`);
    }
  }
  if (key === '') throw new Error(`no key in ${text}`);
  return {
    ctrl: mods.has('Ctrl'),
    shift: mods.has('Shift'),
    alt: mods.has('Alt'),
    key: key.length === 1 ? key.toLowerCase() : key,
  };
}

/**
 * The event's key, lower case for a single character. Shift+Tab arrives from
 * X as the ISO_Left_Tab key symbol, which the web view reports as
 * "Unidentified": the physical key's code names it.
 */
function eventKey(event: KeyboardEvent): string {
  if (event.key === 'Unidentified' && event.code === 'Tab') return 'Tab';
  return event.key.length === 1 ? event.key.toLowerCase() : event.key;
}

function comboMatches(combo: KeyCombo, exact: boolean, event: KeyboardEvent): boolean {
  const key = eventKey(event);
  if (key !== combo.key) return false;
  const ctrl = combo.key === 'Tab' ? event.ctrlKey : event.ctrlKey || event.metaKey;
  if (combo.ctrl ? !ctrl : exact && ctrl) return false;
  if (combo.shift ? !event.shiftKey : exact && event.shiftKey) return false;
  if (combo.alt ? !event.altKey : exact && event.altKey) return false;
  return true;
}

/** The number of modifiers a combination names: the more, the more specific. */
const specificity = (c: KeyCombo) => Number(c.ctrl) + Number(c.shift) + Number(c.alt);

/**
 * The action whose key combination matches `event`, or null. When several
 * match, the one naming more modifiers wins (Ctrl+Shift+Tab over Ctrl+Tab).
 */
export function actionForKey(
  event: KeyboardEvent,
  modalOpen: boolean,
  editable: boolean,
  actions: readonly Action[] = ACTIONS,
): Action | null {
  let best: Action | null = null;
  let bestSpecificity = -1;
  for (const action of actions) {
    if (!action.run) continue;
    if (modalOpen && !action.whileModal) continue;
    if (editable && action.inFields === false) continue;
    for (const text of action.keys) {
      const combo = parseCombo(text);
      if (comboMatches(combo, action.exactKeys ?? false, event) && specificity(combo) > bestSpecificity) {
        best = action;
        bestSpecificity = specificity(combo);
      }
    }
  }
  return best;
}

/** The action a window menu item triggers, or null for an unknown id. */
export function actionForMenu(id: string, actions: readonly Action[] = ACTIONS): Action | null {
  return actions.find((a) => a.run && a.menu?.includes(id)) ?? null;
}

/** Runs `action` when it is enabled for `via`. */
export function perform(action: Action, ctx: ShellActions, via: Trigger): void {
  if (action.enabled?.(ctx, via) ?? true) action.run?.(ctx, via);
}

/**
 * Serves one keydown of the window; true when an action's key matched (its
 * default is then cancelled, even when the action is disabled now). While a
 * modal is open only the `whileModal` actions act.
 */
export function handleGlobalKeydown(event: KeyboardEvent, ctx: ShellActions, modalOpen = false): boolean {
  const action = actionForKey(event, modalOpen, isEditableTarget(event.target));
  if (!action) return false;
  perform(action, ctx, 'key');
  return true;
}

/** Carries out the window menu item `id`; unknown ids are ignored. */
export function handleMenuCommand(id: string, ctx: ShellActions): void {
  const action = actionForMenu(id);
  if (action) perform(action, ctx, 'menu');
}
