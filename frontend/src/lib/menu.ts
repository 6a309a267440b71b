// Context menus as data: the modules that know what a menu offers build a list
// of entries, and one component draws any such list. Picking an item closes
// the menu and then runs the item.

export type MenuEntry =
  | { kind: 'head'; text: string }
  | { kind: 'sep' }
  | {
      kind: 'item';
      label: string;
      run: () => unknown;
      danger?: boolean;
      disabled?: boolean;
      title?: string;
      /** Shows a check mark (on) or room for one (off); absent: no mark column. */
      checked?: boolean;
      /** Picking it leaves the menu open (a toggle). */
      keepOpen?: boolean;
    }
  | { kind: 'submenu'; label: string; entries: MenuEntry[] };

export const menuHead = (text: string): MenuEntry => ({ kind: 'head', text });
export const menuSep: MenuEntry = { kind: 'sep' };
export function menuItem(
  label: string,
  run: () => unknown,
  extra: { danger?: boolean; disabled?: boolean; title?: string; checked?: boolean; keepOpen?: boolean } = {},
): MenuEntry {
  return { kind: 'item', label, run, ...extra };
}
export const submenu = (label: string, entries: MenuEntry[]): MenuEntry => ({ kind: 'submenu', label, entries });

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
