// Scrolling through histories taller than a web engine can lay out.
//
// Rows are 28 px high, so a million commits make 28 million pixels, close to
// the largest height an engine lays out (about 33 million; taller content is
// cut off and its last rows cannot be reached). The row space (index × 28) is
// therefore kept apart from the scroll area's own offset: up to
// MAX_SCROLL_HEIGHT the two are the same; beyond it the scroll area is
// MAX_SCROLL_HEIGHT high and its offset is scaled onto the row space, so that
// the top of the scroll area shows row 0 and its bottom the last row.

/** Tallest scroll area used; well below every engine's layout limit. */
export const MAX_SCROLL_HEIGHT = 15_000_000;

export interface ScrollMap {
  /** Height of the row space (every row). */
  contentHeight: number;
  /** Height given to the scroll area's content. */
  areaHeight: number;
  /** Row-space pixels per scroll-area pixel (1 for histories that fit). */
  ratio: number;
  toRowSpace(areaOffset: number): number;
  toArea(rowSpaceOffset: number): number;
}

export function makeScrollMap(
  contentHeight: number,
  viewportHeight: number,
  limit: number = MAX_SCROLL_HEIGHT,
): ScrollMap {
  const content = Math.max(0, contentHeight);
  if (content <= limit) {
    return { contentHeight: content, areaHeight: content, ratio: 1, toRowSpace: (o) => o, toArea: (o) => o };
  }
  // Both ranges end where the viewport shows their last pixel; map those ends
  // onto each other.
  const view = Math.max(0, Math.min(viewportHeight, limit / 2));
  const ratio = (content - view) / (limit - view);
  const maxRow = content - view;
  const maxArea = limit - view;
  return {
    contentHeight: content,
    areaHeight: limit,
    ratio,
    toRowSpace: (o) => Math.min(maxRow, Math.max(0, o * ratio)),
    toArea: (o) => Math.min(maxArea, Math.max(0, o / ratio)),
  };
}

/**
 * Where a row (at `rowTop` in the row space) sits inside the scroll area's
 * content: rows are placed relative to the current offset, so that they
 * appear at the same place in the viewport whatever the ratio.
 */
export function placeInArea(rowTop: number, rowSpaceOffset: number, areaOffset: number): number {
  return areaOffset + (rowTop - rowSpaceOffset);
}
