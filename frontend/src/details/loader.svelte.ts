// The loading half of a change-set panel: one subject (a commit, a
// comparison, a stash entry) at a time, its file list and the diff of the
// selected file. Answers for an earlier subject or an earlier selection are
// dropped, so clicking quickly through commits never shows a stale diff.
import { errorText } from '../lib/errors';
import { openFileDiff } from '../diff/pages.svelte';
import type { FileDiff, FileDiffAnswer } from '../diff/types';
import type { ChangedFile } from './changeSet';

export interface ChangeSetSource {
  /** The file list of the subject. */
  list(): Promise<ChangedFile[]>;
  /** The diff of one file of the subject. */
  diff(file: string, ignoreWhitespace: boolean): Promise<FileDiffAnswer>;
}

export class ChangeSetLoader {
  files = $state.raw<ChangedFile[]>([]);
  selectedPath = $state('');
  diff = $state.raw<FileDiff | null>(null);
  error = $state('');
  loading = $state(false);
  ignoreWhitespace = $state(false);

  #source: ChangeSetSource | null = null;
  #subject = 0;
  #pick = 0;

  /** The number of the subject shown; a caller's own answers compare against it. */
  get subject(): number {
    return this.#subject;
  }

  /**
   * Shows a new subject: clears the list, the selection, the diff and the
   * error, reads the list and selects the file `choose` names (the first by
   * default). Resolves with the subject's number once its list arrived, or
   * null when it failed or another subject replaced it meanwhile.
   */
  async open(
    source: ChangeSetSource,
    choose: (files: ChangedFile[]) => string | null = (f) => f[0]?.path ?? null,
  ): Promise<number | null> {
    const subject = ++this.#subject;
    this.#source = source;
    this.files = [];
    this.selectedPath = '';
    this.diff = null;
    this.error = '';
    this.loading = true;
    try {
      const files = await source.list();
      if (subject !== this.#subject) return null;
      this.files = files;
      const first = choose(files);
      if (first !== null) void this.select(first);
      return subject;
    } catch (e) {
      if (subject === this.#subject) this.error = errorText(e);
      return null;
    } finally {
      if (subject === this.#subject) this.loading = false;
    }
  }

  /** Selects a file and loads its diff. */
  async select(path: string): Promise<void> {
    const source = this.#source;
    if (!source) return;
    const subject = this.#subject;
    const pick = ++this.#pick;
    this.selectedPath = path;
    this.diff = null;
    try {
      const answer = await source.diff(path, this.ignoreWhitespace);
      if (subject === this.#subject && pick === this.#pick) this.diff = openFileDiff(answer);
    } catch (e) {
      if (subject === this.#subject && pick === this.#pick) this.error = errorText(e);
    }
  }

  /** Shows no subject: answers still on their way are dropped. */
  clear(): void {
    this.#subject++;
    this.#source = null;
    this.files = [];
    this.selectedPath = '';
    this.diff = null;
    this.error = '';
    this.loading = false;
  }

  setIgnoreWhitespace(flag: boolean): void {
    this.ignoreWhitespace = flag;
    if (this.selectedPath) void this.select(this.selectedPath);
  }
}
