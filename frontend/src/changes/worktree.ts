// The working tree view's rules: the two groups' items, lock tags, keyboard
// navigation and the texts of its confirmations.
import { isOwnLock } from '../lib/lfs';
import { menuHead, menuItem, menuSep, type MenuEntry } from '../lib/menu';
import { joinRepoPath } from '../lib/paths';
import type { LfsLock, WorktreeEntry } from '../lib/types';
import { buildFileTree, collectTreeFiles, deltaLetter, splitName, type FileTreeItem } from './fileTree';
import { ignoreEntries } from './ignore';

export type { LfsLock, WorktreeEntry };

export interface WorkingSelection {
  path: string;
  staged: boolean;
}

export const hasStaged = (e: WorktreeEntry) => e.staged !== null;
export const hasUnstaged = (e: WorktreeEntry) => e.unstaged !== null || e.isConflicted;
/** A conflicted file's working side opens in the conflict editor, which reads the file itself: no diff is asked for. */
export const opensConflictEditor = (entry: WorktreeEntry | undefined, staged: boolean) => !staged && !!entry?.isConflicted;

export function lockOf(locks: LfsLock[], path: string): LfsLock | undefined {
  return locks.find((l) => l.path.replaceAll('\\', '/') === path);
}

/** A lock held by someone else than `userName` (see lib/lfs.ts). */
export function lockedByOther(lock: LfsLock | undefined, userName: string | null | undefined): boolean {
  return !!lock && !isOwnLock(lock, userName);
}

export function lockTag(lock: LfsLock | undefined, userName: string | null | undefined): string | undefined {
  if (!lock) return undefined;
  return lockedByOther(lock, userName) ? `⚠️ Locked by ${lock.owner!.name}` : '🔒 Locked by you';
}

export function groupItems(
  entries: WorktreeEntry[],
  locks: LfsLock[],
  staged: boolean,
  userName: string | null | undefined = null,
): FileTreeItem[] {
  return entries
    .filter(staged ? hasStaged : hasUnstaged)
    .map((e) => {
      const kind = staged ? e.staged : e.unstaged;
      return {
        path: e.path,
        oldPath: e.oldPath,
        status: kind ?? undefined,
        statusLabel: kind ? deltaLetter(kind) : undefined,
        isConflicted: staged ? false : e.isConflicted,
        tag: e.isSubmodule ? 'submodule' : lockTag(lockOf(locks, e.path), userName),
        payload: e,
      };
    });
}

export function filterItems(items: FileTreeItem[], filter: string): FileTreeItem[] {
  const f = filter.trim().toLowerCase();
  return f ? items.filter((i) => i.path.toLowerCase().includes(f)) : items;
}

/** The files of one group in the order its list shows them. */
export function displayOrder(items: FileTreeItem[], mode: 'tree' | 'flat'): FileTreeItem[] {
  return mode === 'tree' ? collectTreeFiles(buildFileTree(items)) : items;
}

/** The next selection for ArrowDown (+1) or ArrowUp (-1), or null when there is nothing to select. */
export function stepSelection(
  order: WorkingSelection[],
  current: WorkingSelection | null,
  step: 1 | -1,
): WorkingSelection | null {
  if (order.length === 0) return null;
  const at = current ? order.findIndex((o) => o.path === current.path && o.staged === current.staged) : -1;
  let next: number;
  if (at < 0) next = step > 0 ? 0 : order.length - 1;
  else next = Math.min(order.length - 1, Math.max(0, at + step));
  return order[next];
}

/** Where a file acted on should be shown after the command: staged side only when nothing is left unstaged. */
export function sideAfterFileCommand(entry: WorktreeEntry): boolean {
  return hasStaged(entry) && !hasUnstaged(entry);
}

export function lockWarning(path: string, owner: string): string {
  return [
    `Warning: "${path}" is locked by ${owner} via Git LFS.`,
    '',
    'Staging and pushing changes to this file may be rejected by the server.',
    '',
    'Do you want to stage it anyway?',
  ].join('\n');
}

export function stageAllWarning(locked: { path: string; owner: string }[]): string {
  const lines = ['Warning: The following files are locked by other team members via Git LFS:', ''];
  for (const l of locked.slice(0, 5)) lines.push(`• ${l.path} (locked by ${l.owner})`);
  if (locked.length > 5) lines.push(`...and ${locked.length - 5} more`);
  lines.push('', 'Staging these files may cause your push to be rejected. Proceed?');
  return lines.join('\n');
}

/** The submodule note's sentence from the diff's "Subproject commit" lines. */
export function submoduleNote(lines: { kind: string; content: string }[]): string {
  let oldId: string | null = null;
  let newId: string | null = null;
  for (const l of lines) {
    const m = /Subproject commit ([0-9a-f]+)/.exec(l.content);
    if (!m) continue;
    if (l.kind === 'deletion') oldId = m[1].slice(0, 8);
    if (l.kind === 'addition') newId = m[1].slice(0, 8);
  }
  if (oldId && newId) return `Recorded commit changes from ${oldId} to ${newId}.`;
  if (newId) return `New submodule at ${newId}.`;
  if (oldId) return `Submodule removed (was ${oldId}).`;
  return 'The submodule pointer changed.';
}

/** What the file menu's entries do; the view carries each out. */
export interface WorkingFileMenuActions {
  stage(path: string): unknown;
  unstage(path: string): unknown;
  /** Discards after asking. */
  discard(path: string): unknown;
  stash?: (paths: string[]) => unknown;
  insight?: (path: string, mode: 'history' | 'blame') => unknown;
  /** Appends the line `pattern` builds to .gitignore (building it may refuse the name). */
  ignore(pattern: () => string): unknown;
  open(path: string): unknown;
  reveal(path: string): unknown;
  copy(text: string): unknown;
}

/** The menu of one file of the view; `entry` is its status entry (absent once it left the list). */
export function workingFileMenuEntries(
  repoPath: string,
  path: string,
  entry: WorktreeEntry | undefined,
  actions: WorkingFileMenuActions,
): MenuEntry[] {
  const out: MenuEntry[] = [menuHead(splitName(path)[1], path)];
  if (entry && hasUnstaged(entry)) out.push(menuItem('Stage file', () => actions.stage(path)));
  if (entry && hasStaged(entry)) out.push(menuItem('Unstage file', () => actions.unstage(path)));
  if (entry && hasUnstaged(entry)) out.push(menuItem('Discard changes…', () => actions.discard(path), { danger: true }));
  const { stash, insight } = actions;
  if (stash) out.push(menuItem('Stash file…', () => stash([path])));
  out.push(menuSep);
  if (insight) {
    out.push(
      menuItem('View file history…', () => insight(path, 'history')),
      menuItem('Blame file…', () => insight(path, 'blame')),
      menuSep,
    );
  }
  out.push(menuHead('Add to .gitignore'));
  for (const ignore of ignoreEntries(path)) {
    out.push(menuItem(ignore.label, () => actions.ignore(ignore.pattern), { title: ignore.title }));
  }
  out.push(
    menuSep,
    menuItem('Open', () => actions.open(path)),
    menuItem('Reveal in File Manager', () => actions.reveal(path)),
    menuItem('Copy path', () => actions.copy(path)),
    menuItem('Copy full path', () => actions.copy(joinRepoPath(repoPath, path))),
  );
  return out;
}
