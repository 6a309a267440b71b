import { menuHead, menuItem, menuSep, type MenuEntry } from '../lib/menu';
import { shortenPath } from '../lib/paths';
import type { RecentRepo } from '../lib/types';

/**
 * The tab order after dropping `dragged` before or after `target`; null when
 * nothing moves (no drag, the same tab, or a tab no longer in the list).
 */
export function reorderByDrop(tabs: string[], dragged: string | null, target: string, after: boolean): string[] | null {
  if (!dragged || dragged === target || !tabs.includes(dragged)) return null;
  const rest = tabs.filter((t) => t !== dragged);
  const index = rest.indexOf(target);
  if (index < 0) return null;
  rest.splice(index + (after ? 1 : 0), 0, dragged);
  return rest;
}

/** What the tab menu's entries do; the shell carries each out. */
export interface TabMenuActions {
  close(path: string): unknown;
  closeOthers(path: string): unknown;
  closeToRight(path: string): unknown;
  copy(text: string): unknown;
  /** Starts a program on the repository; its failure is the caller's to ignore. */
  launch(command: 'open_in_terminal' | 'open_in_file_manager' | 'open_in_editor', args: { path: string; editor?: string }): unknown;
}

/** The menu of the tab of `path` among `openTabs`. */
export function tabMenuEntries(path: string, openTabs: readonly string[], actions: TabMenuActions): MenuEntry[] {
  const index = openTabs.indexOf(path);
  return [
    menuItem('Close Tab', () => actions.close(path)),
    menuItem('Close Other Tabs', () => actions.closeOthers(path), { disabled: openTabs.length <= 1 }),
    menuItem('Close Tabs to the Right', () => actions.closeToRight(path), {
      disabled: index < 0 || index === openTabs.length - 1,
    }),
    menuSep,
    menuItem('Copy Repository Path', () => actions.copy(path)),
    menuSep,
    menuItem('Open in Terminal', () => actions.launch('open_in_terminal', { path })),
    menuItem('Open in VS Code', () => actions.launch('open_in_editor', { path, editor: 'code' })),
    menuItem('Open in Cursor', () => actions.launch('open_in_editor', { path, editor: 'cursor' })),
    menuItem('Show in File Manager', () => actions.launch('open_in_file_manager', { path })),
  ];
}

/** What the "+" menu's entries do. */
export interface PlusMenuActions {
  openFolder(): unknown;
  clone(): unknown;
  open(path: string): unknown;
}

/** The "+" menu: open, clone, and up to 8 recent repositories that no tab shows. */
export function plusMenuEntries(recent: readonly RecentRepo[], openTabs: readonly string[], actions: PlusMenuActions): MenuEntry[] {
  const entries: MenuEntry[] = [
    menuItem('Open repository…', () => actions.openFolder(), { icon: 'folder', hint: 'Ctrl+O' }),
    menuItem('Clone repository…', () => actions.clone(), { icon: 'remote' }),
  ];
  const shown = recent.filter((r) => !openTabs.includes(r.path)).slice(0, 8);
  if (shown.length > 0) {
    entries.push(menuSep, menuHead('Recent'));
    for (const { name, path } of shown) {
      entries.push(menuItem(name, () => actions.open(path), { icon: 'commit', hint: shortenPath(path), title: path }));
    }
  }
  return entries;
}
