/** The non-empty lines of an error text, trimmed. */
export function errorLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

/** What the error bar shows: the first non-empty line, and whether it offers "Stash…" and "Details". */
export function errorBarView(text: string): { line: string; offerStash: boolean; multiLine: boolean } {
  const lines = errorLines(text);
  return {
    line: lines[0] ?? text,
    offerStash: /stash them|unstaged changes/i.test(text),
    multiLine: lines.length > 1,
  };
}
