// The diff of one file as the page holds it: the back end's record
// (lib/types.ts) with the pages a large diff's line texts come from.
import type { FileDiffRecord } from '../lib/types';
import type { DiffPages } from './pages.svelte';

export type {
  DeltaKind,
  DiffHunk,
  DiffLine,
  DiffLineKind,
  FileDiffAnswer,
  LfsPointer,
  PagedFileDiff,
  PagedHunk,
} from '../lib/types';

export interface FileDiff extends FileDiffRecord {
  /** Set on a diff read from a paged answer: brings the texts of its lines in. */
  pages?: DiffPages;
}

/** An action offered in every hunk header; `lineIndexes` is null for the whole hunk. */
export interface HunkAction {
  label: string;
  danger: boolean;
  onapply: (hunkIndex: number, lineIndexes: number[] | null) => void;
}

export type DiffMode = 'unified' | 'split';
