// Recognising the host of a remote URL and the hosting service behind it.
import type { CustomHost, HostingProvider, RemoteInfo } from './types';

const URL_FORMS = [
  /^https?:\/\/(?:[^/]*@)?([^/:]+)/i,
  /^ssh:\/\/(?:[^/]*@)?([^/:]+)/i,
  /^(?:[^/:]*@)?([^/:]+):/i,
];

/** The host of a remote URL in lower case, or null when the URL has none (a local path). */
export function hostFromRemoteUrl(url: string | null | undefined): string | null {
  const text = url?.trim();
  if (!text) return null;
  for (const form of URL_FORMS) {
    const match = form.exec(text);
    if (match) return match[1].toLowerCase();
  }
  return null;
}

/** The hosting service of a host: a custom host entry decides first, then the two public hosts. */
export function providerForHost(host: string | null | undefined, customHosts: CustomHost[] = []): HostingProvider | null {
  const h = host?.trim().toLowerCase();
  if (!h) return null;
  const custom = customHosts.find((c) => (c.host ?? '').trim().toLowerCase() === h);
  if (custom) return (custom.provider ?? '').trim().toLowerCase() === 'gitlab' ? 'gitlab' : 'github';
  if (h === 'github.com') return 'github';
  if (h === 'gitlab.com') return 'gitlab';
  return null;
}

export function providerForRemote(remote: RemoteInfo, customHosts: CustomHost[] = []): HostingProvider | null {
  const host = remote.host ? remote.host : hostFromRemoteUrl(remote.url);
  return providerForHost(host, customHosts);
}

/** The provider of the first remote that has one, in list order. */
export function providerForRemotes(remotes: RemoteInfo[], customHosts: CustomHost[] = []): HostingProvider | null {
  for (const remote of remotes) {
    const provider = providerForRemote(remote, customHosts);
    if (provider) return provider;
  }
  return null;
}
