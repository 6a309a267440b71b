// Where the credentials of a remote URL are, as git and curl read it: after
// "scheme://", the user-info runs to the last "@" before the path, so a
// password may hold "#", "?" and "@" (an IPv6 host in brackets comes after
// it). Every text of the page that hides, masks or drops credentials finds
// them here.

/** What stands for a hidden password in a URL shown to the user. */
export const PASSWORD_MASK = '••••••';

interface UserInfo {
  /** "scheme://", or "" for the scp-like "user:password@host:path" form. */
  head: string;
  user: string;
  /** null when the user-info has no ":" (a user name alone, or a token written as one). */
  password: string | null;
  /** The host and everything after it. */
  rest: string;
}

/** The user-info of a URL, or null when it has none. */
function userInfoOf(url: string): UserInfo | null {
  const scheme = /^[a-z][a-z0-9+.-]*:\/\//i.exec(url);
  const head = scheme ? scheme[0] : '';
  const body = url.slice(head.length);
  const authority = body.split('/', 1)[0];
  const at = authority.lastIndexOf('@');
  if (at < 0) return null;
  const info = authority.slice(0, at);
  const colon = info.indexOf(':');
  // Without a scheme only the scp-like form counts ("user:password@host:path";
  // "git@host:path" names no secret): a local path keeps its "@" and ":".
  if (!scheme && (colon < 0 || authority.includes('\\') || !authority.slice(at + 1).includes(':'))) return null;
  return {
    head,
    user: colon < 0 ? info : info.slice(0, colon),
    password: colon < 0 ? null : info.slice(colon + 1),
    rest: body.slice(at + 1),
  };
}

/**
 * A URL as it may be logged: the whole user-info of a "scheme://user:secret@host"
 * URL is removed (a token can stand where the user name is), and the
 * "user:password@" of the scp-like form. Other texts stay as they are.
 */
export function redactUrl(url: string): string {
  const u = userInfoOf(url);
  return u ? `${u.head}${u.rest}` : url;
}

/** The parts of a URL whose user-info holds a password, or null when it carries none. */
function passwordParts(url: string): (UserInfo & { password: string }) | null {
  const u = userInfoOf(url);
  return u && u.password !== null ? { ...u, password: u.password } : null;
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
