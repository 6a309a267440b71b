// The remotes dialog: the web page of a remote, the filter, the test texts,
// what saving an edit sends, and the dialog's steps against a recording host.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PASSWORD_MASK } from '../lib/redact';
import type { RemoteInfo } from '../lib/types';
import {
  addTestText,
  cardTestText,
  editFormOf,
  editSteps,
  editTestText,
  emptyListText,
  filterRemotes,
  remoteWebProvider,
} from './remotes';
import { RemotesDialogState, type RemotesHost } from './remotesDialog.svelte';

const remote = (name: string, url: string, pushUrl: string | null = null): RemoteInfo => ({
  name,
  url,
  pushUrl,
  scheme: 'https',
  host: 'host',
  authUsername: null,
});

describe('remoteWebProvider', () => {
  it.each([
    ['git@github.com:team/app.git', 'GitHub', 'github', 'https://github.com/team/app'],
    ['https://ann:s3cret@github.com/team/app.git', 'GitHub', 'github', 'https://github.com/team/app'],
    ['ssh://git@gitlab.com/group/sub/app.git', 'GitLab', 'gitlab', 'https://gitlab.com/group/sub/app'],
    ['https://bitbucket.org/team/app', 'Bitbucket', 'globe', 'https://bitbucket.org/team/app'],
    ['https://github.com', 'GitHub', 'github', null],
    ['https://dev.azure.com/org/project/_git/app', 'Azure DevOps', 'globe', 'https://dev.azure.com/org/project/_git/app'],
    ['git@ssh.dev.azure.com:v3/org/project/app', 'Git', 'globe', null],
    // A page of the URL itself: only http(s), never with its user-info.
    ['https://ann:s3cret@git.example.com/team/app.git', 'Git', 'globe', 'https://git.example.com/team/app'],
    ['http://git.example.com/app.git', 'Git', 'globe', 'http://git.example.com/app'],
    ['httpx://git.example.com/app.git', 'Git', 'globe', null],
    ['javascript:alert(1)', 'Git', 'globe', null],
    ['file:///srv/app.git', 'Git', 'globe', null],
    ['/srv/app.git', 'Git', 'globe', null],
    ['  ', 'Git', 'globe', null],
  ])('%j is %s (%s) with page %j', (url, label, icon, webUrl) => {
    expect(remoteWebProvider(url)).toEqual({ label, icon, webUrl });
  });
});

describe('the list and the texts', () => {
  const list = [
    remote('origin', 'https://ann:Hunter2@host/a.git'),
    remote('fork', 'https://host/fork.git', 'https://host/PUSH-only.git'),
    remote('backup', '/srv/backup.git'),
  ];

  it('filters by name, URL or push URL ignoring case, never by a hidden password', () => {
    const names = (f: string) => filterRemotes(list, f).map((r) => r.name);
    expect(names('')).toEqual(['origin', 'fork', 'backup']);
    expect(names('push-ONLY')).toEqual(['fork']);
    expect(names('BACK')).toEqual(['backup']);
    expect(names('hunter2')).toEqual([]);
    expect(emptyListText('zz')).toBe('No remotes match "zz".');
    expect(emptyListText('')).toBe('No remotes configured. Add one below to fetch and push commits.');
  });

  it.each([
    [{ ok: true, message: '', headCount: 1, defaultBranch: 'main' }, ['Reachability verified.', ' 1 remote branch. Default: ', 'main'], 'Connection verified reachable! 1 branches found. (default: main)', 'Verified reachable! 1 branch found. (default: main)'],
    [{ ok: true, message: '', headCount: 3, defaultBranch: null }, ['Reachability verified.', ' 3 remote branches. ', null], 'Connection verified reachable! 3 branches found.', 'Verified reachable! 3 branches found.'],
    [{ ok: false, message: 'no such host', headCount: 0, defaultBranch: null }, ['Connection failed:', ' no such host', null], 'no such host', 'no such host'],
  ])('test result %j', (result, [lead, text, branch], edit, add) => {
    expect(cardTestText(result)).toEqual({ lead, text, branch });
    expect(editTestText(result)).toBe(edit);
    expect(addTestText(result)).toBe(add);
  });
});

describe('saving an edit', () => {
  const withPush = remote('origin', 'https://ann:s3cret@host/a.git', 'https://push/a.git');

  it('opens with the password masked and the push box ticked for a distinct push URL', () => {
    expect(editFormOf(withPush)).toEqual({
      name: 'origin',
      url: `https://ann:${PASSWORD_MASK}@host/a.git`,
      distinctPush: true,
      pushUrl: 'https://push/a.git',
    });
    expect(editFormOf(remote('same', 'https://h/a', 'https://h/a')).distinctPush).toBe(false);
  });

  it.each([
    ['nothing changed', {}, []],
    ['a rename first, then the URL under the new name', { name: ' upstream ', url: 'https://host/b.git' }, [
      ['rename_remote', { oldName: 'origin', newName: 'upstream' }],
      ['set_remote_url', { name: 'upstream', url: 'https://host/b.git' }],
    ]],
    ['the masked password kept on another path', { url: `https://ann:${PASSWORD_MASK}@host/b.git` }, [
      ['set_remote_url', { name: 'origin', url: 'https://ann:s3cret@host/b.git' }],
    ]],
    ['unticking the push URL clears it', { distinctPush: false }, [['set_remote_push_url', { name: 'origin', pushUrl: null }]]],
    ['a blank push URL clears it', { pushUrl: '  ' }, [['set_remote_push_url', { name: 'origin', pushUrl: null }]]],
  ])('%s', (_what, change, steps) => {
    const plan = editSteps(withPush, { ...editFormOf(withPush), ...change });
    expect(plan && 'steps' in plan ? plan.steps.map((s) => [s.command, s.args]) : plan).toEqual(steps);
  });

  it('refuses to carry the hidden password to another host, and does nothing with a blank field', () => {
    expect(editSteps(withPush, { ...editFormOf(withPush), url: `https://ann:${PASSWORD_MASK}@evil/a.git` })).toHaveProperty('error');
    expect(editSteps(withPush, { ...editFormOf(withPush), name: ' ' })).toBeNull();
  });
});

/** A host that answers from `answers` and records every command. */
function recordingHost(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const answer = async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args]);
    const a = answers[command];
    return a ? a(args) : null;
  };
  const host: RemotesHost = {
    repoPath: '/r',
    invoke: ((command: string, args: Record<string, unknown>) => answer(command, args)) as RemotesHost['invoke'],
    run: (async (command: string, args: Record<string, unknown>, options?: { showError?: (t: string) => void }) => {
      try {
        return { ok: true, value: await answer(command, args) };
      } catch (e) {
        options?.showError?.(String(e));
        return { ok: false, error: String(e), stopped: false };
      }
    }) as RemotesHost['run'],
    openUrl: async (url) => void calls.push(['openUrl', { url }]),
    copy: async (text) => {
      calls.push(['copy', { text }]);
      return true;
    },
  };
  return { host, calls };
}

describe('the dialog', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a rename followed by a refused URL leaves the form open on the renamed remote with the error', async () => {
    let names = ['origin'];
    const { host, calls } = recordingHost({
      list_remotes: () => names.map((n) => remote(n, 'https://host/a.git')),
      rename_remote: (a) => void (names = [a.newName as string]),
      set_remote_url: () => {
        throw 'remote URL must not start with "-"';
      },
    });
    const st = new RemotesDialogState(host);
    await st.load();
    st.startEdit(st.remotes[0]);
    st.edit.name = 'upstream';
    st.edit.url = '-x';
    await st.saveEdit();
    expect(calls.filter(([c]) => c !== 'list_remotes').map(([c]) => c)).toEqual(['rename_remote', 'set_remote_url']);
    expect(st.error).toBe('remote URL must not start with "-"');
    expect(st.editing?.name).toBe('upstream');
    expect(st.edit.url).toBe('-x');
  });

  it('fetch shows its notice with the first 80 characters of the output for 3500 ms after the last notice', async () => {
    const { host } = recordingHost({ list_remotes: () => [remote('origin', 'https://host/a.git')], fetch_remote: () => 'x'.repeat(100), prune_remote: () => 'pruned' });
    const st = new RemotesDialogState(host);
    await st.fetch('origin');
    expect(st.notice).toBe(`Fetched remote 'origin'. ${'x'.repeat(80)}`);
    vi.advanceTimersByTime(3000);
    await st.prune('origin');
    vi.advanceTimersByTime(3000);
    expect(st.notice).toBe("Pruned remote 'origin'. pruned");
    vi.advanceTimersByTime(500);
    expect(st.notice).toBe('');
  });

  it('a test stores its answer under its key, a failure as a failed result; the edit test sends the typed URL with the kept password', async () => {
    const { host, calls } = recordingHost({
      test_remote_connection: (a) => {
        if (a.nameOrUrl === 'broken') throw 'failed to run git: no such file';
        return { ok: true, message: '', headCount: 2, defaultBranch: 'main' };
      },
    });
    const st = new RemotesDialogState(host);
    await st.test('origin', ' origin ');
    await st.test('broken', 'broken');
    await st.testTyped('edit-origin', `https://ann:${PASSWORD_MASK}@host/b.git`, 'https://ann:pw@host/a.git');
    expect(calls.map(([, a]) => a.nameOrUrl)).toEqual(['origin', 'broken', 'https://ann:pw@host/b.git']);
    expect(st.tests.origin.headCount).toBe(2);
    expect(st.tests.broken).toEqual({ ok: false, message: 'failed to run git: no such file', headCount: 0, defaultBranch: null });
    expect(st.error).toBe('');
  });

  it('copies without the password and opens only the http(s) page', async () => {
    const { host, calls } = recordingHost();
    const st = new RemotesDialogState(host);
    await st.copy('fetch-origin', 'https://ann:pw@git.example.com/a.git');
    expect(st.copied).toBe('fetch-origin');
    vi.advanceTimersByTime(1200);
    expect(st.copied).toBeNull();
    await st.openWeb('https://ann:pw@git.example.com/a.git');
    await st.openWeb('git@git.example.com:a.git');
    expect(calls).toEqual([
      ['copy', { text: 'https://ann@git.example.com/a.git' }],
      ['openUrl', { url: 'https://git.example.com/a' }],
    ]);
  });

  it('adds with a push URL, empties the form and reloads; a failed list keeps the list shown', async () => {
    let listed: RemoteInfo[] = [];
    const { host, calls } = recordingHost({
      list_remotes: () => listed,
      add_remote: (a) => void (listed = [remote(a.name as string, a.url as string)]),
    });
    const st = new RemotesDialogState(host);
    st.addOpen = true;
    st.add = { name: ' up ', url: ' /srv/up.git ', distinctPush: true, pushUrl: ' /srv/push.git ' };
    await st.addRemote();
    expect(calls.filter(([c]) => c !== 'list_remotes')).toEqual([
      ['add_remote', { name: 'up', url: '/srv/up.git' }],
      ['set_remote_push_url', { name: 'up', pushUrl: '/srv/push.git' }],
    ]);
    expect([st.addOpen, st.add.name, st.notice, st.remotes.length]).toEqual([false, '', "Added remote 'up'", 1]);
    host.invoke = (async () => {
      throw 'not a git repository';
    }) as RemotesHost['invoke'];
    await st.load();
    expect([st.remotes.length, st.error]).toEqual([1, 'not a git repository']);
  });
});
