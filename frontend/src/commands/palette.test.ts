// The command palette's rules: scoring, highlighting, grouping, the recently
// used list and the entries offered with and without a repository.
import { beforeEach, describe, expect, it } from 'vitest';
import type { RecentRepo, RefInfo } from '../lib/types';
import { recordingActions } from './testActions';
import {
  buildPaletteCommands,
  buildPaletteGroups,
  highlightMatch,
  movedIndex,
  readRecentCommands,
  rememberCommand,
  RECENT_KEY,
  scorePaletteCommand,
  type PaletteCommand,
  type PaletteHost,
} from './palette';

const ref = (shortName: string, kind: RefInfo['kind'], isHead = false): RefInfo => ({
  name: kind === 'tag' ? `refs/tags/${shortName}` : kind === 'localBranch' ? `refs/heads/${shortName}` : `refs/remotes/${shortName}`,
  shortName,
  kind,
  targetId: 'abcdef0123456789abcdef0123456789abcdef01',
  isHead,
  upstream: null,
  ahead: 0,
  behind: 0,
});
const recentRepo = (path: string): RecentRepo => ({ path, name: path.split('/').pop()!, lastOpened: 0, pinned: false });

function host({ repo = true, refs = [] as RefInfo[], recent = [] as RecentRepo[], behind = 0, bisecting = false } = {}) {
  const rec = recordingActions(repo, repo ? 1 : 0, { behind: () => behind, bisecting: () => bisecting });
  const extra = {
    repoPath: () => (repo ? '/r/active' : null),
    refs: () => refs,
    recentRepos: () => recent,
    checkoutBranch: (name: string) => void rec.calls.push(`checkout:${name}`),
    jumpToCommit: (id: string) => void rec.calls.push(`jump:${id}`),
    openRepositoryTab: (path: string) => void rec.calls.push(`open:${path}`),
  };
  const h = new Proxy(extra, {
    get: (target, name: string) => (name in target ? target[name as keyof typeof extra] : rec.actions[name as keyof typeof rec.actions]),
  }) as unknown as PaletteHost;
  return { host: h, calls: rec.calls };
}

/** The entries of a window with a repository. */
const commands: PaletteCommand[] = buildPaletteCommands(host().host);
const byLabel = (label: string) => commands.find((c) => c.label === label)!;

describe('scoring', () => {
  it.each<[string, string, boolean, number]>([
    // query, label, recent -> score
    ['fetch', 'Fetch', false, 1000],
    ['pul', 'Pull with merge', false, 800],
    ['hist', 'View: History', false, 650],
    ['hist', 'View: History', true, 700],
    ['etch', 'Fetch', false, 449],
    ['fch', 'Fetch', false, 290],
    ['ctrl+1', 'Switch to Working Tree View (Staging & Local Changes)', false, 250],
    ['o', 'Open repository…', false, 840],
    ['settings & system', 'Clear Activity Logs', false, 200],
    ['settings & system', 'Clear Activity Logs', true, 250],
    ['zzz', 'Fetch', true, 0],
  ])('%j scores %j (recent %j) %i', (q, label, recent, score) => {
    expect(scorePaletteCommand(byLabel(label), q, recent)).toBe(score);
  });

  it('ranks and groups: "fetch" first, the four "pul" prefixes in list order, nothing for a stray query', () => {
    const rows = (q: string, recent: string[] = []) =>
      buildPaletteGroups(commands, q, recent).flatMap((g) => g.items.map((i) => [g.title, i.command.label, i.score, i.index]));
    expect(rows('fetch')[0]).toEqual(['Git Operations', 'Fetch', 1000, 0]);
    expect(rows('pul').filter((r) => r[2] === 800)).toEqual([
      ['Git Operations', 'Pull (fast-forward only)', 800, 0],
      ['Git Operations', 'Pull with rebase', 800, 1],
      ['Git Operations', 'Pull with merge', 800, 2],
      ['Git Operations', 'Pull Request: Create Pull / Merge Request…', 800, 3],
    ]);
    expect(rows('qqqq')).toEqual([]);
    // A recent entry lifts its group above one of an equal label score.
    const groups = buildPaletteGroups(commands, 'open', ['open-browse']).map((g) => g.title);
    expect(groups[0]).toBe('Repositories');
  });

  it('shows recent entries first without a query, once each, at most five, skipping ids that no longer exist', () => {
    const recent = ['fetch', 'gone', 'push', 'fetch', 'clone', 'stash-all', 'clear-logs', 'toggle-logs'];
    const groups = buildPaletteGroups(commands, '', recent);
    expect(groups[0].title).toBe('Recently Used');
    expect(groups[0].items.map((i) => [i.command.id, i.score, i.parts.length])).toEqual([
      ['fetch', 1, 1],
      ['push', 1, 1],
      ['clone', 1, 1],
      ['stash-all', 1, 1],
      ['clear-logs', 1, 1],
    ]);
    expect(groups.map((g) => g.title)).toEqual([
      'Recently Used',
      'Git Operations',
      'Navigation & Views',
      'Branches & References',
      'Worktrees & Patches',
      'Repositories',
      'Settings & System',
      'Navigation',
    ]);
    const indexes = groups.flatMap((g) => g.items.map((i) => i.index));
    expect(indexes).toEqual(indexes.map((_, i) => i));
  });

  it('shows at most sixty rows for a query', () => {
    const many = Array.from({ length: 80 }, (_, i) => ({ id: `c${i}`, label: `Command ${i}`, category: `Group ${i % 3}`, icon: 'command', run: () => {} }));
    const groups = buildPaletteGroups(many, 'command', []);
    expect(groups.flatMap((g) => g.items)).toHaveLength(60);
    expect(groups.map((g) => g.title)).toEqual(['Group 0', 'Group 1', 'Group 2']);
  });
});

describe('highlightMatch', () => {
  const show = (label: string, q: string) => highlightMatch(label, q).map((p) => (p.matched ? `[${p.text}]` : p.text)).join('');
  it.each([
    ['Pull with rebase', '', 'Pull with rebase'],
    ['Pull with rebase', ' PUL ', '[Pul]l with rebase'],
    ['Stage all changes', 'a', 'St[a]ge [a]ll ch[a]nges'],
    ['Fetch', 'fch', '[F]et[ch]'],
    ['Fetch', 'fx', 'Fetch'],
  ])('%j with %j -> %j', (label, q, shown) => {
    expect(show(label, q)).toBe(shown);
  });
  it('makes each touching occurrence a part of its own', () => {
    expect(highlightMatch('aaaa', 'aa')).toEqual([
      { text: 'aa', matched: true },
      { text: 'aa', matched: true },
    ]);
  });
});

describe('list keys', () => {
  it.each([
    ['ArrowUp', 0, 5, 4],
    ['ArrowDown', 4, 5, 0],
    ['PageUp', 3, 20, 0],
    ['PageDown', 3, 20, 9],
    ['PageDown', 17, 20, 19],
    ['Home', 7, 20, 0],
    ['End', 7, 20, 19],
    ['ArrowDown', 0, 0, null],
    ['a', 0, 5, null],
  ])('%s from %i of %i -> %s', (key, active, count, next) => {
    expect(movedIndex(key, active, count)).toBe(next);
  });
});

describe('the recently used list', () => {
  beforeEach(() => localStorage.clear());

  it('keeps each id once, most recent first, at most eight, and stores it', () => {
    let recent: string[] = [];
    for (const id of ['a', 'b', 'a', 'c', 'd', 'e', 'f', 'g', 'h', 'i']) recent = rememberCommand(recent, id);
    expect(recent).toEqual(['i', 'h', 'g', 'f', 'e', 'd', 'c', 'a']);
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toEqual(recent);
    expect(readRecentCommands()).toEqual(recent);
  });

  it.each([
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['["fetch", 3, null, "push"]', ['fetch', 'push']],
  ])('reads %j as %j', (stored, ids) => {
    if (stored !== null) localStorage.setItem(RECENT_KEY, stored);
    expect(readRecentCommands()).toEqual(ids);
  });
});

describe('the entries', () => {
  it('without a repository: only those always there and the recent repositories', () => {
    const { host: h } = host({ repo: false, recent: [recentRepo('/r/one'), recentRepo('/r/two')] });
    expect(buildPaletteCommands(h).map((c) => [c.id, c.label])).toEqual([
      ['open-browse', 'Open repository…'],
      ['toggle-logs', 'Toggle Activity & Git Logs'],
      ['clone', 'Clone repository…'],
      ['toggle-autofetch', 'Background auto-fetch: Enabled (click to disable)'],
      ['clear-logs', 'Clear Activity Logs'],
      ['settings', 'Settings…'],
      ['accounts', 'Accounts & identities…'],
      ['open-/r/one', 'Open repository: one'],
      ['open-/r/two', 'Open repository: two'],
    ]);
  });

  it('with a repository: its branches and references, and the recent repositories but the active one', () => {
    const refs = [ref('main', 'localBranch', true), ref('topic', 'localBranch'), ref('v1.0', 'tag'), ref('origin/main', 'remoteBranch')];
    const { host: h, calls } = host({ refs, recent: [recentRepo('/r/active'), recentRepo('/r/other')], behind: 3 });
    const list = buildPaletteCommands(h);
    const ids = list.map((c) => c.id);
    expect(ids.slice(-6)).toEqual([
      'jump-refs/heads/main',
      'checkout-refs/heads/topic',
      'jump-refs/heads/topic',
      'jump-refs/tags/v1.0',
      'jump-refs/remotes/origin/main',
      'open-/r/other',
    ]);
    expect(new Set(ids).size).toBe(ids.length);
    expect(list.find((c) => c.id === 'incoming-commits')?.label).toBe('View incoming commits (3)…');
    expect(list.find((c) => c.id === 'jump-refs/tags/v1.0')).toMatchObject({ icon: 'tag', hint: 'abcdef01' });
    for (const id of ['checkout-refs/heads/topic', 'jump-refs/tags/v1.0', 'view-history', 'view-standard', 'help-shortcuts', 'stage-all', 'pull-rebase', 'gitflow-start', 'gitflow-finish', 'gitflow-init']) {
      list.find((c) => c.id === id)!.run();
    }
    expect(calls).toEqual([
      'checkout:topic',
      'jump:abcdef0123456789abcdef0123456789abcdef01',
      'setView:history,false',
      'setView:history',
      'openShortcuts',
      'stageAll',
      'runSync:pull,rebase',
      'openGitFlow:start',
      'openGitFlow:finish',
      'openGitFlow:init',
    ]);
    expect(list.find((c) => c.id === 'gitflow-finish')).toMatchObject({
      label: 'Git Flow: Finish Current Feature / Release / Hotfix…',
      category: 'Git Operations',
      icon: 'git-merge',
    });
    expect(buildPaletteCommands(host({ behind: 0 }).host).some((c) => c.id === 'incoming-commits')).toBe(false);
  });

  it.each([
    [
      'no session: start it and compare ranges',
      false,
      [
        ['range-diff', 'Range Diff: Compare commit ranges (before/after rebase)…'],
        ['bisect-toggle', 'Git Bisect: Start binary search for bug…'],
      ],
    ],
    [
      'a session: end it and mark the commit under test',
      true,
      [
        ['range-diff', 'Range Diff: Compare commit ranges (before/after rebase)…'],
        ['bisect-toggle', 'Git Bisect: Reset / abort session'],
        ['bisect-good', 'Git Bisect: Mark current commit as Good'],
        ['bisect-bad', 'Git Bisect: Mark current commit as Bad'],
        ['bisect-skip', 'Git Bisect: Skip current commit'],
      ],
    ],
  ])('bisect and range-diff: %s', (_name, bisecting, entries) => {
    const { host: h, calls } = host({ bisecting });
    const list = buildPaletteCommands(h).filter((c) => /^(bisect|range)/.test(c.id));
    expect(list.map((c) => [c.id, c.label])).toEqual(entries);
    for (const c of list) c.run();
    expect(calls).toEqual(
      ['openRangeDiff', 'toggleBisect', 'markBisect:good', 'markBisect:bad', 'markBisect:skip'].slice(0, entries.length),
    );
  });
});
