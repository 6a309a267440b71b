/**
 * A URL as it may be shown: the user-info of a "scheme://user:secret@host"
 * URL is removed, since it can carry a password or token. Other texts (local
 * paths, the scp-like "git@host:path" form) stay as they are.
 */
export function redactUrl(url: string): string {
  return url.replace(/^([a-z][a-z0-9+.-]*:\/\/)[^/?#]*@/i, '$1');
}

/** What stands for a hidden password in a URL shown to the user. */
export const PASSWORD_MASK = '••••••';

/** The parts of a "scheme://user:password@rest" URL, or null when it carries no password. */
function passwordParts(url: string): { head: string; user: string; password: string; rest: string } | null {
  // The user-info runs to the last "@" before the path, as git and curl read it.
  const m = /^([a-z][a-z0-9+.-]*:\/\/)([^/]*)@(.*)$/is.exec(url);
  if (!m) return null;
  const info = m[2];
  const colon = info.indexOf(':');
  if (colon < 0) return null;
  return { head: m[1], user: info.slice(0, colon), password: info.slice(colon + 1), rest: m[3] };
}

/** The URL as it may be shown: a password in its user-info replaced by the mask, the user name kept. */
export function maskUrlPassword(url: string): string {
  const p = passwordParts(url);
  return p ? `${p.head}${p.user}:${PASSWORD_MASK}@${p.rest}` : url;
}

/** The URL without the password of its user-info (the user name kept): what is copied. */
export function dropUrlPassword(url: string): string {
  const p = passwordParts(url);
  return p ? `${p.head}${p.user ? `${p.user}@` : ''}${p.rest}` : url;
}

/** The host part of a URL's rest ("host[:port]" up to the path). */
const hostOf = (rest: string) => rest.split(/[/?#]/, 1)[0];

/**
 * The URL to write for `typed`, an edit of the masked form of `stored`. The
 * mask stands for the stored password only while the scheme, the user and
 * the host stay as they were (so that the password never goes to another
 * address); then the stored password takes its place. A mask left in a URL
 * for another address is refused with a text that says what to do.
 */
export function unmaskUrlPassword(typed: string, stored: string): { url: string } | { error: string } {
  const t = passwordParts(typed);
  if (!t || t.password !== PASSWORD_MASK) return { url: typed };
  const s = passwordParts(stored);
  if (s && t.head.toLowerCase() === s.head.toLowerCase() && t.user === s.user && hostOf(t.rest) === hostOf(s.rest)) {
    return { url: `${t.head}${t.user}:${s.password}@${t.rest}` };
  }
  return { error: 'The hidden password belongs to the stored address only: type the password again for another user or host.' };
}
