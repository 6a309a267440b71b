// Path texts as the page shows and joins them. Repository paths on this system
// are absolute POSIX paths, where a backslash is an ordinary file-name
// character: only a path that does not start with "/" and contains a backslash
// (a Windows-form path, for example one typed by the user) uses "\" as its
// separator.

/** The separator a path text uses: "\" for a Windows-form path, else "/". */
export function separatorOf(path: string): '/' | '\\' {
  return !path.startsWith('/') && path.includes('\\') ? '\\' : '/';
}

function trailingSeparators(sep: string): RegExp {
  return sep === '\\' ? /[\\/]+$/ : /\/+$/;
}

function splitParts(path: string, sep: string): string[] {
  return path.split(sep === '\\' ? /[\\/]/ : '/');
}

/** Removes trailing separators; "/" alone stays "/". */
export function trimTrailingSeparators(path: string): string {
  const sep = separatorOf(path);
  const trimmed = path.replace(trailingSeparators(sep), '');
  return trimmed === '' && path.startsWith('/') ? '/' : trimmed;
}

/** A file inside a repository as one path: the repository path, the separator and the inner path. */
export function joinRepoPath(repoPath: string, inner: string): string {
  const sep = separatorOf(repoPath);
  const base = repoPath.replace(trailingSeparators(sep), '');
  return base + sep + (sep === '/' ? inner : inner.replaceAll('/', sep));
}

/** The last part of a path: the name a tab and the window title show. */
export function repoDisplayName(path: string): string {
  const sep = separatorOf(path);
  const parts = splitParts(path.replace(trailingSeparators(sep), ''), sep);
  const last = parts[parts.length - 1];
  return last ? last : path;
}

/** A path of more than three parts shortened to "…" and its last two parts. */
export function shortenPath(path: string): string {
  const sep = separatorOf(path);
  const parts = splitParts(path.replace(trailingSeparators(sep), ''), sep);
  if (parts.length <= 3) return path;
  return ['…', ...parts.slice(-2)].join(sep);
}

/**
 * The folder name a clone of `url` gets: the text after the last "/", "\" or
 * ":" without a final ".git" (a local POSIX path splits at "/" only). A name
 * that would leave the destination folder ("." or "..") counts as empty, and an
 * empty name is "repo".
 */
export function repoNameFromUrl(url: string): string {
  const posix = url.startsWith('/');
  const trimmed = url.replace(posix ? /\/+$/ : /[\\/]+$/, '');
  const parts = trimmed.split(posix ? '/' : /[\\/:]/);
  let name = parts[parts.length - 1] ?? '';
  if (name.endsWith('.git')) name = name.slice(0, -4);
  if (name === '.' || name === '..') name = '';
  return name || 'repo';
}

/** Where a clone goes: the destination folder, a separator and the name from the URL; "" when either is blank. */
export function clonePreviewPath(url: string, folder: string): string {
  const u = url.trim();
  const f = folder.trim();
  if (!u || !f) return '';
  const sep = separatorOf(f);
  const base = f.replace(trailingSeparators(sep), '');
  return base + sep + repoNameFromUrl(u);
}

/**
 * `path` resolved against `base` the way git resolves a path given with "-C
 * base": an absolute path stays as it is, a relative one is joined to `base`;
 * "." and ".." parts are folded and trailing separators dropped.
 */
export function resolveAgainst(base: string, path: string): string {
  const absolute = path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');
  const full = absolute ? path : joinRepoPath(base, path);
  const sep = separatorOf(full);
  const lead = full.startsWith('/') ? '/' : '';
  const parts: string[] = [];
  for (const part of splitParts(full, sep)) {
    if (part === '' || part === '.') continue;
    if (part === '..' && parts.length > 0 && parts[parts.length - 1] !== '..' && !/^[A-Za-z]:$/.test(parts[parts.length - 1])) {
      parts.pop();
    } else if (part !== '..' || !lead) {
      parts.push(part);
    }
  }
  return lead + parts.join(sep);
}
