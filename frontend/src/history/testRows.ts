// Fixture rows for the graph view's tests.
import type { GraphPage, GraphRow } from '../lib/types';

export function row(index: number, fields: Partial<GraphRow> = {}): GraphRow {
  return {
    index,
    id: `${index}`.padStart(40, 'c'),
    summary: `commit ${index}`,
    authorName: 'Ada Lovelace',
    time: 1_700_000_000 - index * 60,
    lane: 0,
    parentIndices: [index + 1],
    parentLanes: [0],
    isSigned: false,
    ...fields,
  };
}

/** A straight history of `rowCount` commits: the page of `count` rows from `start`. */
export function linearPage(start: number, count: number, rowCount: number): GraphPage {
  const rows: GraphRow[] = [];
  for (let i = start; i < Math.min(start + count, rowCount); i++) {
    rows.push(row(i, i === rowCount - 1 ? { parentIndices: [], parentLanes: [] } : {}));
  }
  return { rows, incoming: start > 0 && start < rowCount ? [{ lane: 0, parentIndex: start }] : [] };
}
