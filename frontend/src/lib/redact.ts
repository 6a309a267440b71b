/**
 * A URL as it may be shown: the user-info of a "scheme://user:secret@host"
 * URL is removed, since it can carry a password or token. Other texts (local
 * paths, the scp-like "git@host:path" form) stay as they are.
 */
export function redactUrl(url: string): string {
  return url.replace(/^([a-z][a-z0-9+.-]*:\/\/)[^/?#]*@/i, '$1');
}
