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
  type ShellActions,
} from './actions';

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

function recordingActions(hasRepo = true, tabs = 2) {
  const calls: string[] = [];
  const rec =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push(args.length ? `${name}:${args.join(',')}` : name);
  const actions: ShellActions = {
    hasRepo: () => hasRepo,
    tabCount: () => tabs,
    toggleDrawer: rec('drawer'),
    toggleReflog: rec('reflog'),
    setView: rec('view'),
    openFolder: rec('open'),
    refresh: rec('refresh'),
    cycleTab: rec('cycle'),
    closeActive: rec('close'),
    zoomBy: rec('zoom'),
    zoomReset: rec('zoom-reset'),
    openClone: rec('clone'),
    runSync: rec('sync'),
    openStash: rec('stash'),
    openBranchCreate: rec('branch'),
    openTagForm: rec('tag'),
    openAbout: rec('about'),
  };
  return { actions, calls };
}

describe('window keys', () => {
  const input = document.createElement('input');
  type Situation = { repo?: boolean; tabs?: number; field?: boolean; modal?: boolean };
  type Case = [KeyboardEventInit & { key: string }, Situation, string | null, string[]];
  it.each<Case>([
    // event, situation -> action, calls
    [{ key: '`', ctrlKey: true }, {}, 'toggle-log', ['drawer']],
    [{ key: '`', ctrlKey: true }, { modal: true }, 'toggle-log', ['drawer']],
    [{ key: '=', ctrlKey: true }, {}, 'zoom-in', ['zoom:0.1']],
    [{ key: '+', ctrlKey: true, shiftKey: true }, { modal: true }, 'zoom-in', ['zoom:0.1']],
    [{ key: '-', metaKey: true }, {}, 'zoom-out', ['zoom:-0.1']],
    [{ key: '0', ctrlKey: true }, { modal: true, field: true }, 'zoom-reset', ['zoom-reset']],
    [{ key: 'H', ctrlKey: true, shiftKey: true }, { repo: false }, 'reflog', []],
    [{ key: 'h', ctrlKey: true, shiftKey: true }, {}, 'reflog', ['reflog']],
    [{ key: 'h', ctrlKey: true }, {}, null, []],
    [{ key: '1', ctrlKey: true }, { field: true }, 'view-changes', ['view:changes']],
    [{ key: '2', ctrlKey: true }, {}, 'view-history', ['view:history']],
    [{ key: '1', ctrlKey: true, altKey: true }, {}, null, []],
    [{ key: '2', ctrlKey: true, shiftKey: true }, {}, null, []],
    [{ key: 'o', ctrlKey: true }, { repo: false }, 'open', ['open']],
    [{ key: 'O', ctrlKey: true, shiftKey: true }, {}, 'open', ['open']],
    [{ key: 'o', ctrlKey: true }, { modal: true }, null, []],
    [{ key: 'F5' }, { repo: false }, 'refresh', []],
    [{ key: 'F5' }, {}, 'refresh', ['refresh']],
    [{ key: 'F5', ctrlKey: true }, {}, 'refresh', ['refresh']],
    [{ key: 'F5' }, { modal: true }, null, []],
    [{ key: 'Tab', ctrlKey: true }, {}, 'next-tab', ['cycle:1']],
    [{ key: 'Tab', ctrlKey: true, shiftKey: true }, { repo: false }, 'previous-tab', ['cycle:-1']],
    [{ key: 'Tab', ctrlKey: true }, { tabs: 0 }, 'next-tab', []],
    [{ key: 'Tab', metaKey: true }, {}, null, []],
    [{ key: 'w', ctrlKey: true }, { repo: false }, 'close-repo', []],
    [{ key: 'W', ctrlKey: true }, { field: true }, 'close-repo', ['close']],
    [{ key: 'w', ctrlKey: true }, { modal: true }, null, []],
    // The palette's and the shortcuts sheet's keys stay free until those are built.
    [{ key: 'k', ctrlKey: true }, {}, null, []],
    [{ key: '/', ctrlKey: true }, {}, null, []],
    [{ key: '?', shiftKey: true }, {}, null, []],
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
    ['stash', true, ['stash']],
    ['pull', true, ['sync:pull']],
    ['fetch', false, []],
    ['push', true, ['sync:push']],
    ['branch-new', false, []],
    ['tag-new', true, ['tag']],
    ['clone', false, ['clone']],
    ['close-repo', false, ['close']],
    ['view-working-tree', true, ['view:changes']],
    ['view-changes', true, ['view:changes']],
    ['view-standard', true, ['view:history']],
    ['view-history', true, ['view:history']],
    ['zoom-out', false, ['zoom:-0.1']],
    ['about', false, ['about']],
    ['settings', true, []],
    ['no-such-item', true, []],
  ])('%s (repo %j)', (id, hasRepo, calls) => {
    const rec = recordingActions(hasRepo);
    handleMenuCommand(id, rec.actions);
    expect(rec.calls).toEqual(calls);
  });
});
