// The action table: its rows against each other and against the window menu
// the build lists (tarnwick-ipc --menu, to build/menu.json), and the keys and
// menu items the page serves through it.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import {
  ACTIONS,
  actionForKey,
  handleGlobalKeydown,
  handleMenuCommand,
  parseCombo,
  type Action,
} from './actions';
import { recordingActions } from './testActions';

interface MenuItem {
  submenu: string;
  id: string;
  text: string;
  hint: string;
}

// The test runs under Node; the page's own types know nothing of its process.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
// Run from frontend/, as `npm test` and ctest do.
const menuPath = env.TARNWICK_MENU_JSON ?? `${ts.sys.getCurrentDirectory()}/../build/menu.json`;

function readMenu(): MenuItem[] {
  const text = ts.sys.readFile(menuPath);
  if (text === undefined) throw new Error(`${menuPath} is missing: build the back end first (scripts/build)`);
  return JSON.parse(text) as MenuItem[];
}

const comboText = (text: string) => {
  const c = parseCombo(text);
  return `${c.ctrl ? 'Ctrl+' : ''}${c.shift ? 'Shift+' : ''}${c.alt ? 'Alt+' : ''}${c.key}`;
};

describe('the action table', () => {
  it('declares each action, key combination and menu id once', () => {
    const ids = ACTIONS.map((a) => a.id);
    expect(new Set(ids).size).toBe(ids.length);
    const combos = ACTIONS.flatMap((a) => a.keys.map(comboText));
    expect(combos.filter((c, i) => combos.indexOf(c) !== i)).toEqual([]);
    const menuIds = ACTIONS.flatMap((a) => a.menu ?? []);
    expect(menuIds.filter((m, i) => menuIds.indexOf(m) !== i)).toEqual([]);
    for (const a of ACTIONS) expect(a.title, a.id).not.toBe('');
  });

  it('serves every item of the window menu, with the keys its label shows', () => {
    const items = readMenu();
    expect(items.length).toBeGreaterThan(0);
    for (const item of items) {
      const row = ACTIONS.find((a) => a.menu?.includes(item.id));
      expect(row, `menu item ${item.id}`).toBeDefined();
      if (item.hint) expect(row?.keys.map(comboText), item.id).toContain(comboText(item.hint));
    }
  });
});

const key = (init: KeyboardEventInit & { key: string }, target?: EventTarget) => {
  const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
  if (target) Object.defineProperty(event, 'target', { value: target });
  return event;
};

describe('window keys', () => {
  const input = document.createElement('input');
  type Situation = { repo?: boolean; tabs?: number; field?: boolean; modal?: boolean };
  type Case = [KeyboardEventInit & { key: string }, Situation, string | null, string[]];
  it.each<Case>([
    // event, situation -> action, calls
    [{ key: '`', ctrlKey: true }, {}, 'toggle-log', ['toggleDrawer']],
    [{ key: '`', ctrlKey: true }, { modal: true }, 'toggle-log', ['toggleDrawer']],
    [{ key: '=', ctrlKey: true }, {}, 'zoom-in', ['zoomBy:0.1']],
    [{ key: '+', ctrlKey: true, shiftKey: true }, { modal: true }, 'zoom-in', ['zoomBy:0.1']],
    [{ key: '-', metaKey: true }, {}, 'zoom-out', ['zoomBy:-0.1']],
    [{ key: '0', ctrlKey: true }, { modal: true, field: true }, 'zoom-reset', ['zoomReset']],
    [{ key: 'H', ctrlKey: true, shiftKey: true }, { repo: false }, 'reflog', []],
    [{ key: 'h', ctrlKey: true, shiftKey: true }, {}, 'reflog', ['toggleReflog']],
    [{ key: 'h', ctrlKey: true }, {}, null, []],
    [{ key: '1', ctrlKey: true }, { field: true }, 'view-changes', ['setView:changes']],
    [{ key: '2', ctrlKey: true }, {}, 'view-history', ['setView:history']],
    [{ key: '1', ctrlKey: true, altKey: true }, {}, null, []],
    [{ key: '2', ctrlKey: true, shiftKey: true }, {}, null, []],
    [{ key: 'o', ctrlKey: true }, { repo: false }, 'open', ['openFolder']],
    [{ key: 'O', ctrlKey: true, shiftKey: true }, {}, 'open', ['openFolder']],
    [{ key: 'o', ctrlKey: true }, { modal: true }, null, []],
    [{ key: 'F5' }, { repo: false }, 'refresh', []],
    [{ key: 'F5' }, {}, 'refresh', ['refresh']],
    [{ key: 'F5', ctrlKey: true }, {}, 'refresh', ['refresh']],
    [{ key: 'F5' }, { modal: true }, null, []],
    [{ key: 'Tab', ctrlKey: true }, {}, 'next-tab', ['cycleTab:1']],
    [{ key: 'Tab', ctrlKey: true, shiftKey: true }, { repo: false }, 'previous-tab', ['cycleTab:-1']],
    [{ key: 'Tab', ctrlKey: true }, { tabs: 0 }, 'next-tab', []],
    [{ key: 'Unidentified', code: 'Tab', ctrlKey: true, shiftKey: true }, {}, 'previous-tab', ['cycleTab:-1']],
    [{ key: 'Tab', metaKey: true }, {}, null, []],
    [{ key: 'w', ctrlKey: true }, { repo: false }, 'close-repo', []],
    [{ key: 'W', ctrlKey: true }, { field: true }, 'close-repo', ['closeActive']],
    [{ key: 'w', ctrlKey: true }, { modal: true }, null, []],
    [{ key: 'k', ctrlKey: true }, { repo: false }, 'palette', ['togglePalette']],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, { modal: true, field: true }, 'palette', ['togglePalette']],
    [{ key: '/', ctrlKey: true }, { field: true }, 'shortcuts', ['toggleShortcuts']],
    [{ key: '/', metaKey: true }, { modal: true }, 'shortcuts', ['toggleShortcuts']],
    [{ key: '?', shiftKey: true }, {}, 'shortcuts-key', ['toggleShortcuts']],
    [{ key: '?', shiftKey: true }, { field: true }, null, []],
    [{ key: '?', shiftKey: true }, { modal: true }, null, []],
    [{ key: 'k' }, {}, null, []],
  ])('%j in %j -> %s', (init, situation, id, calls) => {
    const rec = recordingActions(situation.repo ?? true, situation.tabs ?? 2);
    const event = key(init, situation.field ? input : undefined);
    expect(actionForKey(event, situation.modal ?? false, situation.field ?? false)?.id ?? null).toBe(id);
    expect(handleGlobalKeydown(event, rec.actions, situation.modal ?? false)).toBe(id !== null);
    expect(rec.calls).toEqual(calls);
  });

  it('leaves keys typed into a field to it when a row asks, and prefers the combination naming more modifiers', () => {
    const row = (id: string, keys: string[], extra: Partial<Action> = {}): Action => ({
      id,
      title: id,
      keys,
      run: () => {},
      ...extra,
    });
    const sheet = row('sheet', ['?'], { inFields: false });
    expect(actionForKey(key({ key: '?', shiftKey: true }), false, false, [sheet])?.id).toBe('sheet');
    expect(actionForKey(key({ key: '?', shiftKey: true }), false, true, [sheet])).toBeNull();
    const rows = [row('shifted', ['Ctrl+Shift+X']), row('plain', ['Ctrl+X'])];
    expect(actionForKey(key({ key: 'X', ctrlKey: true, shiftKey: true }), false, false, rows)?.id).toBe('shifted');
    expect(actionForKey(key({ key: 'x', ctrlKey: true }), false, false, rows)?.id).toBe('plain');
    expect(() => parseCombo('Hyper+X')).toThrow(/unknown modifier/);
  });
});

describe('window menu items', () => {
  it.each([
    ['stash', false, []],
    ['stash', true, ['openStash']],
    ['pull', true, ['runSync:pull,ff-only']],
    ['fetch', false, []],
    ['push', true, ['runSync:push']],
    ['branch-new', false, []],
    ['tag-new', true, ['openTagForm']],
    ['lfs', true, ['openLfs']],
    ['lfs', false, []],
    ['clone', false, ['openClone']],
    ['close-repo', false, ['closeActive']],
    ['view-working-tree', true, ['setView:changes']],
    ['view-changes', true, ['setView:changes']],
    ['view-standard', true, ['setView:history']],
    ['view-history', true, ['setView:history']],
    ['zoom-out', false, ['zoomBy:-0.1']],
    ['about', false, ['openAbout']],
    ['palette', false, ['togglePalette']],
    ['shortcuts', false, ['openShortcuts']],
    ['remotes', false, []],
    ['remotes', true, ['openRemotes']],
    ['identity', false, []],
    ['identity', true, ['openIdentity']],
    ['settings', true, ['openSettings:general']],
    ['accounts', false, ['openSettings:accounts']],
    ['no-such-item', true, []],
  ])('%s (repo %j)', (id, hasRepo, calls) => {
    const rec = recordingActions(hasRepo);
    handleMenuCommand(id, rec.actions);
    expect(rec.calls).toEqual(calls);
  });
});
