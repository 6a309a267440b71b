// The range diff dialog's state and rules: comparing two commit ranges with
// git's range-diff, which entry it selects, the counts of its badges and the
// colour class of each line of a commit's inner diff.
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { RangeDiff, RangeDiffEntry } from '../lib/types';

// The last rewrite of HEAD (an amend, a rebase): the commits only the old
// HEAD had against those only the new one has. git takes two ranges only
// when both are ranges.
export const DEFAULT_RANGE1 = 'HEAD..HEAD@{1}';
export const DEFAULT_RANGE2 = 'HEAD@{1}..HEAD';

export const PRESETS: { label: string; range1: string; range2: string }[] = [
  { label: 'Last Reflog vs HEAD', range1: DEFAULT_RANGE1, range2: DEFAULT_RANGE2 },
  { label: 'Upstream vs HEAD@{1} / HEAD', range1: '@{upstream}..HEAD@{1}', range2: '@{upstream}..HEAD' },
];

/** The entry shown first: the first modified one, else the first that is not equal, else the first. */
export function initialEntry(entries: RangeDiffEntry[]): RangeDiffEntry | null {
  return (
    entries.find((e) => e.status === 'modified') ?? entries.find((e) => e.status !== 'equal') ?? entries[0] ?? null
  );
}

export interface RangeCounts {
  equal: number;
  modified: number;
  deleted: number;
  added: number;
}

export function rangeCounts(entries: RangeDiffEntry[] | null | undefined): RangeCounts {
  const counts: RangeCounts = { equal: 0, modified: 0, deleted: 0, added: 0 };
  for (const e of entries ?? []) if (Object.hasOwn(counts, e.status)) counts[e.status] += 1;
  return counts;
}

/** The status mark of an entry and its title. */
export function statusMark(status: string): { mark: string; title: string } {
  switch (status) {
    case 'equal':
      return { mark: '=', title: 'Equal (=)' };
    case 'modified':
      return { mark: '!', title: 'Modified (!)' };
    case 'deleted':
      return { mark: '<', title: 'Removed (<)' };
    default:
      return { mark: '>', title: 'Added (>)' };
  }
}

/**
 * The extra class of an inner diff line. range-diff indents each commit's
 * diff by four blanks; what follows decides: "++"/"--" are lines that differ
 * between the two versions of a changed line, "+"/"-" lines of the patch itself.
 */
export function diffLineClass(line: string): string | null {
  const text = line.startsWith('    ') ? line.slice(4) : line;
  if (text.startsWith('++')) return 'line-add2';
  if (text.startsWith('--')) return 'line-del2';
  if (text.startsWith('+')) return 'line-add';
  if (text.startsWith('-')) return 'line-del';
  if (text.startsWith('@@')) return 'line-hunk';
  if (text.startsWith('diff ') || text.startsWith('index ')) return 'line-header';
  return null;
}

/** How many search answers are read to find a commit by its abbreviated id (a summary may hold the same text). */
export const JUMP_SEARCH_LIMIT = 50;

/** The whole id of the first row whose id begins with `abbreviated`, or null. */
export function idWithPrefix(rows: { id: string }[], abbreviated: string): string | null {
  const prefix = abbreviated.toLowerCase();
  return rows.find((r) => r.id.startsWith(prefix))?.id ?? null;
}

export class RangeDiffState {
  range1 = $state(DEFAULT_RANGE1);
  range2 = $state(DEFAULT_RANGE2);
  loading = $state(false);
  error = $state('');
  result = $state.raw<RangeDiff | null>(null);
  selected = $state.raw<RangeDiffEntry | null>(null);
  // Answers to an earlier compare that arrive late are dropped.
  #ticket = 0;

  constructor(
    private readonly invoke: Invoke,
    private readonly repoPath: () => string,
    range1: string,
    range2: string,
  ) {
    this.range1 = range1;
    this.range2 = range2;
  }

  get canCompare(): boolean {
    return !this.loading && this.range1.trim() !== '' && this.range2.trim() !== '';
  }

  get counts(): RangeCounts {
    return rangeCounts(this.result?.entries);
  }

  async compare(): Promise<void> {
    const range1 = this.range1.trim();
    const range2 = this.range2.trim();
    if (range1 === '' || range2 === '') return;
    const ticket = ++this.#ticket;
    this.loading = true;
    this.error = '';
    this.selected = null;
    try {
      const result = await this.invoke('range_diff', { path: this.repoPath(), range1, range2 });
      if (ticket !== this.#ticket) return;
      this.result = result;
      this.selected = initialEntry(result.entries);
    } catch (e) {
      if (ticket !== this.#ticket) return;
      this.error = errorText(e);
      this.result = null;
    } finally {
      if (ticket === this.#ticket) this.loading = false;
    }
  }

  /**
   * The whole id of a commit git's output names by an abbreviated id, as the
   * commit graph has it: the graph finds a row by its whole id only. Null,
   * with the reason shown, when the graph does not hold the commit (one the
   * rebase left behind, say) or the search failed.
   */
  async graphIdOf(abbreviated: string): Promise<string | null> {
    this.error = '';
    try {
      const rows = await this.invoke('search_commits', {
        path: this.repoPath(),
        query: abbreviated,
        limit: JUMP_SEARCH_LIMIT,
      });
      const id = idWithPrefix(rows, abbreviated);
      if (id === null) this.error = `Commit ${abbreviated} is not in the commit graph.`;
      return id;
    } catch (e) {
      this.error = errorText(e);
      return null;
    }
  }

  preset(range1: string, range2: string): Promise<void> {
    this.range1 = range1;
    this.range2 = range2;
    return this.compare();
  }
}
