import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../lib/commands';
import { pullRequestDetails as details, pullRequestSummary as summary } from '../lib/testRecords';
import type { PullRequestDetails, PullRequestSummary, RefInfo, RepoInfo } from '../lib/types';
import { PullRequestPanelModel, type PanelHost } from './panel.svelte';
import {
  checkCounts,
  checkIcon,
  isConflicted,
  mergeArgs,
  mergeMethodsFor,
  reviewSummary,
  stateBadge,
} from './pullRequests';

describe('pull request texts and rules', () => {
  it.each([
    [null, summary({ isDraft: true }), 'Draft', 'draft'],
    [details({ isDraft: false }), summary({ isDraft: true }), 'OPEN', 'open'],
    [details({ state: 'merged' }), summary(), 'MERGED', 'merged'],
    [details({ state: 'closed' }), summary(), 'CLOSED', 'closed'],
    [null, summary(), 'OPEN', 'open'],
  ] as const)('badge of %j / %j reads %s', (d, pr, text, tone) => {
    expect(stateBadge(d, pr)).toEqual({ text, tone });
  });

  it('counts failed, running and passed checks, and picks their icons', () => {
    const checks = [
      { name: 'a', status: 'completed', conclusion: 'success' },
      { name: 'b', status: 'completed', conclusion: 'timed_out' },
      { name: 'c', status: 'in_progress', conclusion: null },
      { name: 'd', status: 'completed', conclusion: 'cancelled' },
      { name: 'e', status: 'completed', conclusion: 'failure' },
    ];
    expect(checkCounts(checks.slice(0, 3))).toEqual({ failed: 1, running: 1, passed: 1 });
    expect(checks.map(checkIcon)).toEqual(['✓', '○', '●', '○', '✕']);
  });

  it('groups reviews and tells a conflicted pull request', () => {
    expect(
      reviewSummary([
        { user: 'ann', state: 'APPROVED' },
        { user: 'bob', state: 'CHANGES_REQUESTED' },
        { user: 'cy', state: 'APPROVED' },
        { user: 'dee', state: 'COMMENTED' },
      ]),
    ).toEqual({ approvedBy: ['ann', 'cy'], changesRequestedBy: ['bob'] });
    expect(isConflicted(details({ mergeable: null, mergeableState: 'dirty' }))).toBe(true);
    expect(isConflicted(details({ mergeable: false, mergeableState: null }))).toBe(true);
    expect(isConflicted(details({ mergeable: null, mergeableState: 'unknown' }))).toBe(false);
  });

  it('never offers or sends rebase on GitLab, and leaves blank texts out', () => {
    expect(mergeMethodsFor('gitlab').map((m) => m.value)).toEqual(['merge', 'squash']);
    expect(mergeMethodsFor('github').map((m) => m.value)).toEqual(['merge', 'squash', 'rebase']);
    expect(mergeArgs('rebase', ' T ', '', 'gitlab')).toEqual({ mergeMethod: 'merge', commitTitle: 'T', commitMessage: null });
    expect(mergeArgs('rebase', '  ', ' \n', 'github')).toEqual({ mergeMethod: 'rebase', commitTitle: null, commitMessage: null });
  });
});

// ---- the panel's loading and actions against a fake back end -----------------

type Handler = (args: Record<string, unknown>) => unknown;

function fakeHost(handlers: Record<string, Handler>, answers: { confirm?: boolean } = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const host: PanelHost = {
    invoke: (async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      const h = handlers[command];
      if (!h) throw `Command ${command} not found`;
      return await h(args);
    }) as Invoke,
    confirm: vi.fn(async () => answers.confirm ?? true),
    onmerged: vi.fn(),
    onclosed: vi.fn(),
    onresolvelocally: vi.fn(),
  };
  const named = (c: string) => calls.filter(([n]) => n === c).map(([, a]) => a);
  return { host, calls, named };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

const repoInfo = (over: Partial<RepoInfo> = {}): RepoInfo => ({
  path: '/r',
  head: 'feature/x',
  isDetached: false,
  isEmpty: false,
  isMerging: false,
  mergeMessage: null,
  opInProgress: null,
  ...over,
});

function panel(handlers: Record<string, Handler>, answers: { confirm?: boolean } = {}, provider: 'github' | 'gitlab' = 'github') {
  const fake = fakeHost(
    {
      get_pull_request_details: () => details(),
      compare_commits_files: () => [],
      ...handlers,
    },
    answers,
  );
  const model = new PullRequestPanelModel(fake.host);
  model.repoPath = '/r';
  model.pr = summary();
  model.provider = provider;
  return { model, ...fake };
}

describe('PullRequestPanelModel', () => {
  it('keeps only the newest details load, presets the merge texts and lists the files between base and head', async () => {
    let release: (d: PullRequestDetails) => void = () => {};
    let first = true;
    const { model, named } = panel({
      get_pull_request_details: () => {
        if (!first) return details({ title: 'Second', body: 'x'.repeat(400) });
        first = false;
        return new Promise<PullRequestDetails>((r) => (release = r));
      },
    });
    const older = model.load();
    await model.load();
    release(details({ title: 'First' }));
    await older;
    await settle();
    expect(model.details?.title).toBe('Second');
    expect(model.mergeTitle).toBe('Second (#42)');
    expect(model.mergeMessage).toHaveLength(300);
    expect(model.loading).toBe(false);
    // Only the newest load asks for its files.
    expect(named('compare_commits_files')).toEqual([{ path: '/r', from: 'b'.repeat(40), to: 'h'.repeat(40) }]);
  });

  it('does not ask for files without both commit ids, and shows a details failure', async () => {
    const { model, named } = panel({ get_pull_request_details: () => details({ baseSha: '' }) });
    await model.load();
    await settle();
    expect(named('compare_commits_files')).toEqual([]);

    const failing = panel({
      get_pull_request_details: () => {
        throw 'No GitHub account for github.com';
      },
    });
    await failing.model.load();
    expect(failing.model.error).toBe('No GitHub account for github.com');
    expect(failing.model.loading).toBe(false);
  });

  it('asks before approving and closing; a declined question calls nothing', async () => {
    const declined = panel({ approve_pull_request: () => 'ok', close_pull_request: () => 'ok' }, { confirm: false });
    await declined.model.load();
    await declined.model.approve();
    await declined.model.close();
    expect(declined.host.confirm).toHaveBeenNthCalledWith(1, 'Approve Pull Request #42 (Add feature)?');
    expect(declined.host.confirm).toHaveBeenNthCalledWith(2, 'Are you sure you want to close Pull Request #42?');
    expect(declined.named('approve_pull_request')).toEqual([]);
    expect(declined.named('close_pull_request')).toEqual([]);

    const accepted = panel({ approve_pull_request: () => 'ok', close_pull_request: () => 'ok' });
    await accepted.model.load();
    await accepted.model.approve();
    expect(accepted.named('approve_pull_request')).toEqual([{ path: '/r', prNumber: 42 }]);
    // The details are read again after an approval.
    expect(accepted.named('get_pull_request_details')).toHaveLength(2);
    expect(accepted.model.success).toBe('Pull request approved!');
    await accepted.model.close();
    expect(accepted.named('close_pull_request')).toEqual([{ path: '/r', prNumber: 42 }]);
    expect(accepted.host.onclosed).toHaveBeenCalledOnce();
  });

  it('merges with the chosen method and keeps the dialog open on a refusal', async () => {
    let refuse = true;
    const { model, named, host } = panel(
      {
        merge_pull_request: () => {
          if (refuse) throw 'Pull request is not mergeable';
          return 'merged';
        },
      },
      {},
      'gitlab',
    );
    await model.load();
    model.mergeOpen = true;
    model.mergeMethod = 'rebase';
    model.mergeTitle = ' ';
    model.mergeMessage = '';
    await model.merge();
    expect(model.error).toBe('Pull request is not mergeable');
    expect(model.mergeOpen).toBe(true);
    expect(host.onmerged).not.toHaveBeenCalled();
    refuse = false;
    await model.merge();
    expect(named('merge_pull_request').at(-1)).toEqual({
      path: '/r',
      prNumber: 42,
      mergeMethod: 'merge',
      commitTitle: null,
      commitMessage: null,
    });
    expect(model.mergeOpen).toBe(false);
    expect(model.success).toBe('Pull request merged successfully!');
    expect(host.onmerged).toHaveBeenCalledOnce();
  });

  it.each([
    // origin/<target> fails, the bare target merges cleanly
    ['clean after fallback', ['fail', 'ok'], repoInfo(), '', 'Merged with main cleanly. No conflicts detected.'],
    // both fail and no merge is in progress: the second failure is reported
    ['both fail', ['fail', 'fail'], repoInfo(), 'Merge failed without entering conflict resolution: second refusal', ''],
    // the merge stopped at conflicts
    ['conflicts', ['fail', 'fail'], repoInfo({ isMerging: true }), '', 'Switched to branch. Please resolve conflicts in the Conflict resolver.'],
  ] as const)('resolving locally: %s', async (_name, merges, repo, error, success) => {
    let n = 0;
    const { model, named, host } = panel({
      checkout_pull_request: () => 'checked out',
      merge_branch: () => {
        const outcome = merges[n++];
        if (outcome === 'fail') throw n === 1 ? 'first refusal' : 'second refusal';
        return 'merged';
      },
      open_repo: () => repo,
    });
    await model.load();
    await model.resolveLocally();
    expect(named('checkout_pull_request')).toEqual([{ path: '/r', prNumber: 42, branchName: 'feature/x' }]);
    expect(named('merge_branch').map((a) => a.name)).toEqual(['origin/main', 'main']);
    expect(model.error).toBe(error);
    expect(model.success).toBe(success);
    expect(host.onresolvelocally).toHaveBeenCalledTimes(success ? 1 : 0);
    expect(model.action).toBeNull();
  });

  it('checks out under the source branch name and runs one action at a time', async () => {
    let release: () => void = () => {};
    const { model, named } = panel({
      checkout_pull_request: () => new Promise<string>((r) => (release = () => r('ok'))),
      close_pull_request: () => 'closed',
    });
    await model.load();
    const running = model.checkout();
    expect(model.action).toBe('checking_out');
    await model.close();
    expect(named('close_pull_request')).toEqual([]);
    release();
    await running;
    expect(model.success).toBe("Checked out branch 'feature/x'");
    expect(model.action).toBeNull();
  });
});

describe('pull request menus of the sidebar', () => {
  it('offers the panel first in the pull request menu, and "Create Pull Request…" on a local branch', async () => {
    const { menuLabels } = await import('../lib/menu');
    const { refMenuEntries } = await import('../commands/sidebar/sidebar');
    const { pullRequestMenuEntries } = await import('../commands/sidebar/pullRequests');
    const calls: string[] = [];
    const actions = {
      select: (p: PullRequestSummary) => calls.push(`select:${p.number}`),
      checkout: (p: PullRequestSummary) => calls.push(`checkout:${p.number}`),
      openInBrowser: (p: PullRequestSummary) => calls.push(`open:${p.url}`),
      copy: (text: string) => calls.push(`copy:${text}`),
      refresh: () => calls.push('refresh'),
      create: () => calls.push('create'),
    };
    const entries = pullRequestMenuEntries(summary(), actions);
    expect(menuLabels(entries)).toEqual([
      'View details & diff',
      'Checkout as local branch…',
      'Open in browser',
      'Copy URL',
      'Copy branch name',
    ]);
    for (const e of entries) if (e.kind === 'item') void e.run();
    expect(calls).toEqual(['select:42', 'checkout:42', 'open:https://github.com/o/r/pull/42', 'copy:https://github.com/o/r/pull/42', 'copy:feature/x']);

    const created: string[] = [];
    const ref = { name: 'refs/heads/topic', shortName: 'topic', kind: 'localBranch', isHead: false, targetId: 'a', upstream: null, ahead: 0, behind: 0 } as unknown as RefInfo;
    const sidebarActions = {
      run: async () => true,
      confirm: async () => true,
      fastForward: () => {},
      merge: () => {},
      deleteBranch: () => {},
      renameBranch: () => {},
      compare: () => {},
      createPullRequest: (b: string) => created.push(b),
    };
    const menu = refMenuEntries(ref, { head: null, isMerging: false }, sidebarActions);
    expect(menuLabels(menu).slice(-2)).toEqual(['Create Pull Request…', 'Delete']);
    const item = menu.find((e) => e.kind === 'item' && e.label === 'Create Pull Request…');
    if (item?.kind === 'item') void item.run();
    expect(created).toEqual(['topic']);

  });
});
