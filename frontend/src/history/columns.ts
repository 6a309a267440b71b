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

/** The columns as laid out in a row of a given width: which are shown, their widths, and the date's form. */
export interface FittedColumns extends GraphColumns {
  /** The date shows its short form (a numeric date, or hours ago) rather than date and time. */
  compactDate: boolean;
}

// How a row shares its width. The description keeps at least 120 px; every
// other column keeps a width at which its text stays readable. The id and the
// date's long form show only once the description has a comfortable 200 px;
// the author and the date's short form already beside the least description.
// Room beyond the chosen layout goes to the author first, then the date, then
// the id, each up to its chosen width, and only then to the description.
const DESCRIPTION_MIN = 120;
const DESCRIPTION_ROOM = 200;
/** The gap between two cells (the rows' column gap, 0.75rem). */
const GAP = 12;
const READABLE_MIN: Record<ResizableColumn, number> = { author: 110, date: 150, sha: 64 };
/** The date's short form ("11/15/23", "3 h ago") stays readable from this width on. */
const COMPACT_DATE_MIN = 72;
/** The order in which shown columns grow beyond their readable width. */
const GROW: ResizableColumn[] = ['author', 'date', 'sha'];

interface Layout {
  columns: ResizableColumn[];
  compactDate: boolean;
  description: number;
}

/** The layouts tried in turn, richest first; the first that fits the row is used. */
const LADDER: Layout[] = [
  { columns: ['author', 'date', 'sha'], compactDate: false, description: DESCRIPTION_ROOM },
  { columns: ['author', 'date'], compactDate: false, description: DESCRIPTION_ROOM },
  { columns: ['author', 'date'], compactDate: true, description: DESCRIPTION_ROOM },
  { columns: ['author', 'date'], compactDate: true, description: DESCRIPTION_MIN },
  { columns: ['author'], compactDate: false, description: DESCRIPTION_MIN },
  { columns: [], compactDate: false, description: DESCRIPTION_MIN },
];

function readableWidth(c: GraphColumns, col: ResizableColumn, compactDate: boolean): number {
  const least = col === 'date' && compactDate ? COMPACT_DATE_MIN : READABLE_MIN[col];
  return Math.min(least, c[widthKey[col]]);
}

/** The chosen columns of a layout. */
const shownIn = (c: GraphColumns, layout: Layout) => layout.columns.filter((col) => c[col]);

/** The row width a layout needs with every shown column at its readable width (the signature mark sits in a gap). */
function neededWidth(c: GraphColumns, layout: Layout): number {
  return (
    layout.description +
    GAP +
    shownIn(c, layout).reduce((sum, col) => sum + GAP + readableWidth(c, col, layout.compactDate), 0)
  );
}

/**
 * The row width the text keeps before the graph's lanes take more than their
 * least room: a comfortable description, the author and the date's short
 * form (those of them chosen).
 */
export function textKeepWidth(c: GraphColumns): number {
  return neededWidth(c, LADDER[2]);
}

/**
 * The columns shown in `width` px of row (after the lanes and the row's
 * padding): the chosen ones of the richest layout that keeps them readable;
 * each shown column's width is what the row can give it, up to the chosen
 * width. An unmeasured width (0) shows the choice as it stands.
 */
export function fitColumns(c: GraphColumns, width: number): FittedColumns {
  if (width <= 0) return { ...c, compactDate: false };
  const layout = LADDER.find((l) => neededWidth(c, l) <= width) ?? LADDER[LADDER.length - 1];
  const shown: GraphColumns = { ...c };
  for (const col of GROW) shown[col] = c[col] && layout.columns.includes(col);
  const compactDate = shown.date && layout.compactDate;
  let spare = width - neededWidth(c, layout);
  for (const col of GROW) {
    if (!shown[col]) continue;
    const least = readableWidth(c, col, compactDate);
    const grown = Math.min(c[widthKey[col]], least + Math.max(0, spare));
    spare -= grown - least;
    shown[widthKey[col]] = Math.floor(grown);
  }
  return { ...shown, compactDate };
}

/**
 * The grid shared by the rows and the column header: each optional column
 * between its readable width and the width fitted to the row, so a row a few
 * pixels narrower than measured takes them from the fitted room first.
 */
export function gridTemplate(c: FittedColumns): string {
  const parts = [`minmax(${DESCRIPTION_MIN}px, 1fr)`, 'auto'];
  for (const col of GROW) {
    if (!c[col]) continue;
    const w = c[widthKey[col]];
    parts.push(`minmax(${Math.min(readableWidth(c, col, c.compactDate), w)}px, ${w}px)`);
  }
  return parts.join(' ');
}

export const widthKey = { author: 'authorW', date: 'dateW', sha: 'shaW' } as const;

/**
 * A column's width during a drag of its left-edge handle: moving the pointer
 * left widens it.
 */
export function draggedWidth(startWidth: number, startX: number, x: number): number {
  return Math.min(MAX_COLUMN_WIDTH, Math.max(MIN_COLUMN_WIDTH, startWidth - (x - startX)));
}
