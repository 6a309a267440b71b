// The rows of the graph view, fetched page by page for the visible range.
//
// `live` holds the pages fetched since the last reload, `stale` the pages of
// the load before it, shown until each is replaced, so that a refresh does not
// flash. Every load has a generation: an answer is applied only when it
// belongs to the current repository and to the current load, so a page that
// was on its way during a reload can never stand in for the fresh one.
import { errorText } from '../lib/errors';
import type { GraphPage, GraphRow } from '../lib/types';
import { PAGE_SIZE, pageStartOf } from './geometry';

/** Rows fetched beyond the visible ones in the direction of the scroll. */
export const PREFETCH_AHEAD = PAGE_SIZE;
/** Rows fetched beyond the visible ones against it (and on both sides before any scroll). */
export const PREFETCH_BEHIND = PAGE_SIZE / 4;

/**
 * The rows to have at hand for rows `first` to `last` in view, the view last
 * moving down (1), up (-1) or not yet (0): a page is asked for before the
 * scroll reaches it, so that a fast scroll finds its rows already there
 * rather than waiting a round trip with blank rows.
 */
export function wantedRange(
  first: number,
  last: number,
  direction: -1 | 0 | 1,
  rowCount: number,
): { first: number; last: number } {
  if (last < first) return { first, last };
  const above = direction < 0 ? PREFETCH_AHEAD : PREFETCH_BEHIND;
  const below = direction > 0 ? PREFETCH_AHEAD : PREFETCH_BEHIND;
  return { first: Math.max(0, first - above), last: Math.min(rowCount - 1, last + below) };
}

export type FetchPage = (path: string, start: number, count: number) => Promise<GraphPage>;

export interface PageEvents {
  /** The pages changed: recompute the rows and redraw. */
  changed: () => void;
  /** A page could not be fetched. */
  failed: (text: string) => void;
}

export class GraphPages {
  readonly live = new Map<number, GraphPage>();
  stale = new Map<number, GraphPage>();
  readonly pending = new Set<number>();
  /** Rows of the live pages by commit id. */
  private readonly liveIds = new Map<string, GraphRow>();
  private path = '';
  private generation = 0;

  constructor(
    private readonly fetchPage: FetchPage,
    private readonly events: PageEvents,
  ) {}

  get repoPath(): string {
    return this.path;
  }

  /**
   * Starts a new load. With `keep` the live pages become the stale ones (a
   * refresh of the same repository); without, nothing of the old load stays.
   */
  reset(path: string, keep: boolean): void {
    this.stale = keep && path === this.path ? new Map(this.live) : new Map();
    this.path = path;
    this.live.clear();
    this.liveIds.clear();
    this.pending.clear();
    this.generation++;
  }

  /** Fetches the pages of rows `first` to `last` that are neither loaded nor on their way. */
  load(first: number, last: number): void {
    if (last < first) return;
    for (let start = pageStartOf(first); start <= last; start += PAGE_SIZE) {
      if (this.live.has(start) || this.pending.has(start)) continue;
      this.pending.add(start);
      const path = this.path;
      const generation = this.generation;
      const current = () => generation === this.generation && path === this.path;
      this.fetchPage(path, start, PAGE_SIZE).then(
        (page) => {
          if (!current()) return;
          this.pending.delete(start);
          this.live.set(start, page);
          for (const row of page.rows) this.liveIds.set(row.id, row);
          this.stale.delete(start);
          this.events.changed();
        },
        (error: unknown) => {
          if (!current()) return;
          this.pending.delete(start);
          this.events.failed(errorText(error));
        },
      );
    }
  }

  /** Row `index` from the live pages, else from the stale ones. */
  rowAt(index: number): GraphRow | undefined {
    const start = pageStartOf(index);
    const at = index - start;
    return this.live.get(start)?.rows[at] ?? this.stale.get(start)?.rows[at];
  }

  /** Whether row `index` comes from a live page. */
  isLive(index: number): boolean {
    return this.live.get(pageStartOf(index))?.rows[index - pageStartOf(index)] !== undefined;
  }

  /** The row of commit `id` among the live pages. */
  findLive(id: string | null): GraphRow | undefined {
    return id ? this.liveIds.get(id) : undefined;
  }
}
