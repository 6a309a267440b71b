// The Git LFS dialog's state and steps: the installed version, the file locks
// (lock, unlock, force-unlock), the tracked patterns with their presets, and
// the cache prune with its dry run. Reads (and the prune, which changes
// nothing a view shows) go through `invoke`; every other change runs through
// the shell's `run` without a log entry, shows its failure in the dialog's
// banner and ends with `changed` (the shell refreshes).
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import { isOwnLock } from '../lib/lfs';
import { keptText } from '../lib/output';
import type { Run } from '../lib/run';
import type { LfsLock, LfsTrack } from '../lib/types';

export type LfsTab = 'locks' | 'tracks' | 'cache';

export interface LfsPreset {
  pattern: string;
  label: string;
  lockable: boolean;
}

export const PRESETS: readonly LfsPreset[] = [
  { pattern: '*.psd', label: 'Photoshop (*.psd)', lockable: true },
  { pattern: '*.blend', label: 'Blender (*.blend)', lockable: true },
  { pattern: '*.fbx', label: '3D Asset (*.fbx)', lockable: true },
  { pattern: '*.zip', label: 'Archive (*.zip)', lockable: false },
  { pattern: '*.mp4', label: 'Video (*.mp4)', lockable: false },
  { pattern: '*.wav', label: 'Audio (*.wav)', lockable: false },
  { pattern: '*.onnx', label: 'ML Model (*.onnx)', lockable: false },
  { pattern: '*.bin', label: 'Binary (*.bin)', lockable: false },
];

/** How long a success text stays. */
export const FLASH_MS = 4000;

/** The locks whose path, owner name or id holds the filter text, case aside. */
export function filterLocks(locks: LfsLock[], filter: string): LfsLock[] {
  const f = filter.trim().toLowerCase();
  if (!f) return locks;
  return locks.filter((l) => [l.path, l.owner?.name ?? '', l.id].some((v) => v.toLowerCase().includes(f)));
}

/** "2024-05-01T10:20:30Z" as "2024-05-01 10:20:30". */
export function lockDate(lockedAt: string): string {
  return lockedAt.replace('T', ' ').replace('Z', '').slice(0, 19);
}

/** The version badge: the first word of `git lfs version` ("git-lfs/3.3.0"). */
export function versionBadge(version: string): string {
  return version.trim().split(/\s+/)[0] ?? '';
}

/** The "Locked By" text: the owner's name, marked when it is the user's own. */
export function lockOwnerText(lock: LfsLock, userName: string | null): string {
  if (!lock.owner) return 'You (local / unassigned)';
  return isOwnLock(lock, userName) ? `${lock.owner.name} (you)` : lock.owner.name;
}

export interface LfsHost {
  invoke: Invoke;
  run: Run;
  repoPath: string;
  /** Something changed: the shell refreshes the repository. */
  changed: () => void;
}

export class LfsDialogState {
  tab = $state<LfsTab>('locks');
  version = $state<string | null>(null);
  loading = $state(true);
  busy = $state(false);
  error = $state('');
  success = $state('');
  locks = $state.raw<LfsLock[]>([]);
  lockFilter = $state('');
  lockPath = $state('');
  unlockingId = $state<string | null>(null);
  forceTarget = $state.raw<LfsLock | null>(null);
  tracks = $state.raw<LfsTrack[]>([]);
  trackPattern = $state('');
  trackLockable = $state(false);
  untrackingPattern = $state<string | null>(null);
  pruneConfirm = $state(false);
  pruning = $state(false);
  pruneLog = $state('');

  #flashTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly host: LfsHost) {}

  get shownLocks(): LfsLock[] {
    return filterLocks(this.locks, this.lockFilter);
  }

  isTracked(pattern: string): boolean {
    return this.tracks.some((t) => t.pattern === pattern);
  }

  dispose(): void {
    clearTimeout(this.#flashTimer);
  }

  private flash(text: string): void {
    this.success = text;
    this.error = '';
    clearTimeout(this.#flashTimer);
    this.#flashTimer = setTimeout(() => (this.success = ''), FLASH_MS);
  }

  private quietly(prefix: string) {
    return { quiet: true, busy: false, showError: (text: string) => (this.error = prefix + text) };
  }

  async load(): Promise<void> {
    this.loading = true;
    this.error = '';
    try {
      this.version = await this.host.invoke('lfs_version', { path: this.host.repoPath });
    } catch (e) {
      this.version = null;
      this.error = `Git LFS is not available: ${errorText(e)}`;
      this.loading = false;
      return;
    }
    await Promise.all([this.loadLocks(), this.loadTracks()]);
    this.loading = false;
  }

  async loadLocks(): Promise<void> {
    try {
      this.locks = await this.host.invoke('lfs_list_locks', { path: this.host.repoPath, remote: null });
    } catch (e) {
      this.error = `Failed to list LFS locks: ${errorText(e)}`;
    }
  }

  async loadTracks(): Promise<void> {
    try {
      this.tracks = await this.host.invoke('lfs_list_tracks', { path: this.host.repoPath });
    } catch (e) {
      this.error = `Failed to list tracked LFS patterns: ${errorText(e)}`;
    }
  }

  async lock(): Promise<void> {
    const p = this.lockPath.trim();
    if (!p || this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      const ran = await this.host.run('lfs_lock_file', { filePath: p, remote: null }, this.quietly('Failed to lock file: '));
      if (!ran.ok) return;
      this.lockPath = '';
      this.flash(`Successfully locked ${p}`);
      await this.loadLocks();
      this.host.changed();
    } finally {
      this.busy = false;
    }
  }

  async unlock(lock: LfsLock, force: boolean): Promise<void> {
    this.unlockingId = lock.id;
    this.error = '';
    try {
      const ran = await this.host.run(
        'lfs_unlock_file',
        { filePath: lock.path, id: lock.id, force, remote: null },
        this.quietly('Failed to unlock file: '),
      );
      if (!ran.ok) return;
      this.flash(`Unlocked ${lock.path}`);
      await this.loadLocks();
      this.host.changed();
    } finally {
      this.unlockingId = null;
    }
  }

  /** Closes the force confirmation and releases its lock by force. */
  async confirmForce(): Promise<void> {
    const target = this.forceTarget;
    this.forceTarget = null;
    if (target) await this.unlock(target, true);
  }

  /** Tracks `pattern` (else the form's field) with `lockable` (else the check box). */
  async track(pattern?: string, lockable?: boolean): Promise<void> {
    const p = (pattern ?? this.trackPattern).trim();
    const flag = lockable ?? this.trackLockable;
    if (!p || this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      const ran = await this.host.run(
        'lfs_track_pattern',
        { pattern: p, lockable: flag },
        this.quietly('Failed to track pattern: '),
      );
      if (!ran.ok) return;
      this.trackPattern = '';
      this.flash(`Tracking ${p}${flag ? ' [lockable]' : ''}`);
      await this.loadTracks();
      this.host.changed();
    } finally {
      this.busy = false;
    }
  }

  async untrack(track: LfsTrack): Promise<void> {
    this.untrackingPattern = track.pattern;
    this.error = '';
    try {
      const ran = await this.host.run(
        'lfs_untrack_pattern',
        { pattern: track.pattern },
        this.quietly('Failed to untrack pattern: '),
      );
      if (!ran.ok) return;
      this.flash(`Untracked ${track.pattern}`);
      await this.loadTracks();
      this.host.changed();
    } finally {
      this.untrackingPattern = null;
    }
  }

  async prune(dryRun: boolean): Promise<void> {
    this.pruneConfirm = false;
    this.pruning = true;
    this.error = '';
    this.pruneLog = (dryRun ? 'Running git lfs prune dry run...' : 'Pruning Git LFS cache objects...') + '\n';
    try {
      const out = await this.host.invoke('lfs_prune_cache', { path: this.host.repoPath, dryRun, verbose: true });
      this.pruneLog = keptText(out).trim() || '(No unreferenced LFS objects were pruned)';
      if (!dryRun) this.flash('Cache pruned successfully');
    } catch (e) {
      const text = errorText(e);
      this.error = `Prune failed: ${text}`;
      this.pruneLog += `\nError: ${text}`;
    } finally {
      this.pruning = false;
    }
  }
}
