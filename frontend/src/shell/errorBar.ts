import { shortError, shortLine } from '../lib/output';

/** The non-empty lines of an error text, trimmed. */
export function errorLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

// What git prints on its way ("Auto-merging f", "Updating a..b", the remote's
// messages, hints and warnings) before the line that says why it stopped.
const COMMENTARY = /^(?:hint:|warning:|remote:|Auto-merging |From |To |Fetching |Updating [0-9a-f]|Already up to date|Fast-forward$)/;

/** A rejected push: the rejected reference with git's first hint ("To <remote>" names only where it went). */
function pushRejection(lines: string[]): string | undefined {
  const rejected = lines.find((l) => l.startsWith('! ['));
  if (!rejected) return undefined;
  const hint = lines
    .filter((l) => l.startsWith('hint:'))
    .map((l) => l.slice('hint:'.length).trim())
    .join(' ');
  const sentence = hint.match(/^.*?\.(?=\s|$)/)?.[0] ?? hint;
  const reason = `Push rejected: ${rejected.replace(/^! \[[^\]]*\]\s*/, '')}`;
  return sentence ? `${reason}. ${sentence}` : reason;
}

/**
 * The line of a failure's text that says what happened: a rejected push with
 * its reason; else the first conflict git reports (and how many more); else
 * the first line git marks as the failure ("fatal:", "error:"); else the
 * first line that is not git's commentary on the way; else the first line.
 */
function tellingLine(lines: string[]): string | undefined {
  const rejected = pushRejection(lines);
  if (rejected) return rejected;
  const conflicts = lines.filter((l) => l.startsWith('CONFLICT'));
  if (conflicts.length > 0) {
    const more = conflicts.length - 1;
    return more === 0 ? conflicts[0] : `${conflicts[0]} (and ${more} more ${more === 1 ? 'conflict' : 'conflicts'})`;
  }
  return lines.find((l) => /^(?:fatal|error):/i.test(l)) ?? lines.find((l) => !COMMENTARY.test(l)) ?? lines[0];
}

/**
 * What the error bar shows: the line that says what happened, a few lines of
 * the text for its title, and whether it offers "Stash…" and "Details".
 */
export function errorBarView(text: string): { line: string; title: string; offerStash: boolean; multiLine: boolean } {
  const lines = errorLines(text);
  return {
    line: shortLine(tellingLine(lines) ?? text),
    title: shortError(text),
    offerStash: /stash them|unstaged changes/i.test(text),
    multiLine: lines.length > 1,
  };
}
