// Reference badges: a local branch and its remote branch at the same commit
// show as one badge.
import type { RefInfo } from './types';

export interface RefBadge {
  ref: RefInfo;
  /** A local branch whose upstream points at the same commit (its remote badge was folded in). */
  merged: boolean;
}

/** Folds each remote branch into the local branch tracking it when both are in `refs` (one commit's refs). */
export function collapseTrackedRefs(refs: RefInfo[]): RefBadge[] {
  const remoteNames = new Set(refs.filter((r) => r.kind === 'remoteBranch').map((r) => r.shortName));
  const tracked = new Set(
    refs
      .filter((r) => r.kind === 'localBranch' && r.upstream && remoteNames.has(r.upstream))
      .map((r) => r.upstream as string),
  );
  return refs
    .filter((r) => !(r.kind === 'remoteBranch' && tracked.has(r.shortName)))
    .map((ref) => ({ ref, merged: ref.kind === 'localBranch' && !!ref.upstream && tracked.has(ref.upstream) }));
}

export function refTooltip({ ref, merged }: RefBadge): string {
  if (ref.kind !== 'localBranch' || !ref.upstream) return ref.name;
  if (merged) return `${ref.shortName} — tracks ${ref.upstream}, in sync`;
  let text = `${ref.shortName} — tracks ${ref.upstream}`;
  if (ref.ahead > 0) text += `, ${ref.ahead} ahead`;
  if (ref.behind > 0) text += `, ${ref.behind} behind`;
  return text;
}
