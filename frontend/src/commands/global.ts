// The application-wide key combinations and the native menu's commands. Both
// act through `ShellActions`, which the page shell provides.
import { isEditableTarget } from '../lib/keys';

export type SettingsTab = 'general' | 'accounts' | string;
export type SyncKind = 'fetch' | 'pull' | 'push';

export interface ShellActions {
  hasRepo(): boolean;
  tabCount(): number;
  toggleDrawer(): void;
  togglePalette(): void;
  toggleShortcuts(): void;
  openShortcuts(): void;
  toggleReflog(): void;
  setView(view: 'history' | 'changes'): void;
  openFolder(): void;
  refresh(): void;
  cycleTab(step: 1 | -1): void;
  closeActive(): void;
  zoomBy(delta: number): void;
  zoomReset(): void;
  openClone(): void;
  openSettings(tab: SettingsTab): void;
  runSync(kind: SyncKind): void;
  openStash(): void;
  openBranchCreate(): void;
  openTagForm(): void;
  openRemotes(): void;
  openIdentity(): void;
  openLfs(): void;
  openAbout(): void;
}

/**
 * Serves one keydown of the window; true when it matched (its default is then
 * cancelled). While a modal is open only the log drawer and zoom keys act.
 */
export function handleGlobalKeydown(event: KeyboardEvent, actions: ShellActions, modalOpen = false): boolean {
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key;
  const lower = key.length === 1 ? key.toLowerCase() : key;
  const plain = !event.shiftKey && !event.altKey;

  if (ctrl && key === '`') return actions.toggleDrawer(), true;
  if (ctrl && (key === '+' || key === '=')) return actions.zoomBy(0.1), true;
  if (ctrl && key === '-') return actions.zoomBy(-0.1), true;
  if (ctrl && key === '0') return actions.zoomReset(), true;
  if (modalOpen) return false;

  if (ctrl && lower === 'k') return actions.togglePalette(), true;
  if (ctrl && key === '/') return actions.toggleShortcuts(), true;
  if (key === '?' && !event.ctrlKey && !event.metaKey && !event.altKey) {
    if (isEditableTarget(event.target)) return false;
    return actions.toggleShortcuts(), true;
  }
  if (ctrl && event.shiftKey && lower === 'h') {
    if (actions.hasRepo()) actions.toggleReflog();
    return true;
  }
  if (ctrl && plain && key === '1') return actions.setView('changes'), true;
  if (ctrl && plain && key === '2') return actions.setView('history'), true;
  if (ctrl && lower === 'o') return actions.openFolder(), true;
  if (key === 'F5') {
    if (actions.hasRepo()) actions.refresh();
    return true;
  }
  if (event.ctrlKey && key === 'Tab') {
    if (actions.tabCount() > 0) actions.cycleTab(event.shiftKey ? -1 : 1);
    return true;
  }
  if (ctrl && lower === 'w') {
    if (actions.hasRepo()) actions.closeActive();
    return true;
  }
  return false;
}

/** Carries out the native menu item `id`; unknown ids are ignored. */
export function handleMenuCommand(id: string, actions: ShellActions): void {
  const repo = actions.hasRepo();
  switch (id) {
    case 'open':
      return actions.openFolder();
    case 'clone':
      return actions.openClone();
    case 'settings':
      return actions.openSettings('general');
    case 'accounts':
      return actions.openSettings('accounts');
    case 'fetch':
    case 'pull':
    case 'push':
      if (repo) actions.runSync(id);
      return;
    case 'stash':
      if (repo) actions.openStash();
      return;
    case 'branch-new':
      if (repo) actions.openBranchCreate();
      return;
    case 'tag-new':
      if (repo) actions.openTagForm();
      return;
    case 'remotes':
      if (repo) actions.openRemotes();
      return;
    case 'identity':
      if (repo) actions.openIdentity();
      return;
    case 'lfs':
      if (repo) actions.openLfs();
      return;
    case 'close-repo':
      return actions.closeActive();
    case 'view-history':
    case 'view-standard':
      return actions.setView('history');
    case 'view-changes':
    case 'view-working-tree':
      return actions.setView('changes');
    case 'palette':
      return actions.togglePalette();
    case 'zoom-in':
      return actions.zoomBy(0.1);
    case 'zoom-out':
      return actions.zoomBy(-0.1);
    case 'zoom-reset':
      return actions.zoomReset();
    case 'shortcuts':
      return actions.openShortcuts();
    case 'about':
      return actions.openAbout();
    default:
      return;
  }
}
