// What the file history, blame and incoming commits dialogs compute: the rows
// to build for a scroll position, the date texts and the row titles.
import { renderWindow } from '../diff/virtual';
import type { BlameLine, CommitSummary } from '../lib/types';

export type { BlameLine, CommitSummary } from '../lib/types';

export type InsightMode = 'history' | 'blame';

/** At most this many commits of a file's history are listed. */
export const HISTORY_LIMIT = 200;

/**
 * Rows [start, end) to build for a list of `count` rows of one height: the
 * view and half a view more on each side, in whole blocks (as the diff viewer
 * does), so a file of any length scrolls without building every row.
 */
export function rowWindow(scrollTop: number, viewHeight: number, rowHeight: number, count: number): [number, number] {
  const [top, bottom] = renderWindow(scrollTop, viewHeight, rowHeight);
  const start = Math.min(count, Math.floor(top / rowHeight));
  const end = Math.min(count, Math.ceil(bottom / rowHeight));
  return [start, end];
}

let dayFormat: Intl.DateTimeFormat | undefined;
let monthDayFormat: Intl.DateTimeFormat | undefined;

/** A commit's date: numeric year, short month, numeric day in the user's locale. */
export function commitDate(time: number): string {
  dayFormat ??= new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
  return dayFormat.format(new Date(time * 1000));
}

export function blameTitle(line: BlameLine): string {
  return `${line.summary} — ${line.authorName}, ${commitDate(line.time)}`;
}

/** "just now", "<m>m ago", "<h>h ago", "<d>d ago" within a week; the short month and day after that. */
export function incomingWhen(time: number, now: number): string {
  const m = Math.floor((now - time) / 60);
  const h = Math.floor(m / 60);
  const d = Math.floor(h / 24);
  if (m < 1) return 'just now';
  if (m < 60) return `${m}m ago`;
  if (h < 24) return `${h}h ago`;
  if (d < 7) return `${d}d ago`;
  monthDayFormat ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
  return monthDayFormat.format(new Date(time * 1000));
}

export const pullLabel = (n: number) => (n > 0 ? `Pull (${n})` : 'Pull');

export interface RenameSource {
  /** `file_history` of one path: newest first, from HEAD. */
  history(file: string, limit: number): Promise<CommitSummary[]>;
  /** The path `file` had before commit `id` renamed it, or null when that commit did not rename it. */
  renamedFrom(id: string, file: string): Promise<string | null>;
}

/**
 * A file's history across its renames: the commits of the path, and when the
 * oldest of them renamed the file, the older commits of its former path, and
 * so on, newest first and at most `limit` in all. The history command stops
 * at a rename; a user reading a file's history expects its earlier life too.
 */
export async function historyFollowingRenames(source: RenameSource, file: string, limit: number): Promise<CommitSummary[]> {
  const list: CommitSummary[] = [];
  const seen = new Set<string>();
  const paths = new Set<string>();
  let path: string | null = file;
  let after: string | null = null;
  while (path !== null && list.length < limit && !paths.has(path)) {
    paths.add(path);
    const found = await source.history(path, limit);
    // Of the former path's history, only what is older than the rename counts.
    const start = after === null ? 0 : found.findIndex((c) => c.id === after) + 1;
    if (after !== null && start === 0) break;
    for (const c of found.slice(start)) {
      if (list.length >= limit) break;
      if (!seen.has(c.id)) {
        seen.add(c.id);
        list.push(c);
      }
    }
    const oldest = list[list.length - 1];
    if (!oldest || list.length >= limit) break;
    after = oldest.id;
    path = await source.renamedFrom(oldest.id, path);
  }
  return list;
}
