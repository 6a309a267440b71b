// The graph search's fixed parts: the four modes with their texts and
// commands, the count label, the jump menu's filter and the selection bar's
// rules. Everything here is pure.
import type { IconName } from '../lib/icons';
import { menuItem, type MenuEntry } from '../lib/menu';
import type { GraphRow, RefInfo } from '../lib/types';

export type SearchMode = 'commits' | 'code' | 'regex' | 'path';

export interface SearchModeSpec {
  mode: SearchMode;
  label: string;
  icon: IconName;
  title: string;
  description: string;
  badge: string;
  placeholder: string;
}

export const SEARCH_MODES: SearchModeSpec[] = [
  {
    mode: 'commits',
    label: 'Commits',
    icon: 'commit',
    title: 'Commits',
    description: 'Message, author, SHA',
    badge: 'Default',
    placeholder: 'Filter commits…',
  },
  {
    mode: 'code',
    label: 'Code (-S)',
    icon: 'code',
    title: 'Code Changes',
    description: 'Pickaxe search in diffs',
    badge: '-S',
    placeholder: 'Search code changes (git log -S)…',
  },
  {
    mode: 'regex',
    label: 'Regex (-G)',
    icon: 'search',
    title: 'Diff Regex',
    description: 'Regex pattern in diffs',
    badge: '-G',
    placeholder: 'Search diff regex (git log -G)…',
  },
  {
    mode: 'path',
    label: 'Path (--)',
    icon: 'file',
    title: 'File / Path',
    description: 'Commits modifying path',
    badge: '--',
    placeholder: 'Search path history (e.g. src/main.ts)…',
  },
];

export function modeSpec(mode: SearchMode): SearchModeSpec {
  return SEARCH_MODES.find((m) => m.mode === mode) ?? SEARCH_MODES[0];
}

/** Every search asks for at most this many rows. */
export const SEARCH_LIMIT = 1000;
/** Typing waits this long before searching: the in-memory commit search is quick, the others run git log. */
export const debounceMs = (mode: SearchMode) => (mode === 'commits' ? 50 : 300);
/** Queries shorter than this (after trimming) search nothing and hide the list. */
export const MIN_QUERY = 2;

/** Modes whose matching files of the selected commit are marked in the details panel. */
export const marksFiles = (mode: SearchMode) => mode === 'code' || mode === 'regex';

export function countLabel(n: number): string {
  if (n === SEARCH_LIMIT) return `${SEARCH_LIMIT}+ matches — keep typing to narrow`;
  return `${n} ${n === 1 ? 'match' : 'matches'}`;
}

/** The jump menu's references: the first 50 whose short or full name holds the filter, ignoring case. */
export function filterRefs(refs: RefInfo[], filter: string, max = 50): RefInfo[] {
  const needle = filter.toLowerCase();
  const hits = needle
    ? refs.filter((r) => r.shortName.toLowerCase().includes(needle) || r.name.toLowerCase().includes(needle))
    : refs;
  return hits.slice(0, max);
}

export function refIcon(ref: RefInfo): IconName {
  return ref.kind === 'tag' ? 'tag' : ref.kind === 'remoteBranch' ? 'cloud' : 'branch';
}

export const isMerge = (row: GraphRow) => row.parentIndices.length > 1;

export const MERGE_NOTE = "Merge commits can't be cherry-picked, squashed, or reverted here.";
export const RANGE_NOTE =
  'Not a contiguous range: squashing reorders the commits together, which may need conflict resolution.';

/** The selection bar's note: merges first, then a gap in the rows. */
export function selectionNote(rows: GraphRow[]): { text: string; warn: boolean } | null {
  if (rows.some(isMerge)) return { text: MERGE_NOTE, warn: true };
  const indexes = rows.map((r) => r.index).sort((a, b) => a - b);
  for (let i = 1; i < indexes.length; i++) {
    if (indexes[i] !== indexes[i - 1] + 1) return { text: RANGE_NOTE, warn: false };
  }
  return null;
}

/** A search result's menu: show it in the graph, or copy its id or summary. */
export function resultMenuEntries(
  row: GraphRow,
  onlocate: (row: GraphRow) => unknown,
  copy: (text: string) => unknown,
): MenuEntry[] {
  return [
    menuItem('Show in graph', () => onlocate(row)),
    menuItem('Copy SHA', () => copy(row.id)),
    menuItem('Copy summary', () => copy(row.summary)),
  ];
}
