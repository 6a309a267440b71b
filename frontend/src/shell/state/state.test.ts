import { afterEach, describe, expect, it, vi } from 'vitest';
import { Overlays, type Dialog, type Menu } from './dialogs.svelte';
import { Coalescer, REFRESH_RERUN_MS } from './repository.svelte';

afterEach(() => vi.useRealTimers());

describe('the open dialog and popup menu', () => {
  const branch: Dialog = { kind: 'branch', form: { mode: 'create', target: null } };

  it.each<[string, (o: Overlays) => void, Dialog | null]>([
    ['opening one dialog replaces the open one', (o) => (o.open(branch), o.open({ kind: 'clone' })), { kind: 'clone' }],
    ['closing by kind leaves another kind open', (o) => (o.open(branch), o.close('clone')), branch],
    ['closing by kind closes that kind', (o) => (o.open(branch), o.close('branch')), null],
    ['closing without a kind closes any', (o) => (o.open({ kind: 'diverged' }), o.close()), null],
    ['a toggle opens', (o) => o.toggle('reflog'), { kind: 'reflog' }],
    ['a second toggle closes', (o) => (o.toggle('reflog'), o.toggle('reflog')), null],
    ['a toggle of another kind replaces', (o) => (o.toggle('reflog'), o.toggle('clone')), { kind: 'clone' }],
  ])('%s', (_name, act, want) => {
    const overlays = new Overlays();
    act(overlays);
    expect(overlays.dialog).toEqual(want);
  });

  it('hands out the open dialog only under its own kind', () => {
    const overlays = new Overlays();
    overlays.open({ kind: 'stash', paths: ['a b'] });
    expect(overlays.opened('stash')?.paths).toEqual(['a b']);
    expect(overlays.opened('branch')).toBeNull();
  });

  const tabMenu: Menu = { kind: 'tab', x: 5, y: 6, label: 'Tab options', target: '/a', entries: [] };
  it.each<[string, (o: Overlays) => void, Menu | null]>([
    ['the plus button opens its menu', (o) => o.toggleMenu({ kind: 'plus', x: 1, y: 2 }), { kind: 'plus', x: 1, y: 2 }],
    [
      'a second click on it closes it',
      (o) => (o.toggleMenu({ kind: 'plus', x: 1, y: 2 }), o.toggleMenu({ kind: 'plus', x: 1, y: 2 })),
      null,
    ],
    [
      'a tab menu replaces the plus menu',
      (o) => (o.toggleMenu({ kind: 'plus', x: 1, y: 2 }), o.openMenu(tabMenu)),
      tabMenu,
    ],
    ['closing another kind leaves it', (o) => (o.openMenu({ kind: 'pullOptions' }), o.closeMenu('tab')), { kind: 'pullOptions' }],
    ['a click in the window closes any', (o) => (o.openMenu({ kind: 'pullOptions' }), o.closeMenu()), null],
  ])('%s', (_name, act, want) => {
    const overlays = new Overlays();
    act(overlays);
    expect(overlays.menu).toEqual(want);
  });

  it('keeps dialog and menu apart', () => {
    const overlays = new Overlays();
    overlays.open({ kind: 'reflog' });
    overlays.openMenu({ kind: 'pullOptions' });
    overlays.closeMenu();
    expect(overlays.dialog).toEqual({ kind: 'reflog' });
  });
});

describe('refresh coalescing', () => {
  /** A run that waits until released, counting its starts. */
  function gatedRun(fail = false) {
    let starts = 0;
    let release: () => void = () => {};
    const run = () => {
      starts++;
      return new Promise<void>((resolve, reject) => (release = () => (fail ? reject(new Error('x')) : resolve())));
    };
    return { run, starts: () => starts, release: () => release() };
  }

  it.each([
    // requests during the first run, whether runs fail -> runs in all
    [0, false, 1],
    [1, false, 2],
    [5, false, 2],
    [3, true, 2],
  ])('%i requests during a run (failing: %s) give %i runs', async (during, fail, total) => {
    vi.useFakeTimers();
    const gate = gatedRun(fail);
    const coalescer = new Coalescer(gate.run, REFRESH_RERUN_MS);
    const first = coalescer.request().catch(() => {});
    for (let i = 0; i < during; i++) void coalescer.request();
    expect(gate.starts()).toBe(1);
    gate.release();
    await first;
    await vi.advanceTimersByTimeAsync(REFRESH_RERUN_MS - 1);
    expect(gate.starts()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(gate.starts()).toBe(total);
    gate.release();
    await vi.advanceTimersByTimeAsync(10 * REFRESH_RERUN_MS);
    expect(gate.starts()).toBe(total);
  });

  it('a request during a run settles once the rerun has read, so its caller sees the state after its change', async () => {
    vi.useFakeTimers();
    const gate = gatedRun();
    const coalescer = new Coalescer(gate.run, REFRESH_RERUN_MS);
    void coalescer.request();
    let settled = false;
    void coalescer.request().then(() => (settled = true));
    gate.release();
    await vi.advanceTimersByTimeAsync(REFRESH_RERUN_MS);
    expect([gate.starts(), settled]).toEqual([2, false]);
    gate.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
  });

  it('a request after a run has ended starts at once', async () => {
    const gate = gatedRun();
    const coalescer = new Coalescer(gate.run, REFRESH_RERUN_MS);
    const first = coalescer.request();
    gate.release();
    await first;
    void coalescer.request();
    expect(gate.starts()).toBe(2);
  });
});
