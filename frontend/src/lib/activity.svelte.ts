// The activity log: the in-memory record of the operations the page ran, with
// their command lines, output, errors and durations, newest first. One log
// serves the whole page; nothing of it is stored.
import { errorText } from './errors';
import { keptText } from './output';

export type ActivityLevel = 'info' | 'success' | 'error';
export type ActivityStatus = 'running' | 'completed' | 'failed';

export interface ActivityEntry {
  id: string;
  timestamp: number;
  level: ActivityLevel;
  category: string;
  title: string;
  command?: string;
  repoPath?: string;
  status: ActivityStatus;
  durationMs?: number;
  output?: string;
  error?: string;
}

export const MAX_ACTIVITY_ENTRIES = 300;

export interface StartOptions {
  title: string;
  command?: string;
  category?: string;
  repoPath?: string;
  openDrawerOnError?: boolean;
}

export interface CommandHandle {
  entry: ActivityEntry;
  complete(output?: string): void;
  /** Ends the entry at a stop the user expected that did not do what was asked (an "info" entry, never a success). */
  stopped(output: string): void;
  fail(error: unknown, output?: string, openDrawer?: boolean): void;
}

function newId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return Math.random().toString(36).slice(2) + Date.now().toString(36);
}

/** Output as an entry keeps it: plain text of bounded size, trimmed; absent when empty. */
function trimmedOrAbsent(text: string | undefined | null): string | undefined {
  const t = keptText(text ?? '').trim();
  return t ? t : undefined;
}

function durationSince(start: number, now: () => number): number {
  return Math.max(1, Math.round(now() - start));
}

export class ActivityLog {
  entries = $state.raw<ActivityEntry[]>([]);
  unreadErrorCount = $state(0);
  drawerOpen = $state(false);
  selectedEntryId = $state<string | null>(null);
  readonly latestEntry = $derived<ActivityEntry | null>(this.entries[0] ?? null);

  /** `clock` gives monotonic milliseconds for durations. */
  constructor(private readonly clock: () => number = () => performance.now()) {}

  addEntry(entry: ActivityEntry): void {
    this.entries = [entry, ...this.entries].slice(0, MAX_ACTIVITY_ENTRIES);
    if (this.selectedEntryId === null) this.selectedEntryId = entry.id;
  }

  updateEntry(id: string, changes: Partial<ActivityEntry>): void {
    const index = this.entries.findIndex((e) => e.id === id);
    if (index < 0) return;
    const next = this.entries.slice();
    next[index] = { ...next[index], ...changes };
    this.entries = next;
  }

  private current(id: string): ActivityEntry | undefined {
    return this.entries.find((e) => e.id === id);
  }

  startCommand(options: StartOptions): CommandHandle {
    const started = this.clock();
    const entry: ActivityEntry = {
      id: newId(),
      timestamp: Date.now(),
      level: 'info',
      category: options.category ?? 'git',
      title: options.title,
      command: options.command,
      repoPath: options.repoPath,
      status: 'running',
    };
    this.addEntry(entry);
    this.selectedEntryId = entry.id;
    const end = (level: ActivityLevel, output?: string) => {
      this.updateEntry(entry.id, {
        durationMs: durationSince(started, this.clock),
        status: 'completed',
        level,
        output: trimmedOrAbsent(output),
      });
      handle.entry = this.current(entry.id) ?? handle.entry;
    };
    const handle: CommandHandle = {
      entry,
      complete: (output?: string) => end('success', output),
      stopped: (output: string) => end('info', output),
      fail: (error: unknown, output?: string, openDrawer?: boolean) => {
        this.updateEntry(entry.id, {
          durationMs: durationSince(started, this.clock),
          status: 'failed',
          level: 'error',
          error: errorText(error),
          output: trimmedOrAbsent(output),
        });
        handle.entry = this.current(entry.id) ?? handle.entry;
        this.selectedEntryId = entry.id;
        this.noteFailure(entry.id, openDrawer ?? options.openDrawerOnError ?? true);
      },
    };
    return handle;
  }

  private noteFailure(id: string, openDrawer: boolean): void {
    if (openDrawer) this.openDrawer(id);
    else if (!this.drawerOpen) this.unreadErrorCount += 1;
  }

  toggleDrawer(): void {
    this.drawerOpen = !this.drawerOpen;
    if (this.drawerOpen) this.unreadErrorCount = 0;
  }

  openDrawer(id?: string): void {
    this.drawerOpen = true;
    this.unreadErrorCount = 0;
    if (id !== undefined) this.selectedEntryId = id;
  }

  closeDrawer(): void {
    this.drawerOpen = false;
  }

  selectEntry(id: string): void {
    this.selectedEntryId = id;
  }

  clearLogs(): void {
    this.entries = [];
    this.selectedEntryId = null;
    this.unreadErrorCount = 0;
  }

  private finished(
    level: ActivityLevel,
    status: ActivityStatus,
    title: string,
    fields: Partial<ActivityEntry>,
  ): ActivityEntry {
    const entry: ActivityEntry = {
      id: newId(),
      timestamp: Date.now(),
      level,
      category: fields.category ?? 'git',
      title,
      status,
      ...fields,
    };
    this.addEntry(entry);
    return entry;
  }

  logError(
    title: string,
    error: unknown,
    options: { command?: string; repoPath?: string; category?: string; openDrawer?: boolean } = {},
  ): ActivityEntry {
    const entry = this.finished('error', 'failed', title, {
      command: options.command,
      repoPath: options.repoPath,
      category: options.category ?? 'error',
      error: errorText(error),
    });
    this.selectedEntryId = entry.id;
    this.noteFailure(entry.id, options.openDrawer !== false);
    return entry;
  }

  logSuccess(
    title: string,
    options: { command?: string; repoPath?: string; output?: string; durationMs?: number; category?: string } = {},
  ): ActivityEntry {
    return this.finished('success', 'completed', title, {
      command: options.command,
      repoPath: options.repoPath,
      output: trimmedOrAbsent(options.output),
      durationMs: options.durationMs,
      category: options.category ?? 'git',
    });
  }

  logInfo(
    title: string,
    options: { command?: string; repoPath?: string; output?: string; category?: string } = {},
  ): ActivityEntry {
    return this.finished('info', 'completed', title, {
      command: options.command,
      repoPath: options.repoPath,
      output: trimmedOrAbsent(options.output),
      category: options.category ?? 'app',
    });
  }
}

/** The page's one activity log. */
export const activityLog = new ActivityLog();
