import { describe, expect, it } from 'vitest';
import { historyFollowingRenames, incomingWhen, pullLabel, rowWindow } from './insight';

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

describe('history across renames', () => {
  const c = (id: string) => ({ id, shortId: id, summary: id, authorName: '', authorEmail: '', time: 0, parentIds: [] });
  // c5 edits new.txt; c4 renames old.txt to new.txt; c3 and c1 edit old.txt; c2 edits other files.
  const histories: Record<string, string[]> = {
    'new.txt': ['c5', 'c4'],
    'old.txt': ['c6', 'c4', 'c3', 'c1'],
  };
  const source = {
    history: async (file: string, limit: number) => (histories[file] ?? []).slice(0, limit).map(c),
    renamedFrom: async (id: string, file: string) => (id === 'c4' && file === 'new.txt' ? 'old.txt' : null),
  };

  it('continues with the former path below the rename, skipping its later commits', async () => {
    const ids = (await historyFollowingRenames(source, 'new.txt', 200)).map((x) => x.id);
    expect(ids).toEqual(['c5', 'c4', 'c3', 'c1']);
  });

  it('stops at the limit and lists a file without renames as it is', async () => {
    expect((await historyFollowingRenames(source, 'new.txt', 3)).map((x) => x.id)).toEqual(['c5', 'c4', 'c3']);
    expect((await historyFollowingRenames(source, 'old.txt', 200)).map((x) => x.id)).toEqual(['c6', 'c4', 'c3', 'c1']);
    expect(await historyFollowingRenames(source, 'never.txt', 200)).toEqual([]);
  });
});
