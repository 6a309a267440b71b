import { describe, expect, it } from 'vitest';
import type { GraphRow } from '../lib/types';
import { RANGE_LIMIT_TEXT, arrowTarget, dialogOpen, rowClick, type SelectionContext } from './selection';
import { row } from './testRows';

const none = { shiftKey: false, ctrlKey: false, metaKey: false };
const shift = { ...none, shiftKey: true };
const ctrl = { ...none, ctrlKey: true };

/** Rows 0 to 1999 exist; `loaded` says which are in the pages. */
function context(fields: Partial<SelectionContext> & { loaded?: (i: number) => boolean } = {}) {
  const fetches: [number, number][] = [];
  const loaded = fields.loaded ?? (() => true);
  const ctx: SelectionContext = {
    selectedId: null,
    multi: [],
    findLive: (id) => (id ? [row(100), row(5)].find((r) => r.id === id) : undefined),
    rowAt: (i) => (loaded(i) ? row(i) : undefined),
    fetchRows: async (start, count) => {
      fetches.push([start, count]);
      return Array.from({ length: count }, (_, k) => row(start + k));
    },
    ...fields,
  };
  return { ctx, fetches };
}

const indices = (outcome: Awaited<ReturnType<typeof rowClick>>) =>
  outcome.kind === 'multi' ? outcome.rows.map((r) => r.index) : outcome;

describe('rowClick', () => {
  it('selects on a plain click', async () => {
    const { ctx } = context({ multi: [row(1), row(2)] });
    expect(await rowClick(none, row(7), ctx)).toEqual({ kind: 'select', row: row(7) });
  });

  it.each([
    ['999 rows below selects 1000', 1099, 1000],
    ['up to row 0', 0, 101],
  ])('Shift-click %s', async (_name, clicked, length) => {
    const { ctx, fetches } = context({ selectedId: row(100).id });
    const result = indices(await rowClick(shift, row(clicked), ctx)) as number[];
    expect(result.length).toBe(length);
    expect(result[0]).toBe(Math.min(100, clicked));
    expect(fetches).toEqual([]);
  });

  it('refuses a Shift range of more than 1000 commits', async () => {
    const { ctx, fetches } = context({ selectedId: row(100).id });
    expect(await rowClick(shift, row(1100), ctx)).toEqual({ kind: 'error', text: RANGE_LIMIT_TEXT });
    expect(fetches).toEqual([]);
  });

  it('fetches a Shift range with rows never loaded in one call of exactly the range', async () => {
    const { ctx, fetches } = context({ selectedId: row(100).id, loaded: (i) => i < 200 });
    expect(indices(await rowClick(shift, row(450), ctx))).toHaveLength(351);
    expect(fetches).toEqual([[100, 351]]);
  });

  it('anchors a Shift range at the clicked row when the selection is not loaded', async () => {
    const { ctx } = context({ selectedId: 'f'.repeat(40) });
    expect(indices(await rowClick(shift, row(9), ctx))).toEqual([9]);
  });

  it.each<[string, GraphRow[], string | null, number, number[]]>([
    ['adds to the list', [row(3), row(9)], null, 5, [3, 5, 9]],
    ['removes from the list', [row(3), row(5), row(9)], null, 5, [3, 9]],
    ['starts from the selected row', [], row(100).id, 5, [5, 100]],
    ['of the only selected row leaves nothing', [], row(5).id, 5, []],
  ])('Ctrl-click %s', async (_name, multi, selectedId, clicked, expected) => {
    const { ctx } = context({ multi, selectedId });
    expect(indices(await rowClick(ctrl, row(clicked), ctx))).toEqual(expected);
  });
});

describe('arrowTarget', () => {
  it.each([
    ['down with nothing selected: the first visible row', 1, undefined, 40, 40],
    ['down', 1, 7, 0, 8],
    ['up', -1, 7, 0, 6],
    ['up from row 0 stays', -1, 0, 0, 0],
    ['down from the last row stays', 1, 99, 0, 99],
  ] as const)('%s', (_name, dir, selected, first, target) => {
    expect(arrowTarget(dir, selected, first, 100)).toBe(target);
  });
});

describe('dialogOpen', () => {
  it.each([
    ['<div role="dialog"></div>', true],
    ['<div aria-modal="true"></div>', true],
    ['<div class="overlay"></div>', true],
    ['<div class="graph-view"></div>', false],
  ])('%s is a dialog: %s', (html, open) => {
    document.body.innerHTML = html;
    expect(dialogOpen(document)).toBe(open);
  });
});
