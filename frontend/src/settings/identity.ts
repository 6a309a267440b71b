// The repository identity dialog's rules as plain functions: the source
// badge, whether the typed identity differs from the repository's, the
// accounts a remote may authenticate as and the warnings of the vault mode.
import type { Account, IdentityInfo, RemoteInfo } from '../lib/types';

/** Names one hosting account in the page's maps and in the credential vault. */
export const accountKey = (host: string, username: string) => `${host}:${username}`;

export interface SourceBadge {
  text: string;
  title: string;
  kind: 'local' | 'global' | 'none';
}

export function sourceBadge(source: string | undefined): SourceBadge {
  if (source === 'local') {
    return { text: 'Repository Override', title: 'Configured specifically for this repository in .git/config', kind: 'local' };
  }
  if (source === 'global') {
    return { text: 'Inherited from Global', title: 'Inherited from your global git config (~/.gitconfig)', kind: 'global' };
  }
  return { text: 'Not Configured', title: 'No author identity configured yet', kind: 'none' };
}

/** The name the avatar is made from. */
export function avatarName(typedName: string, identity: IdentityInfo, repoName: string): string {
  return typedName.trim() || identity.globalName || repoName || '?';
}

/** The typed name or e-mail differs from the repository's identity (blanks around them aside). */
export function isDirty(name: string, email: string, identity: IdentityInfo): boolean {
  return name.trim() !== (identity.name ?? '').trim() || email.trim() !== (identity.email ?? '').trim();
}

/** "Use Global" is offered for a repository override with a global name or e-mail to go back to. */
export function offersUseGlobal(identity: IdentityInfo): boolean {
  return identity.source === 'local' && !!(identity.globalName || identity.globalEmail);
}

export const isHttpRemote = (r: RemoteInfo) => r.scheme === 'https' || r.scheme === 'http';

export function accountsOfHost(accounts: Account[], host: string | null | undefined): Account[] {
  return host ? accounts.filter((a) => a.host === host) : [];
}

/** The saved account the remote's URL names, or null. */
export function linkedAccount(accounts: Account[], r: RemoteInfo): Account | null {
  if (!r.host || !r.authUsername) return null;
  return accounts.find((a) => a.host === r.host && a.username === r.authUsername) ?? null;
}

/** The user name in the remote's URL that no saved account has, or null. */
export function unsavedUrlUsername(accounts: Account[], r: RemoteInfo): string | null {
  if (!r.host || !r.authUsername) return null;
  return linkedAccount(accounts, r) ? null : r.authUsername;
}

/** The account selector's options: [value, label]. */
export function accountOptions(accounts: Account[], r: RemoteInfo): [string, string][] {
  const options: [string, string][] = [['', 'No account (host default)']];
  for (const a of accountsOfHost(accounts, r.host)) {
    options.push([a.username, `@${a.username}${a.displayName ? ` (${a.displayName})` : ''}`]);
  }
  const unsaved = unsavedUrlUsername(accounts, r);
  if (unsaved) options.push([unsaved, `@${unsaved} (from URL)`]);
  return options;
}

/** What keeps the vault from answering for a remote, one line per remote; none outside vault mode. */
export function vaultWarnings(credMode: string, remotes: RemoteInfo[], tokens: Record<string, boolean>): string[] {
  if (credMode !== 'vault') return [];
  const out: string[] = [];
  for (const r of remotes) {
    if (!isHttpRemote(r)) continue;
    if (r.authUsername) {
      if (!tokens[accountKey(r.host ?? '', r.authUsername)]) {
        out.push(`${r.authUsername} @ ${r.host ?? ''} (${r.name}) has no stored token.`);
      }
    } else {
      out.push(`${r.name} has no account in its URL — the vault cannot pick one.`);
    }
  }
  return out;
}

/** The provider icon of a remote's host. */
export function hostIcon(host: string | null | undefined): 'github' | 'gitlab' | 'globe' {
  const h = (host ?? '').toLowerCase();
  if (h.includes('github')) return 'github';
  if (h.includes('gitlab')) return 'gitlab';
  return 'globe';
}
