import { describe, expect, it } from 'vitest';
import type { RefInfo, RepoInfo } from '../lib/types';
import { bannerAfter, isDivergedPull, needsCredentials, pullRefusal, pullTitle, syncEntry, type BannerState } from './sync';

const repo = (over: Partial<RepoInfo> = {}): RepoInfo => ({
  path: '/r',
  head: 'main',
  isDetached: false,
  isEmpty: false,
  isMerging: false,
  mergeMessage: null,
  opInProgress: null,
  ...over,
});
const head = (upstream: string | null): RefInfo => ({
  name: 'refs/heads/main',
  shortName: 'main',
  kind: 'localBranch',
  targetId: 'a'.repeat(40),
  isHead: true,
  upstream,
  ahead: 0,
  behind: 0,
});

describe('sync rules', () => {
  it.each([
    ['fetch', 'ff-only', true, 'Fetch all remotes', 'git fetch --all --prune'],
    ['pull', 'ff-only', true, 'Pull into main', 'git pull --ff-only'],
    ['pull', 'rebase', true, 'Pull into main', 'git pull --rebase'],
    ['pull', 'merge', true, 'Pull into main', 'git pull --no-rebase'],
    ['push', 'ff-only', true, 'Push main', 'git push'],
    ['push', 'ff-only', false, 'Push main', 'git push -u origin main'],
  ] as const)('%s (%s, upstream %s) logs "%s" / "%s"', (op, mode, upstream, title, command) => {
    expect(syncEntry(op, mode, 'main', upstream)).toEqual({ title, command });
  });

  it.each([
    [repo({ isDetached: true, head: 'abc1234' }), null, 'Nothing to pull: HEAD is detached. Check out a branch first.'],
    [
      repo({ head: 'topic' }),
      head(null),
      'Nothing to pull: "topic" has no upstream branch yet — push it to publish it and set the upstream.',
    ],
    [repo(), head('origin/main'), null],
  ])('pull precondition %#', (r, ref, text) => {
    expect(pullRefusal(r, ref)).toBe(text);
  });

  it.each([
    ['ff-only', 'fatal: Not possible to fast-forward, aborting.', true],
    ['ff-only', 'hint: You have divergent branches and need to specify how to reconcile them.', true],
    ['rebase', 'fatal: Not possible to fast-forward, aborting.', false],
    ['ff-only', "fatal: unable to access 'https://h/r.git/': Could not resolve host: h", false],
  ] as const)('a %s pull failing with %j is a divergence: %s', (mode, text, want) => {
    expect(isDivergedPull(mode, text)).toBe(want);
  });

  it.each([
    [repo({ isDetached: true }), false, 0, 'Nothing to pull: HEAD is detached'],
    [repo({ head: 'topic' }), false, 0, '"topic" has no upstream branch — push to publish it first'],
    [repo(), true, 1, '1 incoming commit — Pull or click badge to inspect; ▾ for rebase/merge'],
    [repo(), true, 3, '3 incoming commits — Pull or click badge to inspect; ▾ for rebase/merge'],
    [repo(), true, 0, 'Pull (fast-forward only) — right-click or use ▾ for rebase/merge'],
    [null, false, 0, 'Pull (fast-forward only) — right-click or use ▾ for rebase/merge'],
  ])('Pull title %#', (r, canPull, behind, title) => {
    expect(pullTitle(r, canPull, behind)).toBe(title);
  });

  it('a dismissed banner stays hidden while the count stays or falls and returns when it grows', () => {
    let state: BannerState = { dismissed: false, lastBehind: 0 };
    const seen: boolean[] = [];
    for (const step of [3, 'dismiss', 3, 2, 4, 'dismiss', 0, 1] as const) {
      if (step === 'dismiss') state = { ...state, dismissed: true };
      else state = bannerAfter(state, step);
      seen.push(!state.dismissed);
    }
    expect(seen).toEqual([true, false, false, false, true, false, false, true]);
  });

  it.each([
    ["fatal: could not read Username for 'https://h': terminal prompts disabled", true],
    ['remote: HTTP Basic: Access denied\nfatal: Authentication failed for https://h/r.git', true],
    ['git@h: Permission denied (publickey).\nfatal: Could not read from remote repository.', true],
    ["fatal: unable to access 'https://h/r.git/': Could not resolve host: h", false],
    ["fatal: 'origin' does not appear to be a git repository", false],
  ])('a background fetch failing with %j lacks credentials: %s', (text, want) => {
    expect(needsCredentials(text)).toBe(want);
  });
});
