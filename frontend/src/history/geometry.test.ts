import { describe, expect, it } from 'vitest';
import { LANE_COLOURS, graphWidth, laneColour, laneColumns, laneX, scrollTargetFor, visibleRange } from './geometry';

describe('lanes', () => {
  it.each([
    [0, 24],
    [1, 38],
    [16, 248],
    [20, 248],
  ])('%i lanes make a canvas %i px wide', (lanes, width) => {
    expect(graphWidth(lanes)).toBe(width);
  });

  it('puts lanes 15 and above in the sixteenth column, each in its own colour', () => {
    expect([0, 1, 14, 15, 16, 19].map((lane) => laneX(lane))).toEqual([12, 26, 208, 222, 222, 222]);
    expect([15, 16, 17, 18, 19].map(laneColour)).toEqual(LANE_COLOURS.slice(5));
    expect(laneColour(10)).toBe(laneColour(0));
  });
});

describe('lane columns in the room the texts leave', () => {
  // 24 px of margins, then 14 px a column.
  it.each([
    ['every lane fits', 3, 1000, 3],
    ['the widest graph fits', 40, 1000, 16],
    ['exactly four columns', 16, 24 + 4 * 14, 4],
    ['a pixel short of five', 16, 24 + 5 * 14 - 1, 4],
    ['no room keeps two', 16, -50, 2],
    ['no room and one lane', 1, -50, 1],
    ['an unmeasured row', 9, Infinity, 9],
    ['no lanes', 0, 500, 0],
  ])('%s: %i lanes in %i px draw %i columns', (_name, lanes, room, columns) => {
    expect(laneColumns(lanes, room)).toBe(columns);
    expect(graphWidth(columns)).toBeLessThanOrEqual(Math.max(room, graphWidth(Math.min(lanes, 2))));
  });

  it('lets the lanes past the last column share it', () => {
    expect([0, 1, 2, 7].map((lane) => laneX(lane, 3))).toEqual([12, 26, 40, 40]);
    expect(laneX(5, 0)).toBe(12);
  });
});

describe('visibleRange', () => {
  it.each([
    ['the top', 0, 280, 1000, 0, 10],
    ['a partly scrolled row', 300, 280, 1000, 10, 21],
    ['the end', 27_720, 280, 1000, 990, 999],
    ['an empty graph', 0, 280, 0, 0, -1],
  ])('at %s', (_name, scrollTop, height, rows, first, last) => {
    expect(visibleRange(scrollTop, height, rows)).toEqual({ first, last });
  });
});

describe('scrollTargetFor', () => {
  it.each([
    ['well inside stays', 10, 0, 560, null],
    ['the top row moves', 10, 280, 560, 280 - 560 / 3],
    ['near the bottom moves', 19, 0, 560, 19 * 28 - 560 / 3],
    ['row 0 goes to 0', 0, 28, 560, 0],
  ])('%s', (_name, index, scrollTop, height, target) => {
    expect(scrollTargetFor(index, scrollTop, height)).toBe(target);
  });
});
