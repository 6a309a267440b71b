// The graph's optional columns and their widths, kept in local storage under
// "graphColumns" as one JSON object.
import { readStorageJson, writeStorage } from '../lib/storage';

export const COLUMNS_KEY = 'graphColumns';
export const MIN_COLUMN_WIDTH = 56;
export const MAX_COLUMN_WIDTH = 480;

export type DateMode = 'relative' | 'absolute';

export interface GraphColumns {
  author: boolean;
  date: boolean;
  sha: boolean;
  dateMode: DateMode;
  authorW: number;
  dateW: number;
  shaW: number;
}

export type ResizableColumn = 'author' | 'date' | 'sha';

export const DEFAULT_COLUMNS: Readonly<GraphColumns> = Object.freeze({
  author: true,
  date: true,
  sha: true,
  dateMode: 'relative',
  authorW: 160,
  dateW: 160,
  shaW: 96,
});

const isWidth = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

/**
 * The stored settings laid over the defaults. A field of the wrong type keeps
 * its default, so a damaged value cannot break the layout.
 */
export function parseColumns(stored: unknown): GraphColumns {
  const c: GraphColumns = { ...DEFAULT_COLUMNS };
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return c;
  const s = stored as Record<string, unknown>;
  for (const key of ['author', 'date', 'sha'] as const) if (typeof s[key] === 'boolean') c[key] = s[key];
  if (s.dateMode === 'relative' || s.dateMode === 'absolute') c.dateMode = s.dateMode;
  for (const key of ['authorW', 'dateW', 'shaW'] as const) if (isWidth(s[key])) c[key] = s[key];
  return c;
}

export function readColumns(): GraphColumns {
  return parseColumns(readStorageJson(COLUMNS_KEY));
}

export function saveColumns(columns: GraphColumns): void {
  writeStorage(COLUMNS_KEY, JSON.stringify(columns));
}

/** The grid shared by the rows and the column header. */
export function gridTemplate(c: GraphColumns): string {
  const parts = ['minmax(140px, 1fr)', 'auto'];
  if (c.author) parts.push(`minmax(60px, ${c.authorW}px)`);
  if (c.date) parts.push(`minmax(60px, ${c.dateW}px)`);
  if (c.sha) parts.push(`minmax(55px, ${c.shaW}px)`);
  return parts.join(' ');
}

// How the row's grid shares its width: the description keeps 140 px, the
// other columns start at their grid minimum and share what is left equally
// (up to their chosen widths) before the description grows. A column is
// readable from these widths on; the signature mark takes about one icon.
const DESCRIPTION_MIN = 140;
const SIGNATURE_W = 16;
const GRID_MIN: Record<ResizableColumn, number> = { author: 60, date: 60, sha: 55 };
const READABLE_MIN: Record<ResizableColumn, number> = { author: 110, date: 90, sha: 64 };
/** The order in which optional columns give way when the graph is narrow. */
const GIVE_WAY: ResizableColumn[] = ['sha', 'date', 'author'];

/** The row width at which every shown column gets its readable width from the grid. */
function neededWidth(c: GraphColumns): number {
  const shown = GIVE_WAY.filter((col) => c[col]);
  const base = shown.reduce((sum, col) => sum + GRID_MIN[col], 0);
  const share = Math.max(0, ...shown.map((col) => READABLE_MIN[col] - GRID_MIN[col]));
  return DESCRIPTION_MIN + SIGNATURE_W + base + shown.length * share;
}

/**
 * The columns shown in `width` px of row (after the lanes): the chosen ones,
 * less those that give way, in a fixed order, until the rest stay readable.
 * An unmeasured width (0) drops nothing.
 */
export function fitColumns(c: GraphColumns, width: number): GraphColumns {
  if (width <= 0) return c;
  const shown = { ...c };
  for (const col of GIVE_WAY) {
    if (neededWidth(shown) <= width) break;
    shown[col] = false;
  }
  return shown;
}

export const widthKey = { author: 'authorW', date: 'dateW', sha: 'shaW' } as const;

/**
 * A column's width during a drag of its left-edge handle: moving the pointer
 * left widens it.
 */
export function draggedWidth(startWidth: number, startX: number, x: number): number {
  return Math.min(MAX_COLUMN_WIDTH, Math.max(MIN_COLUMN_WIDTH, startWidth - (x - startX)));
}
