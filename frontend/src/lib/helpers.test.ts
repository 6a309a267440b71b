import { describe, expect, it } from 'vitest';
import { initialsOf, nameColour } from './avatar';
import { conflictStop } from './errors';
import { hostFromRemoteUrl, providerForHost, providerForRemotes } from './hosting';
import { ICON_NAMES } from './icons';
import { clonePreviewPath, joinRepoPath, repoDisplayName, repoNameFromUrl, shortenPath } from './paths';
import { computePopupPlacement } from './popup';
import { dropUrlPassword, maskUrlPassword, PASSWORD_MASK, redactUrl, unmaskUrlPassword } from './redact';
import { collapseTrackedRefs, refTooltip } from './refs';
import { formatCompactTime, formatDateTime, formatRelativeTime, recentWhen } from './time';
import type { CustomHost, RefInfo } from './types';

describe('paths', () => {
  it.each([
    ['C:\\repo\\', 'src/a.txt', 'C:\\repo\\src\\a.txt'],
    ['/home/u/repo', 'src/a.txt', '/home/u/repo/src/a.txt'],
    ['/home/u/repo/', 'a.txt', '/home/u/repo/a.txt'],
    // On a POSIX path a backslash is part of a name, never a separator.
    ['/home/u/odd\\name', 'src/a.txt', '/home/u/odd\\name/src/a.txt'],
  ])('joinRepoPath(%j, %j) = %j', (repo, inner, want) => {
    expect(joinRepoPath(repo, inner)).toBe(want);
  });

  it.each([
    ['/home/u/repo', 'repo'],
    ['/home/u/repo/', 'repo'],
    ['C:\\dev\\project\\', 'project'],
    ['/home/u/a\\b', 'a\\b'],
    ['/', '/'],
  ])('repoDisplayName(%j) = %j', (path, want) => {
    expect(repoDisplayName(path)).toBe(want);
  });

  it.each([
    ['C:\\a\\b\\c\\d', '…\\c\\d'],
    ['C:\\a\\b', 'C:\\a\\b'],
    ['/home/u/src/repo', '…/src/repo'],
    ['/home/u', '/home/u'],
  ])('shortenPath(%j) = %j', (path, want) => {
    expect(shortenPath(path)).toBe(want);
  });

  it.each([
    ['https://github.com/u/project.git/', 'C:\\dev\\', 'C:\\dev\\project'],
    ['git@host:repo.git', '/home/u/src', '/home/u/src/repo'],
    ['.git', '/home/u/src', '/home/u/src/repo'],
    ['  https://h/x/tool.git  ', '  /home/u/src/  ', '/home/u/src/tool'],
    // A name that would point at the folder itself or its parent is no name.
    ['https://h/x/..', '/home/u/src', '/home/u/src/repo'],
    ['https://h/x/.', '/home/u/src', '/home/u/src/repo'],
    ['/srv/git/lib.git', '/', '/lib'],
    ['', '/home/u/src', ''],
    ['https://h/x.git', '   ', ''],
  ])('clone of %j into %j goes to %j', (url, folder, want) => {
    expect(clonePreviewPath(url, folder)).toBe(want);
  });

  it('repoNameFromUrl keeps a colon or backslash that is part of a local name', () => {
    expect(repoNameFromUrl('/srv/a:b\\c.git')).toBe('a:b\\c');
  });
});

describe('computePopupPlacement', () => {
  it.each([
    // x, y, w, h, vw, vh -> expected subset
    [[900, 100, 200, 300, 1000, 800], { left: 700, top: 100, flipX: true, flipY: false }],
    [[100, 700, 200, 300, 1000, 800], { left: 100, top: 400, flipY: true, flipX: false }],
    [[100, 100, 200, 2000, 1000, 800], { top: 8, maxHeight: 784, overflowY: true }],
    // No room on either side: pinned to the margin.
    [[50, 50, 990, 100, 1000, 800], { left: 8, flipX: true }],
    // Fits, but a submenu would not: flips without moving.
    [[700, 100, 200, 100, 1000, 800], { left: 700, flipX: true }],
    [[10.4, 20.6, 100, 100, 1000, 800], { left: 10, top: 21, maxHeight: null, overflowY: false }],
  ] as const)('%j', (args, want) => {
    const [x, y, w, h, vw, vh] = args;
    expect(computePopupPlacement(x, y, w, h, vw, vh)).toMatchObject(want);
  });
});

describe('hosting', () => {
  it.each([
    ['git@Forge:team/x.git', 'forge'],
    ['ssh://git@forge:2222/x.git', 'forge'],
    ['https://user:tok@GitHub.com/a/b.git', 'github.com'],
    ['http://gitlab.example.org:8080/a/b', 'gitlab.example.org'],
    ['/srv/repos/x.git', null],
    ['   ', null],
    [null, null],
  ])('hostFromRemoteUrl(%j) = %j', (url, want) => {
    expect(hostFromRemoteUrl(url)).toBe(want);
  });

  const custom = (provider: string): CustomHost[] => [
    { host: ' Forge.Example ', provider, apiBaseUrl: '', trustedApiHost: '', caCertPath: null, acceptInvalidCerts: null },
  ];

  it.each([
    ['forge.example', custom('GitLab '), 'gitlab'],
    ['forge.example', custom('custom'), 'github'],
    [' GitHub.com ', [], 'github'],
    ['gitlab.com', [], 'gitlab'],
    ['forge.example', [], null],
    ['', [], null],
  ])('providerForHost(%j) = %j', (host, hosts, want) => {
    expect(providerForHost(host, hosts)).toBe(want);
  });

  it('providerForRemotes takes the first remote with a provider, reading the URL when the host is missing', () => {
    const remotes = [
      { name: 'local', url: '/srv/x.git', host: null },
      { name: 'origin', url: 'git@gitlab.com:a/b.git', host: '' },
      { name: 'gh', url: 'https://github.com/a/b', host: 'github.com' },
    ];
    expect(providerForRemotes(remotes)).toBe('gitlab');
  });
});

describe('avatars', () => {
  it.each([
    ['  one \t two   three  ', 'OT'],
    ['', '?'],
    ['   ', '?'],
    ['ada', 'A'],
    ['élodie durand', 'ÉD'],
  ])('initialsOf(%j) = %j', (name, want) => {
    expect(initialsOf(name)).toBe(want);
  });

  it('nameColour is stable, wraps as a 32-bit integer and keeps the hue non-negative', () => {
    expect(nameColour('')).toBe('hsl(0 45% 45%)');
    expect(nameColour('a')).toBe('hsl(97 45% 45%)');
    // "zzzzzzzz" overflows 32 bits to a negative hash.
    expect(nameColour('zzzzzzzz')).toBe('hsl(288 45% 45%)');
  });
});

describe('time texts', () => {
  const now = 1_700_000_000;
  it.each([
    [59, 'just now'],
    [0, 'just now'],
    [60, '1 min ago'],
    [3599, '59 min ago'],
    [3600, '1 h ago'],
    [3660, '1 h 1 min ago'],
  ])('formatRelativeTime %i s ago = %j', (d, want) => {
    expect(formatRelativeTime(now - d, now)).toBe(want);
  });

  it('a day or more ago, or in the future, reads as the absolute time', () => {
    expect(formatRelativeTime(now - 86_400, now)).toBe(formatDateTime(now - 86_400));
    expect(formatRelativeTime(now + 5, now)).toBe(formatDateTime(now + 5));
  });

  it.each([
    // seconds ago, relative -> short text
    [30, true, 'just now'],
    [3599, true, '59 min ago'],
    [7260, true, '2 h ago'],
    [86_400, true, null],
    [-5, true, null],
    [60, false, null],
  ])('formatCompactTime %i s ago (relative %j) = %j', (d, relative, want) => {
    const text = formatCompactTime(now - d, now, relative);
    expect(text).toBe(want ?? new Intl.DateTimeFormat(undefined, { dateStyle: 'short' }).format(new Date((now - d) * 1000)));
    expect(text.length).toBeLessThanOrEqual(10);
  });

  it.each([
    [3600, 'today'],
    [36 * 3600, 'yesterday'],
    [2 * 86_400, '2 days ago'],
    [29 * 86_400 + 5, '29 days ago'],
  ])('recentWhen %i s ago = %j', (d, want) => {
    expect(recentWhen(now - d, now)).toBe(want);
  });

  it('recentWhen of 45 days ago is a locale date', () => {
    expect(recentWhen(now - 45 * 86_400, now)).toBe(new Date((now - 45 * 86_400) * 1000).toLocaleDateString());
  });
});

describe('reference badges', () => {
  const ref = (name: string, kind: RefInfo['kind'], extra: Partial<RefInfo> = {}): RefInfo => ({
    name: kind === 'localBranch' ? `refs/heads/${name}` : kind === 'remoteBranch' ? `refs/remotes/${name}` : `refs/tags/${name}`,
    shortName: name,
    kind,
    targetId: 'c'.repeat(40),
    isHead: false,
    upstream: null,
    ahead: 0,
    behind: 0,
    ...extra,
  });

  it('folds a remote branch into the local branch that tracks it', () => {
    const refs = [
      ref('main', 'localBranch', { upstream: 'origin/main' }),
      ref('origin/main', 'remoteBranch'),
      ref('origin/dev', 'remoteBranch'),
      ref('v1', 'tag'),
    ];
    const badges = collapseTrackedRefs(refs);
    expect(badges.map((b) => [b.ref.shortName, b.merged])).toEqual([
      ['main', true],
      ['origin/dev', false],
      ['v1', false],
    ]);
    expect(refTooltip(badges[0])).toBe('main — tracks origin/main, in sync');
    expect(refTooltip(badges[2])).toBe('refs/tags/v1');
  });

  it.each([
    [{ ahead: 2, behind: 0 }, 'topic — tracks origin/topic, 2 ahead'],
    [{ ahead: 1, behind: 3 }, 'topic — tracks origin/topic, 1 ahead, 3 behind'],
    [{ ahead: 0, behind: 0 }, 'topic — tracks origin/topic'],
  ])('a branch whose upstream points elsewhere: %j', (counts, want) => {
    const local = ref('topic', 'localBranch', { upstream: 'origin/topic', ...counts });
    expect(refTooltip({ ref: local, merged: false })).toBe(want);
  });
});

describe('the credentials of a URL', () => {
  const M = PASSWORD_MASK;
  // url, logged (redactUrl), shown (maskUrlPassword), copied (dropUrlPassword)
  it.each([
    ['https://user:s3cret@host/a.git', 'https://host/a.git', `https://user:${M}@host/a.git`, 'https://user@host/a.git'],
    ['https://ghp_token@github.com/a/b', 'https://github.com/a/b', 'https://ghp_token@github.com/a/b', 'https://ghp_token@github.com/a/b'],
    // The user-info runs to the last "@" before the path: a password may hold "#", "?" and "@".
    ['https://ann:p#ss@host/a.git', 'https://host/a.git', `https://ann:${M}@host/a.git`, 'https://ann@host/a.git'],
    ['https://ann:p?ss@host/a.git', 'https://host/a.git', `https://ann:${M}@host/a.git`, 'https://ann@host/a.git'],
    ['https://ann:p@ss@host/a.git', 'https://host/a.git', `https://ann:${M}@host/a.git`, 'https://ann@host/a.git'],
    ['https://ann:p@ss#w?d@host:8443', 'https://host:8443', `https://ann:${M}@host:8443`, 'https://ann@host:8443'],
    ['https://:tok@host/a', 'https://host/a', `https://:${M}@host/a`, 'https://host/a'],
    // IPv6 hosts come after the user-info, their ":" are no password.
    ['https://ann:pw@[::1]:8443/a.git', 'https://[::1]:8443/a.git', `https://ann:${M}@[::1]:8443/a.git`, 'https://ann@[::1]:8443/a.git'],
    ['https://[fe80::1]:8443/a.git', 'https://[fe80::1]:8443/a.git', 'https://[fe80::1]:8443/a.git', 'https://[fe80::1]:8443/a.git'],
    ['ssh://git@host:22/a.git', 'ssh://host:22/a.git', 'ssh://git@host:22/a.git', 'ssh://git@host:22/a.git'],
    ['ssh://git@[::1]:22/a.git', 'ssh://[::1]:22/a.git', 'ssh://git@[::1]:22/a.git', 'ssh://git@[::1]:22/a.git'],
    // The scp-like form: a user name is no secret, a password is.
    ['git@host:team/a.git', 'git@host:team/a.git', 'git@host:team/a.git', 'git@host:team/a.git'],
    ['ann:pw@host:team/a.git', 'host:team/a.git', `ann:${M}@host:team/a.git`, 'ann@host:team/a.git'],
    // No user-info: "@" and ":" after the host or in a local path are no credentials.
    ['https://host/a.git', 'https://host/a.git', 'https://host/a.git', 'https://host/a.git'],
    ['https://host/a@b:c', 'https://host/a@b:c', 'https://host/a@b:c', 'https://host/a@b:c'],
    ['/srv/a@b/x.git', '/srv/a@b/x.git', '/srv/a@b/x.git', '/srv/a@b/x.git'],
    ['/srv/a:b@c/x.git', '/srv/a:b@c/x.git', '/srv/a:b@c/x.git', '/srv/a:b@c/x.git'],
    ['C:\\u\\a:b@c:d', 'C:\\u\\a:b@c:d', 'C:\\u\\a:b@c:d', 'C:\\u\\a:b@c:d'],
  ])('%j is logged as %j, shown as %j and copied as %j', (url, logged, shown, copied) => {
    expect(redactUrl(url)).toBe(logged);
    expect(maskUrlPassword(url)).toBe(shown);
    expect(dropUrlPassword(url)).toBe(copied);
  });
});

describe('a password in a remote URL', () => {
  const M = PASSWORD_MASK;
  it.each([
    // typed, stored, written
    [`https://ann:${M}@host/b.git`, 'https://ann:s3cret@host/a.git', { url: 'https://ann:s3cret@host/b.git' }],
    ['https://ann:new@host/a.git', 'https://ann:s3cret@host/a.git', { url: 'https://ann:new@host/a.git' }],
    ['https://host/a.git', 'https://ann:s3cret@host/a.git', { url: 'https://host/a.git' }],
    // The kept password never goes to another host or user.
    [`https://ann:${M}@evil/a.git`, 'https://ann:s3cret@host/a.git', 'error'],
    [`https://bob:${M}@host/a.git`, 'https://ann:s3cret@host/a.git', 'error'],
    [`https://ann:${M}@host/a.git`, 'https://host/a.git', 'error'],
  ])('%j over %j writes %j', (typed, stored, want) => {
    const got = unmaskUrlPassword(typed, stored);
    if (want === 'error') expect(got).toHaveProperty('error', expect.stringContaining('type the password again'));
    else expect(got).toEqual(want);
  });
});

it('every icon name the page uses has a drawing', () => {
  const names =
    'download cloud more-horizontal sliders clock github gitlab shield globe alert-triangle check-circle panel-bottom maximize minimize code git-compare git-pull-request git-merge external-link refresh submodule worktree lock unlock terminal alert-circle info fetch pull push stash branch tag undo settings search close plus folder commit file remote check chevron-down chevron-right chevron-up command copy edit trash home user key star';
  expect([...ICON_NAMES].sort()).toEqual(names.split(' ').sort());
});

describe('a git run stopped at a conflict', () => {
  it.each<[string, string, string | null]>([
    [
      'a rebase step',
      'Auto-merging f.txt\nCONFLICT (content): Merge conflict in f.txt\nerror: could not apply 1a2b3c4d5e... side edits f.txt\n' +
        'hint: Resolve all conflicts manually, mark them as resolved with\nCould not apply 1a2b3c4... side edits f.txt',
      'Stopped at 1a2b3c4d (side edits f.txt): conflicts in f.txt. Resolve, stage, then Continue (or Abort).',
    ],
    [
      'a conflict without a file name',
      'CONFLICT (modify/delete): g.txt deleted in HEAD and modified in 1a2b3c4.\nCONFLICT (content): Merge conflict in f.txt',
      'Stopped: 2 conflicts. Resolve, stage, then Continue (or Abort).',
    ],
    ['a real failure', 'error: you must edit all merge conflicts and then\nmark them as resolved using git add', null],
    ['a refusal', 'fatal: It seems that there is already a rebase-merge directory', null],
  ])('%s', (_name, text, want) => expect(conflictStop(text)).toBe(want));
});
