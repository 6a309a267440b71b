import { describe, expect, it } from 'vitest';
import { render, waitFor } from '@testing-library/svelte';
import type { Invoke } from '../lib/commands';
import type { RangeDiffEntry } from '../lib/types';
import { diffLineClass, initialEntry, rangeCounts, RangeDiffState } from './rangeDiff.svelte';
import RangeDiffDialog from './RangeDiffDialog.svelte';

const entry = (status: RangeDiffEntry['status'], summary: string, diffLines: string[] = []): RangeDiffEntry => ({
  status,
  oldNum: status === 'added' ? null : 1,
  oldId: status === 'added' ? null : 'a1b2c3d',
  oldShortId: status === 'added' ? null : 'a1b2c3d',
  newNum: status === 'deleted' ? null : 1,
  newId: status === 'deleted' ? null : 'e4f5a6b',
  newShortId: status === 'deleted' ? null : 'e4f5a6b',
  summary,
  diffLines,
});

describe('range diff rules', () => {
  it.each<[string, RangeDiffEntry['status'][], number | null]>([
    ['the first modified', ['equal', 'added', 'modified', 'modified'], 2],
    ['else the first that is not equal', ['equal', 'added', 'added'], 1],
    ['else the first', ['equal', 'equal'], 0],
    ['nothing without entries', [], null],
  ])('selects %s', (_name, statuses, index) => {
    const entries = statuses.map((s, i) => entry(s, `c${i}`));
    expect(initialEntry(entries)).toBe(index === null ? null : entries[index]);
  });

  it('counts by status', () => {
    const entries = (['equal', 'added', 'added', 'deleted'] as const).map((s) => entry(s, s));
    expect(rangeCounts(entries)).toEqual({ equal: 1, modified: 0, deleted: 1, added: 2 });
    expect(rangeCounts(null)).toEqual({ equal: 0, modified: 0, deleted: 0, added: 0 });
  });

  it.each<[string, string | null]>([
    ['    ++ new text', 'line-add2'],
    ['    -+ old plus', 'line-del'],
    ['    -- gone twice', 'line-del2'],
    ['    + added', 'line-add'],
    ['    @@ file.c: int main', 'line-hunk'],
    ['    diff --git a/x b/x', 'line-header'],
    ['    index 123..456', 'line-header'],
    ['      context', null],
    ['+unindented', 'line-add'],
  ])('classes %j', (line, cls) => expect(diffLineClass(line)).toBe(cls));
});

describe('comparing', () => {
  it('drops an answer that comes after a newer compare started, and clears the result on failure', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const calls: string[] = [];
    const invoke = ((command: string, args: Record<string, unknown>) => {
      calls.push(`${command} ${JSON.stringify(args)}`);
      return new Promise((resolve, reject) => pending.push((v) => (v instanceof Error ? reject(v) : resolve(v))));
    }) as unknown as Invoke;
    const s = new RangeDiffState(invoke, () => '/r', ' main..old ', 'main..new');
    const first = s.compare();
    s.range1 = 'x..y';
    const second = s.compare();
    pending[1]({ range1: 'x..y', range2: 'main..new', entries: [entry('equal', 'kept'), entry('modified', 'changed')] });
    await second;
    pending[0]({ range1: 'main..old', range2: 'main..new', entries: [] });
    await first;
    expect(calls[0]).toBe('range_diff {"path":"/r","range1":"main..old","range2":"main..new"}');
    expect(s.result?.range1).toBe('x..y');
    expect(s.selected?.summary).toBe('changed');
    expect(s.loading).toBe(false);

    const failed = s.compare();
    pending[2](new Error("git range-diff failed: fatal: need two commit ranges\n"));
    await failed;
    expect([s.result, s.selected, s.error]).toEqual([null, null, 'git range-diff failed: fatal: need two commit ranges\n']);
  });
});

describe('the dialog', () => {
  // git compares two ranges only when both are ranges ("need two commit
  // ranges" otherwise): the last rewrite of HEAD is what only the old HEAD had
  // against what only the new one has.
  it('opens on the last rewrite of HEAD, and its preset asks for the same', async () => {
    const calls: string[] = [];
    const invoke = (async (command: string, args: Record<string, unknown>) => {
      calls.push(`${command} ${JSON.stringify(args)}`);
      return { range1: args.range1, range2: args.range2, entries: [] };
    }) as unknown as Invoke;
    const { getByText } = render(RangeDiffDialog, { repoPath: '/r', invoke, onclose: () => {} });
    const lastRewrite = 'range_diff {"path":"/r","range1":"HEAD..HEAD@{1}","range2":"HEAD@{1}..HEAD"}';
    await waitFor(() => expect(calls).toEqual([lastRewrite]));
    getByText('Last Reflog vs HEAD').click();
    await waitFor(() => expect(calls).toEqual([lastRewrite, lastRewrite]));
  });

  it('compares at once, selects the first modified entry and shows its lines', async () => {
    const invoke = (async () => ({
      range1: 'a',
      range2: 'b',
      entries: [
        entry('equal', 'kept'),
        entry('modified', 'changed', ['    @@ Metadata', '    -    old', '    +    new', '      same']),
        entry('added', 'new one'),
      ],
    })) as unknown as Invoke;
    const { container } = render(RangeDiffDialog, { repoPath: '/r', invoke, onclose: () => {} });
    await waitFor(() => expect(container.ownerDocument.querySelector('.entry-item.selected')).not.toBeNull());
    const doc = container.ownerDocument;
    expect(doc.querySelector('.entry-item.selected .entry-summary')?.textContent).toBe('changed');
    expect([...doc.querySelectorAll('.count')].map((c) => c.textContent)).toEqual(['1 equal', '1 modified', '1 added']);
    expect([...doc.querySelectorAll('.diff-line')].map((l) => l.className.replace(/\s*svelte-\S+/g, ''))).toEqual([
      'diff-line line-hunk',
      'diff-line line-del',
      'diff-line line-add',
      'diff-line',
    ]);
    expect([...doc.querySelectorAll('.entry-item .pair')].map((p) => p.textContent)).toEqual([
      'a1b2c3d → e4f5a6b',
      'a1b2c3d → e4f5a6b',
      '------- → e4f5a6b',
    ]);
  });

  // git's range-diff names commits by abbreviated ids, and the graph finds a
  // row by a whole id only: the jump hands on the whole id the graph has.
  it.each<[string, string, { id: string; summary: string }[], string[], string]>([
    [
      'jumps to the whole id of the new commit',
      'Jump to new commit in graph',
      [
        { id: 'ffff000000000000000000000000000000000000', summary: 'mentions e4f5a6b' },
        { id: 'e4f5a6b111111111111111111111111111111111', summary: 'changed' },
      ],
      ['e4f5a6b111111111111111111111111111111111'],
      '',
    ],
    [
      'says so and stays open when the graph lacks the old commit',
      'Jump to old commit in graph',
      [{ id: 'ffff000000000000000000000000000000000000', summary: 'mentions a1b2c3d' }],
      [],
      'Commit a1b2c3d is not in the commit graph.',
    ],
  ])('%s', async (_name, title, rows, jumped, error) => {
    const calls: string[] = [];
    const invoke = (async (command: string, args: Record<string, unknown>) => {
      calls.push(`${command} ${JSON.stringify(args)}`);
      if (command === 'search_commits') return rows;
      return { range1: 'a', range2: 'b', entries: [entry('modified', 'changed')] };
    }) as unknown as Invoke;
    const seen: string[] = [];
    const { container } = render(RangeDiffDialog, {
      repoPath: '/r',
      invoke,
      onclose: () => {},
      onjump: (id: string) => seen.push(id),
    });
    const doc = container.ownerDocument;
    await waitFor(() => expect(doc.querySelector(`button[title="${title}"]`)).not.toBeNull());
    (doc.querySelector(`button[title="${title}"]`) as HTMLButtonElement).click();
    const abbreviated = title.includes('new') ? 'e4f5a6b' : 'a1b2c3d';
    await waitFor(() => expect(calls).toContain(`search_commits {"path":"/r","query":"${abbreviated}","limit":50}`));
    await waitFor(() => expect(seen.length > 0 || doc.querySelector('.error-banner') !== null).toBe(true));
    expect(seen).toEqual(jumped);
    expect(doc.querySelector('.error-banner pre')?.textContent ?? '').toBe(error);
  });
});
