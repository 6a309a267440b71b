import { expect, test } from 'vitest';
import { BLOCK_ROWS, buildLayout, renderWindow, totalHeight, visibleSlices } from './virtual';

// Three hunks of 2, 1000 and 0 rows; headers 30 px, rows 10 px.
const layout = buildLayout([2, 1000, 0], 30, 10);

test('offsets of hunks and the whole height', () => {
  expect([...layout.tops]).toEqual([0, 50, 10080, 10110]);
  expect(totalHeight(layout)).toBe(10110);
});

test.each([
  // window [top, bottom) → [hunk, start, end] slices
  [0, 40, [[0, 0, 1]]],
  [0, 100, [[0, 0, 2], [1, 0, 2]]],
  [45, 95, [[0, 1, 2], [1, 0, 2]]],
  [5000, 5100, [[1, 492, 502]]],
  [10000, 20000, [[1, 992, 1000], [2, 0, 0]]],
  [20000, 30000, []],
])('window %d..%d', (top, bottom, slices) => {
  expect(visibleSlices(layout, top, bottom).map((s) => [s.hunk, s.start, s.end])).toEqual(slices);
});

test('the render window moves in whole blocks and covers the view with a margin', () => {
  const block = BLOCK_ROWS * 10;
  const [top, bottom] = renderWindow(5000, 600, 10);
  expect(top % block).toBe(0);
  expect(bottom % block).toBe(0);
  expect(top).toBeLessThanOrEqual(5000 - 300);
  expect(bottom).toBeGreaterThanOrEqual(5600 + 300);
  // A small scroll keeps the same window.
  expect(renderWindow(5005, 600, 10)).toEqual([top, bottom]);
  expect(renderWindow(0, 600, 10)[0]).toBe(0);
});
