import { describe, expect, it } from 'vitest';
import type { Invoke } from '../lib/commands';
import {
  actionStyle,
  FILTERS,
  fileParts,
  movementCount,
  reflogAge,
  ReflogExplorerState,
  steppedEntry,
  visibleEntries,
  type ReflogEntry,
} from './reflog.svelte';

const entry = (id: string, action: string, extra: Partial<ReflogEntry> = {}): ReflogEntry => ({
  id,
  shortId: id.slice(0, 7),
  oldId: null,
  oldShortId: null,
  message: `${action}: moving`,
  action,
  commitSummary: `summary of ${id}`,
  authorName: 'Ada Lovelace',
  time: 1_000_000,
  ...extra,
});

const log = [
  entry('aaaa1111', 'commit'),
  entry('bbbb2222', 'reset', { message: 'reset: moving to HEAD~2' }),
  entry('cccc3333', 'checkout'),
  entry('dddd4444', 'clone'),
  entry('eeee5555', 'branch', { authorName: null, commitSummary: null }),
  entry('ffff6666', 'commit'),
  entry('abab7777', 'cherry-pick'),
  entry('cdcd8888', 'reset', { message: 'reset: moving to main' }),
];

describe('visible movements', () => {
  it.each<[string, string, string, number[]]>([
    ['all', 'all', '', [0, 1, 2, 3, 4, 5, 6, 7]],
    ['resets keep their own positions', 'reset', '', [1, 7]],
    ['clone and branch only under all', 'checkout', '', [2]],
    ['the search looks at the message', 'all', 'MOVING TO MAIN', [7]],
    ['the search looks at the short id', 'all', 'ffff66', [5]],
    ['the search looks at the author', 'commit', 'lovelace', [0, 5]],
    ['blank search keeps all', 'cherry-pick', '   ', [6]],
    ['nothing matches', 'merge', '', []],
  ])('%s', (_name, filter, search, positions) => {
    expect(visibleEntries(log, filter, search).map((v) => v.position)).toEqual(positions);
  });

  it('labels the chips and counts', () => {
    expect(FILTERS.map((f) => f.label)).toEqual(['All Actions', 'Reset', 'Commit', 'Checkout', 'Rebase', 'Merge', 'Cherry-pick']);
    expect([movementCount(1), movementCount(0), movementCount(2)]).toEqual(['1 movement', '0 movements', '2 movements']);
    expect(['clone', 'branch', 'other', 'cherry-pick'].map((a) => actionStyle(a).label)).toEqual([
      'Movement',
      'Movement',
      'Movement',
      'Cherry-pick',
    ]);
  });

  it('steps through the visible rows only, stopping at either end', () => {
    const resets = visibleEntries(log, 'reset', '');
    expect(steppedEntry(resets, log[1], 1)).toBe(log[7]);
    expect(steppedEntry(resets, log[7], 1)).toBeNull();
    expect(steppedEntry(resets, log[1], -1)).toBeNull();
    expect(steppedEntry(resets, log[0], 1)).toBeNull();
  });
});

describe('texts', () => {
  const now = 2_000_000_000;
  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86_399, '23h ago'],
    [86_400, '1d ago'],
    [604_799, '6d ago'],
  ])('%i seconds ago reads %s', (d, want) => expect(reflogAge(now - d, now)).toBe(want));

  it('shows the year only beyond a year', () => {
    expect(reflogAge(now - 700_000, now, 'en-US')).not.toMatch(/\d{4}/);
    expect(reflogAge(now - 40_000_000, now, 'en-US')).toMatch(/\d{4}/);
  });

  it.each([
    ['src/a/b.ts', 'b.ts', 'src/a'],
    ['top.txt', 'top.txt', ''],
    ['win\\dir\\f.c', 'f.c', 'win\\dir'],
  ])('%s splits into %s and %s', (path, name, folder) => expect(fileParts(path)).toEqual({ name, folder }));
});

describe('recoveries', () => {
  function host(fail = new Set<string>(), answer = true) {
    const calls: string[] = [];
    const refreshes: number[] = [];
    const invoke = (async (command: string, args: Record<string, unknown>) => {
      calls.push(`${command} ${JSON.stringify(args)}`);
      if (fail.has(command)) throw new Error('nope');
      if (command === 'reflog') return log;
      if (command === 'commit_files') return [];
      return null;
    }) as unknown as Invoke;
    return {
      calls,
      refreshes,
      host: {
        invoke,
        repoPath: '/r',
        refresh: async () => void refreshes.push(calls.length),
        confirm: async () => answer,
      },
    };
  }

  it('loads HEAD, selects the newest and proposes a rescue name', async () => {
    const h = host();
    const s = new ReflogExplorerState(h.host);
    await s.load();
    expect(h.calls[0]).toBe('reflog {"path":"/r","reference":null,"limit":150}');
    expect(s.selected).toBe(log[0]);
    expect(s.branchName).toBe('rescue-aaaa111');
    s.chooseReference('main');
    expect(h.calls.at(-1)).toBe('reflog {"path":"/r","reference":"main","limit":150}');
  });

  it('creates and checks out a branch at the movement, refreshes, then reloads', async () => {
    const h = host();
    const s = new ReflogExplorerState(h.host);
    await s.load();
    await s.select(log[1]);
    s.branchName = '  saved  ';
    await s.rescueBranch();
    expect(h.calls.filter((c) => /create_branch|checkout_branch/.test(c))).toEqual([
      'create_branch {"path":"/r","name":"saved","target":"bbbb2222"}',
      'checkout_branch {"path":"/r","name":"saved"}',
    ]);
    expect(s.feedback).toEqual({ type: 'success', text: 'Branch "saved" created at bbbb222 and checked out.' });
    expect(h.refreshes.length).toBe(1);
    expect(h.calls.at(-1)).toMatch(/^reflog /);
  });

  it.each<[string, (s: ReflogExplorerState) => Promise<void>, string]>([
    ['a reset', (s) => s.restoreHead('soft'), 'Failed to reset: nope'],
    ['a cherry-pick', (s) => s.cherryPick(), 'Cherry-pick failed: nope'],
    ['a branch', (s) => s.rescueBranch(), 'Failed to create branch: nope'],
  ])('a failed %s shows its prefix and keeps the dialog as it was', async (_name, act, text) => {
    const h = host(new Set(['reset_to_commit', 'cherry_pick', 'create_branch']));
    const s = new ReflogExplorerState(h.host);
    await s.load();
    await act(s);
    expect(s.feedback).toEqual({ type: 'error', text });
    expect(h.refreshes).toEqual([]);
    expect(s.busy).toBe(false);
  });

  it('declining the hard reset question changes nothing', async () => {
    const h = host(new Set(), false);
    const s = new ReflogExplorerState(h.host);
    await s.load();
    await s.restoreHead('hard');
    expect(h.calls.some((c) => c.startsWith('reset_to_commit'))).toBe(false);
    expect(s.feedback).toBeNull();
  });

  it('a failed load shows its error and no selection', async () => {
    const s = new ReflogExplorerState(host(new Set(['reflog'])).host);
    await s.load();
    expect(s.loadError).toBe('nope');
    expect(s.selected).toBeNull();
  });
});
