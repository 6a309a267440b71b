// Selection rules of the graph view: clicks with and without modifiers, and
// the arrow keys.
import type { GraphRow } from '../lib/types';

export const MAX_RANGE_SELECTION = 1000;
export const RANGE_LIMIT_TEXT = 'Range selection is limited to 1000 commits.';

export interface ClickModifiers {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface SelectionContext {
  selectedId: string | null;
  /** The view's multi-selection: the list last handed to `onmultiselect`. */
  multi: GraphRow[];
  /** The row of a commit among the pages loaded since the last reload. */
  findLive: (id: string | null) => GraphRow | undefined;
  /** A loaded row (live or stale). */
  rowAt: (index: number) => GraphRow | undefined;
  /** Fetches `count` rows from `start` in one call. */
  fetchRows: (start: number, count: number) => Promise<GraphRow[]>;
}

export type ClickOutcome =
  | { kind: 'select'; row: GraphRow }
  | { kind: 'multi'; rows: GraphRow[] }
  | { kind: 'error'; text: string };

const byIndex = (a: GraphRow, b: GraphRow) => a.index - b.index;

/**
 * What a click on `row` does. A plain click selects (the shell toggles); Shift
 * selects the range from the selected row; Ctrl or Meta adds or removes one row.
 * A failing fetch of a Shift range rejects with its error.
 */
export async function rowClick(mods: ClickModifiers, row: GraphRow, ctx: SelectionContext): Promise<ClickOutcome> {
  if (mods.shiftKey) {
    const anchor = ctx.findLive(ctx.selectedId)?.index ?? row.index;
    const lo = Math.min(anchor, row.index);
    const hi = Math.max(anchor, row.index);
    if (hi - lo + 1 > MAX_RANGE_SELECTION) return { kind: 'error', text: RANGE_LIMIT_TEXT };
    const rows: GraphRow[] = [];
    for (let i = lo; i <= hi; i++) {
      const r = ctx.rowAt(i);
      if (!r) return { kind: 'multi', rows: [...(await ctx.fetchRows(lo, hi - lo + 1))].sort(byIndex) };
      rows.push(r);
    }
    return { kind: 'multi', rows };
  }
  if (mods.ctrlKey || mods.metaKey) {
    let base = ctx.multi;
    if (base.length === 0) {
      const selected = ctx.findLive(ctx.selectedId);
      base = selected ? [selected] : [];
    }
    const present = base.some((r) => r.id === row.id);
    const rows = present ? base.filter((r) => r.id !== row.id) : [...base, row];
    return { kind: 'multi', rows: rows.sort(byIndex) };
  }
  return { kind: 'select', row };
}

/**
 * The row an arrow key moves to: one above or below the selected row, or the
 * first visible row when the selected one is not loaded; kept inside the graph.
 */
export function arrowTarget(
  direction: -1 | 1,
  selectedIndex: number | undefined,
  firstVisible: number,
  rowCount: number,
): number {
  const target = selectedIndex === undefined ? firstVisible : selectedIndex + direction;
  return Math.max(0, Math.min(rowCount - 1, target));
}

/** Whether the document shows a modal dialog, which keeps the keys for itself. */
export function dialogOpen(doc: Document): boolean {
  return doc.querySelector('[role="dialog"], [aria-modal="true"], .overlay') !== null;
}
