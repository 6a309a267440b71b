import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import MainToolbar from './MainToolbar.svelte';
import StatusBar from './StatusBar.svelte';
import ShellHost from './ShellHost.test.svelte';
import { Shell } from './shell.svelte';
import { recordingBackend } from './testBackend';

function shellOffering(version: string | null): Shell {
  const { backend } = recordingBackend({});
  backend.checkForUpdate = async () => (version ? { version, currentVersion: '0.2.0', notes: '', date: null } : null);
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

describe('the status bar', () => {
  it.each([
    ['a success', (log: ActivityLog) => log.startCommand({ title: 'Pull into main' }).complete('Updating a..b'), 'completed', 'Pull into main'],
    [
      'a refused pull (a stop)',
      (log: ActivityLog) =>
        log.startCommand({ title: 'Pull into main' }).stopped('Fetched, not pulled: the branch has diverged\nmore'),
      'stopped',
      'Pull into main: Fetched, not pulled: the branch has diverged',
    ],
  ])('tells %s by its mark and text', (_name, end, mark, text) => {
    const log = new ActivityLog();
    end(log);
    const shown = render(StatusBar, { props: { repo: null, headRef: null, log } });
    expect(shown.container.querySelector('.ticker .dot')?.classList.contains(`dot-${mark}`)).toBe(true);
    expect(shown.container.querySelector('.ticker-title')?.textContent).toBe(text);
    shown.unmount();
  });
});
