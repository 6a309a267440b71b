// The page's side of the updater: the back end asks the one compiled-in
// update endpoint, and installs a release only after its signature verified.
// A build that a package manager updates has no updater: it offers nothing.
import { invoke, listen } from './ipc';
import type { UpdateOffer, UpdateProgressEvent } from './types';

export type UpdateInfo = UpdateOffer;

let enabled: Promise<boolean> | null = null;

/** Whether this build updates itself (asked once per page load). */
export function updatesEnabled(): Promise<boolean> {
  enabled ??= invoke('updates_enabled').catch(() => false);
  return enabled;
}

/** The newer release the update server offers, or null. Rejects with the failure text. */
export async function checkForUpdateOffer(): Promise<UpdateOffer | null> {
  if (!(await updatesEnabled())) return null;
  return invoke('check_update');
}

/**
 * Downloads and installs the offered `version`, reporting the download to
 * `onprogress`; resolves with the installed version, rejects with the failure
 * text (nothing was replaced then).
 */
export async function downloadAndInstall(
  version: string,
  onprogress: (event: UpdateProgressEvent) => void,
): Promise<string> {
  const stop = listen<UpdateProgressEvent>('update-progress', onprogress);
  try {
    return await invoke('install_update', { version });
  } finally {
    stop();
  }
}

/** Starts the installed program in place of this one; the call is never answered. */
export const restartApp = () => invoke('restart_app');
