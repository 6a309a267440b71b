// What the graph canvas shows for one viewport: the edges from each commit to
// its parents and the commit dots. `planGraph` works out the strokes as plain
// data (so the geometry can be checked without a canvas); `paintGraph` puts
// them on a 2D context.
import type { GraphPage, GraphRow } from '../lib/types';
import { DOT_RADIUS, HEAD_RING_RADIUS, ROW_HEIGHT, laneColour, laneX as columnX, pageStartOf, rowCenterY } from './geometry';

export type Segment =
  | ['M', number, number]
  | ['L', number, number]
  | ['C', number, number, number, number, number, number];

export interface Stroke {
  colour: string;
  segments: Segment[];
}

export interface Dot {
  x: number;
  y: number;
  colour: string;
  /** The HEAD commit: drawn with a ring around it. */
  head: boolean;
}

export interface GraphPlan {
  edges: Stroke[];
  dots: Dot[];
}

export interface PlanInput {
  /** Offset of the row space at the top of the viewport. */
  scrollTop: number;
  viewportHeight: number;
  /** First and last visible row (see `visibleRange`). */
  first: number;
  last: number;
  /** A row from the live or the stale pages. */
  rowAt: (index: number) => GraphRow | undefined;
  /** A page loaded since the last reload, by its start. */
  livePage: (start: number) => GraphPage | undefined;
  headCommitId: string | null;
  /** The lane columns drawn (see `laneColumns`); lanes past the last share it. */
  columns?: number;
}

// Every bend spans one row, its control points 0.7 and 0.3 of the row below
// its start (written out: 28 × 0.7 is not exactly 19.6 in binary).
const BEND_NEAR = 19.6;
const BEND_FAR = 8.4;

export function planGraph(input: PlanInput): GraphPlan {
  const edges: Stroke[] = [];
  const dots: Dot[] = [];
  if (input.viewportHeight <= 0 || input.last < input.first) return { edges, dots };
  const { scrollTop, first, last, rowAt } = input;
  const laneX = (lane: number) => columnX(lane, input.columns);
  const bottom = input.viewportHeight + ROW_HEIGHT;
  const y = (index: number) => rowCenterY(index, scrollTop);
  // Where an edge ends: at its parent's dot when the parent is loaded, else
  // straight down its own lane.
  const parentX = (parentIndex: number, edgeX: number) => {
    const parent = rowAt(parentIndex);
    return parent ? laneX(parent.lane) : edgeX;
  };

  const parentEdge = (row: GraphRow, i: number, p: number, k: number) => {
    const xc = laneX(row.lane);
    const yc = y(i);
    const e = row.parentLanes[k] ?? row.lane;
    const xe = laneX(e);
    const yp = y(p);
    const xp = parentX(p, xe);
    const segments: Segment[] = [['M', xc, yc]];
    const bent = xe !== xc;
    if (bent) segments.push(['C', xc, yc + BEND_NEAR, xe, yc + BEND_FAR, xe, yc + ROW_HEIGHT]);
    if (xp === xe || yp > bottom) {
      segments.push(['L', xe, Math.min(yp, bottom)]);
    } else {
      const y1 = Math.max(yp - ROW_HEIGHT, bent ? yc + ROW_HEIGHT : yc);
      segments.push(['L', xe, y1], ['C', xe, y1 + BEND_NEAR, xp, y1 + BEND_FAR, xp, yp]);
    }
    edges.push({ colour: bent ? laneColour(e) : laneColour(row.lane), segments });
  };

  const incomingEdge = (e: number, p: number) => {
    const xe = laneX(e);
    const yp = y(p);
    const xp = parentX(p, xe);
    let segments: Segment[];
    if (xp === xe || yp > bottom) {
      segments = [
        ['M', xe, 0],
        ['L', xe, Math.min(yp, bottom)],
      ];
    } else {
      const h = Math.min(yp - ROW_HEIGHT, bottom);
      segments = [
        ['M', xe, Math.min(0, h)],
        ['L', xe, h],
        ['C', xe, h + BEND_NEAR, xp, h + BEND_FAR, xp, yp],
      ];
    }
    edges.push({ colour: laneColour(e), segments });
  };

  // Edges from rows above the first page in view enter through its `incoming`
  // list; edges from the rows of that page above the viewport are drawn from
  // their rows.
  const start = pageStartOf(first);
  const page = input.livePage(start);
  if (page) {
    for (const edge of page.incoming) if (edge.parentIndex >= first) incomingEdge(edge.lane, edge.parentIndex);
  }
  for (let i = start; i < first; i++) {
    const row = rowAt(i);
    if (!row) continue;
    row.parentIndices.forEach((p, k) => {
      if (p >= first || y(i) + ROW_HEIGHT > 0) parentEdge(row, i, p, k);
    });
  }
  for (let i = first; i <= last; i++) {
    const row = rowAt(i);
    if (!row) continue;
    row.parentIndices.forEach((p, k) => parentEdge(row, i, p, k));
    dots.push({
      x: laneX(row.lane),
      y: y(i),
      colour: laneColour(row.lane),
      head: input.headCommitId !== null && row.id === input.headCommitId,
    });
  }
  return { edges, dots };
}

/** The part of CanvasRenderingContext2D the graph uses. */
export type GraphContext = Pick<
  CanvasRenderingContext2D,
  | 'setTransform'
  | 'clearRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'bezierCurveTo'
  | 'arc'
  | 'fill'
  | 'stroke'
  | 'lineWidth'
  | 'strokeStyle'
  | 'fillStyle'
>;

/** Clears the canvas (`width` × `height` CSS pixels at `ratio` device pixels each) and draws the plan. */
export function paintGraph(ctx: GraphContext, plan: GraphPlan, width: number, height: number, ratio: number): void {
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  ctx.lineWidth = 2;
  for (const edge of plan.edges) {
    ctx.strokeStyle = edge.colour;
    ctx.beginPath();
    for (const s of edge.segments) {
      if (s[0] === 'M') ctx.moveTo(s[1], s[2]);
      else if (s[0] === 'L') ctx.lineTo(s[1], s[2]);
      else ctx.bezierCurveTo(s[1], s[2], s[3], s[4], s[5], s[6]);
    }
    ctx.stroke();
  }
  for (const dot of plan.dots) {
    ctx.fillStyle = dot.colour;
    ctx.beginPath();
    ctx.arc(dot.x, dot.y, DOT_RADIUS, 0, Math.PI * 2);
    ctx.fill();
    if (dot.head) {
      ctx.strokeStyle = dot.colour;
      ctx.beginPath();
      ctx.arc(dot.x, dot.y, HEAD_RING_RADIUS, 0, Math.PI * 2);
      ctx.stroke();
    }
  }
}
