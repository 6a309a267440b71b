import { describe, expect, it, vi } from 'vitest';
import type { Account, Settings, VerifiedAccount } from '../lib/types';
import { Preferences } from '../shell/state/preferences.svelte';
import type { ShellBackend } from '../shell/state/backend';
import { bareHost, checkBadge, customHostsWith, tokenPageUrl, type HostOptions } from './accounts';
import { fontSizeOf, generalForm, intervalOf, savedGeneral } from './general';
import { SettingsModel, TEXTS, type SettingsBackend } from './settingsDialog.svelte';

const base = (changes: Partial<Settings> = {}): Settings => ({
  defaultCloneDir: null,
  diffFontSize: null,
  autoOpenLast: true,
  autoFetch: true,
  autoFetchIntervalMinutes: null,
  editor: null,
  advancedWorkingTree: false,
  autoCheckUpdates: true,
  accounts: [],
  identities: [],
  customHosts: [],
  ...changes,
});

const account = (host: string, username: string, more: Partial<Account> = {}): Account => ({
  host,
  username,
  displayName: null,
  email: null,
  avatarUrl: null,
  ...more,
});

const verified = (username: string, more: Partial<VerifiedAccount> = {}): VerifiedAccount => ({
  host: 'h',
  username,
  displayName: null,
  email: null,
  avatarUrl: null,
  scopes: [],
  ...more,
});

/**
 * A dialog on a fake shell and back end: the shell keeps the settings it is
 * given unless `refuse` names the error its save answers; the vault is a map.
 */
function dialog(settings: Settings, backend: Partial<SettingsBackend> = {}, refuse: string | null = null) {
  const state = { settings, closed: false, applied: [] as Settings[] };
  const vault = new Map<string, string>();
  const calls: string[] = [];
  const fake: SettingsBackend = {
    hasToken: async (h, u) => vault.has(`${h}:${u}`),
    setToken: async (h, u, t) => {
      calls.push(`set ${h}:${u}`);
      vault.set(`${h}:${u}`, t);
    },
    deleteToken: async (h, u) => {
      calls.push(`delete ${h}:${u}`);
      vault.delete(`${h}:${u}`);
    },
    verify: async () => {
      throw new Error('verify not expected');
    },
    testSaved: async () => {
      throw new Error('test not expected');
    },
    appVersion: async () => '1.2.3',
    pickFolder: async () => null,
    pickFile: async () => null,
    openUrl: async (url) => calls.push(`open ${url}`),
    confirm: async () => true,
    ...backend,
  };
  const replace = async (s: Settings) => {
    if (refuse) throw refuse;
    state.applied.push(s);
    state.settings = s;
  };
  const model = new SettingsModel(
    { settings: () => state.settings, save: replace, apply: replace, close: () => (state.closed = true) },
    fake,
    'accounts',
  );
  return { model, state, vault, calls };
}

describe('the General tab', () => {
  it.each([
    ['', null],
    ['7', null],
    ['33', null],
    ['abc', null],
    ['12px', 12],
    ['  8', 8],
    ['32', 32],
    ['-12', null],
  ])('font size %j saves %j', (text, want) => expect(fontSizeOf(text)).toBe(want));

  it.each([
    ['', 3],
    ['0', 3],
    ['61', 3],
    ['1', 1],
    ['60 minutes', 60],
    ['x5', 3],
  ])('interval %j saves %j', (text, want) => expect(intervalOf(text)).toBe(want));

  it('starts from the settings with their defaults and saves the eight fields over the current settings', () => {
    const form = generalForm(base({ autoFetch: false, autoFetchIntervalMinutes: null, diffFontSize: 14 }));
    expect(form).toMatchObject({ fontSize: '14', interval: '3', autoFetch: false, cloneDir: '', editor: '' });
    // Changes on the other tabs since the dialog opened stay.
    const now = base({ accounts: [account('github.com', 'octo')], identities: [{ label: 'w', name: 'n', email: 'e' }] });
    const saved = savedGeneral(now, { ...form, interval: '15', cloneDir: '  /src ', editor: ' ', fontSize: '12px' });
    expect(saved).toEqual({
      ...now,
      defaultCloneDir: '/src',
      diffFontSize: 12,
      autoFetch: false,
      autoFetchIntervalMinutes: 15,
      editor: null,
    });
  });

  it('closes after a save, and stays open with the error when the save is refused', async () => {
    const ok = dialog(base());
    ok.model.general.editor = 'nano';
    await ok.model.saveGeneral();
    expect(ok.state.settings.editor).toBe('nano');
    expect(ok.state.closed).toBe(true);

    const refused = dialog(base(), {}, 'cannot write the settings');
    await refused.model.saveGeneral();
    expect(refused.state.closed).toBe(false);
    expect(refused.model.errorLine).toBe('cannot write the settings');
  });
});

describe('hosts, token pages and custom host entries', () => {
  const options = (o: Partial<HostOptions> = {}): HostOptions => ({
    provider: 'github',
    enterprise: false,
    apiBaseUrl: '',
    trustedApiHost: '',
    caCertPath: '',
    acceptInvalidCerts: false,
    ...o,
  });

  it('makes hosts bare and opens the token page under the bare host or the public one', () => {
    expect(bareHost('  HTTPS://git.example.com//  ')).toBe('git.example.com');
    expect(tokenPageUrl('github', '')).toBe(
      'https://github.com/settings/tokens/new?scopes=repo,read:user,user:email&description=Tarnwick',
    );
    expect(tokenPageUrl('gitlab', 'https://gl.example.com/')).toBe(
      'https://gl.example.com/-/user_settings/personal_access_tokens?name=Tarnwick&scopes=read_api,read_user,write_repository',
    );
  });

  it('adds an entry only when something beyond a public forge is asked, replacing one of the same host', () => {
    expect(customHostsWith([], 'github.com', options())).toEqual([]);
    const first = customHostsWith([], 'Git.Example.com', options({ provider: 'custom', caCertPath: ' /ca.pem ' }));
    expect(first).toEqual([
      {
        host: 'Git.Example.com',
        provider: 'github',
        apiBaseUrl: null,
        trustedApiHost: null,
        caCertPath: '/ca.pem',
        acceptInvalidCerts: null,
      },
    ]);
    const other = { ...first[0], host: 'other' };
    const second = customHostsWith([first[0], other], 'git.example.com', options({ provider: 'gitlab', enterprise: true, acceptInvalidCerts: true }));
    expect(second).toEqual([
      { host: 'git.example.com', provider: 'gitlab', apiBaseUrl: null, trustedApiHost: null, caCertPath: null, acceptInvalidCerts: true },
      other,
    ]);
  });

  it.each([
    [{ status: 'valid', message: '', scopes: [] }, 'Verified', 'Connected & verified'],
    [{ status: 'valid', message: 'Scopes: repo, read:user, user:email, gist, x', scopes: [] }, 'Scopes: repo, read:user, user:em', 'Scopes: repo, read:user, user:email, gist, x'],
    [{ status: 'invalid', message: '', scopes: [] }, 'Invalid', 'Token verification failed'],
    [{ status: 'invalid', message: 'HTTP 401', scopes: [] }, 'Invalid', 'HTTP 401'],
  ] as const)('badge of %j', (check, text, title) => {
    expect(checkBadge({ ...check, scopes: [] })).toEqual({ text, title });
  });
});

describe('Connect & Save', () => {
  it.each([
    ['a blank host', { host: ' https:// ', token: 't' }, TEXTS.hostRequired],
    ['neither token nor user name', { host: 'github.com', token: ' ', username: ' ' }, TEXTS.tokenOrUser],
  ])('refuses %s', async (_what, fields, text) => {
    const d = dialog(base());
    d.model.openForm();
    Object.assign(d.model.form, fields);
    await d.model.connect();
    expect(d.model.connectError).toBe(text);
    expect(d.state.applied).toEqual([]);
    expect(d.calls).toEqual([]);
  });

  it('verifies the token, stores it, adds the account and records its scopes', async () => {
    const verify = vi.fn(async () =>
      verified('octo', { displayName: 'Octo', email: 'o@x', scopes: ['repo', 'read:user'] }),
    );
    const d = dialog(base(), { verify });
    d.model.openForm('github');
    d.model.setEnterprise(true);
    Object.assign(d.model.form, { host: 'https://ghe.example.com/', token: ' tok ', caCertPath: '/ca.pem' });
    await d.model.connect();
    expect(verify).toHaveBeenCalledWith({
      host: 'ghe.example.com',
      token: 'tok',
      username: null,
      provider: 'github',
      apiBaseUrl: null,
      trustedApiHost: null,
      caCertPath: '/ca.pem',
      acceptInvalidCerts: null,
    });
    expect(d.vault.get('ghe.example.com:octo')).toBe('tok');
    expect(d.state.settings.accounts).toEqual([
      account('ghe.example.com', 'octo', { displayName: 'Octo', email: 'o@x' }),
    ]);
    expect(d.state.settings.customHosts.map((h) => [h.host, h.caCertPath])).toEqual([['ghe.example.com', '/ca.pem']]);
    expect(d.model.checks['ghe.example.com:octo']).toEqual({ status: 'valid', message: 'Scopes: repo, read:user', scopes: ['repo', 'read:user'] });
    expect(d.model.tokenPresence['ghe.example.com:octo']).toBe(true);
    expect(d.model.form).toMatchObject({ open: false, token: '', caCertPath: '' });
  });

  it('stops at a refused token on a public forge and stores nothing', async () => {
    const d = dialog(base(), {
      verify: async () => {
        throw 'Invalid token or token has expired (HTTP 401).';
      },
    });
    d.model.openForm('github');
    Object.assign(d.model.form, { token: 'bad', username: 'octo' });
    await d.model.connect();
    expect(d.model.connectError).toBe('Invalid token or token has expired (HTTP 401).');
    expect(d.calls).toEqual([]);
    expect(d.state.applied).toEqual([]);
    expect(d.model.form.open).toBe(true);
  });

  it('keeps a custom host whose check failed when a user name is given, recorded as invalid', async () => {
    const d = dialog(base(), {
      verify: async () => {
        throw 'Connection error to git.example.com: refused';
      },
    });
    d.model.openForm('custom');
    Object.assign(d.model.form, { host: 'git.example.com', token: 'tok', username: 'me' });
    await d.model.connect();
    expect(d.model.connectError).toBe('');
    expect(d.state.settings.accounts).toEqual([account('git.example.com', 'me')]);
    expect(d.vault.get('git.example.com:me')).toBe('tok');
    expect(d.model.checks['git.example.com:me']).toEqual({
      status: 'invalid',
      message: 'Connection error to git.example.com: refused',
      scopes: [],
    });
  });

  it('adds an account with only a user name without asking anyone, valid and without a token', async () => {
    const d = dialog(base());
    d.model.openForm('gitlab');
    d.model.form.username = 'tanuki';
    await d.model.connect();
    expect(d.state.settings.accounts).toEqual([account('gitlab.com', 'tanuki')]);
    expect(d.calls).toEqual([]);
    expect(d.model.checks['gitlab.com:tanuki']).toEqual({ status: 'valid', message: 'Verified', scopes: [] });
    expect(d.model.tokenPresence['gitlab.com:tanuki']).toBeUndefined();
  });

  it('refuses an account that is already connected', async () => {
    const d = dialog(base({ accounts: [account('github.com', 'octo')] }), { verify: async () => verified('octo') });
    d.model.openForm('github');
    d.model.form.token = 'tok';
    await d.model.connect();
    expect(d.model.connectError).toBe('Account @octo on github.com is already connected.');
    expect(d.calls).toEqual([]);
  });

  it('takes the token back when the settings are refused, and shows why', async () => {
    const refusal = "Insecure API base URL scheme 'http': HTTPS is required";
    const d = dialog(base(), {}, refusal);
    d.model.openForm('custom');
    Object.assign(d.model.form, { host: 'git.example.com', username: 'me', token: 'tok', apiBaseUrl: 'http://git.example.com' });
    d.model.form.token = '';
    await d.model.connect();
    expect(d.model.connectError).toBe(refusal);
    expect(d.calls).toEqual([]);

    const withToken = dialog(base(), { verify: async () => verified('me') }, refusal);
    withToken.model.openForm('custom');
    Object.assign(withToken.model.form, { host: 'git.example.com', token: 'tok', apiBaseUrl: 'http://git.example.com' });
    await withToken.model.connect();
    expect(withToken.model.connectError).toBe(refusal);
    expect(withToken.calls).toEqual(['set git.example.com:me', 'delete git.example.com:me']);
    expect(withToken.vault.size).toBe(0);
    expect(withToken.model.tokenPresence).toEqual({});
    expect(withToken.model.checks).toEqual({});
    expect(withToken.state.settings.accounts).toEqual([]);
  });
});

describe('account cards', () => {
  it('tests an account: scopes and a fresher profile on success, the error on failure', async () => {
    const a = account('github.com', 'octo', { displayName: 'Old' });
    let answer: VerifiedAccount | string = verified('octo', { displayName: 'New', scopes: ['a', 'b', 'c', 'd', 'e'] });
    const d = dialog(base({ accounts: [a] }), {
      testSaved: async () => {
        if (typeof answer === 'string') throw answer;
        return answer;
      },
    });
    await d.model.test(a);
    expect(d.model.checks['github.com:octo']).toMatchObject({ status: 'valid', message: 'Scopes: a, b, c, d' });
    expect(d.state.settings.accounts).toEqual([{ ...a, displayName: 'New' }]);
    expect(d.model.testing).toBeNull();

    answer = 'No token in vault: No matching entry found in secure storage';
    const applied = d.state.applied.length;
    await d.model.test(d.state.settings.accounts[0]);
    expect(d.model.checks['github.com:octo']).toEqual({ status: 'invalid', message: answer, scopes: [] });
    expect(d.state.applied.length).toBe(applied);
  });

  it('saves a new token to the vault and tests the account with it', async () => {
    const a = account('github.com', 'octo');
    const testSaved = vi.fn(async () => verified('octo'));
    const d = dialog(base({ accounts: [a] }), { testSaved });
    d.model.toggleEditor(a);
    d.model.editorText = '  new  ';
    await d.model.saveToken(a);
    expect(d.vault.get('github.com:octo')).toBe('new');
    expect(d.model.editing).toBeNull();
    expect(d.model.tokenPresence['github.com:octo']).toBe(true);
    expect(testSaved).toHaveBeenCalledWith('github.com', 'octo');
  });

  it('removes an account and its token only when confirmed', async () => {
    const a = account('github.com', 'octo');
    const confirm = vi.fn(async () => false);
    const d = dialog(base({ accounts: [a, account('gitlab.com', 'octo')] }), { confirm });
    d.vault.set('github.com:octo', 'tok');
    await d.model.remove(a);
    expect(confirm).toHaveBeenCalledWith(
      'Remove account octo @ github.com? Its stored token will be deleted from the OS credential vault.',
    );
    expect(d.vault.size).toBe(1);
    confirm.mockResolvedValue(true);
    await d.model.remove(a);
    expect(d.vault.size).toBe(0);
    expect(d.state.settings.accounts).toEqual([account('gitlab.com', 'octo')]);
  });
});

describe('identity presets', () => {
  it('adds trimmed presets, a label again replacing the old one at the end, and removes by label', async () => {
    const d = dialog(base({ identities: [{ label: 'work', name: 'A', email: 'a@x' }, { label: 'home', name: 'B', email: 'b@x' }] }));
    d.model.preset = { label: ' work ', name: ' W ', email: 'w@x ' };
    expect(d.model.canAddPreset).toBe(true);
    await d.model.addPreset();
    expect(d.state.settings.identities).toEqual([
      { label: 'home', name: 'B', email: 'b@x' },
      { label: 'work', name: 'W', email: 'w@x' },
    ]);
    expect(d.model.preset).toEqual({ label: '', name: '', email: '' });
    await d.model.removePreset('home');
    expect(d.state.settings.identities.map((p) => p.label)).toEqual(['work']);
  });
});

describe('saving the settings', () => {
  it('puts the settings on disk back in place when the back end refuses new ones', async () => {
    const refusal = 'API base URL must not contain query parameters (?)';
    const backend = {
      invoke: vi.fn(async (command: string) => {
        if (command === 'get_settings') return base({ editor: 'vim' });
        throw refusal;
      }),
    } as unknown as ShellBackend;
    const prefs = new Preferences(backend);
    await prefs.load();
    await expect(prefs.save(base({ editor: 'nano' }))).rejects.toBe(refusal);
    expect(prefs.settings?.editor).toBe('vim');
  });
});
