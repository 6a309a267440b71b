import { describe, expect, it } from 'vitest';
import { MAX_SCROLL_HEIGHT, makeScrollMap, placeInArea } from './scrollMap';
import { ROW_HEIGHT } from './geometry';

describe('makeScrollMap', () => {
  it('is the identity while the history fits', () => {
    const map = makeScrollMap(300_000 * ROW_HEIGHT, 600);
    expect(map.areaHeight).toBe(8_400_000);
    expect(map.toRowSpace(12_345)).toBe(12_345);
    expect(map.toArea(12_345)).toBe(12_345);
  });

  it.each([1_200_000, 10_000_000])('reaches every row of %i commits', (rows) => {
    const vh = 600;
    const map = makeScrollMap(rows * ROW_HEIGHT, vh);
    expect(map.areaHeight).toBe(MAX_SCROLL_HEIGHT);
    // The area's last offset shows the last row at the bottom of the viewport.
    expect(map.toRowSpace(MAX_SCROLL_HEIGHT - vh)).toBe(rows * ROW_HEIGHT - vh);
    expect(map.toRowSpace(0)).toBe(0);
    const middle = 500_000 * ROW_HEIGHT;
    expect(map.toRowSpace(map.toArea(middle))).toBeCloseTo(middle, 6);
    // Offsets past either end are kept inside.
    expect(map.toArea(rows * ROW_HEIGHT * 2)).toBe(MAX_SCROLL_HEIGHT - vh);
  });

  it('places rows relative to the current offset', () => {
    expect(placeInArea(5_000 * ROW_HEIGHT, 5_000 * ROW_HEIGHT - 14, 2_000_000)).toBe(2_000_014);
    expect(placeInArea(280, 100, 100)).toBe(280);
  });
});
