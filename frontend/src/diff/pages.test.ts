import { describe, expect, test, vi } from 'vitest';
import { PAGE_LINES, expandPaged, isPaged, openFileDiff, type ReadLines } from './pages.svelte';
import type { DiffLine, DiffLineKind, FileDiff, PagedFileDiff } from './types';

const LETTER: Record<DiffLineKind, string> = { context: ' ', addition: '+', deletion: '-' };

/** The paged answer the back end gives for `diff`, carrying the texts of its first `carried` lines. */
function pagedOf(diff: FileDiff, carried: number): PagedFileDiff {
  const texts = diff.hunks.flatMap((h) => h.lines.map((l) => l.content));
  return {
    path: diff.path,
    oldPath: diff.oldPath,
    status: diff.status,
    isBinary: diff.isBinary,
    isSubmodule: diff.isSubmodule,
    lfsOld: diff.lfsOld,
    lfsNew: diff.lfsNew,
    hunks: diff.hunks.map((h) => ({
      header: h.header,
      oldStart: h.lines.find((l) => l.oldLineno !== null)?.oldLineno ?? 0,
      newStart: h.lines.find((l) => l.newLineno !== null)?.newLineno ?? 0,
      kinds: h.lines.map((l) => LETTER[l.kind]).join(''),
    })),
    lineCount: texts.length,
    handle: 7,
    lines: texts.slice(0, carried),
  };
}

/** Lines numbered from (old, new) in order, each kind a letter of `kinds`. */
function numbered(kinds: string, oldNo: number, newNo: number): DiffLine[] {
  return [...kinds].map((k, i) => {
    const kind = (Object.keys(LETTER) as DiffLineKind[]).find((x) => LETTER[x] === k)!;
    return {
      kind,
      oldLineno: kind === 'addition' ? null : oldNo++,
      newLineno: kind === 'deletion' ? null : newNo++,
      content: `${k}text ${i}\t"x"`,
    };
  });
}

const fileDiff = (status: FileDiff['status'], hunks: [string, string, number, number][]): FileDiff => ({
  path: 'dir/f.ts',
  oldPath: null,
  status,
  isBinary: false,
  isSubmodule: false,
  lfsOld: null,
  lfsNew: null,
  hunks: hunks.map(([header, kinds, o, n]) => ({ header, lines: numbered(kinds, o, n) })),
});

const DIFFS: [string, FileDiff][] = [
  [
    'modified, two hunks',
    fileDiff('modified', [
      ['@@ -3,5 +3,6 @@ fn a()', '  --+++ ', 3, 3],
      ['@@ -40,3 +41,2 @@', ' - ', 40, 41],
    ]),
  ],
  ['added', fileDiff('added', [['@@ -0,0 +1,4 @@', '++++', 0, 1]])],
  ['deleted', fileDiff('deleted', [['@@ -1,3 +0,0 @@', '---', 1, 0]])],
  ['a hunk of only additions after line 9', fileDiff('modified', [['@@ -9,0 +10,2 @@', '++', 0, 10]])],
];

/** A reader over the texts of `diff` that records what it was asked for. */
function readerOf(diff: FileDiff) {
  const texts = diff.hunks.flatMap((h) => h.lines.map((l) => l.content));
  const asked: number[] = [];
  const read: ReadLines = async (handle, start, count) => {
    expect(handle).toBe(7);
    asked.push(start);
    return texts.slice(start, start + count);
  };
  return { read, asked };
}

describe('a paged answer', () => {
  test.each(DIFFS)('%s: expands to the whole diff once every page has come', async (_, diff) => {
    for (const carried of [0, 2, 100]) {
      const answer = pagedOf(diff, carried);
      expect(isPaged(answer)).toBe(true);
      const { read } = readerOf(diff);
      const opened = openFileDiff(answer, read);
      const release = opened.pages!.hold();
      await vi.waitFor(() => expect(opened.pages!.complete).toBe(true));
      release();
      const { pages, ...rest } = opened;
      expect(pages).toBeDefined();
      expect(rest).toEqual(diff);
    }
  });

  test('lines past the carried texts have their kind and numbers at once, and no text', () => {
    const diff = DIFFS[0][1];
    const { diff: expanded, lines, hunkStarts } = expandPaged(pagedOf(diff, 3));
    expect(hunkStarts).toEqual([0, 8]);
    expect(lines.map((l) => [l.kind, l.oldLineno, l.newLineno])).toEqual(
      diff.hunks.flatMap((h) => h.lines.map((l) => [l.kind, l.oldLineno, l.newLineno])),
    );
    expect(lines.map((l) => l.content !== '')).toEqual([true, true, true, false, false, false, false, false, false, false, false]);
    expect(expanded.hunks[1].lines[0]).toBe(lines[8]);
  });

  test('a diff in the FileDiff form is used as it stands', () => {
    const diff = DIFFS[1][1];
    expect(isPaged(diff)).toBe(false);
    expect(openFileDiff(diff)).toBe(diff);
  });
});

describe('reading the pages', () => {
  // Three pages and a bit; the first answer carries 10 texts.
  const big = fileDiff('modified', [
    ['@@ -1,2 +1,2 @@', '-+', 1, 1],
    ['@@ -100,1 +100,1 @@', ' '.repeat(3 * PAGE_LINES + 10), 100, 100],
  ]);

  test('goes on from the carried texts in order, the wanted part first', async () => {
    const { read, asked } = readerOf(big);
    const opened = openFileDiff(pagedOf(big, 10), read);
    const pages = opened.pages!;
    expect(pages.has(0, 1)).toBe(true);
    expect(pages.has(1, 7)).toBe(true);
    expect(pages.has(1, 8)).toBe(false);
    pages.want(1, 2 * PAGE_LINES);
    const release = pages.hold();
    await vi.waitFor(() => expect(pages.complete).toBe(true));
    release();
    expect(asked).toEqual([2 * PAGE_LINES + 2, 10, 10 + PAGE_LINES, 2 * PAGE_LINES + 2 + PAGE_LINES]);
    expect(pages.version).toBe(4);
    expect(opened.hunks[1].lines.at(-1)!.content).toBe(big.hunks[1].lines.at(-1)!.content);
  });

  test('reads nothing while no viewer holds the diff, and stops when the last one lets go', async () => {
    let release = () => {};
    const asked: number[] = [];
    const read: ReadLines = async (_, start) => {
      asked.push(start);
      release(); // the viewer goes away while the first page is on its way
      return ['x'];
    };
    const pages = openFileDiff(pagedOf(big, 10), read).pages!;
    await new Promise((r) => setTimeout(r, 30));
    expect(asked).toEqual([]);
    release = pages.hold();
    await vi.waitFor(() => expect(asked).toEqual([10]));
    await new Promise((r) => setTimeout(r, 30));
    expect(asked).toEqual([10]);
    expect(pages.has(1, 8)).toBe(true);
    expect(pages.complete).toBe(false);
  });

  test.each([
    ['a refused read', () => Promise.reject('the lines of this diff are no longer kept: read the diff again'),
      'the lines of this diff are no longer kept: read the diff again'],
    ['an empty answer', () => Promise.resolve([]), 'no text came for line 11 of the diff'],
  ])('%s stops the reading with its text', async (_, answer, text) => {
    const read = vi.fn(answer as ReadLines);
    const pages = openFileDiff(pagedOf(big, 10), read).pages!;
    const release = pages.hold();
    await vi.waitFor(() => expect(pages.failure).toBe(text));
    release();
    expect(read).toHaveBeenCalledTimes(1);
    expect(pages.complete).toBe(false);
  });
});
