import { describe, expect, it } from 'vitest';
import type { GraphPage } from '../lib/types';
import { GraphPages, wantedRange } from './pages';
import { linearPage } from './testRows';

/** A page source whose answers the test releases one by one. */
function harness() {
  const calls: { path: string; start: number; count: number; resolve: (p: GraphPage) => void; reject: (e: unknown) => void }[] = [];
  const log = { changed: 0, errors: [] as string[] };
  const pages = new GraphPages(
    (path, start, count) => new Promise((resolve, reject) => calls.push({ path, start, count, resolve, reject })),
    { changed: () => log.changed++, failed: (text) => log.errors.push(text) },
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { pages, calls, log, settle };
}

describe('GraphPages', () => {
  it('fetches each missing page of the visible range once', async () => {
    const { pages, calls, settle } = harness();
    pages.reset('/r', false);
    pages.load(150, 420);
    pages.load(190, 210);
    expect(calls.map((c) => [c.path, c.start, c.count])).toEqual([
      ['/r', 0, 200],
      ['/r', 200, 200],
      ['/r', 400, 200],
    ]);
    calls[1].resolve(linearPage(200, 200, 1000));
    await settle();
    expect(pages.rowAt(250)?.index).toBe(250);
    expect(pages.findLive(pages.rowAt(250)!.id)?.index).toBe(250);
    pages.load(150, 420);
    expect(calls).toHaveLength(3);
    pages.load(0, -1);
    expect(calls).toHaveLength(3);
  });

  it('keeps the old rows after a refresh until each fresh page arrives', async () => {
    const { pages, calls, log, settle } = harness();
    pages.reset('/r', false);
    pages.load(0, 10);
    calls[0].resolve(linearPage(0, 200, 1000));
    await settle();
    const old = pages.rowAt(3)!;

    pages.reset('/r', true);
    expect(pages.rowAt(3)).toBe(old);
    expect(pages.findLive(old.id)).toBeUndefined();
    pages.load(0, 10);
    const fresh = { ...linearPage(0, 200, 1001), rows: linearPage(0, 200, 1001).rows.map((r) => ({ ...r, summary: 'new' })) };
    calls[1].resolve(fresh);
    await settle();
    expect(pages.rowAt(3)?.summary).toBe('new');
    expect(pages.stale.size).toBe(0);
    expect(log.changed).toBe(2);
  });

  it('drops answers for an earlier load of the same repository and for another repository', async () => {
    const { pages, calls, log, settle } = harness();
    pages.reset('/a', false);
    pages.load(0, 10);
    pages.reset('/a', true); // a refresh: the answer on its way belongs to the old graph
    pages.load(0, 10);
    calls[0].resolve(linearPage(0, 200, 5));
    await settle();
    expect(pages.rowAt(0)).toBeUndefined();
    expect(pages.pending.has(0)).toBe(true);

    pages.reset('/b', false);
    pages.load(0, 10);
    calls[1].reject('gone');
    await settle();
    expect(log).toEqual({ changed: 0, errors: [] });
    calls[2].resolve(linearPage(0, 200, 5));
    await settle();
    expect(calls.map((c) => c.path)).toEqual(['/a', '/a', '/b']);
    expect(pages.rowAt(4)?.index).toBe(4);
  });

  it('reports a failed page and fetches it again on a later load', async () => {
    const { pages, calls, log, settle } = harness();
    pages.reset('/r', false);
    pages.load(0, 10);
    calls[0].reject('object not found');
    await settle();
    expect(log.errors).toEqual(['object not found']);
    expect(pages.rowAt(0)).toBeUndefined();
    pages.load(0, 10);
    expect(calls).toHaveLength(2);
  });
});

describe('the rows fetched ahead of the view', () => {
  it.each([
    ['at rest', 1000, 1020, 0, 10_000, 950, 1070],
    ['moving down', 1000, 1020, 1, 10_000, 950, 1220],
    ['moving up', 1000, 1020, -1, 10_000, 800, 1070],
    ['at the top', 0, 20, -1, 10_000, 0, 70],
    ['at the end', 9980, 9999, 1, 10_000, 9930, 9999],
    ['an empty graph', 0, -1, 1, 0, 0, -1],
  ] as const)('%s', (_name, first, last, direction, rows, wantFirst, wantLast) => {
    expect(wantedRange(first, last, direction, rows)).toEqual({ first: wantFirst, last: wantLast });
  });

  it('asks for the next page while the view is still on the one before', () => {
    const { pages, calls } = harness();
    pages.reset('/r', false);
    const { first, last } = wantedRange(180, 195, 1, 1000);
    pages.load(first, last);
    expect(calls.map((c) => c.start)).toEqual([0, 200]);
  });
});
