// The two dialogs as components: what they show for the shell's data, with
// the commands answered by a stand-in.
import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { Invoke } from '../lib/commands';
import type { Run } from '../lib/run';
import type { IdentityInfo, RemoteInfo, Settings } from '../lib/types';
import RemotesDialog from './RemotesDialog.svelte';
import RepoIdentityDialog from './RepoIdentityDialog.svelte';

const remote = (name: string, url: string, pushUrl: string | null = null): RemoteInfo => ({
  name,
  url,
  pushUrl,
  scheme: url.startsWith('https') ? 'https' : 'other',
  host: url.startsWith('https') ? 'github.com' : null,
  authUsername: null,
});
const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
};

function mountRemotes(remotes: RemoteInfo[]) {
  const invoke = (async () => remotes) as unknown as Invoke;
  const run = (async () => ({ ok: true, value: null })) as unknown as Run;
  return render(RemotesDialog, {
    repoPath: '/r',
    onclose: () => {},
    run,
    invoke,
    openUrl: async () => {},
    copy: async () => true,
  });
}

describe('RemotesDialog', () => {
  it('filters from three remotes on, also by push URL; never shows a password', async () => {
    const two = mountRemotes([remote('origin', 'https://ann:Hunter2@github.com/a/b.git'), remote('fork', '/srv/fork.git')]);
    await settle();
    expect(two.container.querySelector('input[aria-label="Filter remotes"]')).toBeNull();
    expect(two.container.innerHTML).not.toContain('Hunter2');
    expect(two.container.querySelector('button[title^="Open on Web"]')?.getAttribute('title')).toBe('Open on Web (https://github.com/a/b)');
    two.unmount();

    const three = mountRemotes([remote('origin', '/srv/o.git'), remote('fork', '/srv/f.git', '/srv/special-push.git'), remote('backup', '/srv/b.git')]);
    await settle();
    const filter = three.container.querySelector('input[aria-label="Filter remotes"]') as HTMLInputElement;
    await fireEvent.input(filter, { target: { value: 'SPECIAL' } });
    expect([...three.container.querySelectorAll('li.remote .name')].map((e) => e.textContent)).toEqual(['fork']);
    await fireEvent.input(filter, { target: { value: 'zzz' } });
    expect(three.container.querySelector('li.empty')?.textContent).toBe('No remotes match "zzz".');
  });
});

const settings: Settings = {
  defaultCloneDir: null,
  diffFontSize: null,
  autoOpenLast: true,
  autoFetch: true,
  autoFetchIntervalMinutes: null,
  editor: null,
  advancedWorkingTree: false,
  autoCheckUpdates: true,
  accounts: [],
  identities: [{ label: 'Work', name: 'Ann Work', email: 'ann@work' }],
  customHosts: [],
};

function mountIdentity(identity: IdentityInfo, credMode = 'default', onmanage: (tab: string) => void = () => {}) {
  const invoke = (async () => false) as unknown as Invoke;
  const run = (async () => ({ ok: true, value: null })) as unknown as Run;
  return render(RepoIdentityDialog, {
    repoPath: '/r',
    repoName: 'r',
    settings,
    identity,
    remotes: [{ ...remote('origin', 'https://ann:Hunter2@github.com/a/b.git'), authUsername: 'ann' }],
    credMode,
    onclose: () => {},
    onsavesettings: () => {},
    onmanage,
    run,
    invoke,
    copy: async () => true,
  });
}

const buttons = (c: HTMLElement) => [...c.querySelectorAll('button')].map((b) => b.textContent?.trim());

describe('RepoIdentityDialog', () => {
  it('offers "Use Global" only over a local override, saves only a changed identity, links to the settings', async () => {
    const managed: string[] = [];
    const local = mountIdentity(
      { name: 'Ann', email: 'ann@example.com', source: 'local', globalName: 'G', globalEmail: 'g@x' },
      'default',
      (tab) => managed.push(tab),
    );
    await settle();
    expect(buttons(local.container)).toContain('Use Global');
    const save = [...local.container.querySelectorAll('button')].find((b) => b.textContent?.includes('Save for Repo'))!;
    expect(save.disabled).toBe(true);
    const name = local.container.querySelector('input[type=text]') as HTMLInputElement;
    await fireEvent.input(name, { target: { value: '  Ann ' } });
    expect(save.disabled).toBe(true);
    await fireEvent.input(name, { target: { value: 'Ann B' } });
    expect(save.disabled).toBe(false);
    expect(buttons(local.container)).toContain('Work (Ann Work)');
    const byText = (t: string) => [...local.container.querySelectorAll('button')].find((b) => b.textContent?.includes(t))!;
    await fireEvent.click(byText('+ Manage'));
    await fireEvent.click(byText('Manage Accounts & Identities'));
    expect(managed).toEqual(['identities', 'accounts']);
    expect(local.container.innerHTML).not.toContain('Hunter2');
    local.unmount();

    const global = mountIdentity({ name: 'G', email: 'g@x', source: 'global', globalName: 'G', globalEmail: 'g@x' }, 'vault');
    await settle();
    expect(buttons(global.container)).not.toContain('Use Global');
    expect(global.container.querySelector('.warnings')?.textContent).toContain('ann @ github.com (origin) has no stored token.');
  });
});
