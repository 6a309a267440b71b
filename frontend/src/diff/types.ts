// The diff of one file as the back end answers it (workdir_file_diff,
// file_diff, compare_commits_file_diff and the stash diff all give this form,
// or for a large diff the paged form below).
import type { DiffPages } from './pages.svelte';

export type DeltaKind = 'added' | 'deleted' | 'modified' | 'renamed' | 'copied' | 'typeChange';
export type DiffLineKind = 'context' | 'addition' | 'deletion';

export interface DiffLine {
  kind: DiffLineKind;
  oldLineno: number | null;
  newLineno: number | null;
  content: string;
}

export interface DiffHunk {
  header: string;
  lines: DiffLine[];
}

export interface LfsPointer {
  oid: string;
  size: number;
}

export interface FileDiff {
  path: string;
  oldPath: string | null;
  status: DeltaKind;
  isBinary: boolean;
  isSubmodule?: boolean;
  lfsOld: LfsPointer | null;
  lfsNew: LfsPointer | null;
  hunks: DiffHunk[];
  /** Set on a diff read from a paged answer: brings the texts of its lines in. */
  pages?: DiffPages;
}

/**
 * One hunk of a paged answer: one letter per line (' ' context, '+'
 * addition, '-' deletion); a context or deletion line takes the next old
 * number from `oldStart`, a context or addition line the next new one from
 * `newStart`.
 */
export interface PagedHunk {
  header: string;
  oldStart: number;
  newStart: number;
  kinds: string;
}

/**
 * The first answer for a diff of many lines: everything but the texts of its
 * later lines, which `file_diff_lines` gives in pages under `handle`.
 * `lines` holds the texts of the first lines, in order over all hunks.
 */
export interface PagedFileDiff extends Omit<FileDiff, 'hunks' | 'pages'> {
  hunks: PagedHunk[];
  lineCount: number;
  handle: number;
  lines: string[];
}

/** What the file diff commands answer. */
export type FileDiffAnswer = FileDiff | PagedFileDiff;

/** An action offered in every hunk header; `lineIndexes` is null for the whole hunk. */
export interface HunkAction {
  label: string;
  danger: boolean;
  onapply: (hunkIndex: number, lineIndexes: number[] | null) => void;
}

export type DiffMode = 'unified' | 'split';
