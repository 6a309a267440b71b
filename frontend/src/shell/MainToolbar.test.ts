import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import type { Invoke } from '../lib/commands';
import MainToolbar from './MainToolbar.svelte';
import ShellHost from './ShellHost.test.svelte';
import { Shell } from './shell.svelte';
import type { ShellBackend } from './state/backend';

function shellOffering(version: string | null): Shell {
  const backend: ShellBackend = {
    invoke: (async () => null) as unknown as Invoke,
    pickFolder: async () => null,
    setTitle: async () => null,
    setZoom: async () => null,
    appVersion: async () => '0.2.0',
    checkForUpdate: async () => (version ? { version, notes: '', date: null } : null),
  } as ShellBackend;
  return new Shell(backend, new ActivityLog());
}

describe('the update pill', () => {
  it('shows the offered version and opens the settings; without an offer it is not there', async () => {
    const shell = shellOffering('0.3.0');
    shell.updateVersion = '0.3.0';
    const onsettings = vi.fn();
    const shown = render(ShellHost, { props: { shell, component: MainToolbar, props: { onsettings } } });
    const pill = shown.container.querySelector<HTMLButtonElement>(
      'button[title="Tarnwick v0.3.0 is available! Click to inspect in Settings."]',
    );
    expect(pill?.textContent?.trim()).toBe('v0.3.0');
    await fireEvent.click(pill!);
    expect(onsettings).toHaveBeenCalledTimes(1);
    shown.unmount();

    const none = render(ShellHost, { props: { shell: shellOffering(null), component: MainToolbar, props: { onsettings } } });
    expect(none.container.querySelector('button[title$="Click to inspect in Settings."]')).toBeNull();
  });
});
