// The command palette's rules: which entries there are now, how a query
// ranks and splits them, how they are grouped, and the recently used list.
// The component (CommandPalette.svelte) only shows what these give it.
import type { RecentRepo, RefInfo } from '../lib/types';
import { readStorageJson, writeStorage } from '../lib/storage';
import { ACTIONS, perform, type Action, type ShellActions } from './actions';

/** One entry of the palette. */
export interface PaletteCommand {
  id: string;
  label: string;
  category: string;
  icon: string;
  hint?: string;
  /** Started, not awaited. */
  run: () => void;
}

export interface LabelPart {
  text: string;
  matched: boolean;
}

/** One shown row. */
export interface PaletteItem {
  command: PaletteCommand;
  /** Position in the whole shown list, across the groups. */
  index: number;
  parts: LabelPart[];
  score: number;
}

export interface PaletteGroup {
  title: string;
  icon: string;
  items: PaletteItem[];
}

export const RECENT_TITLE = 'Recently Used';
export const CATEGORY_ORDER = [
  RECENT_TITLE,
  'Git Operations',
  'Navigation & Views',
  'Branches & References',
  'Worktrees & Patches',
  'Repositories',
  'Settings & System',
];
const GROUP_ICONS: Record<string, string> = {
  [RECENT_TITLE]: 'clock',
  'Git Operations': 'commit',
  'Navigation & Views': 'folder',
  'Branches & References': 'branch',
  'Worktrees & Patches': 'worktree',
  Repositories: 'folder',
  'Settings & System': 'settings',
};
export const groupIcon = (title: string) => GROUP_ICONS[title] ?? 'command';

/** At most this many rows show for a query. */
const MAX_ROWS = 60;
/** At most this many recent entries show above the groups. */
const RECENT_SHOWN = 5;

// ---- scoring and highlighting -------------------------------------------------

/** How well `command` matches the trimmed, lower-cased query `q`; 0 is no match. */
export function scorePaletteCommand(command: PaletteCommand, q: string, recent: boolean): number {
  const label = command.label.toLowerCase();
  const hint = (command.hint ?? '').toLowerCase();
  const category = (command.category ?? '').toLowerCase();
  let score = labelScore(label, q);
  if (score === 0) score = hint.includes(q) ? 250 : category.includes(q) ? 200 : 0;
  else if (hint.includes(q)) score += 40;
  if (score > 0 && recent) score += 50;
  return score;
}

function labelScore(label: string, q: string): number {
  if (label === q) return 1000;
  if (label.startsWith(q)) return 800;
  for (const sep of [' ', '/', ':', '-']) if (label.includes(sep + q)) return 650;
  const at = label.indexOf(q);
  if (at >= 0) return 450 - at;
  let next = 0;
  let gaps = 0;
  let last = -1;
  for (let i = 0; i < label.length && next < q.length; i++) {
    if (label[i] !== q[next]) continue;
    if (last >= 0) gaps += i - last - 1;
    last = i;
    next++;
  }
  return next === q.length ? Math.max(50, 300 - 5 * gaps) : 0;
}

/** The label split into matched and unmatched parts for `query`. */
export function highlightMatch(label: string, query: string): LabelPart[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [{ text: label, matched: false }];
  const lower = label.toLowerCase();
  const parts: LabelPart[] = [];
  const push = (text: string, matched: boolean) => {
    if (text === '') return;
    const last = parts[parts.length - 1];
    if (last && last.matched === matched) last.text += text;
    else parts.push({ text, matched });
  };
  if (lower.includes(q)) {
    // Each occurrence is a part of its own, also when two touch.
    let from = 0;
    for (let at = lower.indexOf(q); at >= 0; at = lower.indexOf(q, at + q.length)) {
      if (at > from) parts.push({ text: label.slice(from, at), matched: false });
      parts.push({ text: label.slice(at, at + q.length), matched: true });
      from = at + q.length;
    }
    if (from < label.length) parts.push({ text: label.slice(from), matched: false });
    return parts;
  }
  let next = 0;
  for (let i = 0; i < label.length; i++) {
    const hit = next < q.length && lower[i] === q[next];
    if (hit) next++;
    push(label[i], hit);
  }
  return next === q.length ? parts : [{ text: label, matched: false }];
}

/** A hint drawn as key caps rather than a pill. */
export function isShortcutHint(hint: string): boolean {
  return hint.includes('+') || /^(Ctrl|Alt|Shift)/.test(hint);
}

/** A shortcut hint's key caps. */
export function hintKeys(hint: string): string[] {
  return hint
    .split('+')
    .map((k) => k.trim())
    .filter((k) => k !== '');
}

// ---- the shown list -------------------------------------------------------------

function categoryRank(title: string): number {
  const i = CATEGORY_ORDER.indexOf(title);
  return i < 0 ? CATEGORY_ORDER.length : i;
}

function compareTitles(a: string, b: string): number {
  const ra = categoryRank(a);
  const rb = categoryRank(b);
  if (ra < CATEGORY_ORDER.length && rb < CATEGORY_ORDER.length) return ra - rb;
  if (ra !== rb) return ra - rb;
  return a.localeCompare(b);
}

/** The groups the palette shows for `query`, with flat indexes in display order. */
export function buildPaletteGroups(commands: PaletteCommand[], query: string, recentIds: string[]): PaletteGroup[] {
  const q = query.trim().toLowerCase();
  const groups: PaletteGroup[] = [];
  let index = 0;
  const item = (command: PaletteCommand, score: number): PaletteItem => ({
    command,
    index: index++,
    parts: highlightMatch(command.label, q),
    score,
  });

  if (q === '') {
    const byId = new Map(commands.map((c) => [c.id, c]));
    const recent: PaletteCommand[] = [];
    for (const id of recentIds) {
      const command = byId.get(id);
      if (command && !recent.includes(command)) recent.push(command);
      if (recent.length === RECENT_SHOWN) break;
    }
    if (recent.length) {
      groups.push({
        title: RECENT_TITLE,
        icon: groupIcon(RECENT_TITLE),
        items: recent.map((c) => ({ command: c, index: index++, parts: [{ text: c.label, matched: false }], score: 1 })),
      });
    }
    const titles = [...new Set(commands.map((c) => c.category))].sort(compareTitles);
    for (const title of titles) {
      const items = commands.filter((c) => c.category === title).map((c) => item(c, 0));
      groups.push({ title, icon: groupIcon(title), items });
    }
    return groups;
  }

  const recent = new Set(recentIds);
  const scored = commands
    .map((command) => ({ command, score: scorePaletteCommand(command, q, recent.has(command.id)) }))
    .filter((s) => s.score > 0)
    .sort((a, b) => b.score - a.score);
  const best = new Map<string, number>();
  for (const s of scored) best.set(s.command.category, Math.max(best.get(s.command.category) ?? 0, s.score));
  const titles = [...best.keys()].sort((a, b) => best.get(b)! - best.get(a)! || compareTitles(a, b));
  let room = MAX_ROWS;
  for (const title of titles) {
    const items: PaletteItem[] = [];
    for (const s of scored) {
      if (room === 0) break;
      if (s.command.category !== title) continue;
      items.push(item(s.command, s.score));
      room--;
    }
    if (items.length) groups.push({ title, icon: groupIcon(title), items });
  }
  return groups;
}

/** The next active row for a navigation key, or null when the key does not move it. */
export function movedIndex(key: string, active: number, count: number): number | null {
  if (count === 0) return null;
  const clamp = (i: number) => Math.min(count - 1, Math.max(0, i));
  switch (key) {
    case 'ArrowDown':
      return (active + 1) % count;
    case 'ArrowUp':
      return (active - 1 + count) % count;
    case 'PageDown':
      return clamp(active + 6);
    case 'PageUp':
      return clamp(active - 6);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

// ---- the recently used list -------------------------------------------------------

export const RECENT_KEY = 'tarnwick:recent_commands';
const RECENT_KEPT = 8;

/** The stored recent ids; anything unreadable counts as none. */
export function readRecentCommands(): string[] {
  const value = readStorageJson(RECENT_KEY);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

/** `id` first, without an older copy, at most eight; stored and returned. */
export function rememberCommand(recent: string[], id: string): string[] {
  const next = [id, ...recent.filter((r) => r !== id)].slice(0, RECENT_KEPT);
  writeStorage(RECENT_KEY, JSON.stringify(next));
  return next;
}

// ---- the entries ------------------------------------------------------------------

/** What the palette reads of the window besides its actions. */
export interface PaletteHost extends ShellActions {
  repoPath(): string | null;
  refs(): readonly RefInfo[];
  recentRepos(): readonly RecentRepo[];
  checkoutBranch(name: string): void;
  jumpToCommit(id: string): void;
  openRepositoryTab(path: string): void;
}

/** The hint of a row: its first key combination as the user types it. */
function keyHint(action: Action): string | undefined {
  return action.keys[0] ?? action.viewKeys?.[0];
}

function entryOf(action: Action, host: PaletteHost): PaletteCommand | null {
  const spec = action.palette;
  if (!spec || !action.run) return null;
  if (spec.shown && !spec.shown(host)) return null;
  const label = typeof spec.label === 'function' ? spec.label(host) : (spec.label ?? action.title);
  const hint = spec.hint ?? keyHint(action);
  return {
    id: spec.id ?? action.id,
    label,
    category: spec.category,
    icon: spec.icon,
    ...(hint ? { hint } : {}),
    run: () => perform(action, host, 'palette'),
  };
}

/**
 * The palette's entries now: with a repository its own entries, then those
 * always there, then its branches and references; last the recent
 * repositories other than the active one.
 */
export function buildPaletteCommands(host: PaletteHost, actions: readonly Action[] = ACTIONS): PaletteCommand[] {
  const repo = host.hasRepo();
  const from = (always: boolean) =>
    actions
      .filter((a) => a.palette && (a.palette.always ?? false) === always)
      .map((a) => entryOf(a, host))
      .filter((c): c is PaletteCommand => c !== null);
  const commands = [...(repo ? from(false) : []), ...from(true)];
  if (repo) {
    for (const ref of host.refs()) {
      if (ref.kind === 'localBranch' && !ref.isHead) {
        commands.push({
          id: `checkout-${ref.name}`,
          label: `Checkout: ${ref.shortName}`,
          category: 'Branches & References',
          icon: 'branch',
          run: () => host.checkoutBranch(ref.shortName),
        });
      }
      commands.push({
        id: `jump-${ref.name}`,
        label: `Jump to: ${ref.shortName}`,
        category: 'Branches & References',
        icon: ref.kind === 'tag' ? 'tag' : 'branch',
        hint: ref.targetId.slice(0, 8),
        run: () => host.jumpToCommit(ref.targetId),
      });
    }
  }
  const active = host.repoPath();
  for (const recent of host.recentRepos()) {
    if (recent.path === active) continue;
    commands.push({
      id: `open-${recent.path}`,
      label: `Open repository: ${recent.name}`,
      category: 'Repositories',
      icon: 'folder',
      hint: recent.path,
      run: () => host.openRepositoryTab(recent.path),
    });
  }
  return commands;
}
