// The reflog explorer's state and steps: the movements of HEAD or of one local
// branch, the filters, the selected movement with its commit, files and diff,
// and the three recoveries (a branch there, a cherry-pick, a reset of HEAD).
import { ChangeSetLoader } from '../details/loader.svelte';
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import { traceFailure } from '../lib/failures';
import type { CommitDetails, ReflogEntry } from '../lib/types';

export type { ReflogEntry };

export const REFLOG_LIMIT = 150;

export interface ReflogActionStyle {
  label: string;
  icon: string;
  cls: string;
}

const STYLES: Record<string, ReflogActionStyle> = {
  commit: { label: 'Commit', icon: 'commit', cls: 'action-commit' },
  checkout: { label: 'Checkout', icon: 'branch', cls: 'action-checkout' },
  reset: { label: 'Reset', icon: 'undo', cls: 'action-reset' },
  rebase: { label: 'Rebase', icon: 'refresh', cls: 'action-rebase' },
  merge: { label: 'Merge', icon: 'git-merge', cls: 'action-merge' },
  'cherry-pick': { label: 'Cherry-pick', icon: 'git-pull-request', cls: 'action-cherrypick' },
  pull: { label: 'Pull', icon: 'pull', cls: 'action-pull' },
  stash: { label: 'Stash', icon: 'stash', cls: 'action-stash' },
};
const OTHER: ReflogActionStyle = { label: 'Movement', icon: 'clock', cls: 'action-other' };

export function actionStyle(action: string): ReflogActionStyle {
  return Object.hasOwn(STYLES, action) ? STYLES[action] : OTHER;
}

export const FILTERS: { value: string; label: string }[] = [
  { value: 'all', label: 'All Actions' },
  ...['reset', 'commit', 'checkout', 'rebase', 'merge', 'cherry-pick'].map((value) => ({
    value,
    label: value[0].toUpperCase() + value.slice(1),
  })),
];

/** A visible movement with its position in the loaded list, which its selector names. */
export interface VisibleEntry {
  entry: ReflogEntry;
  position: number;
}

/** The entries the filter and the search text keep, each with its own position. */
export function visibleEntries(entries: ReflogEntry[], filter: string, search: string): VisibleEntry[] {
  const needle = search.trim().toLowerCase();
  const out: VisibleEntry[] = [];
  entries.forEach((entry, position) => {
    if (filter !== 'all' && entry.action !== filter) return;
    if (needle !== '') {
      const fields = [entry.shortId, entry.id, entry.message, entry.action, entry.commitSummary, entry.authorName];
      if (!fields.some((f) => (f ?? '').toLowerCase().includes(needle))) return;
    }
    out.push({ entry, position });
  });
  return out;
}

export function movementCount(n: number): string {
  return `${n} ${n === 1 ? 'movement' : 'movements'}`;
}

export function selector(reference: string, position: number): string {
  return `${reference}@{${position}}`;
}

/** A row's age: seconds, minutes, hours and days ago, then a short date. */
export function reflogAge(time: number, now: number, locale?: string): string {
  const d = Math.max(0, now - time);
  if (d < 60) return 'just now';
  if (d < 3600) return `${Math.floor(d / 60)}m ago`;
  if (d < 86_400) return `${Math.floor(d / 3600)}h ago`;
  if (d < 604_800) return `${Math.floor(d / 86_400)}d ago`;
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
  if (d > 31_536_000) options.year = 'numeric';
  return new Date(time * 1000).toLocaleDateString(locale, options);
}

export function fullTime(time: number): string {
  return new Date(time * 1000).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

/** The entry after (+1) or before (-1) the selected one among the visible ones; null at either end. */
export function steppedEntry(visible: VisibleEntry[], selected: ReflogEntry | null, step: 1 | -1): ReflogEntry | null {
  if (!selected) return null;
  const at = visible.findIndex((v) => v.entry.id === selected.id && v.entry.time === selected.time);
  if (at < 0) return null;
  return visible[at + step]?.entry ?? null;
}

/** The file's name and folder, split at the last "/" or "\". */
export function fileParts(path: string): { name: string; folder: string } {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? { name: path, folder: '' } : { name: path.slice(cut + 1), folder: path.slice(0, cut) };
}

export type Feedback = { type: 'success' | 'error'; text: string };

export interface ReflogHost {
  invoke: Invoke;
  repoPath: string;
  /** The shell's repository refresh; awaited before the reflog reloads. */
  refresh: () => Promise<void>;
  confirm: (text: string) => Promise<boolean>;
}

export class ReflogExplorerState {
  entries = $state.raw<ReflogEntry[]>([]);
  loading = $state(true);
  loadError = $state('');
  reference = $state('HEAD');
  search = $state('');
  filter = $state('all');
  selected = $state.raw<ReflogEntry | null>(null);
  details = $state.raw<CommitDetails | null>(null);
  busy = $state(false);
  feedback = $state.raw<Feedback | null>(null);
  branchFormOpen = $state(false);
  branchName = $state('');
  switchToBranch = $state(true);
  restoreMenuOpen = $state(false);
  /** The changed files of the selected movement and the diff of the chosen file. */
  readonly files = new ChangeSetLoader();

  #load = 0;
  #select = 0;

  constructor(private readonly host: ReflogHost) {}

  get visible(): VisibleEntry[] {
    return visibleEntries(this.entries, this.filter, this.search);
  }

  async load(): Promise<void> {
    const load = ++this.#load;
    this.loading = true;
    this.loadError = '';
    try {
      const entries = (await this.host.invoke('reflog', {
        path: this.host.repoPath,
        reference: this.reference === 'HEAD' ? null : this.reference,
        limit: REFLOG_LIMIT,
      })) as ReflogEntry[];
      if (load !== this.#load) return;
      this.entries = entries;
      if (entries.length === 0) this.clearSelection();
      else if (!this.selected || !entries.some((e) => e.id === this.selected!.id)) void this.select(entries[0]);
    } catch (e) {
      if (load !== this.#load) return;
      this.loadError = errorText(e);
      this.entries = [];
      this.clearSelection();
    } finally {
      if (load === this.#load) this.loading = false;
    }
  }

  chooseReference(reference: string): void {
    this.reference = reference;
    void this.load();
  }

  clearFilters(): void {
    this.search = '';
    this.filter = 'all';
  }

  private clearSelection(): void {
    this.#select++;
    this.selected = null;
    this.details = null;
    this.files.clear();
  }

  async select(entry: ReflogEntry): Promise<void> {
    const mine = ++this.#select;
    this.selected = entry;
    this.branchFormOpen = false;
    this.restoreMenuOpen = false;
    this.branchName = `rescue-${entry.shortId}`;
    this.details = null;
    const path = this.host.repoPath;
    const id = entry.id;
    const invoke = this.host.invoke;
    const details = invoke('commit_details', { path, id });
    void this.files.open({
      list: () => invoke('commit_files', { path, id }),
      diff: (file, ignoreWhitespace) => invoke('file_diff', { path, id, file, ignoreWhitespace }),
    });
    try {
      const d = await details;
      if (mine === this.#select) this.details = d;
    } catch (e) {
      // The card falls back to what the entry itself carries.
      traceFailure(`reading commit ${id}`, e);
    }
  }

  /** Arrow keys: the visible movement after or before the selected one. */
  step(by: 1 | -1): void {
    const next = steppedEntry(this.visible, this.selected, by);
    if (next) void this.select(next);
  }

  toggleBranchForm(): void {
    this.branchFormOpen = !this.branchFormOpen;
    this.restoreMenuOpen = false;
  }

  toggleRestoreMenu(): void {
    this.restoreMenuOpen = !this.restoreMenuOpen;
  }

  /** Runs one recovery: feedback on success or failure, and on success a refresh and a reload. */
  private async recover(run: () => Promise<string>, failure: string): Promise<void> {
    this.busy = true;
    this.feedback = null;
    try {
      const text = await run();
      this.feedback = { type: 'success', text };
      await this.host.refresh();
      await this.load();
    } catch (e) {
      this.feedback = { type: 'error', text: `${failure}${errorText(e)}` };
    } finally {
      this.busy = false;
    }
  }

  async restoreHead(mode: 'mixed' | 'soft' | 'hard'): Promise<void> {
    const entry = this.selected;
    if (!entry) return;
    this.restoreMenuOpen = false;
    if (mode === 'hard') {
      const ok = await this.host.confirm(
        `Are you sure you want to HARD RESET to ${entry.shortId}?\n\nWARNING: Any uncommitted changes in your working tree will be permanently discarded!`,
      );
      if (!ok) return;
    }
    await this.recover(async () => {
      await this.host.invoke('reset_to_commit', { path: this.host.repoPath, id: entry.id, mode });
      return `Successfully reset HEAD to ${entry.shortId} (${mode} mode).`;
    }, 'Failed to reset: ');
  }

  async rescueBranch(): Promise<void> {
    const entry = this.selected;
    const name = this.branchName.trim();
    if (!entry || name === '' || this.busy) return;
    const checkout = this.switchToBranch;
    await this.recover(async () => {
      const path = this.host.repoPath;
      await this.host.invoke('create_branch', { path, name, target: entry.id });
      if (checkout) await this.host.invoke('checkout_branch', { path, name });
      this.branchFormOpen = false;
      return `Branch "${name}" created at ${entry.shortId}${checkout ? ' and checked out' : ''}.`;
    }, 'Failed to create branch: ');
  }

  async cherryPick(): Promise<void> {
    const entry = this.selected;
    if (!entry || this.busy) return;
    await this.recover(async () => {
      await this.host.invoke('cherry_pick', { path: this.host.repoPath, id: entry.id });
      return `Successfully cherry-picked ${entry.shortId} onto HEAD.`;
    }, 'Cherry-pick failed: ');
  }
}
