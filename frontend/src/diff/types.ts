// The diff of one file as the back end answers it (workdir_file_diff,
// file_diff, compare_commits_file_diff and the stash diff all give this form).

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
}

/** An action offered in every hunk header; `lineIndexes` is null for the whole hunk. */
export interface HunkAction {
  label: string;
  danger: boolean;
  onapply: (hunkIndex: number, lineIndexes: number[] | null) => void;
}

export type DiffMode = 'unified' | 'split';
