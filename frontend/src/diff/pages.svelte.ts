// A large diff comes from the back end in pages (PagedFileDiff): its first
// answer already says how many lines each hunk has, of which kind and with
// which numbers, so it becomes a whole FileDiff at once and the viewer lays
// all of it out. Only the texts of the later lines are missing; DiffPages
// reads them in the background while a viewer shows the diff, the part in
// view first.
import { errorText } from '../lib/errors';
import { invoke } from '../lib/ipc';
import type { DiffHunk, DiffLine, DiffLineKind, FileDiff, FileDiffAnswer, PagedFileDiff } from './types';

/** Line texts asked for at a time. */
export const PAGE_LINES = 5000;

/** Reads the texts of lines [start, start + count) of the diff kept under `handle`. */
export type ReadLines = (handle: number, start: number, count: number) => Promise<string[]>;

const KINDS: Record<string, DiffLineKind> = { ' ': 'context', '+': 'addition', '-': 'deletion' };

export function isPaged(answer: FileDiffAnswer): answer is PagedFileDiff {
  return 'handle' in answer;
}

export interface ExpandedDiff {
  diff: FileDiff;
  /** Every line in order over all hunks (the same objects as in the hunks). */
  lines: DiffLine[];
  /** The position in `lines` of each hunk's first line. */
  hunkStarts: number[];
}

/** The FileDiff a paged answer stands for; lines past the texts it carries have empty text. */
export function expandPaged(answer: PagedFileDiff): ExpandedDiff {
  const lines: DiffLine[] = [];
  const hunkStarts: number[] = [];
  const hunks: DiffHunk[] = answer.hunks.map((h) => {
    hunkStarts.push(lines.length);
    const own = new Array<DiffLine>(h.kinds.length);
    let oldNo = h.oldStart;
    let newNo = h.newStart;
    for (let i = 0; i < h.kinds.length; i++) {
      const kind = KINDS[h.kinds[i]] ?? 'context';
      const line: DiffLine = {
        kind,
        oldLineno: kind === 'addition' ? null : oldNo++,
        newLineno: kind === 'deletion' ? null : newNo++,
        content: answer.lines[lines.length] ?? '',
      };
      own[i] = line;
      lines.push(line);
    }
    return { header: h.header, lines: own };
  });
  const { hunks: _paged, lineCount: _count, handle: _handle, lines: _texts, ...head } = answer;
  return { diff: { ...head, hunks }, lines, hunkStarts };
}

/** Resolves after the next frame has been painted (soon, where nothing paints). */
function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(resolve, 0));
    else setTimeout(resolve, 0);
  });
}

/** The texts still missing from a diff read from a paged answer, brought in page by page. */
export class DiffPages {
  /** Goes up each time texts arrive: a row shown without its text reads it to show the text when it comes. */
  version = $state(0);
  /** Why the texts stopped coming, or ''. */
  failure = $state('');
  /** Every line has its text. */
  complete = $state(false);

  readonly #handle: number;
  readonly #lines: DiffLine[];
  readonly #hunkStarts: number[];
  readonly #read: ReadLines;
  readonly #loaded: Uint8Array;
  #missing: number;
  #next = 0;
  #wanted = -1;
  #holders = 0;
  #running = false;

  constructor(handle: number, expanded: ExpandedDiff, carried: number, read: ReadLines) {
    this.#handle = handle;
    this.#lines = expanded.lines;
    this.#hunkStarts = expanded.hunkStarts;
    this.#read = read;
    this.#loaded = new Uint8Array(this.#lines.length);
    const first = Math.min(carried, this.#lines.length);
    this.#loaded.fill(1, 0, first);
    this.#missing = this.#lines.length - first;
    this.complete = this.#missing === 0;
  }

  /** Line `line` of hunk `hunk` has its text. */
  has(hunk: number, line: number): boolean {
    return this.#loaded[this.#hunkStarts[hunk] + line] === 1;
  }

  /** Reads the texts from line `line` of hunk `hunk` on next. */
  want(hunk: number, line: number): void {
    const at = (this.#hunkStarts[hunk] ?? this.#lines.length) + line;
    if (at < this.#lines.length && !this.#loaded[at]) this.#wanted = at;
  }

  /**
   * Keeps the texts coming until the returned function is called: a viewer
   * holds the diff it shows, so a diff nobody shows any more reads nothing.
   */
  hold(): () => void {
    this.#holders++;
    void this.#run();
    let held = true;
    return () => {
      if (held) this.#holders--;
      held = false;
    };
  }

  async #run(): Promise<void> {
    if (this.#running) return;
    this.#running = true;
    try {
      for (;;) {
        // One page a frame, each after the rows in view have been painted:
        // reading never holds the window back.
        await afterPaint();
        if (this.#holders === 0 || this.failure) break;
        const start = this.#nextStart();
        if (start < 0) break;
        let texts: string[];
        try {
          texts = await this.#read(this.#handle, start, PAGE_LINES);
        } catch (e) {
          this.failure = errorText(e);
          break;
        }
        if (texts.length === 0) {
          this.failure = `no text came for line ${start + 1} of the diff`;
          break;
        }
        this.#fill(start, texts);
      }
    } finally {
      this.#running = false;
    }
  }

  /** The first line of the next page: the wanted part, else the first line still without text. */
  #nextStart(): number {
    if (this.#wanted >= 0) {
      const wanted = this.#wanted;
      this.#wanted = -1;
      if (!this.#loaded[wanted]) return wanted;
    }
    while (this.#next < this.#lines.length && this.#loaded[this.#next]) this.#next++;
    return this.#next < this.#lines.length ? this.#next : -1;
  }

  #fill(start: number, texts: string[]): void {
    const end = Math.min(this.#lines.length, start + texts.length);
    for (let at = start; at < end; at++) {
      if (this.#loaded[at]) continue;
      this.#lines[at].content = texts[at - start];
      this.#loaded[at] = 1;
      this.#missing--;
    }
    this.version++;
    if (this.#missing === 0) this.complete = true;
  }
}

const readLines: ReadLines = (handle, start, count) => invoke('file_diff_lines', { handle, start, count });

/** The FileDiff of a file diff command's answer; a paged one brings its texts in through `pages`. */
export function openFileDiff(answer: FileDiffAnswer, read: ReadLines = readLines): FileDiff {
  if (!isPaged(answer)) return answer;
  const expanded = expandPaged(answer);
  expanded.diff.pages = new DiffPages(answer.handle, expanded, answer.lines.length, read);
  return expanded.diff;
}
