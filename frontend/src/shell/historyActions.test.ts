import { describe, expect, it } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import type { Invoke } from '../lib/commands';
import { Runner } from './state/runner';
import type { GraphRow, MainView, RefInfo, RepoInfo } from '../lib/types';
import { HARD_RESET_QUESTION, HistoryActions, type DragSource, type HistoryHost } from './historyActions';
import { refInfo as ref } from '../lib/testRefs';
import { row as fixtureRow } from '../history/testRows';

const row = (index: number, id = String(index).repeat(40).slice(0, 40), fields: Partial<GraphRow> = {}) =>
  fixtureRow(index, { id, summary: `c${index}`, time: 0, ...fields });

/**
 * A host that records what it is asked, running actions through the window's
 * runner; `fail` names commands that reject, `answer` the questions' answer.
 */
function fakeHost({ head = 'dev', fail = {} as Record<string, string>, answer = true, results = {} as Record<string, unknown> } = {}) {
  const calls: string[] = [];
  const asked: string[] = [];
  const busyDuring: boolean[] = [];
  const log = new ActivityLog(() => 0);
  const repo: RepoInfo = {
    path: '/r',
    head,
    isDetached: false,
    isEmpty: false,
    isMerging: false,
    mergeMessage: null,
    opInProgress: null,
  };
  const state = { busy: false, errorText: '' };
  const invoke = (async (command: string, args: Record<string, unknown>) => {
    const { path, ...rest } = args;
    expect(path).toBe('/r');
    calls.push(`${command} ${JSON.stringify(rest)}`);
    busyDuring.push(state.busy);
    if (command in fail) throw fail[command];
    return command in results ? results[command] : '';
  }) as unknown as Invoke;
  const runner = new Runner({
    invoke,
    log,
    repoPath: () => repo.path,
    get busy() {
      return state.busy;
    },
    set busy(value: boolean) {
      state.busy = value;
    },
    showError: (text) => (state.errorText = text),
    async refresh(scope) {
      calls.push(scope === 'repository' ? 'refresh' : `refresh ${scope}`);
    },
  });
  const host: HistoryHost & { view: MainView; tagTarget?: string | null; exported: string[] } = {
    repo,
    get busy() {
      return state.busy;
    },
    view: 'history',
    showError: (text) => (state.errorText = text),
    invoke,
    run: (command, args, options) => runner.run(command, args, options),
    steps: (options, steps) => runner.steps(options, steps),
    async confirm(text, okLabel) {
      asked.push(okLabel ? `${text} [${okLabel}]` : text);
      return answer;
    },
    setView(v) {
      host.view = v;
    },
    closeRefMenu() {},
    openTagForm(target) {
      host.tagTarget = target;
    },
    exported: [],
    exportCommitPatch(id) {
      host.exported.push(id);
    },
  };
  return { host, state, calls, asked, log, busyDuring, actions: new HistoryActions(host) };
}

describe('commit actions', () => {
  const id = 'abcdef0123456789abcdef0123456789abcdef01';
  it.each([
    ['checkout', 'checkout_commit {"id":"' + id + '"}', 'Checkout commit abcdef01', 'git checkout abcdef01', 'HEAD is now at abcdef01'],
    ['cherry-pick', 'cherry_pick {"id":"' + id + '"}', 'Cherry-pick abcdef01', 'git cherry-pick abcdef01', 'Cherry-picked abcdef01'],
    ['revert', 'revert_commit {"id":"' + id + '"}', 'Revert commit abcdef01', 'git revert --no-edit abcdef01', 'Reverted commit abcdef01'],
    ['reset-soft', 'reset_to_commit {"id":"' + id + '","mode":"soft"}', 'Reset (soft) to abcdef01', 'git reset --soft abcdef01', 'Reset to abcdef01 (soft)'],
    ['reset-hard', 'reset_to_commit {"id":"' + id + '","mode":"hard"}', 'Reset (hard) to abcdef01', 'git reset --hard abcdef01', 'Reset to abcdef01 (hard)'],
  ] as const)('%s runs %s with its log entry, busy only while it runs', async (action, call, title, command, done) => {
    const t = fakeHost();
    await t.actions.commitAction(action, { id });
    expect(t.calls).toEqual([call, 'refresh']);
    expect(t.busyDuring).toEqual([true]);
    expect(t.host.busy).toBe(false);
    expect(t.log.entries[0]).toMatchObject({ title, command, status: 'completed', output: done });
    expect(t.asked).toEqual(action === 'reset-hard' ? [HARD_RESET_QUESTION] : []);
  });

  it('a declined hard reset invokes nothing, does not refresh and leaves the window free', async () => {
    const t = fakeHost({ answer: false });
    await t.actions.commitAction('reset-hard', { id });
    expect(t.calls).toEqual([]);
    expect(t.host.busy).toBe(false);
    // The next action runs.
    await t.actions.commitAction('cherry-pick', { id });
    expect(t.calls[0]).toMatch(/^cherry_pick/);
  });

  it('tag opens the tag form without busy; a failure shows, fails the entry, opens the working tree and refreshes', async () => {
    const t = fakeHost({ fail: { cherry_pick: 'conflict in a.txt' } });
    await t.actions.commitAction('tag', { id });
    expect(t.host.tagTarget).toBe(id);
    expect(t.host.busy).toBe(false);
    await t.actions.commitAction('cherry-pick', { id });
    expect(t.state.errorText).toBe('conflict in a.txt');
    expect(t.host.view).toBe('changes');
    expect(t.log.entries[0].status).toBe('failed');
    expect(t.calls).toEqual([`cherry_pick {"id":"${id}"}`, 'refresh']);
    expect(t.host.busy).toBe(false);
  });

  it('does nothing while busy, except exporting a patch, which only reads', async () => {
    const t = fakeHost();
    t.state.busy = true;
    await t.actions.commitAction('revert', { id });
    await t.actions.merge('x');
    expect(t.calls).toEqual([]);
    await t.actions.commitAction('export-patch', { id });
    expect(t.host.exported).toEqual([id]);
    expect(t.log.entries).toEqual([]);
  });
});

describe('drop actions', () => {
  const target = row(4, 'e'.repeat(40));
  const feature: DragSource = { type: 'ref', ref: ref('feature'), commitId: 'd'.repeat(40) };

  it('merge into another branch checks it out, refreshes, then merges', async () => {
    const t = fakeHost({ head: 'dev' });
    await t.actions.dropAction('merge', feature, target, { targetBranch: ref('main') });
    expect(t.calls).toEqual(['checkout_branch {"name":"main"}', 'refresh', 'merge_branch {"name":"feature"}', 'refresh']);
  });

  it('a remote target branch is checked out as its tracking branch', async () => {
    const t = fakeHost({ head: 'dev' });
    await t.actions.dropAction('merge', feature, target, { targetBranch: ref('origin/x', 'remoteBranch') });
    expect(t.calls[0]).toBe('checkout_remote_branch {"name":"origin/x"}');
  });

  it('a failed preliminary checkout shows its error and does not merge', async () => {
    const t = fakeHost({ head: 'dev', fail: { checkout_branch: 'would be overwritten' } });
    await t.actions.dropAction('merge', feature, target, { targetBranch: ref('main') });
    expect(t.calls).toEqual(['checkout_branch {"name":"main"}']);
    expect(t.state.errorText).toBe('would be overwritten');
    expect(t.host.busy).toBe(false);
  });

  it('hard reset asks before the checkout; declining checks out nothing', async () => {
    const t = fakeHost({ head: 'dev', answer: false });
    await t.actions.dropAction('reset-hard', feature, target);
    expect(t.asked).toEqual([HARD_RESET_QUESTION]);
    expect(t.calls).toEqual([]);
    const yes = fakeHost({ head: 'dev' });
    await yes.actions.dropAction('reset-hard', feature, target);
    expect(yes.calls).toEqual([
      'checkout_branch {"name":"feature"}',
      'refresh',
      `reset_to_commit {"id":"${target.id}","mode":"hard"}`,
      'refresh',
    ]);
    expect(yes.asked).toEqual([HARD_RESET_QUESTION]);
  });

  it('rebase asks, checks out the source and replays its own commits onto the target', async () => {
    const t = fakeHost({ head: 'dev', results: { rebase_todo: [{ id: '1'.repeat(40) }, { id: '2'.repeat(40) }] } });
    await t.actions.dropAction('rebase', feature, target, { targetBranch: ref('main') });
    expect(t.asked).toEqual(['Rebase feature onto main?']);
    expect(t.calls).toEqual([
      'checkout_branch {"name":"feature"}',
      'refresh',
      `rebase_todo {"onto":"${target.id}"}`,
      `interactive_rebase {"onto":"${target.id}","steps":[{"action":"pick","id":"${'1'.repeat(40)}"},{"action":"pick","id":"${'2'.repeat(40)}"}]}`,
      'refresh',
    ]);
    expect(t.log.entries[0]).toMatchObject({ command: 'git rebase main', status: 'completed' });
  });

  it('a commit dropped with cherry-pick cherry-picks it; a commit source ignores ref-only actions', async () => {
    const t = fakeHost();
    const commit: DragSource = { type: 'commit', commitId: 'd'.repeat(40), summary: 's' };
    await t.actions.dropAction('cherry-pick', commit, target);
    await t.actions.dropAction('merge', commit, target);
    expect(t.calls).toEqual([`cherry_pick {"id":"${'d'.repeat(40)}"}`, 'refresh']);
  });
});

describe('branches', () => {
  it('create and checkout logs "git checkout -b x c" and runs both commands', async () => {
    const t = fakeHost();
    await t.actions.submitBranchForm({ mode: 'create', target: 'c' }, 'x', true);
    expect(t.log.entries[0]).toMatchObject({ command: 'git checkout -b x c', output: "Switched to a new branch 'x'" });
    expect(t.calls).toEqual(['create_branch {"name":"x","target":"c"}', 'checkout_branch {"name":"x"}', 'refresh']);
  });

  it.each([
    [{ mode: 'rename', target: null, from: 'old' } as const, false, 'rename_branch {"name":"old","newName":"new"}'],
    [{ mode: 'create', target: null } as const, false, 'create_branch {"name":"new","target":null}'],
  ])('%o runs the one command with its own entry', async (form, checkout, call) => {
    const t = fakeHost();
    await t.actions.submitBranchForm(form, 'new', checkout);
    expect(t.calls).toEqual([call, 'refresh']);
    expect(t.log.entries).toHaveLength(1);
  });

  it.each([
    [ref('main', 'localBranch', { isHead: true }), []],
    [ref('feature'), ['checkout_branch {"name":"feature"}', 'refresh']],
    [ref('origin/x', 'remoteBranch'), ['checkout_remote_branch {"name":"origin/x"}', 'refresh']],
    [ref('v1', 'tag'), ['checkout_commit {"id":"' + '9'.repeat(40) + '"}', 'refresh']],
  ])('opening %o', async (r, calls) => {
    const t = fakeHost();
    await t.actions.openRef(r, { id: '9'.repeat(40) });
    expect(t.calls).toEqual(calls);
  });

  it('fast-forward names the target, or "upstream", and does not refresh after a failure', async () => {
    const t = fakeHost({ fail: { fast_forward_branch: 'not a fast-forward' } });
    await t.actions.fastForward('feature');
    expect(t.log.entries[0]).toMatchObject({ title: 'Fast-forward feature to upstream', command: 'git fetch . upstream:feature' });
    expect(t.calls).toEqual(['fast_forward_branch {"branchName":"feature","target":null}']);
    expect(t.state.errorText).toBe('not a fast-forward');
  });

  it('delete asks first', async () => {
    const t = fakeHost({ answer: false, results: { count_unmerged_commits: 0 } });
    await t.actions.deleteBranch(ref('feature'));
    expect(t.asked).toEqual(['Delete branch feature?']);
    expect(t.calls).toEqual(['count_unmerged_commits {"name":"feature"}']);
  });

  it('an unmerged branch is deleted only after the choice naming its lost commits, logged as forced', async () => {
    const declined = fakeHost({ answer: false, results: { count_unmerged_commits: 2 } });
    await declined.actions.deleteBranch(ref('feature'));
    expect(declined.asked).toEqual([
      'Branch feature is not merged: 2 commits will no longer be on any branch or tag (only the reflog keeps them for a while).' +
        '\n\nDelete branch feature anyway? [Delete 2 unmerged commits]',
    ]);
    expect(declined.calls).toEqual(['count_unmerged_commits {"name":"feature"}']);

    const t = fakeHost({ results: { count_unmerged_commits: 1 } });
    await t.actions.deleteBranch(ref('feature'));
    expect(t.asked[0]).toContain('[Delete 1 unmerged commit]');
    expect(t.calls).toEqual(['count_unmerged_commits {"name":"feature"}', 'delete_branch {"name":"feature"}', 'refresh']);
    expect(t.log.entries[0]).toMatchObject({ title: 'Delete branch feature', command: 'git branch -D feature' });
  });
});
