// The page's user actions, each declared once: its title and key combinations
// (what a command palette and a shortcuts sheet show), the window menu items
// that trigger it, when it may run and what it does. The window's key
// dispatcher and the menu's dispatch are derived from this table; every id of
// the native menu (app/menu.cpp) must be served by a row.
import { isEditableTarget } from '../lib/keys';

export type SyncKind = 'fetch' | 'pull' | 'push';

/** What the actions act on; the page shell provides it. */
export interface ShellActions {
  hasRepo(): boolean;
  tabCount(): number;
  toggleDrawer(): void;
  toggleReflog(): void;
  setView(view: 'history' | 'changes'): void;
  openFolder(): void;
  refresh(): void;
  cycleTab(step: 1 | -1): void;
  closeActive(): void;
  zoomBy(delta: number): void;
  zoomReset(): void;
  openClone(): void;
  runSync(kind: SyncKind): void;
  openStash(): void;
  openBranchCreate(): void;
  openTagForm(): void;
  openAbout(): void;
}

/** How an action was asked for. */
export type Trigger = 'key' | 'menu';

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
  /** No modifiers beyond the named ones. */
  exactKeys?: boolean;
  /** Window menu item ids that trigger the action. */
  menu?: string[];
  /** The keys act while a modal dialog is open. */
  whileModal?: boolean;
  /** The keys act while typing in an input, a text area or an editable element (default true). */
  inFields?: boolean;
  /**
   * Whether the action may run now. A key of a disabled action is still taken
   * (nothing else acts on it); a disabled menu item does nothing.
   */
  enabled?: (ctx: ShellActions, via: Trigger) => boolean;
  run: (ctx: ShellActions) => void;
}

const withRepo = (ctx: ShellActions) => ctx.hasRepo();

export const ACTIONS: readonly Action[] = [
  { id: 'toggle-log', title: 'Activity & Git Logs', keys: ['Ctrl+`'], whileModal: true, run: (c) => c.toggleDrawer() },
  {
    id: 'zoom-in',
    title: 'Zoom In',
    keys: ['Ctrl+Plus', 'Ctrl+='],
    menu: ['zoom-in'],
    whileModal: true,
    run: (c) => c.zoomBy(0.1),
  },
  {
    id: 'zoom-out',
    title: 'Zoom Out',
    keys: ['Ctrl+-'],
    menu: ['zoom-out'],
    whileModal: true,
    run: (c) => c.zoomBy(-0.1),
  },
  {
    id: 'zoom-reset',
    title: 'Reset Zoom',
    keys: ['Ctrl+0'],
    menu: ['zoom-reset'],
    whileModal: true,
    run: (c) => c.zoomReset(),
  },
  { id: 'reflog', title: 'Reflog Explorer', keys: ['Ctrl+Shift+H'], enabled: withRepo, run: (c) => c.toggleReflog() },
  {
    id: 'view-changes',
    title: 'Working Tree View',
    keys: ['Ctrl+1'],
    exactKeys: true,
    menu: ['view-working-tree', 'view-changes'],
    run: (c) => c.setView('changes'),
  },
  {
    id: 'view-history',
    title: 'Standard View (Log)',
    keys: ['Ctrl+2'],
    exactKeys: true,
    menu: ['view-standard', 'view-history'],
    run: (c) => c.setView('history'),
  },
  { id: 'open', title: 'Open Repository…', keys: ['Ctrl+O'], menu: ['open'], run: (c) => c.openFolder() },
  { id: 'clone', title: 'Clone Repository…', keys: [], menu: ['clone'], run: (c) => c.openClone() },
  { id: 'refresh', title: 'Refresh', keys: ['F5'], enabled: withRepo, run: (c) => c.refresh() },
  {
    id: 'next-tab',
    title: 'Next Tab',
    keys: ['Ctrl+Tab'],
    enabled: (c) => c.tabCount() > 0,
    run: (c) => c.cycleTab(1),
  },
  {
    id: 'previous-tab',
    title: 'Previous Tab',
    keys: ['Ctrl+Shift+Tab'],
    enabled: (c) => c.tabCount() > 0,
    run: (c) => c.cycleTab(-1),
  },
  {
    id: 'close-repo',
    title: 'Close Repository',
    keys: ['Ctrl+W'],
    menu: ['close-repo'],
    // The menu item also leaves a repository that is still being opened (and
    // the home screen's error) by going home; the key only closes an open one.
    enabled: (c, via) => via === 'menu' || c.hasRepo(),
    run: (c) => c.closeActive(),
  },
  { id: 'fetch', title: 'Fetch', keys: [], menu: ['fetch'], enabled: withRepo, run: (c) => c.runSync('fetch') },
  { id: 'pull', title: 'Pull', keys: [], menu: ['pull'], enabled: withRepo, run: (c) => c.runSync('pull') },
  { id: 'push', title: 'Push', keys: [], menu: ['push'], enabled: withRepo, run: (c) => c.runSync('push') },
  { id: 'stash', title: 'Stash All Changes', keys: [], menu: ['stash'], enabled: withRepo, run: (c) => c.openStash() },
  {
    id: 'branch-new',
    title: 'Create Branch…',
    keys: [],
    menu: ['branch-new'],
    enabled: withRepo,
    run: (c) => c.openBranchCreate(),
  },
  { id: 'tag-new', title: 'Create Tag…', keys: [], menu: ['tag-new'], enabled: withRepo, run: (c) => c.openTagForm() },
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

function comboMatches(combo: KeyCombo, exact: boolean, event: KeyboardEvent): boolean {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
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
  return actions.find((a) => a.menu?.includes(id)) ?? null;
}

/** Runs `action` when it is enabled for `via`. */
function perform(action: Action, ctx: ShellActions, via: Trigger): void {
  if (action.enabled?.(ctx, via) ?? true) action.run(ctx);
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
