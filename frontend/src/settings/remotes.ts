// The remotes dialog's rules as plain functions: the hosting site of a remote
// URL, the filter, the texts of a connection test, and what an edit or an
// addition sends to the back end.
import { dropUrlPassword, maskUrlPassword, unmaskUrlPassword } from '../lib/redact';
import type { RemoteInfo, RemoteTestResult } from '../lib/types';

export type { RemoteTestResult };

export interface WebProvider {
  label: string;
  icon: 'github' | 'gitlab' | 'globe';
  /** The project's page; null when there is none to open. */
  webUrl: string | null;
}

const isHttp = (url: string) => /^https?:\/\//i.test(url);

/** The host and project path of a URL: the short "user@host:path" form, else a parsed URL. */
function hostAndPath(url: string): { host: string; path: string } {
  const short = /^(?:[\w-]+@)?([^:]+):(.+)$/.exec(url);
  if (short && !/^(?:https?|ssh):\/\//i.test(url)) {
    return { host: short[1].toLowerCase(), path: short[2].replace(/\.git$/, '') };
  }
  try {
    const parsed = new URL(url);
    return { host: parsed.hostname.toLowerCase(), path: parsed.pathname.replace(/^\//, '').replace(/\.git$/, '') };
  } catch {
    return { host: '', path: '' };
  }
}

/**
 * The hosting service of a remote URL, its icon and the project's web page.
 * The page is always an http(s) address without user-info: a URL of another
 * kind (a path, ssh) opens nothing, and a password in the URL never reaches
 * the browser.
 */
export function remoteWebProvider(rawUrl: string): WebProvider {
  const url = rawUrl.trim();
  if (!url) return { label: 'Git', icon: 'globe', webUrl: null };
  const { host, path } = hostAndPath(url);
  const known = (label: string, icon: WebProvider['icon'], site: string): WebProvider => ({
    label,
    icon,
    webUrl: path ? `https://${site}/${path}` : null,
  });
  if (host.includes('github.com')) return known('GitHub', 'github', 'github.com');
  if (host === 'gitlab.com') return known('GitLab', 'gitlab', 'gitlab.com');
  if (host === 'bitbucket.org') return known('Bitbucket', 'globe', 'bitbucket.org');
  const label = host === 'dev.azure.com' || host.endsWith('.visualstudio.com') ? 'Azure DevOps' : 'Git';
  return { label, icon: 'globe', webUrl: ownPage(url) };
}

/** The URL itself as a web page: only an http(s) address that parses, without its user-info and ".git". */
function ownPage(url: string): string | null {
  if (!isHttp(url)) return null;
  try {
    const parsed = new URL(url.replace(/\.git$/, ''));
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
    parsed.username = '';
    parsed.password = '';
    return parsed.href;
  } catch {
    return null;
  }
}

/** The remotes whose name, URL or push URL (as shown) holds the filter text, ignoring case. */
export function filterRemotes(remotes: RemoteInfo[], filter: string): RemoteInfo[] {
  const needle = filter.toLowerCase();
  if (!needle) return remotes;
  return remotes.filter((r) =>
    [r.name, shownUrl(r.url), shownUrl(r.pushUrl ?? '')].some((text) => text.toLowerCase().includes(needle)),
  );
}

/** The text of an empty list. */
export function emptyListText(filter: string): string {
  return filter
    ? `No remotes match "${filter}".`
    : 'No remotes configured. Add one below to fetch and push commits.';
}

/** A URL as the dialog shows it (a password masked). */
export const shownUrl = (url: string) => maskUrlPassword(url);
/** A URL as it is copied (without its password). */
export const copiedUrl = (url: string) => dropUrlPassword(url);

const branches = (n: number) => `${n} ${n === 1 ? 'branch' : 'branches'}`;

/** A card's test result: its leading text, the rest, and the default branch to show in code style. */
export function cardTestText(r: RemoteTestResult): { lead: string; text: string; branch: string | null } {
  if (!r.ok) return { lead: 'Connection failed:', text: ` ${r.message}`, branch: null };
  return {
    lead: 'Reachability verified.',
    text: ` ${r.headCount} remote ${r.headCount === 1 ? 'branch' : 'branches'}. ${r.defaultBranch ? 'Default: ' : ''}`,
    branch: r.defaultBranch,
  };
}

/** The edit form's test result. */
export function editTestText(r: RemoteTestResult): string {
  if (!r.ok) return r.message;
  return `Connection verified reachable! ${r.headCount} branches found. ${r.defaultBranch ? `(default: ${r.defaultBranch})` : ''}`.trim();
}

/** The add form's test result. */
export function addTestText(r: RemoteTestResult): string {
  if (!r.ok) return r.message;
  return `Verified reachable! ${branches(r.headCount)} found. ${r.defaultBranch ? `(default: ${r.defaultBranch})` : ''}`.trim();
}

/** A notice with the first 80 characters of a command's output. */
export function noticeWithOutput(lead: string, output: unknown): string {
  return lead + (typeof output === 'string' ? output.slice(0, 80) : '');
}

/** The fields of the edit and the add form. */
export interface RemoteForm {
  name: string;
  url: string;
  distinctPush: boolean;
  pushUrl: string;
}

/** The edit form of a remote: its URLs shown with their passwords masked. */
export function editFormOf(remote: RemoteInfo): RemoteForm {
  const push = remote.pushUrl ?? '';
  return {
    name: remote.name,
    url: shownUrl(remote.url),
    distinctPush: !!remote.pushUrl && remote.pushUrl !== remote.url,
    pushUrl: shownUrl(push),
  };
}

/** One step of saving an edit. */
export type EditStep =
  | { command: 'rename_remote'; args: { oldName: string; newName: string } }
  | { command: 'set_remote_url'; args: { name: string; url: string } }
  | { command: 'set_remote_push_url'; args: { name: string; pushUrl: string | null } };

/**
 * The steps that save an edit of `remote`, in order (a rename first; the
 * later steps name the new name), or the text that stops it. A masked
 * password the user left in place stands for the stored one.
 */
export function editSteps(remote: RemoteInfo, form: RemoteForm): { steps: EditStep[]; name: string } | { error: string } | null {
  const name = form.name.trim();
  const typedUrl = form.url.trim();
  if (!name || !typedUrl) return null;
  const url = unmaskUrlPassword(typedUrl, remote.url);
  if ('error' in url) return url;
  const typedPush = form.distinctPush && form.pushUrl.trim() ? form.pushUrl.trim() : null;
  let pushUrl: string | null = null;
  if (typedPush !== null) {
    const unmasked = unmaskUrlPassword(typedPush, remote.pushUrl ?? '');
    if ('error' in unmasked) return unmasked;
    pushUrl = unmasked.url;
  }
  const steps: EditStep[] = [];
  if (name !== remote.name) steps.push({ command: 'rename_remote', args: { oldName: remote.name, newName: name } });
  if (url.url !== remote.url) steps.push({ command: 'set_remote_url', args: { name, url: url.url } });
  if (pushUrl !== (remote.pushUrl ?? null)) steps.push({ command: 'set_remote_push_url', args: { name, pushUrl } });
  return { steps, name };
}

/** What the edit form's "Test Connection" sends: the typed URL with a kept password put back. */
export function urlToTest(typed: string, stored: string): { url: string } | { error: string } {
  return unmaskUrlPassword(typed.trim(), stored);
}

export const EMPTY_FORM: RemoteForm = { name: '', url: '', distinctPush: false, pushUrl: '' };
export const SUGGESTED_NAMES = ['origin', 'upstream', 'backup'];
