/** The non-empty lines of an error text, trimmed. */
export function errorLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

/**
 * The line that says why git refused: for a rejected push, the rejected
 * reference with git's first hint ("To <remote>" names only where it went);
 * otherwise the first line.
 */
function headline(lines: string[]): string | undefined {
  const rejected = lines.find((l) => l.startsWith('! ['));
  if (!rejected) return lines[0];
  const hint = lines
    .filter((l) => l.startsWith('hint:'))
    .map((l) => l.slice('hint:'.length).trim())
    .join(' ');
  const sentence = hint.match(/^.*?\.(?=\s|$)/)?.[0] ?? hint;
  const reason = `Push rejected: ${rejected.replace(/^! \[[^\]]*\]\s*/, '')}`;
  return sentence ? `${reason}. ${sentence}` : reason;
}

/** What the error bar shows: the line that says why, and whether it offers "Stash…" and "Details". */
export function errorBarView(text: string): { line: string; offerStash: boolean; multiLine: boolean } {
  const lines = errorLines(text);
  return {
    line: headline(lines) ?? text,
    offerStash: /stash them|unstaged changes/i.test(text),
    multiLine: lines.length > 1,
  };
}
