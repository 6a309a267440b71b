// The keyboard shortcuts sheet's rows, taken from the action table, and its filter.
import { ACTIONS, SHEET_CATEGORIES, type Action, type SheetCategory } from './actions';

export interface ShortcutRow {
  description: string;
  keys: string[];
  category: SheetCategory;
}

const CAP_NAMES: Record<string, string> = { Plus: '+' };

/** The key caps of one combination as written in the table (`Ctrl+Shift+Tab`, `Ctrl+Plus`). */
export function comboCaps(combo: string): string[] {
  return combo.split('+').map((part) => CAP_NAMES[part] ?? part);
}

function rowOf(action: Action): ShortcutRow | null {
  const sheet = action.sheet;
  if (!sheet) return null;
  const combo = action.keys[0] ?? action.viewKeys?.[0];
  const keys = sheet.caps ?? (combo ? comboCaps(combo) : []);
  return { description: sheet.title ?? action.title, keys, category: sheet.category };
}

export const SHORTCUT_ROWS: readonly ShortcutRow[] = ACTIONS.map(rowOf).filter((r): r is ShortcutRow => r !== null);

export interface ShortcutSection {
  category: SheetCategory;
  rows: ShortcutRow[];
}

/**
 * The sections the sheet shows for `filter`: the rows whose description,
 * category or one key contains the trimmed filter, without regard to case.
 */
export function filterShortcuts(filter: string, rows: readonly ShortcutRow[] = SHORTCUT_ROWS): ShortcutSection[] {
  const f = filter.trim().toLowerCase();
  const shown = rows.filter(
    (r) =>
      f === '' ||
      r.description.toLowerCase().includes(f) ||
      r.category.toLowerCase().includes(f) ||
      r.keys.some((k) => k.toLowerCase().includes(f)),
  );
  return SHEET_CATEGORIES.map((category) => ({ category, rows: shown.filter((r) => r.category === category) })).filter(
    (s) => s.rows.length > 0,
  );
}
