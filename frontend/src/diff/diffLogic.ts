// The diff viewer's pure logic: hunk header labels, pairing of deletions with
// additions, word-level change ranges, language and image detection by path,
// the overview ruler's ticks, the external tool's arguments and byte sizes.
import type { DiffHunk, DiffLine, FileDiff } from './types';

/** A character range [start, end) of a line's content. */
export type Range = [number, number];

export interface HunkHeaderLabel {
  label: string;
  context: string | null;
}

const HUNK_HEADER = /^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@ ?(.*)$/;

/** "Line 4" or "Lines 1–5" from the new side's range, plus the function context. */
export function parseHunkHeader(header: string): HunkHeaderLabel {
  const m = HUNK_HEADER.exec(header);
  if (!m) return { label: header, context: null };
  const start = Number(m[1]);
  const count = m[2] === undefined ? 1 : Number(m[2]);
  const label = count <= 1 ? `Line ${start}` : `Lines ${start}–${start + count - 1}`;
  return { label, context: m[3] };
}

export interface WordToken {
  text: string;
  start: number;
  end: number;
}

// A run of white space, a run of ASCII word characters, or one other character
// (a whole code point, so a range never splits a surrogate pair).
const WORD_TOKEN = /\s+|[a-zA-Z0-9_]+|[^\s\w]/gu;

export function tokenizeWords(text: string): WordToken[] {
  const tokens: WordToken[] = [];
  for (const m of text.matchAll(WORD_TOKEN)) {
    tokens.push({ text: m[0], start: m.index, end: m.index + m[0].length });
  }
  return tokens;
}

export interface WordHighlights {
  oldHighlights: Range[];
  newHighlights: Range[];
}

/**
 * Past this many cells of the common-subsequence table a pair of lines is
 * treated as wholly changed: the table grows with the product of the token
 * counts, and a minified line against another would stall the page.
 */
export const MAX_WORD_DIFF_CELLS = 250_000;

const whole = (text: string): Range[] => (text.length ? [[0, text.length]] : []);

function mergeRanges(tokens: WordToken[], common: Uint8Array): Range[] {
  const ranges: Range[] = [];
  tokens.forEach((t, i) => {
    if (common[i]) return;
    const last = ranges[ranges.length - 1];
    if (last && t.start <= last[1]) last[1] = Math.max(last[1], t.end);
    else ranges.push([t.start, t.end]);
  });
  return ranges;
}

/** The changed parts of a modified line: tokens outside the longest common subsequence. */
export function wordDiffHighlights(
  oldText: string,
  newText: string,
  maxCells = MAX_WORD_DIFF_CELLS,
): WordHighlights {
  if (!oldText && !newText) return { oldHighlights: [], newHighlights: [] };
  if (!oldText || !newText) return { oldHighlights: whole(oldText), newHighlights: whole(newText) };
  const a = tokenizeWords(oldText);
  const b = tokenizeWords(newText);
  const m = a.length;
  const n = b.length;
  const wholeLines = { oldHighlights: whole(oldText), newHighlights: whole(newText) };
  if (m === 0 || n === 0 || m * n > maxCells) return wholeLines;

  const w = n + 1;
  const table = new Uint32Array((m + 1) * w);
  for (let i = 1; i <= m; i++) {
    for (let j = 1; j <= n; j++) {
      table[i * w + j] =
        a[i - 1].text === b[j - 1].text
          ? table[(i - 1) * w + j - 1] + 1
          : Math.max(table[(i - 1) * w + j], table[i * w + j - 1]);
    }
  }
  if (table[m * w + n] / Math.max(m, n) < 0.2) return wholeLines;

  const commonA = new Uint8Array(m);
  const commonB = new Uint8Array(n);
  let i = m;
  let j = n;
  while (i > 0 && j > 0) {
    if (a[i - 1].text === b[j - 1].text) {
      commonA[--i] = 1;
      commonB[--j] = 1;
    } else if (table[(i - 1) * w + j] >= table[i * w + j - 1]) {
      i--;
    } else {
      j--;
    }
  }
  return { oldHighlights: mergeRanges(a, commonA), newHighlights: mergeRanges(b, commonB) };
}

/** One row of the split layout: line indexes of the hunk, or null for a filler. */
export interface SplitRow {
  left: number | null;
  right: number | null;
}

export interface HunkPairing {
  rows: SplitRow[];
  /** For each line, the index of the line it is compared with word by word, else -1. */
  partner: Int32Array;
}

/** Lays a hunk's lines out in split rows and pairs each deletion run with the additions after it. */
export function pairHunkRows(lines: DiffLine[]): HunkPairing {
  const rows: SplitRow[] = [];
  const partner = new Int32Array(lines.length).fill(-1);
  let i = 0;
  while (i < lines.length) {
    const kind = lines[i].kind;
    if (kind === 'context') {
      rows.push({ left: i, right: i });
      i++;
    } else if (kind === 'addition') {
      rows.push({ left: null, right: i });
      i++;
    } else {
      let d = 0;
      while (i + d < lines.length && lines[i + d].kind === 'deletion') d++;
      let a = 0;
      while (i + d + a < lines.length && lines[i + d + a].kind === 'addition') a++;
      for (let k = 0; k < Math.min(d, a); k++) {
        partner[i + k] = i + d + k;
        partner[i + d + k] = i + k;
      }
      for (let k = 0; k < Math.max(d, a); k++) {
        rows.push({ left: k < d ? i + k : null, right: k < a ? i + d + k : null });
      }
      i += d + a;
    }
  }
  return { rows, partner };
}

/** Which lines have their text yet (a diff read in pages gets them late). */
export interface LineTexts {
  has(hunk: number, line: number): boolean;
}

/**
 * Word ranges of a diff's lines, computed on first use and kept for the life
 * of the diff (only the lines that are shown ever pay for the comparison).
 */
export class WordHighlighter {
  private cache = new Map<string, Range[]>();

  constructor(
    private hunks: DiffHunk[],
    private pairings: HunkPairing[],
    private texts?: LineTexts,
  ) {}

  /**
   * The changed ranges of line `line` of hunk `hunk`, null when it has none,
   * or undefined while it or its partner has no text yet.
   */
  get(hunk: number, line: number): Range[] | null | undefined {
    const other = this.pairings[hunk]?.partner[line] ?? -1;
    if (other < 0) return null;
    if (this.texts && !(this.texts.has(hunk, line) && this.texts.has(hunk, other))) return undefined;
    const key = `${hunk}:${line}`;
    let ranges = this.cache.get(key);
    if (!ranges) {
      const lines = this.hunks[hunk].lines;
      const del = Math.min(line, other);
      const add = Math.max(line, other);
      const { oldHighlights, newHighlights } = wordDiffHighlights(lines[del].content, lines[add].content);
      this.cache.set(`${hunk}:${del}`, oldHighlights);
      this.cache.set(`${hunk}:${add}`, newHighlights);
      ranges = line === del ? oldHighlights : newHighlights;
    }
    return ranges.length ? ranges : null;
  }
}

/** The text after the last "." of a path (the whole path without one), lower-cased. */
export function extensionOf(path: string): string {
  return path.slice(path.lastIndexOf('.') + 1).toLowerCase();
}

const LANGUAGES: Record<string, string> = {
  rs: 'rust',
  ts: 'typescript',
  mts: 'typescript',
  cts: 'typescript',
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  jsx: 'javascript',
  html: 'markup',
  svg: 'markup',
  xml: 'markup',
  svelte: 'markup',
  vue: 'markup',
  css: 'css',
  py: 'python',
  go: 'go',
  json: 'json',
  yaml: 'yaml',
  yml: 'yaml',
  toml: 'toml',
  sh: 'bash',
  bash: 'bash',
  zsh: 'bash',
  md: 'markdown',
  sql: 'sql',
  c: 'c',
  h: 'c',
  cpp: 'cpp',
  cc: 'cpp',
  cxx: 'cpp',
  hpp: 'cpp',
};

/** The grammar name for a file, or null for plain text. */
export function languageForPath(path: string): string | null {
  return Object.hasOwn(LANGUAGES, extensionOf(path)) ? LANGUAGES[extensionOf(path)] : null;
}

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico', 'avif']);

export function isImagePath(path: string): boolean {
  return IMAGE_EXTENSIONS.has(extensionOf(path));
}

/** The last component of a '/'-separated path. */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** "512 B", "1.5 KB", "150 KB". */
export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value >= 100 ? value.toFixed(0) : value.toFixed(1)} ${units[unit]}`;
}

/** What the viewer's body shows for a diff, first case that applies. */
export type DiffContent = 'image' | 'binary' | 'lfs' | 'empty' | 'hunks';

export function diffContent(diff: FileDiff): DiffContent {
  if (diff.isBinary) return isImagePath(diff.path) ? 'image' : 'binary';
  if (diff.lfsOld || diff.lfsNew) return 'lfs';
  if (diff.hunks.length === 0) return 'empty';
  return 'hunks';
}

/** A hunk action's button text: its label, or "Stage 3 lines" once lines are picked. */
export function actionLabel(label: string, selected: number): string {
  if (selected <= 0) return label;
  return `${label.split(' ')[0]} ${selected} ${selected === 1 ? 'line' : 'lines'}`;
}

/** The selected line indexes of one hunk, ascending, from keys "<hunk>:<line>". */
export function selectedLinesOf(selection: Iterable<string>, hunk: number): number[] {
  const prefix = `${hunk}:`;
  const lines: number[] = [];
  for (const key of selection) if (key.startsWith(prefix)) lines.push(Number(key.slice(prefix.length)));
  return lines.sort((x, y) => x - y);
}

export type TickKind = 'hunk' | 'addition' | 'deletion';

export interface RulerTick {
  kind: TickKind;
  /** Percent of the ruler's height. */
  top: number;
  /** Percent of the ruler's height when the tick stands for a run of rows; null for a single tick. */
  height: number | null;
}

/** Resolution of the ruler: markers closer than a thousandth of it fold into one tick. */
const RULER_STEPS = 1000;

/**
 * The overview ruler's ticks. Rows count every hunk header and every line
 * once; a marker sits at row / total. Neighbouring markers of one kind merge
 * into one taller tick, so a diff of any size draws at most a few thousand.
 */
export function rulerTicks(hunks: DiffHunk[]): RulerTick[] {
  const total = hunks.reduce((sum, h) => sum + 1 + h.lines.length, 0);
  if (total === 0) return [];
  const steps: Record<TickKind, Uint8Array> = {
    hunk: new Uint8Array(RULER_STEPS),
    addition: new Uint8Array(RULER_STEPS),
    deletion: new Uint8Array(RULER_STEPS),
  };
  const stepOf = (row: number) => Math.floor((row * RULER_STEPS) / total);
  let row = 0;
  for (const h of hunks) {
    steps.hunk[stepOf(row++)] = 1;
    for (const line of h.lines) {
      if (line.kind !== 'context') steps[line.kind][stepOf(row)] = 1;
      row++;
    }
  }
  const ticks: RulerTick[] = [];
  for (const kind of ['hunk', 'deletion', 'addition'] as TickKind[]) {
    const marks = steps[kind];
    for (let s = 0; s < RULER_STEPS; s++) {
      if (!marks[s]) continue;
      let e = s + 1;
      while (e < RULER_STEPS && marks[e]) e++;
      ticks.push({ kind, top: (s * 100) / RULER_STEPS, height: e - s > 1 ? ((e - s) * 100) / RULER_STEPS : null });
      s = e;
    }
  }
  return ticks;
}

export interface DiffToolArgs {
  path: string;
  file: string;
  cached: boolean;
  oldCommit: string | null;
  newCommit: string | null;
}

/** Index against HEAD for the staged side, the working tree against the index, or two commits. */
export function diffToolArgs(
  repoPath: string,
  file: string,
  oldCommitId: string | null,
  newCommitId: string | null,
): DiffToolArgs {
  const cached = oldCommitId === 'HEAD' && newCommitId === 'INDEX';
  return {
    path: repoPath,
    file,
    cached,
    oldCommit: cached || oldCommitId === 'INDEX' ? null : oldCommitId,
    newCommit: cached ? null : newCommitId,
  };
}
