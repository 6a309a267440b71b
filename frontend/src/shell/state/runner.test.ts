import { describe, expect, it } from 'vitest';
import { ActivityLog } from '../../lib/activity.svelte';
import type { ActionName, Invoke, RefreshScope } from '../../lib/commands';
import type { Act, RunOptions } from '../../lib/run';
import { Runner } from './runner';

/** A window around a runner: `fail` names commands that reject with that text, `results` their answers. */
function harness({
  fail = {} as Record<string, string>,
  results = {} as Record<string, unknown>,
  busy = false,
  path = '/r' as string | null,
} = {}) {
  const calls: string[] = [];
  const refreshed: RefreshScope[] = [];
  const busyDuring: boolean[] = [];
  const state = { busy, errorText: 'an older error', viewError: '', viewReads: 0 };
  const log = new ActivityLog(() => 0);
  const invoke = (async (command: string, args: Record<string, unknown>) => {
    calls.push(`${command} ${JSON.stringify(args)}`);
    busyDuring.push(state.busy);
    if (command in fail) throw fail[command];
    return command in results ? results[command] : null;
  }) as unknown as Invoke;
  const runner = new Runner({
    invoke,
    log,
    repoPath: () => path,
    get busy() {
      return state.busy;
    },
    set busy(value: boolean) {
      state.busy = value;
    },
    showError: (text) => (state.errorText = text),
    async refresh(scope) {
      refreshed.push(scope);
    },
  });
  // A view holding the files: reading them again clears its error line, as the working tree view does.
  runner.watch('status', () => {
    state.viewReads += 1;
    state.viewError = '';
  });
  return { runner, calls, refreshed, busyDuring, state, log };
}

type H = ReturnType<typeof harness>;

interface Case {
  name: string;
  setup?: Parameters<typeof harness>[0];
  go: (h: H) => Promise<unknown>;
  calls: string[];
  refreshed: RefreshScope[];
  /** The entry's status and text; null for no entry. */
  entry: { status: string; output?: string; error?: string } | null;
  errorText: string;
  busyDuring: boolean[];
}

const inView = (h: H): RunOptions => ({ quiet: true, busy: false, showError: (t) => (h.state.viewError = t) });

const cases: Case[] = [
  {
    name: 'a success logs the answer, refreshes the declared scopes and clears busy',
    setup: { results: { delete_tag: 'Deleted tag v1' } },
    go: (h) => h.runner.run('delete_tag', { name: 'v1' }),
    calls: ['delete_tag {"name":"v1","path":"/r"}'],
    refreshed: ['repository'],
    entry: { status: 'completed', output: 'Deleted tag v1' },
    errorText: 'an older error',
    busyDuring: [true],
  },
  {
    name: 'a success without a text answer logs the given text; both declared scopes are refreshed',
    go: (h) => h.runner.run('create_commit', { message: 'm', amend: false }, { done: (id) => `Created ${id}` }),
    calls: ['create_commit {"message":"m","amend":false,"path":"/r"}'],
    refreshed: ['status', 'repository'],
    entry: { status: 'completed', output: 'Created null' },
    errorText: 'an older error',
    busyDuring: [true],
  },
  {
    name: 'a failure logs and shows its error, refreshes nothing and clears busy',
    setup: { fail: { delete_tag: 'tag v1 not found' } },
    go: (h) => h.runner.run('delete_tag', { name: 'v1' }),
    calls: ['delete_tag {"name":"v1","path":"/r"}'],
    refreshed: [],
    entry: { status: 'failed', error: 'tag v1 not found' },
    errorText: 'tag v1 not found',
    busyDuring: [true],
  },
  {
    name: 'a failure that can leave work done refreshes its scopes',
    setup: { fail: { merge_branch: 'CONFLICT (content): Merge conflict in a.txt' } },
    go: (h) => h.runner.run('merge_branch', { name: 'x' }, { done: 'Merged' }),
    calls: ['merge_branch {"name":"x","path":"/r"}'],
    refreshed: ['repository'],
    entry: { status: 'failed', error: 'CONFLICT (content): Merge conflict in a.txt' },
    errorText: 'CONFLICT (content): Merge conflict in a.txt',
    busyDuring: [true],
  },
  {
    name: 'an expected stop completes the entry with its note and clears the error',
    setup: { fail: { continue_operation: 'needs a merge' } },
    go: (h) => h.runner.run('continue_operation', {}, { stop: () => 'Stopped.' }),
    calls: ['continue_operation {"path":"/r"}'],
    refreshed: ['repository'],
    entry: { status: 'completed', output: 'Stopped.' },
    errorText: '',
    busyDuring: [true],
  },
  {
    name: "a view's quiet step logs nothing, leaves busy alone and keeps its error past the refresh",
    setup: { fail: { stage_file: 'index.lock exists' } },
    go: (h) => h.runner.run('stage_file', { file: 'a' }, inView(h)),
    calls: ['stage_file {"file":"a","path":"/r"}'],
    refreshed: ['status'],
    entry: null,
    errorText: 'an older error',
    busyDuring: [false],
  },
  {
    name: 'while busy nothing runs',
    setup: { busy: true },
    go: (h) => h.runner.run('delete_tag', { name: 'v1' }),
    calls: [],
    refreshed: [],
    entry: null,
    errorText: 'an older error',
    busyDuring: [],
  },
  {
    name: 'without a repository a repository command does not run',
    setup: { path: null },
    go: (h) => h.runner.run('delete_tag', { name: 'v1' }),
    calls: [],
    refreshed: [],
    entry: null,
    errorText: 'an older error',
    busyDuring: [],
  },
  {
    name: 'a command of no repository gets no path and refreshes nothing',
    setup: { path: null, results: { clone_repo: '' } },
    go: (h) => h.runner.run('clone_repo', { url: 'u', dest: '/d' }, { done: 'Cloned', busy: false, clearsError: true }),
    calls: ['clone_repo {"url":"u","dest":"/d"}'],
    refreshed: [],
    entry: { status: 'completed', output: 'Cloned' },
    errorText: '',
    busyDuring: [false],
  },
  {
    name: 'steps refresh what their completed actions changed when a later one fails; reads change nothing',
    setup: { fail: { checkout_branch: 'would be overwritten' } },
    go: (h) =>
      h.runner.steps({ title: 'Create and checkout x', line: 'git checkout -b x' }, async (act: Act) => {
        await act('count_unmerged_commits', { name: 'x' });
        await act('create_branch', { name: 'x' });
        await act('checkout_branch', { name: 'x' });
      }),
    calls: ['count_unmerged_commits {"name":"x","path":"/r"}', 'create_branch {"name":"x","path":"/r"}', 'checkout_branch {"name":"x","path":"/r"}'],
    refreshed: ['repository'],
    entry: { status: 'failed', error: 'would be overwritten' },
    errorText: 'would be overwritten',
    busyDuring: [true, true, true],
  },
];

describe('run', () => {
  it.each(cases)('$name', async (c) => {
    const h = harness(c.setup);
    await c.go(h);
    expect(h.calls).toEqual(c.calls);
    expect(h.refreshed).toEqual(c.refreshed);
    expect(h.busyDuring).toEqual(c.busyDuring);
    expect(h.state.busy).toBe(c.setup?.busy ?? false);
    expect(h.state.errorText).toBe(c.errorText);
    if (c.entry === null) expect(h.log.entries).toEqual([]);
    else {
      expect(h.log.entries).toHaveLength(1);
      expect(h.log.entries[0]).toMatchObject(c.entry);
    }
  });

  it('shows a quiet step’s error in its view once the view has read its files again', async () => {
    const h = harness({ fail: { stage_file: 'index.lock exists' } });
    await h.runner.run('stage_file', { file: 'a' }, inView(h));
    expect(h.state.viewReads).toBe(1);
    expect(h.state.viewError).toBe('index.lock exists');
  });

  it('describes a command by default and logs the repository it ran on', async () => {
    const h = harness();
    await h.runner.run('checkout_branch', { name: 'dev' });
    expect(h.log.entries[0]).toMatchObject({
      title: 'Checkout branch dev',
      command: 'git checkout dev',
      category: 'branch',
      repoPath: '/r',
      output: 'Operation completed successfully',
    });
  });

  it('clears busy and logs the failure when a step throws something that is not a command error', async () => {
    const h = harness();
    const ran = await h.runner.steps({ title: 't', line: 'l' }, async () => {
      throw new Error('bad plan');
    });
    expect(ran).toEqual({ ok: false, error: 'bad plan', stopped: false });
    expect(h.state.busy).toBe(false);
    expect(h.log.entries[0]).toMatchObject({ status: 'failed', error: 'bad plan' });
  });

  it('stops calling a watcher once it unsubscribed', async () => {
    const h = harness();
    let reads = 0;
    const stop = h.runner.watch('worktrees', () => void reads++);
    await h.runner.run('prune_worktrees', {}, { quiet: true });
    stop();
    await h.runner.run('prune_worktrees', {}, { quiet: true });
    expect(reads).toBe(1);
  });
});

// Keeps the table's command names honest: each is an action of the table.
const _names: ActionName[] = ['delete_tag', 'create_commit', 'merge_branch', 'continue_operation', 'stage_file', 'clone_repo'];
void _names;
