// The repository identity dialog: dirty state, "Use Global", the account
// selector, the vault warnings, and the change steps against a recording host.
import { describe, expect, it } from 'vitest';
import type { Account, IdentityInfo, RemoteInfo } from '../lib/types';
import {
  accountOptions,
  avatarName,
  isDirty,
  linkedAccount,
  offersUseGlobal,
  sourceBadge,
  unsavedUrlUsername,
  vaultWarnings,
} from './identity';
import { IdentityDialogState, type IdentityHost } from './identityDialog.svelte';

const local: IdentityInfo = { name: 'Ann', email: 'ann@example.com', source: 'local', globalName: 'Ann G', globalEmail: 'ann@global' };
const account = (host: string, username: string, displayName: string | null = null): Account => ({
  host,
  username,
  displayName,
  email: null,
  avatarUrl: null,
});
const remote = (name: string, scheme: string, host: string | null, authUsername: string | null = null): RemoteInfo => ({
  name,
  url: `${scheme}://${authUsername ? `${authUsername}@` : ''}${host}/x.git`,
  pushUrl: null,
  scheme,
  host,
  authUsername,
});

describe('the commit identity', () => {
  it('is dirty only when the trimmed fields differ', () => {
    expect(isDirty('Ann', 'ann@example.com', local)).toBe(false);
    expect(isDirty('  Ann ', ' ann@example.com\t', local)).toBe(false);
    expect(isDirty('Ann B', 'ann@example.com', local)).toBe(true);
    expect(isDirty('', '', { name: null, email: null, source: 'none' })).toBe(false);
  });

  it.each([
    [local, true],
    [{ ...local, globalName: null, globalEmail: null }, false],
    [{ ...local, source: 'global' }, false],
  ])('"Use Global" for %j: %j', (identity, offered) => {
    expect(offersUseGlobal(identity)).toBe(offered);
  });

  it('badges and avatar name', () => {
    expect(sourceBadge('local').text).toBe('Repository Override');
    expect(sourceBadge('global').text).toBe('Inherited from Global');
    expect(sourceBadge('none').text).toBe('Not Configured');
    expect(avatarName('  ', local, 'repo')).toBe('Ann G');
    expect(avatarName('', { name: null, email: null }, '')).toBe('?');
  });
});

describe('remote accounts', () => {
  const accounts = [account('github.com', 'ann', 'Ann A'), account('github.com', 'bot'), account('gitlab.com', 'ann')];

  it('offers the host\'s accounts and a user name only the URL has, until it is saved', () => {
    const r = remote('origin', 'https', 'github.com', 'carl');
    expect(accountOptions(accounts, r)).toEqual([
      ['', 'No account (host default)'],
      ['ann', '@ann (Ann A)'],
      ['bot', '@bot'],
      ['carl', '@carl (from URL)'],
    ]);
    expect(unsavedUrlUsername(accounts, r)).toBe('carl');
    const saved = [...accounts, account('github.com', 'carl')];
    expect(unsavedUrlUsername(saved, r)).toBeNull();
    expect(accountOptions(saved, r).map(([, label]) => label)).not.toContain('@carl (from URL)');
    expect(linkedAccount(saved, r)?.username).toBe('carl');
  });

  it('warns in vault mode about HTTP(S) remotes without an account or without a token, never about SSH', () => {
    const remotes = [
      remote('origin', 'https', 'github.com', 'ann'),
      remote('fork', 'https', 'github.com', 'bot'),
      remote('anon', 'http', 'git.example.com'),
      remote('ssh', 'ssh', 'github.com', 'git'),
    ];
    const tokens = { 'github.com:ann': true, 'github.com:bot': false };
    expect(vaultWarnings('vault', remotes, tokens)).toEqual([
      'bot @ github.com (fork) has no stored token.',
      'anon has no account in its URL — the vault cannot pick one.',
    ]);
    expect(vaultWarnings('default', remotes, {})).toEqual([]);
  });
});

function recordingHost(fail: Record<string, string> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const host: IdentityHost = {
    repoPath: '/r',
    invoke: (async (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      if (fail[command]) throw fail[command];
      return args.username === 'ann';
    }) as IdentityHost['invoke'],
    run: (async (command: string, args: Record<string, unknown>, options?: { showError?: (t: string) => void }) => {
      calls.push([command, args]);
      if (fail[command]) {
        options?.showError?.(fail[command]);
        return { ok: false, error: fail[command], stopped: false };
      }
      return { ok: true, value: null };
    }) as IdentityHost['run'],
    copy: async (text) => {
      calls.push(['copy', { text }]);
      return true;
    },
  };
  return { host, calls };
}

describe('the dialog', () => {
  it('saves the trimmed identity, applies a preset as stored and goes back to the global identity', async () => {
    const { host, calls } = recordingHost();
    const st = new IdentityDialogState(host, local);
    st.name = ' Ann B ';
    st.email = ' b@example.com ';
    await st.saveForRepo();
    await st.applyPreset({ label: 'Work', name: 'Ann Work', email: 'ann@work' });
    expect([st.name, st.email]).toEqual(['Ann Work', 'ann@work']);
    await st.useGlobal(local);
    expect([st.name, st.email]).toEqual(['Ann G', 'ann@global']);
    await st.setRemoteUsername('origin', '');
    await st.setCredentialMode(true);
    expect(calls).toEqual([
      ['set_local_identity', { name: 'Ann B', email: 'b@example.com' }],
      ['set_local_identity', { name: 'Ann Work', email: 'ann@work' }],
      ['clear_local_identity', {}],
      ['set_remote_username', { remote: 'origin', username: null }],
      ['set_credential_mode', { vault: true }],
    ]);
  });

  it('shows a failure until the next change starts; an account the vault cannot answer for has no entry', async () => {
    const only = 'only HTTPS remotes carry an account in the URL; SSH remotes authenticate via your SSH configuration';
    const { host } = recordingHost({ set_remote_username: only });
    const st = new IdentityDialogState(host, local);
    await st.setRemoteUsername('ssh', 'ann');
    expect(st.error).toBe(only);
    await st.setCredentialMode(false);
    expect(st.error).toBe('');

    const vault = recordingHost({ has_account_token: 'the vault is locked' });
    const locked = new IdentityDialogState(vault.host, local);
    await locked.readTokens([account('github.com', 'ann')]);
    expect(locked.tokens).toEqual({});
    await st.readTokens([account('github.com', 'ann'), account('github.com', 'bot')]);
    expect(st.tokens).toEqual({ 'github.com:ann': true, 'github.com:bot': false });
  });

  it('copies a remote URL without its password', async () => {
    const { host, calls } = recordingHost();
    const st = new IdentityDialogState(host, local);
    await st.copy('origin', 'https://ann:pw@github.com/a.git');
    expect(calls).toEqual([['copy', { text: 'https://ann@github.com/a.git' }]]);
    expect(st.copied).toBe('origin');
    st.dispose();
  });
});
