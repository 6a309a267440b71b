// Sizes and coordinates of the commit graph: rows, lanes, colours and the
// rows inside a viewport. Every value is in CSS pixels.

export const ROW_HEIGHT = 28;
export const LANE_WIDTH = 14;
/** From the canvas's left edge to the first lane's centre (and the same again on the right). */
export const GRAPH_MARGIN = 12;
export const PAGE_SIZE = 200;
/** Lane columns drawn at most; lanes from the last column on share it. */
export const MAX_LANES = 16;
/** Lane columns kept however narrow the graph: a branch and its merge still read as two lines. */
export const MIN_LANE_COLUMNS = 2;
export const DOT_RADIUS = 4;
export const HEAD_RING_RADIUS = DOT_RADIUS + 3.5;
/** Space between the canvas and the row texts. */
export const ROW_INDENT_GAP = 8;

// The graph is painted on a canvas, which takes colours as values and cannot
// read the theme's custom properties; the lanes look the same in the light and
// the dark appearance, so their colours are kept here, the page's only colour
// literals outside the theme.
export const LANE_COLOURS = [
  '#4e79a7',
  '#f28e2b',
  '#59a14f',
  '#e15759',
  '#b07aa1',
  '#76b7b2',
  '#d4a017',
  '#ff9da7',
  '#9c755f',
  '#86bcb6',
] as const;

/** The canvas width for `columns` lane columns. */
export function graphWidth(columns: number): number {
  return 2 * GRAPH_MARGIN + Math.min(Math.max(columns, 0), MAX_LANES) * LANE_WIDTH;
}

/**
 * The lane columns drawn in `room` px: one per lane (up to MAX_LANES), fewer
 * when the room is short, but never fewer than MIN_LANE_COLUMNS. A wide graph
 * (a long history has dozens of lanes open at once) gives way to the text
 * beside it this way: the lanes past the last column share it, as the lanes
 * past MAX_LANES always do.
 */
export function laneColumns(laneCount: number, room: number): number {
  const all = Math.min(Math.max(laneCount, 0), MAX_LANES);
  const fit = Math.floor((room - 2 * GRAPH_MARGIN) / LANE_WIDTH);
  return Math.max(Math.min(all, MIN_LANE_COLUMNS), Math.min(all, fit));
}

/** The x of a lane's centre when `columns` lane columns are drawn. */
export function laneX(lane: number, columns = MAX_LANES): number {
  return GRAPH_MARGIN + Math.min(lane, Math.max(columns, 1) - 1) * LANE_WIDTH;
}

export function laneColour(lane: number): string {
  return LANE_COLOURS[lane % LANE_COLOURS.length];
}

/** The y of a row's centre on the canvas, `scrollTop` being the offset of the row space. */
export function rowCenterY(index: number, scrollTop: number): number {
  return index * ROW_HEIGHT - scrollTop + ROW_HEIGHT / 2;
}

export function pageStartOf(index: number): number {
  return Math.floor(index / PAGE_SIZE) * PAGE_SIZE;
}

/**
 * The first and last row inside a viewport; `last` is below `first` when the
 * graph has no rows.
 */
export function visibleRange(scrollTop: number, viewportHeight: number, rowCount: number): { first: number; last: number } {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT));
  const last = Math.min(rowCount - 1, Math.ceil((scrollTop + viewportHeight) / ROW_HEIGHT));
  return { first, last };
}

/**
 * The scroll offset that brings row `index` into view, or null when it is
 * already well inside: a row less than one row from the top or two rows from
 * the bottom is moved to a third of the viewport.
 */
export function scrollTargetFor(index: number, scrollTop: number, viewportHeight: number): number | null {
  const top = index * ROW_HEIGHT;
  if (top < scrollTop + ROW_HEIGHT || top + 2 * ROW_HEIGHT > scrollTop + viewportHeight) {
    return Math.max(0, top - viewportHeight / 3);
  }
  return null;
}
