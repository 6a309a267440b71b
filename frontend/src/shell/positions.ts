// Where each repository's commit graph was left: its scroll offset and
// selected commit, for the 40 repositories shown most recently. Kept under
// "graphPositions" as one JSON object whose key order is the order of saving.
import { traceFailure } from '../lib/failures';
import { readStorageJson, writeStorage } from '../lib/storage';

export interface GraphPosition {
  scrollTop: number;
  selectedId: string | null;
}

export type GraphPositions = Record<string, GraphPosition>;

export const MAX_GRAPH_POSITIONS = 40;

export function readGraphPositions(): GraphPositions {
  const stored = readStorageJson('graphPositions');
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return {};
  const out: GraphPositions = {};
  for (const [path, value] of Object.entries(stored as Record<string, unknown>)) {
    if (!value || typeof value !== 'object') continue;
    const v = value as Record<string, unknown>;
    out[path] = {
      scrollTop: typeof v.scrollTop === 'number' && Number.isFinite(v.scrollTop) ? v.scrollTop : 0,
      selectedId: typeof v.selectedId === 'string' ? v.selectedId : null,
    };
  }
  return out;
}

/** The map with `path` saved as the newest entry, the oldest dropped beyond 40. */
export function rememberGraphPosition(map: GraphPositions, path: string, position: GraphPosition): GraphPositions {
  const entries = Object.entries(map).filter(([p]) => p !== path);
  entries.push([path, position]);
  return Object.fromEntries(entries.slice(-MAX_GRAPH_POSITIONS));
}

export function writeGraphPositions(map: GraphPositions): void {
  writeStorage('graphPositions', JSON.stringify(map));
}

/** The stored main view of a repository: "changes" or, for anything else, "history". */
export function readStoredView(path: string): 'history' | 'changes' {
  try {
    return window.localStorage.getItem(`tarnwick:view:${path}`) === 'changes' ? 'changes' : 'history';
  } catch (e) {
    traceFailure('reading the stored view', e);
    return 'history';
  }
}

export function writeStoredView(path: string, view: 'history' | 'changes'): void {
  writeStorage(`tarnwick:view:${path}`, view);
}
