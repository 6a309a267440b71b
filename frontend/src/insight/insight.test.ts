import { describe, expect, it } from 'vitest';
import { incomingWhen, pullLabel, rowWindow } from './insight';

describe('rows in view', () => {
  it('builds only the rows near the view of a 10,000-line list, and all rows of a short one', () => {
    const [start, end] = rowWindow(100_000, 600, 20, 10_000);
    expect(start).toBeGreaterThan(4_900);
    expect(end).toBeLessThan(5_100);
    expect(start * 20).toBeLessThanOrEqual(100_000);
    expect(end * 20).toBeGreaterThanOrEqual(100_600);
    expect(rowWindow(0, 600, 20, 12)).toEqual([0, 12]);
    expect(rowWindow(0, 600, 20, 0)).toEqual([0, 0]);
  });
});

describe('incoming commits', () => {
  const now = 1_700_000_000;
  it.each([
    [30, 'just now'],
    [59 * 60, '59m ago'],
    [90 * 60, '1h ago'],
    [23 * 3600 + 3599, '23h ago'],
    [6 * 86_400, '6d ago'],
  ])('%i seconds ago reads %j', (ago, text) => expect(incomingWhen(now - ago, now)).toBe(text));

  it('shows the date of a commit older than a week', () => {
    const text = incomingWhen(now - 8 * 86_400, now);
    expect(text).not.toMatch(/ago/);
    expect(text).toBe(new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' }).format(new Date((now - 8 * 86_400) * 1000)));
  });

  it('labels Pull with the count, and without one for none', () => {
    expect(pullLabel(2)).toBe('Pull (2)');
    expect(pullLabel(0)).toBe('Pull');
  });
});
