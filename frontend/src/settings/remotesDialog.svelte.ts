// The remotes dialog's state and steps: the list, the filter, the edit and add
// forms, connection tests, fetch, prune, removal, copying and the web page.
// Reads go through `invoke`; every change goes through the shell's `run`
// (quiet: the dialog shows its own error and notice), which reads again what
// the change touched as soon as it is done, so the window behind the dialog
// is never out of date and closing has nothing left to refresh.
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { Run } from '../lib/run';
import type { RemoteInfo } from '../lib/types';
import {
  copiedUrl,
  editFormOf,
  editSteps,
  EMPTY_FORM,
  filterRemotes,
  noticeWithOutput,
  remoteWebProvider,
  urlToTest,
  type RemoteForm,
  type RemoteTestResult,
} from './remotes';

export interface RemotesHost {
  repoPath: string;
  invoke: Invoke;
  run: Run;
  openUrl: (url: string) => Promise<unknown>;
  /** Writes to the clipboard; false when refused. */
  copy: (text: string) => Promise<boolean>;
}

export const NEW_REMOTE_KEY = 'new-remote';
export const editKey = (name: string) => `edit-${name}`;

const NOTICE_MS = 3500;
const COPIED_MS = 1200;

export class RemotesDialogState {
  remotes = $state.raw<RemoteInfo[]>([]);
  filter = $state('');
  /** The remote being edited and its form. */
  editing = $state.raw<RemoteInfo | null>(null);
  edit = $state<RemoteForm>({ ...EMPTY_FORM });
  addOpen = $state(false);
  add = $state<RemoteForm>({ ...EMPTY_FORM });
  tests = $state<Record<string, RemoteTestResult>>({});
  testing = $state<string | null>(null);
  fetching = $state<string | null>(null);
  pruning = $state<string | null>(null);
  fetchingAll = $state(false);
  saving = $state(false);
  confirmingRemoval = $state<string | null>(null);
  copied = $state<string | null>(null);
  error = $state('');
  notice = $state('');

  #noticeTimer: ReturnType<typeof setTimeout> | undefined;
  #copiedTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly host: RemotesHost) {}

  get shown(): RemoteInfo[] {
    return filterRemotes(this.remotes, this.filter);
  }

  /** Whether any operation of the dialog runs (closing waits for it). */
  get running(): boolean {
    return this.saving || this.testing !== null || this.fetching !== null || this.pruning !== null || this.fetchingAll;
  }

  /** Reads the list; a failure keeps the list as it was and shows its text. */
  async load(): Promise<void> {
    try {
      const list = await this.host.invoke('list_remotes', { path: this.host.repoPath });
      this.remotes = Array.isArray(list) ? list : [];
    } catch (e) {
      this.error = errorText(e);
    }
  }

  dispose(): void {
    clearTimeout(this.#noticeTimer);
    clearTimeout(this.#copiedTimer);
  }

  #showNotice(text: string): void {
    this.notice = text;
    clearTimeout(this.#noticeTimer);
    this.#noticeTimer = setTimeout(() => (this.notice = ''), NOTICE_MS);
  }

  /** Runs one change quietly; its failure goes to the error banner. */
  #change: Run = (command, args, options = {}) =>
    this.host.run(command, args, { ...options, quiet: true, busy: false, showError: (text) => text && (this.error = text) });

  // ---- tests --------------------------------------------------------------------

  async test(key: string, nameOrUrl: string): Promise<void> {
    const text = nameOrUrl.trim();
    if (!text) return;
    this.testing = key;
    this.error = '';
    try {
      const result = await this.host.invoke('test_remote_connection', { path: this.host.repoPath, nameOrUrl: text });
      this.tests = { ...this.tests, [key]: result };
    } catch (e) {
      this.#failedTest(key, errorText(e));
    } finally {
      this.testing = null;
    }
  }

  #failedTest(key: string, message: string): void {
    this.tests = { ...this.tests, [key]: { ok: false, message, headCount: 0, defaultBranch: null } };
  }

  /** A form's test of its typed URL; a masked password stands for the stored one. */
  testTyped(key: string, typed: string, stored: string): Promise<void> {
    const url = urlToTest(typed, stored);
    if ('error' in url) {
      this.#failedTest(key, url.error);
      return Promise.resolve();
    }
    return this.test(key, url.url);
  }

  dismissTest(key: string): void {
    const { [key]: _dropped, ...rest } = this.tests;
    this.tests = rest;
  }

  // ---- fetch, prune, fetch all -------------------------------------------------------

  async fetch(name: string): Promise<void> {
    this.fetching = name;
    this.error = '';
    try {
      const ran = await this.#change('fetch_remote', { name, prune: false });
      if (ran.ok) await this.#succeeded(noticeWithOutput(`Fetched remote '${name}'. `, ran.value));
    } finally {
      this.fetching = null;
    }
  }

  async prune(name: string): Promise<void> {
    this.pruning = name;
    this.error = '';
    try {
      const ran = await this.#change('prune_remote', { name });
      if (ran.ok) await this.#succeeded(noticeWithOutput(`Pruned remote '${name}'. `, ran.value));
    } finally {
      this.pruning = null;
    }
  }

  async fetchAll(): Promise<void> {
    this.fetchingAll = true;
    this.error = '';
    try {
      const ran = await this.#change('fetch_remotes', {});
      if (ran.ok) await this.#succeeded(noticeWithOutput('Fetched all remotes. ', ran.value));
    } finally {
      this.fetchingAll = false;
    }
  }

  async #succeeded(notice: string): Promise<void> {
    this.#showNotice(notice);
    await this.load();
  }

  // ---- edit --------------------------------------------------------------------

  startEdit(remote: RemoteInfo): void {
    this.editing = remote;
    this.edit = editFormOf(remote);
    this.dismissTest(editKey(remote.name));
  }

  cancelEdit(): void {
    this.editing = null;
  }

  async saveEdit(): Promise<void> {
    const remote = this.editing;
    if (!remote || this.saving) return;
    const plan = editSteps(remote, this.edit);
    if (plan === null) return;
    this.error = '';
    if ('error' in plan) {
      this.error = plan.error;
      return;
    }
    this.saving = true;
    try {
      for (const step of plan.steps) {
        const ran = await this.#change(step.command, step.args as never);
        if (!ran.ok) {
          // What is done stays done: a renamed remote is edited on under its new name.
          await this.load();
          const now = this.remotes.find((r) => r.name === (step.command === 'rename_remote' ? remote.name : plan.name));
          if (now) this.editing = now;
          return;
        }
      }
      this.editing = null;
      await this.#succeeded(`Saved changes for remote '${plan.name}'`);
    } finally {
      this.saving = false;
    }
  }

  // ---- add ------------------------------------------------------------------------

  async addRemote(): Promise<void> {
    const name = this.add.name.trim();
    const url = this.add.url.trim();
    if (!name || !url || this.saving) return;
    this.error = '';
    this.saving = true;
    try {
      const added = await this.#change('add_remote', { name, url });
      if (!added.ok) return;
      const push = this.add.pushUrl.trim();
      if (this.add.distinctPush && push) {
        const pushed = await this.#change('set_remote_push_url', { name, pushUrl: push });
        if (!pushed.ok) {
          await this.load();
          return;
        }
      }
      this.addOpen = false;
      this.add = { ...EMPTY_FORM };
      await this.#succeeded(`Added remote '${name}'`);
    } finally {
      this.saving = false;
    }
  }

  // ---- remove -----------------------------------------------------------------------

  async remove(name: string): Promise<void> {
    this.confirmingRemoval = null;
    this.error = '';
    const ran = await this.#change('remove_remote', { name });
    if (ran.ok) await this.#succeeded(`Removed remote '${name}'`);
  }

  // ---- copy and web --------------------------------------------------------------------

  async copy(key: string, url: string): Promise<void> {
    if (!(await this.host.copy(copiedUrl(url)))) return;
    this.copied = key;
    clearTimeout(this.#copiedTimer);
    this.#copiedTimer = setTimeout(() => (this.copied = null), COPIED_MS);
  }

  async openWeb(url: string): Promise<void> {
    const web = remoteWebProvider(url).webUrl;
    if (!web) return;
    try {
      await this.host.openUrl(web);
    } catch (e) {
      this.error = `Failed to open browser: ${errorText(e)}`;
    }
  }
}
