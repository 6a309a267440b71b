// The window's graph search: the mode, the input, the results and the matching
// files of the selected commit. It belongs to the window, so a repository
// switch keeps the mode and the input but clears the results, and answers
// asked for another repository or an older input are dropped.
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import { traceFailure } from '../lib/failures';
import { traceOnceAfterPaint } from '../lib/trace';
import type { GraphRow, RefInfo } from '../lib/types';
import { debounceMs, marksFiles, MIN_QUERY, SEARCH_LIMIT, type SearchMode } from './search';

export interface SearchHost {
  invoke: Invoke;
  /** The active repository's path, or null. */
  repoPath(): string | null;
  /** Shows a failed search in the window's error bar. */
  onerror(text: string): void;
  /** Scrolls the graph back to the selected commit (after clearing). */
  scrollToSelected(): void;
}

export class GraphSearch {
  mode = $state<SearchMode>('commits');
  query = $state('');
  results = $state.raw<GraphRow[] | null>(null);
  codeSearchFiles = $state.raw<string[] | null>(null);
  jumpRef = $state.raw<RefInfo | null>(null);
  /** A search was sent and its answer has not come yet. */
  searching = $state(false);

  #timer: ReturnType<typeof setTimeout> | null = null;
  #filesSeq = 0;
  /** Counts searches sent and stops; only the latest one's answer is taken. */
  #searchSeq = 0;
  /** The repository whose code search (a git run) is in progress, if any. */
  #codeSearchPath: string | null = null;

  constructor(private readonly host: SearchHost) {}

  get trimmed(): string {
    return this.query.trim();
  }

  /** Every change of the input: a short query hides the list, else the search runs after the pause. */
  scheduleSearch(): void {
    this.#cancel();
    if (this.trimmed.length < MIN_QUERY) {
      this.stop();
      this.results = null;
      return;
    }
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.runSearch();
    }, debounceMs(this.mode));
  }

  async runSearch(): Promise<void> {
    const path = this.host.repoPath();
    const query = this.trimmed;
    if (!path || query.length < MIN_QUERY) return;
    const mode = this.mode;
    // A commit search does not replace a code search in the back end.
    if (mode === 'commits') this.stop();
    const seq = ++this.#searchSeq;
    const latest = () => seq === this.#searchSeq && this.host.repoPath() === path;
    this.searching = true;
    // A code search sent now replaces the repository's running one in the
    // back end, which stops that one's git.
    this.#codeSearchPath = mode === 'commits' ? null : path;
    try {
      const rows =
        mode === 'commits'
          ? await this.host.invoke('search_commits', { path, query, limit: SEARCH_LIMIT })
          : await this.host.invoke('search_code', { path, mode, query, limit: SEARCH_LIMIT });
      if (latest() && this.trimmed === query && this.mode === mode) {
        this.results = rows;
        traceOnceAfterPaint('search results painted');
      }
    } catch (e) {
      // A search replaced or stopped meanwhile answers that it was stopped: not news.
      if (latest()) this.host.onerror(errorText(e));
    } finally {
      if (seq === this.#searchSeq) {
        this.searching = false;
        this.#codeSearchPath = null;
      }
    }
  }

  /**
   * Stops the search in progress: its answer is dropped, and a code search's
   * git run ends (a blank search of the repository replaces it in the back end).
   */
  stop(): void {
    this.#cancel();
    if (!this.searching) return;
    this.#searchSeq++;
    this.searching = false;
    const path = this.#codeSearchPath;
    this.#codeSearchPath = null;
    if (path === null) return;
    this.host.invoke('search_code', { path, mode: null, query: '', limit: SEARCH_LIMIT }).catch((e) => {
      traceFailure('stopping a code search', e);
    });
  }

  setMode(mode: SearchMode): void {
    this.mode = mode;
    if (this.query !== '') this.scheduleSearch();
  }

  /** Empties the input and the results and scrolls the graph back to the selected commit. */
  clear(): void {
    this.stop();
    this.query = '';
    this.results = null;
    this.codeSearchFiles = null;
    this.host.scrollToSelected();
  }

  /** Another repository became active: its graph has other rows. */
  repositoryChanged(): void {
    this.stop();
    this.results = null;
    this.codeSearchFiles = null;
  }

  /**
   * The files of the selected commit that a code or regex search matches; the
   * answer is kept only while no later call (another commit, mode or input)
   * replaced it and the mode still marks files.
   */
  async updateMatchingFiles(commitId: string | null): Promise<void> {
    const path = this.host.repoPath();
    const query = this.trimmed;
    const seq = ++this.#filesSeq;
    if (!commitId || !path || !marksFiles(this.mode) || query.length < MIN_QUERY) {
      this.codeSearchFiles = null;
      return;
    }
    try {
      const files = await this.host.invoke('code_search_files', { path, commitId, query });
      if (seq === this.#filesSeq && marksFiles(this.mode) && this.host.repoPath() === path) {
        this.codeSearchFiles = files;
      }
    } catch (e) {
      // Marking is a hint: without the answer no file is marked.
      traceFailure('finding the matching files of a commit', e);
      if (seq === this.#filesSeq) this.codeSearchFiles = null;
    }
  }

  #cancel(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
