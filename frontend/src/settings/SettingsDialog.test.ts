// The settings dialog component: it opens on the tab asked for, shows the
// vault's answer on each card, keeps General edits across tab switches, and
// shows a refused save under the tabs instead of closing.
import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { describe, expect, it } from 'vitest';
import type { Settings } from '../lib/types';
import SettingsDialog from './SettingsDialog.svelte';
import type { SettingsBackend } from './settingsDialog.svelte';

const settings = (changes: Partial<Settings> = {}): Settings => ({
  defaultCloneDir: null,
  diffFontSize: 14,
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

const backend = (vault: Record<string, boolean> = {}): SettingsBackend => ({
  hasToken: async (h, u) => {
    const v = vault[`${h}:${u}`];
    if (v === undefined) throw new Error('locked');
    return v;
  },
  setToken: async () => {},
  deleteToken: async () => {},
  verify: async () => {
    throw new Error('not expected');
  },
  testSaved: async () => {
    throw new Error('not expected');
  },
  appVersion: async () => '9.8.7',
  pickFolder: async () => null,
  pickFile: async () => null,
  openUrl: async () => null,
  confirm: async () => false,
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await tick();
};

describe('SettingsDialog', () => {
  it('opens on the tab asked for and shows each account with its token presence', async () => {
    const account = (host: string, username: string) => ({ host, username, displayName: null, email: null, avatarUrl: null });
    const view = render(SettingsDialog, {
      settings: settings({ accounts: [account('github.com', 'octo'), account('gitlab.com', 'tanuki')] }),
      initialTab: 'accounts',
      onsave: async () => {},
      onapply: async () => {},
      onclose: () => {},
      // The second answer fails: that card shows "No token".
      backend: backend({ 'github.com:octo': true }),
    });
    await settle();
    const c = view.container;
    expect(c.querySelector('.tab.active')?.textContent).toBe('Accounts');
    const cards = [...c.querySelectorAll('.card')].map((el) => [
      el.getAttribute('data-account'),
      el.querySelector('.badge')?.textContent?.trim(),
    ]);
    expect(cards).toEqual([
      ['github.com:octo', 'OS Vault'],
      ['gitlab.com:tanuki', 'No token'],
    ]);
    expect(c.querySelector('button.token')?.textContent?.trim()).toBe('Update Token');
  });

  it('keeps General edits across tabs and shows a refused save without closing', async () => {
    const events: string[] = [];
    const view = render(SettingsDialog, {
      settings: settings(),
      onsave: async (s: Settings) => {
        events.push(`save ${s.diffFontSize}`);
        throw 'the disk is full';
      },
      onapply: async () => {},
      onclose: () => void events.push('close'),
      backend: backend(),
    });
    await settle();
    const c = view.container;
    expect(c.querySelector('.version-badge')?.textContent).toBe('v9.8.7');
    const font = c.querySelector('[name="fontSize"]') as HTMLInputElement;
    expect(font.value).toBe('14');
    await fireEvent.input(font, { target: { value: '20' } });
    const tab = (label: string) => [...c.querySelectorAll('.tab')].find((t) => t.textContent === label) as HTMLElement;
    await fireEvent.click(tab('Identities'));
    expect(c.querySelector('.empty-line')?.textContent).toBe('No identity presets yet.');
    await fireEvent.click(tab('General'));
    expect((c.querySelector('[name="fontSize"]') as HTMLInputElement).value).toBe('20');
    await fireEvent.submit(c.querySelector('form.general') as HTMLFormElement);
    await settle();
    expect(events).toEqual(['save 20']);
    expect(c.querySelector('.error-line')?.textContent?.trim()).toBe('the disk is full');
  });
});
