import { describe, expect, it } from 'vitest';
import type { GraphPage, GraphRow } from '../lib/types';
import { paintGraph, planGraph, type GraphContext, type PlanInput } from './drawing';
import { LANE_COLOURS } from './geometry';
import { row } from './testRows';

const [laneZero, laneOne] = LANE_COLOURS;

function input(rows: GraphRow[], fields: Partial<PlanInput> = {}, live: Record<number, GraphPage> = {}): PlanInput {
  const byIndex = new Map(rows.map((r) => [r.index, r]));
  return {
    scrollTop: 0,
    viewportHeight: 280,
    first: 0,
    last: 10,
    rowAt: (i) => byIndex.get(i),
    livePage: (start) => live[start],
    headCommitId: null,
    ...fields,
  };
}

describe('parent edges', () => {
  // Lane centres: lane 0 at x 12, lane 1 at x 26; row i's centre at y 28i + 14.
  it.each([
    [
      'straight down its lane',
      [row(0), row(1, { parentIndices: [], parentLanes: [] })],
      { colour: laneZero, segments: [['M', 12, 14], ['L', 12, 42]] },
    ],
    [
      'bending over one row into the parent lane, in the edge lane colour',
      [row(0, { parentLanes: [1], parentIndices: [3] }), row(3, { lane: 1, parentIndices: [], parentLanes: [] })],
      {
        colour: laneOne,
        segments: [['M', 12, 14], ['C', 12, 14 + 19.6, 26, 14 + 8.4, 26, 42], ['L', 26, 98]],
      },
    ],
    [
      'running down its lane and bending into a parent elsewhere in the last row',
      [row(0, { lane: 1, parentLanes: [1], parentIndices: [3] }), row(3, { parentIndices: [], parentLanes: [] })],
      {
        colour: laneOne,
        segments: [['M', 26, 14], ['L', 26, 70], ['C', 26, 70 + 19.6, 12, 70 + 8.4, 12, 98]],
      },
    ],
    [
      'stopping one row below the viewport',
      [row(0, { parentIndices: [50] })],
      { colour: laneZero, segments: [['M', 12, 14], ['L', 12, 280 + 28]] },
    ],
  ])('%s', (_name, rows, edge) => {
    expect(planGraph(input(rows)).edges[0]).toEqual(edge);
  });

  it('draws one edge per parent of a merge', () => {
    const merge = row(0, { parentIndices: [1, 2], parentLanes: [0, 1] });
    const plan = planGraph(input([merge, row(1, { parentIndices: [] }), row(2, { lane: 1, parentIndices: [] })]));
    expect(plan.edges.map((e) => e.segments.at(-1))).toEqual([
      ['L', 12, 42],
      ['L', 26, 70],
    ]);
  });
});

describe('a narrowed graph', () => {
  it('draws the lanes past its last column in that column, dots and edges alike', () => {
    const rows = [
      row(0, { lane: 4, parentIndices: [1], parentLanes: [4] }),
      row(1, { lane: 0, parentIndices: [], parentLanes: [] }),
    ];
    const plan = planGraph(input(rows, { columns: 2 }));
    expect(plan.dots.map((d) => d.x)).toEqual([26, 12]);
    expect(plan.edges[0].segments[0]).toEqual(['M', 26, 14]);
    expect(plan.edges[0].segments.at(-1)).toEqual(['C', 26, 14 + 19.6, 12, 14 + 8.4, 12, 42]);
    // Without a limit the same lane has its own column.
    expect(planGraph(input(rows)).dots[0].x).toBe(68);
  });
});

describe('edges from above the viewport', () => {
  // Scrolled to row 205: rows 200 to 204 of the page are above the viewport.
  const scrollTop = 205 * 28;
  const base = { scrollTop, first: 205, last: 215 };

  it('come from the live page\'s incoming list and from its rows above the viewport', () => {
    const rows = [
      row(203, { parentIndices: [210], parentLanes: [1], lane: 1 }),
      row(204, { parentIndices: [204 + 1] }),
      row(201, { parentIndices: [202] }),
      row(210, { lane: 1, parentIndices: [] }),
    ];
    const page: GraphPage = {
      rows: [],
      incoming: [
        { lane: 2, parentIndex: 212 },
        { lane: 0, parentIndex: 201 },
      ],
    };
    const plan = planGraph(input(rows, base, { 200: page }));
    const starts = plan.edges.map((e) => e.segments[0]);
    expect(starts).toEqual([
      ['M', 40, 0], // incoming lane 2, its parent below the top
      ['M', 26, 203 * 28 - scrollTop + 14], // row 203 reaches into the viewport
      ['M', 12, 204 * 28 - scrollTop + 14], // row 204 is partly visible
    ]);
  });

  it('ignore stale pages', () => {
    const plan = planGraph(input([], base, {}));
    expect(plan.edges).toEqual([]);
  });
});

describe('dots', () => {
  it('ring only the HEAD commit, and nothing is drawn without height or rows', () => {
    const rows = [row(0), row(1)];
    expect(planGraph(input(rows, { headCommitId: rows[1].id })).dots.map((d) => d.head)).toEqual([false, true]);
    expect(planGraph(input(rows, { headCommitId: null })).dots.some((d) => d.head)).toBe(false);
    expect(planGraph(input(rows, { viewportHeight: 0 }))).toEqual({ edges: [], dots: [] });
    expect(planGraph(input([], { last: -1 }))).toEqual({ edges: [], dots: [] });
  });

  it('are painted after the edges, at device pixel scale', () => {
    const calls: string[] = [];
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (_t, name) => (...args: unknown[]) => calls.push(`${String(name)}(${args.join(',')})`),
      set: (_t, name, value) => (calls.push(`${String(name)}=${value}`), true),
    }) as unknown as GraphContext;
    const rows = [row(0, { parentIndices: [] })];
    paintGraph(ctx, planGraph(input(rows, { headCommitId: rows[0].id })), 38, 280, 2);
    expect(calls).toEqual([
      'setTransform(2,0,0,2,0,0)',
      'clearRect(0,0,38,280)',
      'lineWidth=2',
      `fillStyle=${laneZero}`,
      'beginPath()',
      `arc(12,14,4,0,${Math.PI * 2})`,
      'fill()',
      `strokeStyle=${laneZero}`,
      'beginPath()',
      `arc(12,14,7.5,0,${Math.PI * 2})`,
      'stroke()',
    ]);
  });
});
