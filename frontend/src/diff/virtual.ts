// Which rows of a long diff are in the DOM. Every hunk is a header of fixed
// height followed by rows of fixed height (lines never wrap), so the offset of
// any row is known without rendering it and only the rows near the visible
// part are built; all of them stay reachable by scrolling.

export interface DiffLayout {
  /** tops[k] is the offset of hunk k; tops[hunks] is the whole height. */
  tops: Float64Array;
  counts: number[];
  headerHeight: number;
  rowHeight: number;
}

export function buildLayout(counts: number[], headerHeight: number, rowHeight: number): DiffLayout {
  const tops = new Float64Array(counts.length + 1);
  for (let k = 0; k < counts.length; k++) tops[k + 1] = tops[k] + headerHeight + counts[k] * rowHeight;
  return { tops, counts, headerHeight, rowHeight };
}

export function totalHeight(layout: DiffLayout): number {
  return layout.tops[layout.counts.length];
}

/** Rows [start, end) of hunk `hunk` that fall in the window. */
export interface Slice {
  hunk: number;
  start: number;
  end: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The hunks that meet the window [top, bottom) and the rows of each inside it. */
export function visibleSlices(layout: DiffLayout, top: number, bottom: number): Slice[] {
  const { tops, counts, headerHeight, rowHeight } = layout;
  let lo = 0;
  let hi = counts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid + 1] <= top) lo = mid + 1;
    else hi = mid;
  }
  const slices: Slice[] = [];
  for (let k = lo; k < counts.length && tops[k] < bottom; k++) {
    const body = tops[k] + headerHeight;
    slices.push({
      hunk: k,
      start: clamp(Math.floor((top - body) / rowHeight), 0, counts[k]),
      end: clamp(Math.ceil((bottom - body) / rowHeight), 0, counts[k]),
    });
  }
  return slices;
}

/** Rows are added and dropped in blocks of this many, so small scrolls change nothing. */
export const BLOCK_ROWS = 32;

/** The window to render for a scroll position: the view, half a view more on each side, in whole blocks. */
export function renderWindow(scrollTop: number, viewHeight: number, rowHeight: number): [number, number] {
  const block = BLOCK_ROWS * rowHeight;
  const margin = viewHeight / 2;
  const top = Math.max(0, Math.floor((scrollTop - margin) / block) * block);
  const bottom = Math.ceil((scrollTop + viewHeight + margin) / block) * block;
  return [top, Math.max(bottom, top + block)];
}
