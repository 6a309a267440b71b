import { keptText } from './output';

/**
 * The text of a failure: the message of an error object, else the value as
 * text; as plain text of bounded size (a failure can quote git's terminal
 * output or a whole web page).
 */
export function errorText(e: unknown): string {
  if (e instanceof Error) return keptText(e.message);
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return keptText((e as { message: string }).message);
  }
  return keptText(String(e));
}

/**
 * The short note for a git run that stopped at a conflict (a rebase, a
 * cherry-pick or a revert going on later), from git's output; null when the
 * output shows no such stop. The stop is expected: the user resolves the files
 * and continues.
 */
export function conflictStop(text: string): string | null {
  const conflicts = [...text.matchAll(/^CONFLICT \([^)]*\): (.*)$/gm)].map((m) => m[1]);
  const applying = text.match(/^error: could not (?:apply|revert) ([0-9a-f]{4,})\.*\s*(.*)$/m);
  if (conflicts.length === 0 && !applying) return null;
  const files = conflicts.map((c) => c.match(/Merge conflict in (.+)$/)?.[1] ?? null);
  const named = files.every((f) => f !== null) ? [...new Set(files as string[])] : [];
  const where = applying ? ` at ${applying[1].slice(0, 8)}${applying[2] ? ` (${applying[2].trim()})` : ''}` : '';
  const what =
    named.length > 0
      ? `: conflicts in ${named.join(', ')}`
      : conflicts.length > 0
        ? `: ${conflicts.length === 1 ? '1 conflict' : `${conflicts.length} conflicts`}`
        : '';
  return `Stopped${where}${what}. Resolve, stage, then Continue (or Abort).`;
}
