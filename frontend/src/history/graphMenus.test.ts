import { describe, expect, it, vi } from 'vitest';
import { findMenuItem, menuLabels } from '../lib/menu';
import type { GraphRow, RefInfo } from '../lib/types';
import { DEFAULT_COLUMNS } from './columns';
import {
  dropMenuEntries,
  mergeReference,
  optionsMenuEntries,
  referenceText,
  rowMenuEntries,
  selectionMenuEntries,
  type GraphMenuCallbacks,
  type RowMenuContext,
} from './graphMenus';
import { refInfo as ref } from '../lib/testRefs';
import { row as fixtureRow } from './testRows';

const row = (index: number, id = String(index).repeat(40).slice(0, 40), fields: Partial<GraphRow> = {}) =>
  fixtureRow(index, { id, summary: `c${index}`, time: 0, ...fields });
const A = 'a'.repeat(40);
const B = 'b'.repeat(40);
const all = (): Required<Pick<GraphMenuCallbacks, 'onaction' | 'oncompare' | 'oncreatebranch' | 'onmerge' | 'onfastforward' | 'ondropaction' | 'onmultiaction'>> => ({
  onaction: vi.fn(),
  oncompare: vi.fn(),
  oncreatebranch: vi.fn(),
  onmerge: vi.fn(),
  onfastforward: vi.fn(),
  ondropaction: vi.fn(),
  onmultiaction: vi.fn(),
});
const ctx = (extra: Partial<RowMenuContext> = {}): RowMenuContext => ({
  row: row(3, B),
  refs: [],
  selectedId: null,
  headCommitId: A,
  headName: 'main',
  mergeBlocked: false,
  merged: false,
  bisecting: false,
  copy: vi.fn(),
  ...extra,
});

describe('row menu', () => {
  it('offers the entries of the given callbacks in order, with the reset submenu and Copy', () => {
    const behind = ref('feature', 'localBranch', { upstream: 'origin/feature', behind: 3 });
    expect(menuLabels(rowMenuEntries(ctx({ refs: [behind], selectedId: A }), all()))).toEqual([
      '# bbbbbbbb · feature',
      '-',
      'Create branch here…',
      'Create tag here…',
      '-',
      'Fast-forward "feature" to origin/feature (3 behind)',
      'Merge "feature" into "main"',
      'Cherry-pick onto HEAD',
      'Revert this commit',
      'Checkout commit (detached)',
      'Compare with selected (aaaaaaaa)',
      'Compare with HEAD',
      '-',
      'Reset "main" to here > Soft — keep changes staged',
      'Reset "main" to here > Mixed — keep changes unstaged',
      'Reset "main" to here > Hard — discard all changes',
      '-',
      'Export Patch…',
      'Copy > Full SHA',
      'Copy > Short SHA',
      'Copy > Summary',
      'Copy > Full message',
      'Copy > Reference (sha, summary, date)',
      'Copy > Patch',
    ]);
  });

  it.each([
    ['also 1 ahead: no fast-forward', { refs: [ref('f', 'localBranch', { upstream: 'o/f', behind: 3, ahead: 1 })] }, /Fast-forward/, false],
    ['already merged: disabled with a note', { merged: true }, /^Merge bbbbbbbb into "main" \(already merged\) \(disabled\)$/, true],
    ['merge in progress: disabled', { mergeBlocked: true }, /^Merge bbbbbbbb into "main" \(disabled\)$/, true],
    ['detached HEAD: no merge, no compare with HEAD, reset names the branch', { headName: null, headCommitId: null }, /^Merge|Compare with HEAD/, false],
    ['the HEAD row: no merge', { row: row(0, A) }, /^Merge/, false],
  ])('%s', (_name, extra, pattern, present) => {
    const labels = menuLabels(rowMenuEntries(ctx(extra), all()));
    expect(labels.some((l) => pattern.test(l))).toBe(present);
    if ('headName' in extra) expect(labels).toContain('Reset branch to here > Hard — discard all changes');
  });

  it('entries call back with the row; the hard reset is the dangerous one', () => {
    const cb = all();
    const entries = rowMenuEntries(ctx(), cb);
    findMenuItem(entries, 'Hard — discard all changes')!.run();
    expect(cb.onaction).toHaveBeenCalledWith('reset-hard', ctx().row);
    expect(findMenuItem(entries, 'Hard — discard all changes')!.danger).toBe(true);
    findMenuItem(entries, 'Merge bbbbbbbb into "main"')!.run();
    expect(cb.onmerge).toHaveBeenCalledWith(ctx().row, null);
    findMenuItem(entries, 'Export Patch…')!.run();
    expect(cb.onaction).toHaveBeenCalledWith('export-patch', ctx().row);
  });

  it('the merge reference skips the checked-out branch and prefers local, remote, then tag', () => {
    expect(mergeReference([ref('v1', 'tag'), ref('origin/x', 'remoteBranch'), ref('main', 'localBranch', { isHead: true })])).toBe('origin/x');
    expect(mergeReference([ref('v1', 'tag'), ref('dev')])).toBe('dev');
    expect(mergeReference([ref('main', 'localBranch', { isHead: true })])).toBeNull();
  });

  it('Reference copies "<sha8> (<summary>, <UTC date>)" whatever the time zone', () => {
    // 23:30 UTC on 1 March 2024.
    expect(referenceText({ id: B, summary: 'Fix it', time: Date.UTC(2024, 2, 1, 23, 30) / 1000 })).toBe('bbbbbbbb (Fix it, 2024-03-01)');
  });
});

describe('selection and drop menus', () => {
  const rows = [row(1, A), row(4, B)];
  it('two rows offer the comparison with the older commit first; three do not', () => {
    const cb = all();
    const two = selectionMenuEntries(rows, cb, vi.fn());
    findMenuItem(two, 'Compare these two commits')!.run();
    expect(cb.oncompare).toHaveBeenCalledWith(B, A);
    const three = menuLabels(selectionMenuEntries([...rows, row(6, 'c'.repeat(40))], cb, vi.fn()));
    expect(three).toEqual(['# 3 commits selected', 'Cherry-pick 3 commits onto HEAD', 'Squash into one commit', 'Revert 3 commits', '-', 'Copy SHAs', 'Copy summaries']);
  });

  it.each([
    [
      'a branch onto a row with a local branch',
      [ref('main')],
      ['# Branch: feature → bbbbbbbb', 'Merge "feature" into "main"', 'Rebase "feature" onto "main"', 'Fast-forward "main" to "feature"', '-', 'Reset "feature" to here > Soft — keep changes staged', 'Reset "feature" to here > Mixed — keep changes unstaged', 'Reset "feature" to here > Hard — discard all changes', 'Compare "feature" with bbbbbbbb'],
    ],
    [
      'a branch onto a row without branches',
      [ref('v1', 'tag')],
      ['# Branch: feature → bbbbbbbb', 'Rebase "feature" onto bbbbbbbb', '-', 'Reset "feature" to here > Soft — keep changes staged', 'Reset "feature" to here > Mixed — keep changes unstaged', 'Reset "feature" to here > Hard — discard all changes', 'Compare "feature" with bbbbbbbb'],
    ],
  ])('%s', (_name, targetRefs, labels) => {
    const source = { type: 'ref' as const, ref: ref('feature'), commitId: A };
    expect(menuLabels(dropMenuEntries(source, row(2, B), targetRefs, all()))).toEqual(labels);
  });

  it('merge hands the target branch over; a commit source offers cherry-pick, compare and create branch', () => {
    const cb = all();
    const source = { type: 'ref' as const, ref: ref('feature'), commitId: A };
    const main = ref('main');
    findMenuItem(dropMenuEntries(source, row(2, B), [main], cb), 'Merge "feature" into "main"')!.run();
    expect(cb.ondropaction).toHaveBeenCalledWith('merge', source, row(2, B), { targetBranch: main });
    const commit = { type: 'commit' as const, commitId: A, summary: 's' };
    expect(menuLabels(dropMenuEntries(commit, row(2, B), [], cb))).toEqual([
      '# Commit: aaaaaaaa → bbbbbbbb',
      'Cherry-pick aaaaaaaa onto HEAD',
      'Compare aaaaaaaa with bbbbbbbb',
      'Create branch at bbbbbbbb…',
    ]);
  });
});

describe('options menu', () => {
  it('checks the current scope and columns; toggles keep the menu open', () => {
    const onscopechange = vi.fn();
    const change = vi.fn();
    const entries = optionsMenuEntries({ scope: 'local', columns: { ...DEFAULT_COLUMNS, sha: false }, relativeSample: '5 min ago' }, { onscopechange }, change, vi.fn());
    expect(menuLabels(entries)).toEqual([
      '# Show', 'All branches and tags', 'Current branch only', '✓ Local branches only',
      '# Columns', '✓ Author', '✓ Date', 'SHA', '# Date format', '✓ Relative ("5 min ago")', 'Absolute (date and time)', '-', 'Reset columns',
    ]);
    const sha = findMenuItem(entries, 'SHA')!;
    sha.run();
    expect(change).toHaveBeenCalledWith({ sha: true });
    expect(sha.keepOpen).toBe(true);
    expect(findMenuItem(entries, 'Current branch only')!.keepOpen).toBeUndefined();
  });
});

describe('bisect entries of the row menu', () => {
  const BISECT_LABELS = [
    'Bisect: Mark as Good',
    'Bisect: Mark as Bad',
    'Bisect: Skip this commit',
    'Bisect from here (Mark as Bad)…',
    'Bisect: Mark as known Good…',
  ];
  it.each<[string, Partial<RowMenuContext>, string[]]>([
    ['no session: start from the row', {}, ['Bisect from here (Mark as Bad)…', 'Bisect: Mark as known Good…']],
    [
      'the commit under test: the marks',
      { bisecting: true, bisectCurrentId: B },
      ['Bisect: Mark as Good', 'Bisect: Mark as Bad', 'Bisect: Skip this commit'],
    ],
    // git marks the checked-out commit, whichever row was clicked.
    ['another row while bisecting: none', { bisecting: true, bisectCurrentId: A }, []],
  ])('%s', (_name, extra, labels) => {
    const onbisectaction = vi.fn();
    const entries = rowMenuEntries(ctx(extra), { ...all(), onbisectaction });
    expect(menuLabels(entries).filter((l) => BISECT_LABELS.includes(l))).toEqual(labels);
    for (const label of labels) findMenuItem(entries, label)?.run();
    expect(onbisectaction.mock.calls.map(([action, r]) => `${action} ${r.id === B}`)).toEqual(
      labels.map((l) => `${{ 'Bisect: Mark as Good': 'mark_good', 'Bisect: Mark as Bad': 'mark_bad', 'Bisect: Skip this commit': 'skip', 'Bisect from here (Mark as Bad)…': 'start_bad', 'Bisect: Mark as known Good…': 'start_good' }[l]} true`),
    );
  });
});
