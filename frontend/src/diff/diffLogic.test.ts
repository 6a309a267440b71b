import { describe, expect, test } from 'vitest';
import {
  WordHighlighter,
  actionLabel,
  diffContent,
  diffToolArgs,
  formatBytes,
  languageForPath,
  pairHunkRows,
  parseHunkHeader,
  rulerTicks,
  selectedLinesOf,
  tokenizeWords,
  wordDiffHighlights,
} from './diffLogic';
import type { DiffHunk, DiffLine, FileDiff } from './types';

const line = (kind: DiffLine['kind'], content = ''): DiffLine => ({ kind, oldLineno: null, newLineno: null, content });
const lines = (kinds: string) =>
  [...kinds].map((k) => line(k === '-' ? 'deletion' : k === '+' ? 'addition' : 'context', k));

describe('parseHunkHeader', () => {
  test.each([
    ['@@ -3 +4 @@', 'Line 4', ''],
    ['@@ -10,4 +10,0 @@', 'Line 10', ''],
    ['@@ -1,3 +1,5 @@ fn main()', 'Lines 1–5', 'fn main()'],
    ['@@ -7,2 +8,1 @@', 'Line 8', ''],
    ['@@ -1 +1,2 @@  indented()', 'Lines 1–2', ' indented()'],
    ['not a header', 'not a header', null],
    ['@@ -1,x +1 @@', '@@ -1,x +1 @@', null],
  ])('%s', (header, label, context) => {
    expect(parseHunkHeader(header)).toEqual({ label, context });
  });
});

describe('tokenizeWords', () => {
  test.each([
    ['foo bar', ['foo', ' ', 'bar']],
    ['a_1+=b', ['a_1', '+', '=', 'b']],
    ['  x\t\ty', ['  ', 'x', '\t\t', 'y']],
    ['é😀z', ['é', '😀', 'z']],
    ['', []],
  ])('%j', (text, tokens) => {
    const result = tokenizeWords(text);
    expect(result.map((t) => t.text)).toEqual(tokens);
    // Offsets cover the text without gaps.
    expect(result.map((t) => text.slice(t.start, t.end))).toEqual(tokens);
  });
});

describe('wordDiffHighlights', () => {
  test.each([
    ['foo bar', 'foo baz', [[4, 7]], [[4, 7]]],
    ['abc', 'xyz', [[0, 3]], [[0, 3]]],
    ['', '', [], []],
    ['', 'new', [], [[0, 3]]],
    ['old', '', [[0, 3]], []],
    // Neighbouring changed tokens, white space included, form one range.
    ['a  b', 'a xy b', [[1, 3]], [[1, 5]]],
    ['x(a, b)', 'x(a)', [[3, 6]], []],
    ['same', 'same', [], []],
  ])('%j → %j', (oldText, newText, oldHighlights, newHighlights) => {
    expect(wordDiffHighlights(oldText, newText)).toEqual({ oldHighlights, newHighlights });
  });

  test('a common part below a fifth of the longer side marks both lines whole', () => {
    // 1 of 9 tokens in common: 0.11 < 0.2.
    expect(wordDiffHighlights('a.b.c.d.e', 'q-r-s-t-e')).toEqual({
      oldHighlights: [[0, 9]],
      newHighlights: [[0, 9]],
    });
  });

  test('lines past the table bound are marked whole without comparing', () => {
    const long = Array.from({ length: 600 }, (_, i) => `w${i}`).join(' ');
    const changed = long.replace('w5 ', 'v5 ');
    expect(wordDiffHighlights(long, changed).oldHighlights).toEqual([[0, long.length]]);
    expect(wordDiffHighlights(long, changed, 10_000_000).oldHighlights).toEqual([[15, 17]]);
  });
});

describe('pairHunkRows', () => {
  test.each([
    // kinds, split rows as [left, right], word pairs as [deletion, addition]
    [' -+ ', [[0, 0], [1, 2], [3, 3]], [[1, 2]]],
    ['---+', [[0, 3], [1, null], [2, null]], [[0, 3]]],
    ['-++', [[0, 1], [null, 2]], [[0, 1]]],
    ['++ ', [[null, 0], [null, 1], [2, 2]], []],
    ['-- ++', [[0, null], [1, null], [2, 2], [null, 3], [null, 4]], []],
    ['-+-+', [[0, 1], [2, 3]], [[0, 1], [2, 3]]],
    ['', [], []],
  ])('%j', (kinds, rows, pairs) => {
    const { rows: got, partner } = pairHunkRows(lines(kinds));
    expect(got.map((r) => [r.left, r.right])).toEqual(rows);
    const gotPairs = [...partner].flatMap((p, i) => (p > i ? [[i, p]] : []));
    expect(gotPairs).toEqual(pairs);
  });

  test('word ranges come for paired lines only, on both sides', () => {
    const hunk: DiffHunk = {
      header: '@@ -1,2 +1,2 @@',
      lines: [line('deletion', 'foo bar'), line('deletion', 'gone'), line('addition', 'foo baz'), line('addition', 'new')],
    };
    const solo: DiffHunk = { header: '@@ -5 +5,1 @@', lines: [line('addition', 'only added')] };
    const words = new WordHighlighter([hunk, solo], [hunk, solo].map((h) => pairHunkRows(h.lines)));
    expect(words.get(0, 0)).toEqual([[4, 7]]);
    expect(words.get(0, 2)).toEqual([[4, 7]]);
    expect(words.get(0, 1)).toEqual([[0, 4]]);
    expect(words.get(1, 0)).toBeNull();
  });

  test('a line whose partner has no text yet gets its ranges once the text is there', () => {
    const hunk: DiffHunk = {
      header: '@@ -1 +1 @@',
      lines: [line('deletion', 'foo bar'), line('addition', ''), line('addition', 'added')],
    };
    const arrived = new Set([0, 2]);
    const words = new WordHighlighter([hunk], [pairHunkRows(hunk.lines)], { has: (_, l) => arrived.has(l) });
    expect(words.get(0, 0)).toBeUndefined();
    expect(words.get(0, 2)).toBeNull();
    hunk.lines[1].content = 'foo baz';
    arrived.add(1);
    expect(words.get(0, 0)).toEqual([[4, 7]]);
  });
});

test.each([
  ['src/main.rs', 'rust'],
  ['a/b.TS', 'typescript'],
  ['x.mjs', 'javascript'],
  ['index.html', 'markup'],
  ['icon.svg', 'markup'],
  ['App.svelte', 'markup'],
  ['cfg.yml', 'yaml'],
  ['run.zsh', 'bash'],
  ['lib.h', 'c'],
  ['lib.hpp', 'cpp'],
  ['README.md', 'markdown'],
  ['Makefile', null],
  ['notes.txt', null],
  ['archive.tar.gz', null],
  ['weird.toString', null],
])('languageForPath(%j) = %j', (path, language) => {
  expect(languageForPath(path)).toBe(language);
});

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [153600, '150 KB'],
  [1048576, '1.0 MB'],
  [5 * 1024 ** 3, '5.0 GB'],
  [2048 * 1024 ** 4, '2048 TB'],
])('formatBytes(%d) = %j', (n, text) => {
  expect(formatBytes(n)).toBe(text);
});

test.each([
  ['Stage hunk', 0, 'Stage hunk'],
  ['Stage hunk', 3, 'Stage 3 lines'],
  ['Discard hunk', 1, 'Discard 1 line'],
])('actionLabel(%j, %d) = %j', (label, n, text) => {
  expect(actionLabel(label, n)).toBe(text);
});

test('selected lines of one hunk come out ascending, other hunks left out', () => {
  expect(selectedLinesOf(new Set(['0:10', '1:2', '0:2', '10:1', '0:9']), 0)).toEqual([2, 9, 10]);
  expect(selectedLinesOf(new Set(['10:1']), 1)).toEqual([]);
});

test('diffContent picks the first case that applies', () => {
  const base: FileDiff = {
    path: 'a.txt',
    oldPath: null,
    status: 'modified',
    isBinary: false,
    lfsOld: null,
    lfsNew: null,
    hunks: [],
  };
  const lfs = { oid: 'x', size: 1 };
  expect(diffContent({ ...base, isBinary: true, path: 'pic.PNG' })).toBe('image');
  expect(diffContent({ ...base, isBinary: true, lfsNew: lfs })).toBe('binary');
  expect(diffContent({ ...base, lfsOld: lfs, hunks: [{ header: '', lines: [] }] })).toBe('lfs');
  expect(diffContent(base)).toBe('empty');
  expect(diffContent({ ...base, hunks: [{ header: '', lines: [] }] })).toBe('hunks');
});

describe('rulerTicks', () => {
  test('a small diff gets one tick per marker at row / total', () => {
    // Rows: header 0, context 1, deletion 2, addition 3, header 4, addition 5; total 6... plus one context row 6.
    const hunks: DiffHunk[] = [
      { header: '@@ -1,2 +1,2 @@', lines: lines(' -+') },
      { header: '@@ -9 +9,2 @@', lines: lines('+ ') },
    ];
    const ticks = rulerTicks(hunks).map((t) => [t.kind, Math.round(t.top * 7) / 100, t.height]);
    expect(ticks).toEqual([
      ['hunk', 0, null],
      ['hunk', 4, null],
      ['deletion', 2, null],
      ['addition', 3, null],
      ['addition', 5, null],
    ]);
  });

  test('a huge diff folds neighbouring markers into a bounded number of ticks', () => {
    const big: DiffHunk = { header: '@@ -1 +1,100000 @@', lines: Array.from({ length: 100_000 }, () => line('addition')) };
    const ticks = rulerTicks([big]);
    expect(ticks).toHaveLength(2);
    expect(ticks[1]).toMatchObject({ kind: 'addition', top: 0 });
    expect(ticks[1].height).toBeCloseTo(100);
  });
});

test.each([
  ['HEAD', 'INDEX', { cached: true, oldCommit: null, newCommit: null }],
  ['INDEX', null, { cached: false, oldCommit: null, newCommit: null }],
  ['aaa', 'bbb', { cached: false, oldCommit: 'aaa', newCommit: 'bbb' }],
  [null, 'bbb', { cached: false, oldCommit: null, newCommit: 'bbb' }],
])('diffToolArgs(%j, %j)', (oldId, newId, expected) => {
  expect(diffToolArgs('/repo', 'dir/f.txt', oldId, newId)).toEqual({ path: '/repo', file: 'dir/f.txt', ...expected });
});
