// The rules of the Accounts and Identities tabs as plain functions: host
// texts, the token pages, custom host entries, account checks and their
// badges, and the settings each change leaves.
import type { Account, CustomHost, IdentityPreset, Settings, VerifiedAccount } from '../lib/types';

export type Provider = 'github' | 'gitlab' | 'custom';

export const PUBLIC_HOSTS = { github: 'github.com', gitlab: 'gitlab.com' } as const;

/** Names one hosting account in the dialog's maps and in the credential vault. */
export const accountKey = (host: string, username: string) => `${host}:${username}`;

/** A host as typed, made bare: trimmed, without "http://" or "https://", without trailing slashes. */
export function bareHost(text: string): string {
  return text
    .trim()
    .replace(/^https?:\/\//i, '')
    .replace(/\/+$/, '');
}

/** The forge's page that makes a personal access token with the scopes the program needs. */
export function tokenPageUrl(provider: 'github' | 'gitlab', hostText: string): string {
  const base = `https://${bareHost(hostText) || PUBLIC_HOSTS[provider]}`;
  return provider === 'github'
    ? `${base}/settings/tokens/new?scopes=repo,read:user,user:email&description=Tarnwick`
    : `${base}/-/user_settings/personal_access_tokens?name=Tarnwick&scopes=read_api,read_user,write_repository`;
}

/** The host field after choosing `provider`: the public host unless a self-hosted instance is meant. */
export function hostForProvider(provider: Provider, enterprise: boolean): string {
  if (provider === 'custom' || enterprise) return '';
  return PUBLIC_HOSTS[provider];
}

/** The host field after the enterprise box changes. */
export function hostForEnterprise(provider: Provider, enterprise: boolean, host: string): string {
  if (enterprise) return host === PUBLIC_HOSTS.github || host === PUBLIC_HOSTS.gitlab ? '' : host;
  return provider === 'custom' ? host : PUBLIC_HOSTS[provider];
}

/** What the add-account form sends besides the host, user name and token. */
export interface HostOptions {
  provider: Provider;
  enterprise: boolean;
  apiBaseUrl: string;
  trustedApiHost: string;
  caCertPath: string;
  acceptInvalidCerts: boolean;
}

const trimmedOrNull = (text: string) => text.trim() || null;

/** The verification's arguments besides host, token and user name. */
export function verifyOptions(o: HostOptions) {
  return {
    provider: o.provider,
    apiBaseUrl: trimmedOrNull(o.apiBaseUrl),
    trustedApiHost: trimmedOrNull(o.trustedApiHost),
    caCertPath: trimmedOrNull(o.caCertPath),
    acceptInvalidCerts: o.acceptInvalidCerts ? true : null,
  };
}

/**
 * The custom hosts after connecting an account on `host`: an entry for the
 * host when the form asks for anything beyond a public forge, replacing the
 * entry of the same host (letter case ignored) in its place, else appended.
 */
export function customHostsWith(hosts: readonly CustomHost[], host: string, o: HostOptions): CustomHost[] {
  const copy = [...hosts];
  const wanted =
    o.enterprise ||
    o.provider === 'custom' ||
    !!o.apiBaseUrl.trim() ||
    !!o.trustedApiHost.trim() ||
    !!o.caCertPath.trim() ||
    o.acceptInvalidCerts;
  if (!wanted) return copy;
  const entry: CustomHost = {
    host,
    provider: o.provider === 'gitlab' ? 'gitlab' : 'github',
    apiBaseUrl: trimmedOrNull(o.apiBaseUrl),
    trustedApiHost: trimmedOrNull(o.trustedApiHost),
    caCertPath: trimmedOrNull(o.caCertPath),
    acceptInvalidCerts: o.acceptInvalidCerts ? true : null,
  };
  const at = copy.findIndex((h) => h.host.toLowerCase() === host.toLowerCase());
  if (at >= 0) copy[at] = entry;
  else copy.push(entry);
  return copy;
}

/** The outcome of an account's last check. */
export interface AccountCheck {
  status: 'valid' | 'invalid';
  message: string;
  scopes: string[];
}

/** The check recorded when an account is connected: verified, or added although its verification failed. */
export function connectedCheck(verified: VerifiedAccount | null, failure: string | null): AccountCheck {
  if (failure !== null) return { status: 'invalid', message: failure, scopes: [] };
  const scopes = verified?.scopes ?? [];
  return { status: 'valid', message: scopes.length ? `Scopes: ${scopes.join(', ')}` : 'Verified', scopes };
}

/** The check recorded after a successful Test. */
export function testedCheck(verified: VerifiedAccount): AccountCheck {
  const scopes = verified.scopes ?? [];
  return {
    status: 'valid',
    message: scopes.length ? `Scopes: ${scopes.slice(0, 4).join(', ')}` : 'Active & valid',
    scopes,
  };
}

/** The card's badge for a check: its text and its title. */
export function checkBadge(check: AccountCheck): { text: string; title: string } {
  if (check.status === 'valid') {
    return { text: check.message ? check.message.slice(0, 32) : 'Verified', title: check.message || 'Connected & verified' };
  }
  return { text: 'Invalid', title: check.message || 'Token verification failed' };
}

/**
 * The account with the profile a Test answered, or null when the answer
 * brings nothing new: a non-empty display name, avatar or e-mail that differs
 * from the stored one.
 */
export function refreshedAccount(account: Account, verified: VerifiedAccount): Account | null {
  const fresh = (value: string | null | undefined, stored: string | null) => !!value && value !== stored;
  if (
    !fresh(verified.displayName, account.displayName) &&
    !fresh(verified.avatarUrl, account.avatarUrl) &&
    !fresh(verified.email, account.email)
  ) {
    return null;
  }
  return {
    ...account,
    displayName: verified.displayName ?? account.displayName,
    avatarUrl: verified.avatarUrl ?? account.avatarUrl,
    email: verified.email ?? account.email,
  };
}

const sameAccount = (a: Account, b: { host: string; username: string }) =>
  a.host === b.host && a.username === b.username;

export const isConnected = (settings: Settings, host: string, username: string) =>
  settings.accounts.some((a) => sameAccount(a, { host, username }));

export const withAccountReplaced = (settings: Settings, account: Account): Settings => ({
  ...settings,
  accounts: settings.accounts.map((a) => (sameAccount(a, account) ? account : a)),
});

/** The settings without the account; custom hosts stay as they are. */
export const withoutAccount = (settings: Settings, account: Account): Settings => ({
  ...settings,
  accounts: settings.accounts.filter((a) => !sameAccount(a, account)),
});

/** The provider badge of a card. */
export function providerIcon(host: string): 'github' | 'gitlab' | 'globe' {
  const lower = host.toLowerCase();
  return lower.includes('github') ? 'github' : lower.includes('gitlab') ? 'gitlab' : 'globe';
}

/** The presets with `preset` (trimmed) at the end, in place of any of the same label. */
export function withPreset(settings: Settings, preset: IdentityPreset): Settings {
  const added = { label: preset.label.trim(), name: preset.name.trim(), email: preset.email.trim() };
  return { ...settings, identities: [...settings.identities.filter((p) => p.label !== added.label), added] };
}

export const withoutPreset = (settings: Settings, label: string): Settings => ({
  ...settings,
  identities: settings.identities.filter((p) => p.label !== label),
});
