// The shell's pull request operations against a fake back end: the list read
// when a tab opens, the checkout prompt, and a created pull request.
import { beforeEach, describe, expect, it } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import type { PullRequestSummary, RefInfo, RepoInfo } from '../lib/types';
import { Shell } from './shell.svelte';
import { recordingBackend, settle, type Handler } from './testBackend';


const repoInfo = (path: string): RepoInfo => ({
  path,
  head: 'main',
  isDetached: false,
  isEmpty: false,
  isMerging: false,
  mergeMessage: null,
  opInProgress: null,
});

const pr = (number: number, over: Partial<PullRequestSummary> = {}): PullRequestSummary => ({
  number,
  title: `PR ${number}`,
  author: 'octo',
  sourceBranch: 'feat/new ui',
  targetBranch: 'main',
  url: `https://github.com/o/r/pull/${number}`,
  isDraft: false,
  updatedAt: '2026-12-01T10:00:00Z',
  ...over,
});

const branch = (shortName: string): RefInfo =>
  ({ name: `refs/heads/${shortName}`, shortName, kind: 'localBranch', isHead: shortName === 'main', targetId: 'a'.repeat(40), upstream: null, ahead: 0, behind: 0 }) as RefInfo;

function fakeBackend(extra: Record<string, Handler> = {}) {
  return recordingBackend({
    open_repo: (a) => repoInfo(String(a.path)),
    get_graph_scope: () => 'all',
    list_refs: () => [branch('main'), branch('pr/7-x')],
    build_graph: () => ({ rowCount: 1, laneCount: 1 }),
    watch_repo: () => null,
    status: () => [],
    stashes: () => [],
    fetch_pull_requests: () => [pr(1)],
    ...extra,
  });
}

beforeEach(() => localStorage.clear());

describe('pull requests in the shell', () => {
  it('reads the list when a tab opens, without paging arguments, and not on a refresh', async () => {
    const fake = fakeBackend();
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r/a');
    await settle();
    expect(fake.named('fetch_pull_requests')).toEqual([{ path: '/r/a' }]);
    expect(shell.active.pullRequests.map((p) => p.number)).toEqual([1]);
    expect(shell.active.pullRequestsLoading).toBe(false);
    await shell.active.refresh();
    await settle();
    expect(fake.named('fetch_pull_requests')).toHaveLength(1);
  });

  it("keeps a failure's text for the group, and drops an answer for a repository no longer shown", async () => {
    let release: (list: PullRequestSummary[]) => void = () => {};
    const fake = fakeBackend({
      fetch_pull_requests: (a) => {
        if (a.path === '/r/a') return new Promise((r) => (release = r));
        throw 'No GitHub account configured for github.com';
      },
    });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r/a');
    await shell.openRepositoryTab('/r/b');
    await settle();
    release([pr(5)]);
    await settle();
    expect(shell.active.path).toBe('/r/b');
    expect(shell.active.pullRequests).toEqual([]);
    expect(shell.active.pullRequestsError).toBe('No GitHub account configured for github.com');
    expect(shell.active.pullRequestsLoading).toBe(false);
  });

  it('lists an answer with a repeated number or a 0 once per number and ends the loading, also on a refresh', async () => {
    const fake = fakeBackend({ fetch_pull_requests: () => [pr(3), pr(3, { title: 'again' }), pr(0), pr(4)] });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r/a');
    await settle();
    expect(shell.active.pullRequests.map((p) => [p.number, p.title])).toEqual([[3, 'PR 3'], [4, 'PR 4']]);
    expect(shell.active.pullRequestsLoading).toBe(false);
    // Two loads at once (Refresh while the first runs): the later one sets the list, either ends the loading.
    let first: (list: unknown) => void = () => {};
    fake.handlers.fetch_pull_requests = () => new Promise((r) => (first = r));
    const one = shell.active.loadPullRequests('/r/a');
    fake.handlers.fetch_pull_requests = () => [pr(9)];
    await shell.active.loadPullRequests('/r/a');
    first([pr(8)]);
    await one;
    expect(shell.active.pullRequests.map((p) => p.number)).toEqual([9]);
    expect(shell.active.pullRequestsLoading).toBe(false);
  });

  it('checks a pull request out under the prompted name, with its log entry', async () => {
    const fake = fakeBackend({ checkout_pull_request: () => 'Checked out pr/12-feat_new_ui from refs/pull/12/head' });
    const log = new ActivityLog();
    const shell = new Shell(fake.backend, log);
    await shell.openRepositoryTab('/r/a');
    await settle();
    shell.checkoutPullRequest(pr(12));
    const prompt = shell.dialogs.opened('prompt')?.prompt;
    expect(prompt).toMatchObject({
      title: 'Checkout Pull Request',
      message: 'Checkout PR #12 to local branch:',
      initialValue: 'pr/12-feat_new_ui',
      confirmLabel: 'Checkout',
      required: true,
    });
    expect(prompt?.validation?.('pr/7-x')).toBe('Branch already exists');
    expect(prompt?.validation?.('  ')).toBe('Branch name cannot be empty');
    prompt?.onconfirm('  pr/12-feat_new_ui  ');
    await settle();
    expect(shell.dialogs.dialog).toBeNull();
    expect(fake.named('checkout_pull_request')).toEqual([{ path: '/r/a', prNumber: 12, branchName: 'pr/12-feat_new_ui' }]);
    expect(log.entries[0]).toMatchObject({
      title: 'Checkout PR #12',
      command: 'git fetch origin +refs/pull/12/head:refs/pr/12 && git checkout pr/12-feat_new_ui',
      category: 'branch',
    });
  });

  it('puts a created pull request first and opens it; merging closes it and reads the list again', async () => {
    const fake = fakeBackend({ fetch_pull_requests: () => [pr(1), pr(2, { title: 'old' })] });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r/a');
    await settle();
    shell.openCreatePullRequest('feature');
    expect(shell.dialogs.opened('createPullRequest')).toEqual({ kind: 'createPullRequest', source: 'feature' });
    shell.pullRequestCreated(pr(2, { title: 'new' }));
    expect(shell.dialogs.dialog).toBeNull();
    expect(shell.active.pullRequests.map((p) => [p.number, p.title])).toEqual([
      [2, 'new'],
      [1, 'PR 1'],
    ]);
    expect(shell.active.selectedPullRequest?.number).toBe(2);
    shell.pullRequestDone(true);
    await settle();
    expect(shell.active.selectedPullRequest).toBeNull();
    expect(fake.named('fetch_pull_requests')).toHaveLength(2);
  });

  it('a create whose answer could not be read counts as made: nothing is selected, the text says why, the list is read again', async () => {
    const answerError = 'The pull request was created, but the answer could not be read: not JSON';
    const fake = fakeBackend({ create_pull_request: () => ({ ...pr(0, { title: '', url: '' }), answerError }) });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r/a');
    await settle();
    shell.openCreatePullRequest('feature');
    const args = { title: 'T', body: '', sourceBranch: 'feature', targetBranch: 'main', draft: false };
    const ran = await shell.run('create_pull_request', { args }, { quiet: true, busy: false });
    expect(ran.ok).toBe(true);
    if (ran.ok) shell.pullRequestCreated(ran.value);
    await settle();
    expect(shell.dialogs.dialog).toBeNull();
    expect(shell.active.selectedPullRequest).toBeNull();
    expect(shell.active.pullRequests.map((p) => p.number)).toEqual([1]);
    expect(shell.errorText).toBe(answerError);
    expect(fake.named('fetch_pull_requests')).toHaveLength(2);
  });
});
