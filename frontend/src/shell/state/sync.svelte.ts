// Synchronisation with the remotes: the one fetch, pull or push the toolbar
// runs at a time, its progress line, and the background fetch with its timer
// and focus rule (one fetch per repository at a time, failures kept quiet).
import type { SyncKind } from '../../commands/global';
import { traceFailure } from '../../lib/failures';
import type { OpProgressPayload } from '../../lib/types';
import type { ShellBackend } from './backend';
import type { Preferences } from './preferences.svelte';
import type { ActiveRepository } from './repository.svelte';

/** A window focus starts a background fetch only this long after the last one started. */
export const FOCUS_FETCH_GAP_MS = 60_000;

export class Sync {
  /** The running fetch, pull or push of the toolbar; "" when none runs. */
  syncOp = $state<'' | SyncKind>('');
  /** The last "op-progress" line. */
  progressLine = $state('');

  #fetchInFlight = new Set<string>();
  #lastAutoFetchStart: number | null = null;

  constructor(
    private readonly backend: ShellBackend,
    private readonly active: ActiveRepository,
    private readonly prefs: Preferences,
    /** A repository action of the shell runs. */
    private readonly busy: () => boolean,
  ) {}

  handleOpProgress(payload: OpProgressPayload): void {
    if (payload && typeof payload.line === 'string') this.progressLine = payload.line;
  }

  // ---- background fetch ------------------------------------------------------

  get autoFetchOn(): boolean {
    return this.prefs.settings?.autoFetch !== false;
  }

  /** Period of the background fetch timer in milliseconds: at least one minute. */
  get autoFetchPeriodMs(): number {
    return Math.max(1, this.prefs.settings?.autoFetchIntervalMinutes ?? 3) * 60_000;
  }

  /** The timer is armed while auto-fetch is on and the active repository has a remote. */
  get autoFetchArmed(): boolean {
    return this.autoFetchOn && !!this.active.repo && this.active.remotes.length > 0;
  }

  onWindowFocus(now = Date.now()): void {
    if (!this.autoFetchArmed) return;
    if (this.#lastAutoFetchStart !== null && now - this.#lastAutoFetchStart <= FOCUS_FETCH_GAP_MS) return;
    void this.runAutoFetch(now);
  }

  async runAutoFetch(now = Date.now()): Promise<void> {
    const repo = this.active.repo;
    if (!repo || this.syncOp !== '' || this.busy()) return;
    const path = repo.path;
    if (this.#fetchInFlight.has(path) || !this.autoFetchOn || this.active.remotes.length === 0) return;
    this.#fetchInFlight.add(path);
    this.#lastAutoFetchStart = now;
    try {
      await this.backend.invoke('fetch_remotes', { path });
      if (this.active.isActive(path)) await this.active.refresh();
    } catch (e) {
      // Background fetches stay out of the error bar and the log.
      traceFailure(`background fetch of ${path}`, e);
    } finally {
      this.#fetchInFlight.delete(path);
    }
  }
}
