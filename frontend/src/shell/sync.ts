// The rules of fetching, pulling and pushing from the toolbar, as plain
// functions: the texts of the log entries, the pull preconditions, how a
// refused fast-forward is recognised, the Pull button's title, the incoming
// banner's re-showing rule and which background-fetch failures wait for the
// next timer run.
import type { RefInfo, RepoInfo } from '../lib/types';

export type SyncOperation = 'fetch' | 'pull' | 'push';
export type PullMode = 'ff-only' | 'rebase' | 'merge';

const PULL_FLAGS: Record<PullMode, string> = { 'ff-only': '--ff-only', rebase: '--rebase', merge: '--no-rebase' };

/** The log entry's title and command line of one operation on the branch `head`. */
export function syncEntry(
  op: SyncOperation,
  mode: PullMode,
  head: string,
  hasUpstream: boolean,
): { title: string; command: string } {
  switch (op) {
    case 'fetch':
      return { title: 'Fetch all remotes', command: 'git fetch --all --prune' };
    case 'pull':
      return { title: `Pull into ${head}`, command: `git pull ${PULL_FLAGS[mode]}` };
    case 'push':
      return { title: `Push ${head}`, command: hasUpstream ? 'git push' : `git push -u origin ${head}` };
  }
}

/** What a successful operation's entry says when git printed nothing. */
export const SYNC_DONE: Record<SyncOperation, string> = {
  fetch: 'Fetched all remotes',
  pull: 'Already up to date',
  push: 'Pushed successfully',
};

/** The entry of a fast-forward pull refused on diverged histories: git fetched, but pulled nothing. */
export const DIVERGED_ENTRY_TEXT = 'Fetched, not pulled: the branch has diverged — choose rebase or merge';

/** Why a pull cannot start (null when it can): a detached HEAD or a branch without upstream. */
export function pullRefusal(repo: RepoInfo, headRef: RefInfo | null): string | null {
  if (repo.isDetached) return 'Nothing to pull: HEAD is detached. Check out a branch first.';
  if (headRef?.upstream) return null;
  return `Nothing to pull: "${repo.head}" has no upstream branch yet — push it to publish it and set the upstream.`;
}

/** A fast-forward-only pull refused because the histories diverged. */
export function isDivergedPull(mode: PullMode, error: string): boolean {
  return mode === 'ff-only' && /fast-forward|diverg/i.test(error);
}

/** The Pull button's title. */
export function pullTitle(repo: RepoInfo | null, canPull: boolean, behind: number): string {
  if (repo && !canPull) {
    return repo.isDetached
      ? 'Nothing to pull: HEAD is detached'
      : `"${repo.head}" has no upstream branch — push to publish it first`;
  }
  if (behind > 0) {
    return `${behind} incoming ${behind === 1 ? 'commit' : 'commits'} — Pull or click badge to inspect; ▾ for rebase/merge`;
  }
  return 'Pull (fast-forward only) — right-click or use ▾ for rebase/merge';
}

export interface BannerState {
  dismissed: boolean;
  lastBehind: number;
}

/**
 * The incoming banner after the behind count changed to `behind`: a dismissed
 * banner comes back only when more commits arrived than it last knew of.
 */
export function bannerAfter(state: BannerState, behind: number): BannerState {
  const dismissed = behind > 0 && behind > state.lastBehind ? false : state.dismissed;
  return { dismissed, lastBehind: behind };
}

/**
 * A fetch that failed for want of credentials (git may not prompt here):
 * trying again on every window focus cannot help, so it waits for the timer.
 */
export function needsCredentials(error: string): boolean {
  return /terminal prompts disabled|could not read (username|password)|authentication failed|permission denied \(publickey|invalid username or password|HTTP Basic: Access denied/i.test(
    error,
  );
}
