// Context menus as data: the modules that know what a menu offers build a list
// of entries, and one component draws any such list. Picking an item closes
// the menu and then runs the item.
import type { IconName } from './icons';

/** What an item may carry besides its label and action. */
export interface MenuItemOptions {
  danger?: boolean;
  disabled?: boolean;
  title?: string;
  /** Shows a check mark (on) or room for one (off); absent: no mark column. */
  checked?: boolean;
  /** Picking it leaves the menu open (a toggle). */
  keepOpen?: boolean;
  icon?: IconName;
  /** A faint text at the item's right end (a key, a path). */
  hint?: string;
}

export type MenuEntry =
  | { kind: 'head'; text: string; title?: string }
  | { kind: 'sep' }
  | ({ kind: 'item'; label: string; run: () => unknown } & MenuItemOptions)
  | { kind: 'submenu'; label: string; entries: MenuEntry[] };

export const menuHead = (text: string, title?: string): MenuEntry => ({ kind: 'head', text, title });
export const menuSep: MenuEntry = { kind: 'sep' };
export function menuItem(label: string, run: () => unknown, extra: MenuItemOptions = {}): MenuEntry {
  return { kind: 'item', label, run, ...extra };
}
export const submenu = (label: string, entries: MenuEntry[]): MenuEntry => ({ kind: 'submenu', label, entries });

/**
 * An open menu: where it stands, what it is for and its entries. The entries
 * are built once, when the menu opens, from the target as it was then. Picking
 * an item closes the menu before the item runs, so an item that read the
 * menu's state would find it gone: each entry holds its own copy of what it
 * acts on instead.
 */
export interface OpenMenu<T = unknown> {
  x: number;
  y: number;
  label: string;
  target: T;
  entries: MenuEntry[];
}

/**
 * Opens a menu at the pointer for `target`, its entries built from the target
 * at once; the browser's own menu is cancelled and the event goes no further
 * (an enclosing element's menu stays shut). Null when there is nothing to offer.
 */
export function menuAt<T>(
  event: MouseEvent,
  label: string,
  target: T,
  build: (target: T) => MenuEntry[],
): OpenMenu<T> | null {
  event.preventDefault();
  event.stopPropagation();
  const entries = build(target);
  return entries.length > 0 ? { x: event.clientX, y: event.clientY, label, target, entries } : null;
}

/** The labels of a menu, submenus as "Label > Child", separators as "-": a compact form for tests. */
export function menuLabels(entries: MenuEntry[]): string[] {
  return entries.flatMap((e): string[] => {
    switch (e.kind) {
      case 'head':
        return [`# ${e.text}`];
      case 'sep':
        return ['-'];
      case 'item':
        return [`${e.checked ? '✓ ' : ''}${e.label}${e.disabled ? ' (disabled)' : ''}`];
      case 'submenu':
        return e.entries.map((c) => `${e.label} > ${c.kind === 'item' ? c.label : c.kind === 'head' ? c.text : '-'}`);
    }
  });
}

/** The item with this label (submenus searched too), or undefined. */
export function findMenuItem(entries: MenuEntry[], label: string): Extract<MenuEntry, { kind: 'item' }> | undefined {
  for (const e of entries) {
    if (e.kind === 'item' && e.label === label) return e;
    if (e.kind === 'submenu') {
      const inner = findMenuItem(e.entries, label);
      if (inner) return inner;
    }
  }
  return undefined;
}
