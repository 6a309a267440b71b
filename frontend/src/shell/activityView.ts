// What the activity log drawer shows: the filters, the shown entry and the
// "Copy all" text.
import type { ActivityEntry } from '../lib/activity.svelte';

export type LogFilter = 'all' | 'errors' | 'sync' | 'commands';

export const isFailure = (e: ActivityEntry) => e.status === 'failed' || e.level === 'error';

export function visibleEntries(entries: ActivityEntry[], filter: LogFilter, search: string): ActivityEntry[] {
  const byPill = entries.filter((e) => {
    switch (filter) {
      case 'errors':
        return isFailure(e);
      case 'sync':
        return e.category === 'sync';
      case 'commands':
        return !!e.command;
      default:
        return true;
    }
  });
  const needle = search.trim().toLowerCase();
  if (!needle) return byPill;
  return byPill.filter((e) =>
    [e.title, e.command, e.output, e.error, e.repoPath].some((f) => !!f && f.toLowerCase().includes(needle)),
  );
}

/** The selected entry when it is still in the log, else the first visible one. */
export function shownEntry(
  entries: ActivityEntry[],
  selectedId: string | null,
  visible: ActivityEntry[],
): ActivityEntry | null {
  const selected = selectedId === null ? undefined : entries.find((e) => e.id === selectedId);
  return selected ?? visible[0] ?? null;
}

const two = (n: number) => String(n).padStart(2, '0');

/** Local time as HH:MM:SS on a 24-hour clock. */
export function clockTime(timestamp: number): string {
  const d = new Date(timestamp);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** Date and time in the user's locale: short month, day, two-digit hour, minute and second. */
export function entryTime(timestamp: number): string {
  return new Date(timestamp).toLocaleString(undefined, {
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  });
}

export function copyAllText(entries: ActivityEntry[]): string {
  return entries
    .map((e) => {
      const lines = [`[${entryTime(e.timestamp)}] [${e.status.toUpperCase()}] ${e.title}`];
      if (e.command) lines.push(`Command: ${e.command}`);
      if (e.repoPath) lines.push(`Repo: ${e.repoPath}`);
      if (e.durationMs !== undefined) lines.push(`Duration: ${e.durationMs}ms`);
      if (e.output) lines.push(`Output:\n${e.output}`);
      if (e.error) lines.push(`Error:\n${e.error}`);
      return lines.join('\n');
    })
    .join('\n\n---\n\n');
}
