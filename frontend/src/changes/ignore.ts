// Ignore patterns offered for one file. A file name is literal text, while a
// .gitignore line is a pattern: every character that git would read as
// pattern syntax is escaped so the line names exactly the chosen file, and a
// name with a line break is refused because it would write extra lines.

export interface IgnoreEntry {
  label: string;
  title: string;
  /** Builds the line to append; throws the refusal text for a name git cannot hold on one line. */
  pattern: () => string;
}

/** Escapes literal text for a .gitignore line; throws on CR or LF. */
export function escapeIgnoreText(text: string): string {
  if (/[\r\n]/.test(text)) throw 'A file name with a line break cannot be added to .gitignore.';
  let out = text.replace(/[\\*?[]/g, (c) => `\\${c}`);
  if (out.startsWith('!') || out.startsWith('#')) out = `\\${out}`;
  // Git drops trailing blanks unless each is escaped.
  const trailing = /( +)$/.exec(out);
  if (trailing) out = out.slice(0, out.length - trailing[1].length) + '\\ '.repeat(trailing[1].length);
  return out;
}

/** The extension of the file name (not of a folder): the text after its last ".", or null. */
export function fileExtension(path: string): string | null {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1);
}

/** The context menu's ignore entries for a repository-relative path. */
export function ignoreEntries(path: string): IgnoreEntry[] {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const entries: IgnoreEntry[] = [
    { label: `Ignore /${name}`, title: 'Ignore this exact file', pattern: () => `/${escapeIgnoreText(path)}` },
  ];
  const ext = fileExtension(path);
  if (ext !== null) {
    entries.push({ label: `Ignore *.${ext}`, title: 'Ignore all files with this extension', pattern: () => `*.${escapeIgnoreText(ext)}` });
  }
  const slash = path.lastIndexOf('/');
  if (slash > 0) {
    const folder = path.slice(0, slash);
    entries.push({
      label: `Ignore /${folder}/`,
      title: 'Ignore this folder and everything inside it',
      pattern: () => `/${escapeIgnoreText(folder)}/`,
    });
  }
  return entries;
}
