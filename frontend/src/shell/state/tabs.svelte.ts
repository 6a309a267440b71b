// The open repository tabs in display order with their change counts, the
// recent repository list, and the rule for saving the tabs for the next start.
import { traceFailure } from '../../lib/failures';
import type { OpenTabs, RecentRepo } from '../../lib/types';
import type { ShellBackend } from './backend';

/** The tab Ctrl+Tab (step 1) or Ctrl+Shift+Tab (step -1) opens, wrapping around; null without tabs. */
export function cycledTab(tabs: string[], active: string | null, step: 1 | -1): string | null {
  const n = tabs.length;
  if (n === 0) return null;
  const i = active === null ? -1 : tabs.indexOf(active);
  return tabs[step > 0 ? (i + 1 + n) % n : (i - 1 + n) % n];
}

export class Tabs {
  #openTabs = $state.raw<string[]>([]);
  /** Number of status entries per open tab (0 or missing: clean). */
  tabChanges = $state.raw<Record<string, number>>({});
  recentRepos = $state.raw<RecentRepo[]>([]);
  /** Saving starts once start-up has restored the tabs, so the restore never rewrites the list. */
  savingEnabled = false;

  constructor(
    private readonly backend: ShellBackend,
    private readonly activePath: () => string | null,
  ) {}

  get openTabs(): string[] {
    return this.#openTabs;
  }
  set openTabs(value: string[]) {
    this.#openTabs = value;
    this.save();
  }

  has(path: string): boolean {
    return this.#openTabs.includes(path);
  }

  /**
   * Stores the open tabs for the next start. Nothing is saved while tabs exist
   * but none is active (the home screen with tabs, or between closing one tab
   * and opening the next), nor while the active repository is not yet a tab.
   */
  save(): void {
    if (!this.savingEnabled) return;
    const active = this.activePath();
    if (active === null && this.#openTabs.length > 0) return;
    if (active !== null && !this.#openTabs.includes(active)) return;
    const tabs: OpenTabs = { tabs: [...this.#openTabs], active };
    this.backend.invoke('save_open_tabs', { tabs }).catch((e) => traceFailure('saving the open tabs', e));
  }

  /** Stops watching `path`; a failure is only traced. */
  unwatch(path: string): Promise<void> {
    return this.backend
      .invoke('unwatch_repo', { path })
      .then(() => undefined)
      .catch((e) => traceFailure(`unwatching ${path}`, e));
  }

  /** Removes `paths` from the tabs, stops watching them and drops their change counts. */
  remove(paths: string[]): void {
    if (paths.length === 0) return;
    for (const path of paths) void this.unwatch(path);
    const next = { ...this.tabChanges };
    for (const p of paths) delete next[p];
    this.tabChanges = next;
    this.openTabs = this.#openTabs.filter((p) => !paths.includes(p));
  }

  #rewatching = new Set<string>();

  /**
   * Keeps an open tab watched. A watcher ends when its folder goes away (the
   * folder deleted, or replaced by a new clone); the next watch_repo starts a
   * fresh one, and fails until the folder is back. So it is asked again every
   * `retryMs` while the tab stays open, and `onback` runs once a watch that
   * had failed starts again, so that the tab is read afresh.
   */
  async ensureWatched(path: string, onback: () => void, retryMs = 2000, attempts = 150): Promise<void> {
    if (this.#rewatching.has(path)) return;
    this.#rewatching.add(path);
    try {
      let failed = false;
      for (let i = 0; i < attempts && this.has(path); i++) {
        try {
          await this.backend.invoke('watch_repo', { path });
          if (failed) onback();
          return;
        } catch (e) {
          if (!failed) traceFailure(`watching ${path} again`, e);
          failed = true;
          await new Promise((resolve) => setTimeout(resolve, retryMs));
        }
      }
    } finally {
      this.#rewatching.delete(path);
    }
  }

  /** Re-counts the changes of an open tab; a failure leaves the count as it was. */
  async refreshChanges(path: string): Promise<void> {
    try {
      const entries = await this.backend.invoke('status', { path });
      if (!this.has(path)) return;
      this.tabChanges = { ...this.tabChanges, [path]: Array.isArray(entries) ? entries.length : 0 };
    } catch (e) {
      traceFailure(`counting the changes of ${path}`, e);
    }
  }

  /** Reads the recent repositories; a failure keeps the list as it is. */
  async loadRecent(): Promise<void> {
    try {
      this.recentRepos = await this.backend.invoke('list_recent_repos');
    } catch (e) {
      traceFailure('reading the recent repositories', e);
    }
  }

  /** Pins or unpins a recent entry, then reads the list again whatever happened. */
  async togglePinRecent(path: string): Promise<void> {
    await this.backend.invoke('toggle_pin_recent', { path }).catch((e) => traceFailure(`pinning ${path}`, e));
    await this.loadRecent();
  }

  async removeRecent(path: string): Promise<void> {
    await this.backend.invoke('remove_recent_repo', { path }).catch((e) => traceFailure(`forgetting ${path}`, e));
    await this.loadRecent();
  }
}
