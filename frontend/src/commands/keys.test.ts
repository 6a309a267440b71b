import { describe, expect, it, vi } from 'vitest';
import { handleGlobalKeydown, handleMenuCommand, type ShellActions } from './global';
import { KeyDispatcher } from '../lib/keys';

const key = (init: KeyboardEventInit & { key: string }, target?: EventTarget) => {
  const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
  if (target) Object.defineProperty(event, 'target', { value: target });
  return event;
};

function editable() {
  const div = document.createElement('div');
  div.setAttribute('contenteditable', 'true');
  return div;
}

describe('KeyDispatcher', () => {
  it('gives keys to the newest modal only, then to page handlers by priority, newest first', () => {
    const d = new KeyDispatcher();
    const seen: string[] = [];
    const take = (name: string, handled: boolean) => () => {
      seen.push(name);
      return handled;
    };
    d.register(take('global', true), { priority: -100, whileModal: true });
    d.register(take('view-old', false));
    const offNew = d.register(take('view-new', false));

    expect(d.dispatch(key({ key: 'x' }))).toBe(true);
    expect(seen).toEqual(['view-new', 'view-old', 'global']);

    seen.length = 0;
    const closeLower = d.pushModal(take('lower', true));
    const closeUpper = d.pushModal(take('upper', false));
    d.dispatch(key({ key: 'x' }));
    expect(seen).toEqual(['upper', 'global']);

    seen.length = 0;
    closeUpper();
    closeLower();
    offNew();
    d.dispatch(key({ key: 'x' }));
    expect(seen).toEqual(['view-old', 'global']);
  });

  it('cancels the default of a handled key and never handles one event twice', () => {
    const d = new KeyDispatcher();
    const handler = vi.fn(() => true);
    d.register(handler);
    const event = key({ key: 'Enter' });
    expect(d.dispatch(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(d.dispatch(event)).toBe(false);
    const own = key({ key: 'Enter' });
    d.markHandled(own);
    expect(d.dispatch(own)).toBe(false);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['input', document.createElement('input')],
    ['textarea', document.createElement('textarea')],
    ['editable', editable()],
  ])('skips keys typed into an %s unless the handler asks for them', (_name, target) => {
    const d = new KeyDispatcher();
    const plain = vi.fn(() => false);
    const wants = vi.fn(() => false);
    d.register(plain);
    d.register(wants, { inInputs: true });
    d.dispatch(key({ key: 'a' }, target));
    expect(plain).not.toHaveBeenCalled();
    expect(wants).toHaveBeenCalledTimes(1);
  });
});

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
    togglePalette: rec('palette'),
    toggleShortcuts: rec('shortcuts'),
    openShortcuts: rec('open-shortcuts'),
    toggleReflog: rec('reflog'),
    setView: rec('view'),
    openFolder: rec('open'),
    refresh: rec('refresh'),
    cycleTab: rec('cycle'),
    closeActive: rec('close'),
    zoomBy: rec('zoom'),
    zoomReset: rec('zoom-reset'),
    openClone: rec('clone'),
    openSettings: rec('settings'),
    runSync: rec('sync'),
    openStash: rec('stash'),
    openBranchCreate: rec('branch'),
    openTagForm: rec('tag'),
    openRemotes: rec('remotes'),
    openIdentity: rec('identity'),
    openLfs: rec('lfs'),
    openAbout: rec('about'),
  };
  return { actions, calls };
}

describe('global keys', () => {
  const input = document.createElement('input');
  it.each([
    // event, has repo, in a text field -> handled, calls
    [{ key: '`', ctrlKey: true }, true, false, true, ['drawer']],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, true, true, true, ['palette']],
    [{ key: '/', metaKey: true }, true, true, true, ['shortcuts']],
    [{ key: '?', shiftKey: true }, true, false, true, ['shortcuts']],
    [{ key: '?', shiftKey: true }, true, true, false, []],
    [{ key: 'H', ctrlKey: true, shiftKey: true }, false, false, true, []],
    [{ key: 'h', ctrlKey: true, shiftKey: true }, true, false, true, ['reflog']],
    [{ key: '1', ctrlKey: true }, true, true, true, ['view:changes']],
    [{ key: '2', ctrlKey: true }, true, false, true, ['view:history']],
    [{ key: '1', ctrlKey: true, altKey: true }, true, false, false, []],
    [{ key: 'o', ctrlKey: true }, false, false, true, ['open']],
    [{ key: 'F5' }, false, false, true, []],
    [{ key: 'F5' }, true, false, true, ['refresh']],
    [{ key: 'Tab', ctrlKey: true }, true, false, true, ['cycle:1']],
    [{ key: 'Tab', ctrlKey: true, shiftKey: true }, false, false, true, ['cycle:-1']],
    [{ key: 'Tab', metaKey: true }, true, false, false, []],
    [{ key: 'w', ctrlKey: true }, false, false, true, []],
    [{ key: 'W', ctrlKey: true }, true, true, true, ['close']],
    [{ key: '=', ctrlKey: true }, true, false, true, ['zoom:0.1']],
    [{ key: '-', ctrlKey: true }, true, false, true, ['zoom:-0.1']],
    [{ key: '0', ctrlKey: true }, true, false, true, ['zoom-reset']],
    [{ key: 'k' }, true, false, false, []],
  ])('%j (repo %j, in field %j)', (init, hasRepo, inField, handled, calls) => {
    const rec = recordingActions(hasRepo);
    expect(handleGlobalKeydown(key(init, inField ? input : undefined), rec.actions)).toBe(handled);
    expect(rec.calls).toEqual(calls);
  });

  it('while a modal is open only the drawer and zoom keys act', () => {
    const rec = recordingActions();
    expect(handleGlobalKeydown(key({ key: 'w', ctrlKey: true }), rec.actions, true)).toBe(false);
    expect(handleGlobalKeydown(key({ key: '+', ctrlKey: true }), rec.actions, true)).toBe(true);
    expect(rec.calls).toEqual(['zoom:0.1']);
  });
});

describe('menu commands', () => {
  it.each([
    ['stash', false, []],
    ['stash', true, ['stash']],
    ['pull', true, ['sync:pull']],
    ['fetch', false, []],
    ['accounts', false, ['settings:accounts']],
    ['close-repo', false, ['close']],
    ['view-working-tree', true, ['view:changes']],
    ['view-history', true, ['view:history']],
    ['shortcuts', false, ['open-shortcuts']],
    ['zoom-out', false, ['zoom:-0.1']],
    ['about', false, ['about']],
    ['no-such-item', true, []],
  ])('%s (repo %j)', (id, hasRepo, calls) => {
    const rec = recordingActions(hasRepo);
    handleMenuCommand(id, rec.actions);
    expect(rec.calls).toEqual(calls);
  });
});
