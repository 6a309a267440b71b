// The settings dialog's window and back-end operations. Storing and deleting a
// token are actions, run through the shell's `run` without a log entry (the
// dialog shows their failures itself); the checks are reads.
import { confirmAction } from '../lib/files';
import { invoke } from '../lib/ipc';
import type { Run } from '../lib/run';
import { appVersion, openUrl, pickFile, pickFolder } from '../lib/shell';
import type { SettingsBackend } from './settingsDialog.svelte';

export function windowSettingsBackend(run: Run): SettingsBackend {
  const quietly = { quiet: true, busy: false, showError: () => {} };
  return {
    hasToken: (host, username) => invoke('has_account_token', { host, username }),
    setToken: async (host, username, token) => {
      const ran = await run('set_account_token', { host, username, token }, quietly);
      if (!ran.ok) throw new Error(ran.error);
    },
    deleteToken: async (host, username) => {
      const ran = await run('delete_account_token', { host, username }, quietly);
      if (!ran.ok) throw new Error(ran.error);
    },
    verify: (args) => invoke('verify_account_token', args),
    testSaved: (host, username) => invoke('test_saved_account', { host, username }),
    appVersion,
    pickFolder: (options) => pickFolder(options),
    pickFile: (options) => pickFile(options),
    openUrl,
    confirm: (text) => confirmAction(text),
  };
}
