// Synchronisation with the remotes: the one fetch, pull or push the toolbar
// runs at a time with its log entry, its progress line, the incoming banner,
// and the background fetch with its timer and focus rule (one fetch per
// repository at a time, failures kept quiet).
import { errorText } from '../../lib/errors';
import { traceFailure } from '../../lib/failures';
import { plainText } from '../../lib/output';
import type { OpProgressPayload } from '../../lib/types';
import {
  bannerAfter,
  DIVERGED_ENTRY_TEXT,
  isDivergedPull,
  needsCredentials,
  pullRefusal,
  SYNC_DONE,
  syncEntry,
  type PullMode,
  type SyncOperation,
} from '../sync';
import type { ShellBackend } from './backend';
import type { Preferences } from './preferences.svelte';
import type { ActiveRepository } from './repository.svelte';
import type { Runner } from './runner';

/** What a sync operation does to the rest of the window. */
export interface SyncHooks {
  /** A repository action of the shell runs. */
  busy(): boolean;
  /** Replaces the shell's error text ("" clears it). */
  showError(text: string): void;
  /** The pull options menu closes when an operation starts. */
  closePullOptions(): void;
  /** A fast-forward pull starts: the question that follows a refusal is made ready to show. */
  expectDiverged(): void;
  /** A fast-forward pull was refused: ask how to join the histories. */
  openDiverged(): void;
  /** A rebase or merge pull failed: show the working tree, where conflicts are. */
  showChanges(): void;
}

/** A window focus starts a background fetch only this long after the last one started. */
export const FOCUS_FETCH_GAP_MS = 60_000;

export class Sync {
  /** The running fetch, pull or push of the toolbar; "" when none runs. */
  syncOp = $state<'' | SyncOperation>('');
  /** The last "op-progress" line. */
  progressLine = $state('');
  /** The incoming banner was dismissed for the commits it showed. */
  incomingDismissed = $state(false);
  /** The behind count the banner last knew of. */
  lastBehind = $state(0);

  #fetchInFlight = new Set<string>();
  #lastAutoFetchStart: number | null = null;
  /** Repositories whose background fetch lacked credentials: only the timer tries them again. */
  #waitForTimer = new Set<string>();

  constructor(
    private readonly backend: ShellBackend,
    private readonly active: ActiveRepository,
    private readonly prefs: Preferences,
    private readonly runner: Runner,
    private readonly hooks: SyncHooks,
  ) {}

  /** The behind count of the checked-out branch (0 without one). */
  get behind(): number {
    return this.active.headRef?.behind ?? 0;
  }

  /** The banner shows while commits wait upstream and it was not dismissed for them. */
  get incomingVisible(): boolean {
    return !!this.active.repo && this.behind > 0 && !this.incomingDismissed;
  }

  /** Follows a change of the behind count: more commits than before bring a dismissed banner back. */
  noteBehind(behind: number): void {
    const next = bannerAfter({ dismissed: this.incomingDismissed, lastBehind: this.lastBehind }, behind);
    this.incomingDismissed = next.dismissed;
    this.lastBehind = next.lastBehind;
  }

  dismissIncoming(): void {
    this.incomingDismissed = true;
  }

  // ---- fetch, pull and push ----------------------------------------------------

  /**
   * Fetches, pulls or pushes the active repository with a log entry and live
   * progress; one at a time in the window. A pull that cannot start says why
   * and logs nothing; a fast-forward refused because the histories diverged
   * completes its entry and asks how to join them.
   */
  async run(op: SyncOperation, mode: PullMode = 'ff-only'): Promise<void> {
    const repo = this.active.repo;
    if (!repo || this.syncOp !== '') return;
    this.hooks.closePullOptions();
    if (op === 'pull' && !this.active.canPull) {
      const refusal = pullRefusal(repo, this.active.headRef);
      if (refusal) return this.hooks.showError(refusal);
    }
    this.syncOp = op;
    if (op === 'pull' && mode === 'ff-only') this.hooks.expectDiverged();
    try {
      const { title, command } = syncEntry(op, mode, repo.head, !!this.active.headRef?.upstream);
      // The flag of the toolbar's operation stands for the busy state; a failed
      // pull or push can still have moved references or the files, so the
      // table has them refreshed after a failure too.
      const options = {
        title,
        line: command,
        category: 'sync',
        done: SYNC_DONE[op],
        busy: false,
        clearsError: true,
        stop: (text: string) => (op === 'pull' && isDivergedPull(mode, text) ? DIVERGED_ENTRY_TEXT : null),
        failed: (_text: string, stopped: boolean) => {
          if (stopped) this.hooks.openDiverged();
          else if (op === 'pull' && mode !== 'ff-only') this.hooks.showChanges();
        },
      };
      if (op === 'fetch') await this.runner.run('fetch_remotes', {}, options);
      else if (op === 'pull') await this.runner.run('pull', { mode }, options);
      else await this.runner.run('push', {}, options);
    } finally {
      this.syncOp = '';
    }
  }

  handleOpProgress(payload: OpProgressPayload): void {
    if (payload && typeof payload.line === 'string') this.progressLine = plainText(payload.line).trim();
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
    if (this.#waitForTimer.has(this.active.repo!.path)) return;
    if (this.#lastAutoFetchStart !== null && now - this.#lastAutoFetchStart <= FOCUS_FETCH_GAP_MS) return;
    void this.runAutoFetch(now);
  }

  /** The timer's run: it also retries a repository whose fetch lacked credentials. */
  onTimer(now = Date.now()): Promise<void> {
    const path = this.active.repo?.path;
    if (path) this.#waitForTimer.delete(path);
    return this.runAutoFetch(now);
  }

  async runAutoFetch(now = Date.now()): Promise<void> {
    const repo = this.active.repo;
    if (!repo || this.syncOp !== '' || this.hooks.busy()) return;
    const path = repo.path;
    if (this.#fetchInFlight.has(path) || !this.autoFetchOn || this.active.remotes.length === 0) return;
    this.#fetchInFlight.add(path);
    this.#lastAutoFetchStart = now;
    try {
      // Nobody asked for this fetch: it must not ask anybody for a password.
      await this.backend.invoke('fetch_remotes', { path, background: true });
      if (this.active.isActive(path)) await this.active.refresh();
    } catch (e) {
      // Background fetches stay out of the error bar and the log.
      traceFailure(`background fetch of ${path}`, e);
      if (needsCredentials(errorText(e))) this.#waitForTimer.add(path);
    } finally {
      this.#fetchInFlight.delete(path);
    }
  }
}
