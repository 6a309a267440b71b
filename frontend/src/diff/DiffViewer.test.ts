import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { invoke } from '../lib/ipc';
import DiffViewer from './DiffViewer.svelte';
import { DIFF_MODE_KEY, diffModeStore } from './diffMode';
import type { DiffLine, FileDiff, HunkAction } from './types';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

const line = (kind: DiffLine['kind'], content: string, oldLineno: number | null, newLineno: number | null): DiffLine => ({
  kind,
  content,
  oldLineno,
  newLineno,
});

function textDiff(overrides: Partial<FileDiff> = {}): FileDiff {
  return {
    path: 'src/a.txt',
    oldPath: null,
    status: 'modified',
    isBinary: false,
    lfsOld: null,
    lfsNew: null,
    hunks: [
      {
        header: '@@ -1,3 +1,3 @@ fn main()',
        lines: [line('context', 'keep', 1, 1), line('deletion', 'foo bar', 2, null), line('addition', 'foo baz', null, 2)],
      },
      {
        header: '@@ -20,2 +20,3 @@',
        lines: [line('context', 'x', 20, 20), line('addition', 'new one', null, 21), line('addition', 'new two', null, 22)],
      },
    ],
    ...overrides,
  };
}

const texts = (nodes: Iterable<Element>) => [...nodes].map((n) => n.textContent ?? '');

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null);
  diffModeStore.set('unified');
});
afterEach(cleanup);

describe('unified text view', () => {
  test('hunk headers, line numbers, markers and the word highlight', () => {
    const { container } = render(DiffViewer, { diff: textDiff() });
    expect(texts(container.querySelectorAll('.hunk-range'))).toEqual(['Lines 1–3', 'Lines 20–22']);
    expect(texts(container.querySelectorAll('.hunk-context'))).toEqual(['fn main()']);
    expect(container.querySelector('.hunk-header')?.getAttribute('title')).toBe('@@ -1,3 +1,3 @@ fn main()');
    const rows = [...container.querySelectorAll('button.line')];
    expect(rows.map((r) => [...r.children].map((c) => c.textContent))).toEqual([
      ['1', '1', ' ', 'keep'],
      ['2', '', '−', 'foo bar'],
      ['', '2', '+', 'foo baz'],
      ['20', '20', ' ', 'x'],
      ['', '21', '+', 'new one'],
      ['', '22', '+', 'new two'],
    ]);
    expect(texts(container.querySelectorAll('.line.deletion .word'))).toEqual(['bar']);
    expect(texts(container.querySelectorAll('.line.addition .word'))).toEqual(['baz']);
  });

  test('no hunk actions: no buttons in headers and clicking selects nothing', async () => {
    const { container } = render(DiffViewer, { diff: textDiff() });
    expect(container.querySelector('.hunk-actions')).toBeNull();
    await fireEvent.click(container.querySelectorAll('button.line')[1]);
    expect(container.querySelector('.selected, .selectable')).toBeNull();
  });
});

describe('line selection and hunk actions', () => {
  function setup() {
    const calls: [string, number, number[] | null][] = [];
    const hunkactions: HunkAction[] = [
      { label: 'Stage hunk', danger: false, onapply: (h, l) => calls.push(['stage', h, l]) },
      { label: 'Discard hunk', danger: true, onapply: (h, l) => calls.push(['discard', h, l]) },
    ];
    const view = render(DiffViewer, { diff: textDiff(), hunkactions });
    const lines = () => [...view.container.querySelectorAll<HTMLElement>('button.line')];
    const buttons = (hunk: number) =>
      [...view.container.querySelectorAll('.hunk')[hunk].querySelectorAll<HTMLElement>('.hunk-actions button')];
    return { ...view, calls, lines, buttons };
  }

  test('picked lines rename the buttons and go to the action in order; every selection is then cleared', async () => {
    const { calls, lines, buttons, container } = setup();
    expect(texts(buttons(0))).toEqual(['Stage hunk', 'Discard hunk']);
    expect(buttons(0)[1].classList.contains('danger')).toBe(true);

    await fireEvent.click(lines()[2]);
    await fireEvent.click(lines()[1]);
    await fireEvent.click(lines()[4]);
    await fireEvent.click(lines()[0]); // context: nothing happens
    expect(texts(buttons(0))).toEqual(['Stage 2 lines', 'Discard 2 lines']);
    expect(texts(buttons(1))).toEqual(['Stage 1 line', 'Discard 1 line']);
    expect(container.querySelectorAll('.selected')).toHaveLength(3);

    await fireEvent.click(buttons(0)[0]);
    expect(calls).toEqual([['stage', 0, [1, 2]]]);
    expect(container.querySelectorAll('.selected')).toHaveLength(0);
    expect(texts(buttons(1))).toEqual(['Stage hunk', 'Discard hunk']);

    await fireEvent.click(buttons(1)[1]);
    expect(calls[1]).toEqual(['discard', 1, null]);
  });

  test('clicking a picked line again unpicks it; a new diff starts with none', async () => {
    const { lines, buttons, container, rerender } = setup();
    await fireEvent.click(lines()[1]);
    await fireEvent.click(lines()[2]);
    await fireEvent.click(lines()[1]);
    expect(texts(buttons(0))[0]).toBe('Stage 1 line');
    await rerender({ diff: textDiff() });
    expect(container.querySelectorAll('.selected')).toHaveLength(0);
  });
});

describe('display mode', () => {
  test('split rows pair deletions with additions and fill the gaps', async () => {
    const { container, getByText } = render(DiffViewer, { diff: textDiff() });
    await fireEvent.click(getByText('Split'));
    const rows = [...container.querySelectorAll('.split-row')].map((r) =>
      [...r.children].map((c) => (c.classList.contains('filler') ? '·' : c.textContent)),
    );
    expect(rows).toEqual([
      ['1keep', '1keep'],
      ['2foo bar', '2foo baz'],
      ['20x', '20x'],
      ['·', '21new one'],
      ['·', '22new two'],
    ]);
  });

  test('one switch changes every viewer and is stored', async () => {
    const first = render(DiffViewer, { diff: textDiff() });
    const second = render(DiffViewer, { diff: textDiff({ path: 'b.txt' }) });
    await fireEvent.click(first.getAllByText('Split')[0]);
    expect(second.container.querySelectorAll('.split-row').length).toBeGreaterThan(0);
    expect(localStorage.getItem(DIFF_MODE_KEY)).toBe('split');
    expect(get(diffModeStore)).toBe('split');
  });
});

describe('toolbar', () => {
  test('external tool and whitespace buttons appear only with their inputs', async () => {
    const flags: boolean[] = [];
    const { getByTitle, queryByTitle, rerender } = render(DiffViewer, { diff: textDiff() });
    expect(queryByTitle('Launch external diff tool (git difftool)')).toBeNull();
    expect(queryByTitle('Ignore whitespace changes (-w)')).toBeNull();
    await rerender({
      diff: textDiff(),
      repoPath: '/r',
      oldCommitId: 'HEAD',
      newCommitId: 'INDEX',
      ignoreWhitespace: true,
      onignorewhitespacechange: (f: boolean) => flags.push(f),
    });
    await fireEvent.click(getByTitle('Ignore whitespace changes (-w)'));
    expect(flags).toEqual([false]);
    await fireEvent.click(getByTitle('Launch external diff tool (git difftool)'));
    expect(invokeMock).toHaveBeenCalledWith('launch_diff_tool', {
      path: '/r',
      file: 'src/a.txt',
      cached: true,
      oldCommit: null,
      newCommit: null,
    });
  });

  test('a failing external tool is only logged', async () => {
    invokeMock.mockRejectedValue('Command launch_diff_tool not found');
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const { getByTitle, container } = render(DiffViewer, { diff: textDiff(), repoPath: '/r' });
    await fireEvent.click(getByTitle('Launch external diff tool (git difftool)'));
    await vi.waitFor(() => expect(debug).toHaveBeenCalled());
    expect(container.querySelector('.diff')).not.toBeNull();
    debug.mockRestore();
  });
});

describe('bodies other than hunks', () => {
  test.each([
    [{ isBinary: true, path: 'lib.so', hunks: [] }, false, 'Binary file.'],
    [{ hunks: [] }, false, 'No textual changes.'],
    [{ hunks: [] }, true, 'No textual changes (whitespace changes ignored).'],
  ])('%j (ignore whitespace %s)', (overrides, ignoreWhitespace, text) => {
    const { container } = render(DiffViewer, { diff: textDiff(overrides), ignoreWhitespace });
    expect(container.querySelector('.diff-scroll .muted')?.textContent?.trim()).toBe(text);
    expect(container.querySelector('.diff-minimap-ruler')).toBeNull();
  });

  test('an LFS pointer shows both objects with their sizes', () => {
    const { container } = render(DiffViewer, {
      diff: textDiff({ lfsOld: { oid: 'aaa', size: 1536 }, lfsNew: { oid: 'bbb', size: 153600 } }),
    });
    const lfs = container.querySelector('.lfs');
    expect(lfs?.querySelector('h4')?.textContent).toBe('Git LFS object');
    expect(texts(lfs!.querySelectorAll('dt'))).toEqual(['Before', 'After']);
    expect(texts(lfs!.querySelectorAll('dd'))).toEqual(['aaa · 1.5 KB', 'bbb · 150 KB']);
    expect(container.querySelector('.diff-minimap-ruler')).toBeNull();
  });
});

describe('image loading', () => {
  const image = (overrides: Partial<FileDiff>): FileDiff => textDiff({ path: 'img/p.png', isBinary: true, hunks: [], ...overrides });

  test.each([
    ['modified', null, [['INDEX', 'img/p.png'], [null, 'img/p.png']]],
    ['added', null, [[null, 'img/p.png']]],
    ['deleted', null, [['INDEX', 'img/p.png']]],
    ['renamed', 'img/old.png', [['INDEX', 'img/old.png'], [null, 'img/p.png']]],
  ] as const)('%s image asks for the sides it has', async (status, oldPath, asks) => {
    invokeMock.mockResolvedValue('data:image/png;base64,AAAA');
    const { container } = render(DiffViewer, {
      diff: image({ status, oldPath }),
      repoPath: '/r',
      oldCommitId: 'INDEX',
      newCommitId: null,
    });
    expect(invokeMock.mock.calls).toEqual(
      asks.map(([commitId, filePath]) => ['get_file_blob_base64', { path: '/r', commitId, filePath }]),
    );
    await vi.waitFor(() => expect(container.querySelector('.image-diff-view img')).not.toBeNull());
  });

  test('without a repository nothing is loaded; a failed side shows as absent', async () => {
    render(DiffViewer, { diff: image({}) });
    expect(invokeMock).not.toHaveBeenCalled();
    cleanup();
    invokeMock.mockImplementation((_c, args) =>
      (args as { commitId: string | null }).commitId === null
        ? Promise.resolve('data:image/png;base64,BBBB')
        : Promise.reject('no such file'),
    );
    const { container } = render(DiffViewer, { diff: image({}), repoPath: '/r', oldCommitId: 'HEAD', newCommitId: null });
    await vi.waitFor(() => expect(container.querySelector('.status-tag')?.textContent).toBe('Added'));
  });
});

test('a fresh diff of the same file keeps the scroll position; another file starts at the top', async () => {
  const { container, rerender } = render(DiffViewer, { diff: textDiff() });
  const scroller = container.querySelector<HTMLElement>('.diff-scroll')!;
  scroller.scrollTop = 120;
  await rerender({ diff: textDiff() });
  expect(scroller.scrollTop).toBe(120);
  await rerender({ diff: textDiff({ path: 'other.txt' }) });
  expect(scroller.scrollTop).toBe(0);
});
