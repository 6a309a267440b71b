// The quiet line above the graph that says what the graph had to leave out.

/** The notice for the references a build left out, or null when it left none out. */
export function unreadableRefsNotice(refs: readonly string[] | undefined): string | null {
  if (!refs || refs.length === 0) return null;
  const names = refs.join(', ');
  return refs.length === 1
    ? `Not shown: ${names}, whose commit cannot be read.`
    : `Not shown: ${names}, whose commits cannot be read.`;
}
