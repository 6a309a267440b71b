import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import type { RepoInfo } from '../lib/types';
import { dragDrawer, dragPanel, dragSidebar, readLayout, shownDrawerHeight, shownPanelWidth, shownSidebarWidth } from './layout';
import { readGraphPositions, readStoredView, rememberGraphPosition, type GraphPositions } from './positions';
import type { Invoke } from '../lib/commands';
import { Shell } from './shell.svelte';
import type { ShellBackend } from './state/backend';
import { recordingBackend, settle, type Args, type Handler } from './testBackend';
import { clampZoom } from './state/preferences.svelte';
import { findMenuItem, menuLabels } from '../lib/menu';
import { plusMenuEntries, reorderByDrop, tabMenuEntries } from './tabs';
import { errorBarView } from './errorBar';
import { dialogView } from './dialogs';


interface FakeRepo {
  changes?: number;
  empty?: boolean;
}

const repoInfo = (path: string, isEmpty = false): RepoInfo => ({
  path,
  head: 'main',
  isDetached: false,
  isEmpty,
  isMerging: false,
  mergeMessage: null,
  opInProgress: null,
});

/**
 * A back end over a few fake repositories. A repository is named by its
 * canonical path; `open_repo` also accepts it with trailing slashes, as the
 * real one does. Commands not listed answer "Command … not found".
 */
function fakeBackend(repos: Record<string, FakeRepo>, extra: Record<string, Handler> = {}) {
  const canonical = (path: unknown) => {
    const p = String(path).replace(/\/+$/, '');
    if (!(p in repos)) throw `not a git repository: ${String(path)}`;
    return p;
  };
  const info = (path: string): RepoInfo => repoInfo(path, !!repos[path].empty);
  const handlers: Record<string, Handler> = {
    get_settings: () => ({ autoOpenLast: true, autoFetch: true, defaultCloneDir: null }),
    list_recent_repos: () => [],
    get_open_tabs: () => ({ tabs: [], active: null }),
    save_open_tabs: () => null,
    open_repo: (a) => info(canonical(a.path)),
    get_graph_scope: () => 'all',
    list_refs: () => [],
    build_graph: () => ({ rowCount: 3, laneCount: 1 }),
    watch_repo: () => null,
    unwatch_repo: () => null,
    status: (a) => Array.from({ length: repos[canonical(a.path)].changes ?? 0 }, (_, i) => ({ path: `f${i}` })),
    ...extra,
  };
  return recordingBackend(handlers);
}


beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('start-up', () => {
  it.each([
    ['autoOpenLast off', { autoOpenLast: false }, [], { tabs: ['/r/a'], active: null }, null],
    ['nothing saved, nothing recent', {}, [], { tabs: [], active: null }, null],
    ['nothing saved, a recent repository', {}, [{ path: '/r/b', name: 'b', lastOpened: 1, pinned: false }], { tabs: [], active: null }, '/r/b'],
    ['settings unreadable', null, [], { tabs: ['/r/a'], active: null }, '/r/a'],
  ])('%s', async (_name, settings, recent, saved, opened) => {
    const { backend, named } = fakeBackend(
      { '/r/a': {}, '/r/b': {} },
      {
        get_settings: () => {
          if (settings === null) throw 'unreadable';
          return settings;
        },
        list_recent_repos: () => recent,
        get_open_tabs: () => saved,
      },
    );
    const shell = new Shell(backend, new ActivityLog());
    await shell.start();
    expect(shell.active.repo?.path ?? null).toBe(opened);
    if (settings && (settings as { autoOpenLast?: boolean }).autoOpenLast === false) {
      expect(named('get_open_tabs')).toHaveLength(0);
      expect(named('open_repo')).toHaveLength(0);
    }
  });

  it.each([
    ['an offered release shows its version', {}, async () => ({ version: '0.3.0' }), '0.3.0', 1],
    ['nothing newer', {}, async () => null, null, 1],
    ['a failed check stays silent', {}, async () => Promise.reject('Cannot check for updates: offline.'), null, 1],
    ['automatic checks turned off', { autoCheckUpdates: false }, async () => ({ version: '0.3.0' }), null, 0],
  ])('update check at start-up: %s', async (_name, settings, answer, version, checks) => {
    const { backend } = fakeBackend({}, { get_settings: () => ({ autoOpenLast: true, ...settings }) });
    const check = vi.fn(answer);
    backend.checkForUpdate = check as ShellBackend['checkForUpdate'];
    const shell = new Shell(backend, new ActivityLog());
    await shell.start();
    await settle();
    expect(check).toHaveBeenCalledTimes(checks);
    expect(shell.updateVersion).toBe(version);
    expect(shell.errorText).toBe('');
  });

  it('reopens the saved tabs with the saved active one, watches all, and does not rewrite the list', async () => {
    const { backend, named } = fakeBackend(
      { '/r/a': { changes: 2 }, '/r/b': {} },
      { get_open_tabs: () => ({ tabs: ['/r/a', '/r/b'], active: '/r/b' }) },
    );
    const shell = new Shell(backend, new ActivityLog());
    await shell.start();
    await settle();
    expect(shell.tabs.openTabs).toEqual(['/r/a', '/r/b']);
    expect(shell.active.repo?.path).toBe('/r/b');
    expect(named('watch_repo').map((a) => a.path).sort()).toEqual(['/r/a', '/r/b']);
    expect(shell.tabs.tabChanges).toEqual({ '/r/a': 2, '/r/b': 0 });
    expect(named('save_open_tabs')).toHaveLength(0);

    await shell.openRepositoryTab('/r/a');
    expect(named('save_open_tabs').at(-1)).toEqual({ tabs: { tabs: ['/r/a', '/r/b'], active: '/r/a' } });
  });

  it('a restored tab shows as a tab in its loading state at once, never by way of the home screen', async () => {
    let opened = () => {};
    const screens = new Set<string>();
    const { backend } = fakeBackend(
      { '/r/a': {} },
      {
        get_open_tabs: () => ({ tabs: ['/r/a'], active: '/r/a' }),
        open_repo: () => new Promise((resolve) => (opened = () => resolve(repoInfo('/r/a')))),
      },
    );
    const shell = new Shell(backend, new ActivityLog());
    // What the window would show at each step of the start.
    const invoke = backend.invoke as (command: string, args?: Args) => Promise<unknown>;
    backend.invoke = ((command: string, args?: Args) => {
      screens.add(shell.screen);
      return invoke(command, args);
    }) as Invoke;
    expect(shell.screen).toBe('starting');
    const started = shell.start();
    await settle();
    expect(shell.tabs.openTabs).toEqual(['/r/a']);
    expect(shell.screen).toBe('opening');
    opened();
    await started;
    await settle();
    screens.add(shell.screen);
    expect(shell.screen).toBe('repository');
    expect([...screens]).not.toContain('home');
  });
});

describe('tabs', () => {
  async function started(repos: Record<string, FakeRepo>, tabs: string[], active: string | null) {
    const fake = fakeBackend(repos, { get_open_tabs: () => ({ tabs, active }) });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    return { shell, ...fake };
  }

  it('opening a path that is already a tab, spelled differently, switches to it', async () => {
    const { shell, backend } = await started({ '/r/a': {}, '/r/b': {} }, ['/r/a', '/r/b'], '/r/a');
    await shell.openRepositoryTab('/r/b//');
    expect(shell.tabs.openTabs).toEqual(['/r/a', '/r/b']);
    expect(shell.active.repo?.path).toBe('/r/b');
    expect(document.title).toBe('b — Tarnwick');
    expect(backend.setTitle).toHaveBeenLastCalledWith('b — Tarnwick');
  });

  it('a path that is not a repository shows its error and adds no tab', async () => {
    const { shell, backend } = await started({ '/r/a': {} }, ['/r/a'], '/r/a');
    await shell.openRepositoryTab('/tmp/plain');
    expect(shell.errorText).toBe('not a git repository: /tmp/plain');
    expect(shell.tabs.openTabs).toEqual(['/r/a']);
    expect(shell.active.repo).toBeNull();
    expect(shell.opening).toBe(false);
    // The home screen shows, under the product's title rather than the last repository's.
    expect(shell.screen).toBe('home');
    expect(document.title).toBe('Tarnwick');
    expect(backend.setTitle).toHaveBeenLastCalledWith('Tarnwick');
  });

  it("a tab being opened shows its loading state, never the previous tab's view, until its graph is read", async () => {
    let graphRead = () => {};
    const { shell, handlers } = await started({ '/a': {}, '/b': {} }, ['/a', '/b'], '/a');
    shell.setView('changes');
    expect(shell.screen).toBe('repository');
    handlers.build_graph = () => new Promise((resolve) => (graphRead = () => resolve({ rowCount: 3, laneCount: 1 })));
    const opened = shell.openRepositoryTab('/b');
    await settle();
    expect(shell.active.repo?.path).toBe('/b');
    expect(shell.screen).toBe('opening');
    graphRead();
    await opened;
    expect(shell.screen).toBe('repository');
    expect(shell.active.view).toBe('history');
  });

  it('sends the summary and graph reads at once, watches once the repository shows, and asks for the side lists once the graph\'s first rows are on screen', async () => {
    let repoRead = () => {};
    const ref = { name: 'refs/heads/main', shortName: 'main', kind: 'localBranch', targetId: 'c1', isHead: true, upstream: null };
    const { shell, handlers, calls, named } = await started({ '/a': {}, '/b': {} }, ['/a'], '/a');
    handlers.open_repo = (a) => new Promise((resolve) => (repoRead = () => resolve(repoInfo(String(a.path)))));
    handlers.list_refs = () => [ref];
    handlers.stashes = () => [];
    // A commit graph view is mounted once the opening card gives way.
    shell.active.graphScrollOffset = () => 0;
    calls.length = 0;
    const opened = shell.openRepositoryTab('/b');
    await settle();
    // Sent before the summary answered.
    expect(calls.map(([c]) => c)).toEqual(expect.arrayContaining(['open_repo', 'get_graph_scope', 'build_graph']));
    repoRead();
    await settle();
    expect(shell.screen).toBe('repository');
    expect(shell.active.graphSummary).toEqual({ rowCount: 3, laneCount: 1 });
    expect(shell.active.refs).toEqual([]);
    expect(calls.map(([c]) => c)).not.toContain('list_refs');
    expect(calls.map(([c]) => c)).not.toContain('stashes');
    // Watched from the moment it shows: a change while the lists are read is seen.
    expect(named('watch_repo').map((a) => a.path)).toContain('/b');
    shell.active.graphRowsShown();
    await opened;
    expect(shell.active.refs).toEqual([ref]);
    expect(calls.map(([c]) => c)).toContain('stashes');
  });

  it.each([
    // tabs, active, action, tab -> tabs after, active after
    [['/a', '/b', '/c'], '/b', 'close', '/b', ['/a', '/c'], '/a'],
    [['/a', '/b', '/c'], '/b', 'close', '/c', ['/a', '/b'], '/b'],
    [['/a'], '/a', 'close', '/a', [], null],
    [['/a', '/b', '/c'], '/c', 'right', '/a', ['/a'], '/a'],
    [['/a', '/b', '/c'], '/a', 'right', '/b', ['/a', '/b'], '/a'],
    [['/a', '/b', '/c'], '/a', 'others', '/c', ['/c'], '/c'],
  ])('%j active %s: %s %s', async (tabs, active, action, tab, tabsAfter, activeAfter) => {
    const { shell, named } = await started({ '/a': {}, '/b': {}, '/c': {} }, tabs, active);
    if (action === 'close') await shell.closeRepositoryTab(tab);
    else if (action === 'right') await shell.closeTabsToRight(tab);
    else await shell.closeOtherTabs(tab);
    await settle();
    expect(shell.tabs.openTabs).toEqual(tabsAfter);
    expect(shell.active.repo?.path ?? null).toBe(activeAfter);
    const unwatched = tabs.filter((t) => !(tabsAfter as string[]).includes(t));
    expect(named('unwatch_repo').map((a) => a.path)).toEqual(unwatched);
    // Whatever was saved last names only open tabs.
    const last = named('save_open_tabs').at(-1)?.tabs as { tabs: string[]; active: string | null };
    expect(last).toEqual({ tabs: tabsAfter, active: activeAfter });
  });

  it('the home screen with tabs open saves nothing; opening a tab saves again', async () => {
    const { shell, named } = await started({ '/a': {}, '/b': {} }, ['/a', '/b'], '/a');
    const before = named('save_open_tabs').length;
    shell.goHome();
    shell.reorderTabs(['/b', '/a']);
    await settle();
    expect(named('save_open_tabs')).toHaveLength(before);
    expect(shell.tabs.openTabs).toEqual(['/b', '/a']);
    expect(document.title).toBe('Tarnwick');
    await shell.openRepositoryTab('/a');
    expect(named('save_open_tabs').at(-1)).toEqual({ tabs: { tabs: ['/b', '/a'], active: '/a' } });
  });

  it.each([
    // active index (-1: home), step -> index opened (null: none)
    [1, 1, 2],
    [2, 1, 0],
    [1, -1, 0],
    [-1, 1, 0],
    [-1, -1, 1],
  ] as const)('cycling from %i by %i opens %j', async (from, step, want) => {
    const tabs = ['/a', '/b', '/c'];
    const { shell } = await started({ '/a': {}, '/b': {}, '/c': {} }, tabs, from >= 0 ? tabs[from] : '/a');
    if (from < 0) shell.goHome();
    shell.cycleTab(step);
    await settle();
    expect(shell.active.repo?.path).toBe(tabs[want]);
  });

  it('cycling with a single active tab opens nothing', async () => {
    const { shell, named } = await started({ '/a': {} }, ['/a'], '/a');
    const opens = named('open_repo').length;
    shell.cycleTab(1);
    await settle();
    expect(named('open_repo')).toHaveLength(opens);
  });

  it.each([
    [['A', 'B', 'C'], 'A', 'C', true, ['B', 'C', 'A']],
    [['A', 'B', 'C'], 'A', 'B', false, ['A', 'B', 'C']],
    [['A', 'B', 'C'], 'C', 'A', false, ['C', 'A', 'B']],
    [['A', 'B', 'C'], 'A', 'A', true, null],
    [['A', 'B', 'C'], 'X', 'A', true, null],
  ])('dropping in %j: %s onto %s (after %s)', (tabs, dragged, target, after, want) => {
    expect(reorderByDrop(tabs, dragged, target, after)).toEqual(want);
  });

  it.each([
    [['/a'], '/a', ['Close Other Tabs (disabled)', 'Close Tabs to the Right (disabled)']],
    [['/a', '/b', '/c'], '/c', ['Close Other Tabs', 'Close Tabs to the Right (disabled)']],
    [['/a', '/b', '/c'], '/a', ['Close Other Tabs', 'Close Tabs to the Right']],
  ])('the tab menu of %j on %s', (tabs, path, closing) => {
    const none = () => null;
    const labels = menuLabels(
      tabMenuEntries(path, tabs, { close: none, closeOthers: none, closeToRight: none, copy: none, launch: none }),
    );
    expect(labels).toEqual([
      'Close Tab',
      ...closing,
      '-',
      'Copy Repository Path',
      '-',
      'Open in Terminal',
      'Open in VS Code',
      'Open in Cursor',
      'Show in File Manager',
    ]);
  });

  it('the plus menu offers up to 8 recent repositories that no tab shows', () => {
    const recent = Array.from({ length: 10 }, (_, i) => ({ path: `/r/${i}`, name: `r${i}`, lastOpened: i, pinned: false }));
    const opened: string[] = [];
    const entries = plusMenuEntries(recent, ['/r/0'], { openFolder: () => null, clone: () => null, open: (p) => opened.push(p) });
    expect(menuLabels(entries)).toEqual([
      'Open repository…',
      'Clone repository…',
      '-',
      '# Recent',
      ...['r1', 'r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'r8'],
    ]);
    void findMenuItem(entries, 'r3')!.run();
    expect(opened).toEqual(['/r/3']);
    expect(menuLabels(plusMenuEntries(recent.slice(0, 1), ['/r/0'], { openFolder: () => null, clone: () => null, open: () => null }))).toEqual([
      'Open repository…',
      'Clone repository…',
    ]);
  });

  it('remembers the view per repository; an unknown stored value reads as history', async () => {
    const { shell } = await started({ '/a': {}, '/b': {} }, ['/a', '/b'], '/a');
    shell.setView('changes');
    expect(readStoredView('/a')).toBe('changes');
    localStorage.setItem('tarnwick:view:/b', 'graph');
    await shell.openRepositoryTab('/b');
    expect(shell.active.view).toBe('history');
    await shell.openRepositoryTab('/a');
    expect(shell.active.view).toBe('changes');
  });

  it('keeps graph positions of the 40 repositories saved last', () => {
    let map: GraphPositions = {};
    for (let i = 0; i < 41; i++) map = rememberGraphPosition(map, `/r/${i}`, { scrollTop: i, selectedId: null });
    map = rememberGraphPosition(map, '/r/5', { scrollTop: 99, selectedId: 'abc' });
    const keys = Object.keys(map);
    expect(keys).toHaveLength(40);
    expect(keys[0]).toBe('/r/1');
    expect(keys.at(-1)).toBe('/r/5');
    localStorage.setItem('graphPositions', '[1,2]');
    expect(readGraphPositions()).toEqual({});
  });
});

describe('repository events and refresh', () => {
  it('refresh requests during a refresh fold into exactly one rerun 150 ms after it ends', async () => {
    let release: (() => void) | null = null;
    const fake = fakeBackend({ '/a': {} }, { get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }) });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    const plainOpen = fake.handlers.open_repo;
    fake.handlers.open_repo = (a) =>
      new Promise((resolve) => {
        release = () => resolve(plainOpen(a));
      });
    vi.useFakeTimers();
    const opens = () => fake.named('open_repo').length;
    const before = opens();

    const first = shell.active.refresh();
    for (let i = 0; i < 3; i++) shell.handleRepoChanged({ path: '/a', kind: 'repository' });
    expect(opens()).toBe(before + 1);
    release!();
    await first;
    await vi.advanceTimersByTimeAsync(149);
    expect(opens()).toBe(before + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(opens()).toBe(before + 2);
    release!();
    await vi.advanceTimersByTimeAsync(1000);
    expect(opens()).toBe(before + 2);
  });

  it('a work-tree change updates the change count only; a change of another tab only its count', async () => {
    const repos = { '/a': { changes: 0 }, '/b': { changes: 0 } };
    const fake = fakeBackend(repos, { get_open_tabs: () => ({ tabs: ['/a', '/b'], active: '/a' }) });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    const opens = fake.named('open_repo').length;
    repos['/a'].changes = 3;
    repos['/b'].changes = 1;
    shell.handleRepoChanged({ path: '/a', kind: 'worktree' });
    shell.handleRepoChanged({ path: '/b', kind: 'repository' });
    shell.handleRepoChanged({ path: '/elsewhere', kind: 'repository' });
    await settle();
    expect(shell.tabs.tabChanges).toEqual({ '/a': 3, '/b': 1 });
    expect(fake.named('open_repo')).toHaveLength(opens);
  });

  it('replaces the summary and the references together, so the head and its reference agree', async () => {
    let head = 'main';
    let releaseRefs: () => void = () => {};
    const ref = (name: string) => ({ name: `refs/heads/${name}`, shortName: name, kind: 'localBranch', targetId: 'a', isHead: true, upstream: null, ahead: 0, behind: 0 });
    const fake = fakeBackend(
      { '/a': {} },
      {
        get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }),
        open_repo: () => ({ path: '/a', head, isDetached: false, isEmpty: false, isMerging: false, mergeMessage: null, opInProgress: null }),
        list_refs: () => [ref(head)],
      },
    );
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    head = 'topic';
    fake.handlers.list_refs = () => new Promise((r) => (releaseRefs = () => r([ref('topic')])));
    const refresh = shell.active.refresh();
    await settle();
    expect([shell.active.repo?.head, shell.active.headRef?.shortName]).toEqual(['main', 'main']);
    releaseRefs();
    await refresh;
    expect([shell.active.repo?.head, shell.active.headRef?.shortName]).toEqual(['topic', 'topic']);
  });

  it('a watch that ended with its folder is asked again until the folder is back, then the tab is read afresh', async () => {
    const fake = fakeBackend({ '/a': { changes: 0 } }, { get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }) });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    vi.useFakeTimers();
    let folderBack = false;
    fake.handlers.watch_repo = () => {
      if (!folderBack) throw 'not a git repository: /a';
      return null;
    };
    const watches = () => fake.named('watch_repo').length;
    const opens = () => fake.named('open_repo').length;
    const before = watches();

    shell.handleRepoChanged({ path: '/a', kind: 'repository' });
    shell.handleRepoChanged({ path: '/a', kind: 'repository' });
    await vi.advanceTimersByTimeAsync(0);
    expect(watches()).toBe(before + 1); // one retry loop per tab, however many events
    await vi.advanceTimersByTimeAsync(2000);
    expect(watches()).toBe(before + 2);

    folderBack = true;
    const opensBefore = opens();
    await vi.advanceTimersByTimeAsync(2000);
    expect(watches()).toBe(before + 3);
    await vi.advanceTimersByTimeAsync(1000);
    expect(opens()).toBeGreaterThan(opensBefore);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(watches()).toBe(before + 3); // back and watched: no more asking
  });

  it('a failing refresh step shows its error and keeps the fields', async () => {
    const fake = fakeBackend({ '/a': {} }, { get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }) });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    fake.handlers.list_refs = () => {
      throw 'reference broken';
    };
    await shell.active.refresh();
    expect(shell.errorText).toBe('reference broken');
    expect(shell.active.repo?.path).toBe('/a');
    expect(shell.active.graphSummary).toEqual({ rowCount: 3, laneCount: 1 });
  });
});

describe('background fetch', () => {
  async function withRemote(settings: Record<string, unknown> = {}) {
    let releaseFetch: (() => void) | null = null;
    const fake = fakeBackend(
      { '/a': {} },
      {
        get_settings: () => settings,
        get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }),
        identity: () => ({ name: 'n', email: 'e' }),
        list_remotes: () => [{ name: 'origin', url: '/srv/a.git' }],
        credential_mode: () => 'default',
        fetch_remotes: () => new Promise<null>((r) => (releaseFetch = () => r(null))),
      },
    );
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.start();
    await settle();
    return { shell, fake, release: () => releaseFetch?.() };
  }

  it('a window focus fetches only more than a minute after the last fetch started, one at a time', async () => {
    const { shell, fake, release } = await withRemote();
    const fetches = () => fake.named('fetch_remotes').length;
    shell.sync.onWindowFocus(1_000_000);
    expect(fetches()).toBe(1);
    expect(fake.named('fetch_remotes')[0]).toEqual({ path: '/a', background: true });
    shell.sync.onWindowFocus(1_000_000 + 30_000);
    expect(fetches()).toBe(1);
    void shell.sync.runAutoFetch(1_000_000 + 61_000);
    expect(fetches()).toBe(1);
    release();
    await settle();
    shell.sync.onWindowFocus(1_000_000 + 61_000);
    expect(fetches()).toBe(2);
  });

  it.each([
    [{}, 180_000],
    [{ autoFetchIntervalMinutes: 0 }, 60_000],
    [{ autoFetchIntervalMinutes: 10 }, 600_000],
  ])('period with %j is %i ms', async (settings, period) => {
    const { shell } = await withRemote(settings);
    expect(shell.sync.autoFetchArmed).toBe(true);
    expect(shell.sync.autoFetchPeriodMs).toBe(period);
  });

  it('is off with autoFetch false, and busy or syncing repositories are left alone', async () => {
    const off = await withRemote({ autoFetch: false });
    off.shell.sync.onWindowFocus();
    expect(off.fake.named('fetch_remotes')).toHaveLength(0);
    const on = await withRemote();
    on.shell.busy = true;
    await on.shell.sync.runAutoFetch();
    on.shell.busy = false;
    on.shell.sync.syncOp = 'pull';
    await on.shell.sync.runAutoFetch();
    expect(on.fake.named('fetch_remotes')).toHaveLength(0);
  });
});

describe('zoom and layout', () => {
  it.each([
    [2.04, 2],
    [0.44, 0.5],
    [1.1 + 0.1, 1.2],
    [2.1, 2],
    [0.96, 1],
  ])('clampZoom(%f) = %f', (factor, want) => {
    expect(clampZoom(factor)).toBe(want);
  });

  it.each([
    [null, null],
    ['1', null],
    ['abc', null],
    ['0', null],
    ['1.5', 1.5],
    ['7', 2],
  ])('a stored zoom of %j sets %j at start', async (stored, applied) => {
    if (stored !== null) localStorage.setItem('uiZoom', stored);
    const { backend } = fakeBackend({});
    await new Shell(backend, new ActivityLog()).start();
    if (applied === null) expect(backend.setZoom).not.toHaveBeenCalled();
    else expect(backend.setZoom).toHaveBeenCalledWith(applied);
  });

  it.each([
    // chosen panel width, window width, sidebar width -> shown panel width
    [500, 1600, 240, 500],
    [500, 1300, 240, 500],
    [500, 1200, 240, 440],
    [500, 900, 240, 300],
    [200, 1600, 240, 300],
  ])('a %i px panel in a %i px window beside a %i px sidebar shows %i px wide', (panelW, windowW, sidebarW, want) => {
    expect(shownPanelWidth(panelW, windowW, sidebarW)).toBe(want);
  });

  it.each([
    // chosen sidebar width, window width, panel open -> shown sidebar width
    [240, 900, true, 170],
    [240, 1000, true, 180],
    [240, 1200, true, 240],
    [240, 900, false, 240],
    // a width the user dragged to stays as chosen
    [300, 900, true, 300],
    [200, 900, true, 200],
  ])('a %i px sidebar in a %i px window (panel open: %j) shows %i px wide', (sidebarW, windowW, panelOpen, want) => {
    expect(shownSidebarWidth(sidebarW, windowW, panelOpen)).toBe(want);
  });

  it.each([
    // chosen drawer height, window height -> shown height
    [220, 800, 220],
    [220, 600, 140],
    [400, 700, 240],
    [220, 500, 120],
  ])('a %i px log drawer in a %i px high window shows %i px high', (drawerH, windowH, want) => {
    expect(shownDrawerHeight(drawerH, windowH)).toBe(want);
  });

  it('splitters stay within their limits and the stored layout falls back field by field', () => {
    expect(dragPanel(500, 400, 1600, 240)).toBe(300);
    expect(dragPanel(500, -2000, 1600, 240)).toBe(1010);
    expect(dragSidebar(240, -200)).toBe(170);
    expect(dragSidebar(240, 400)).toBe(500);
    expect(dragDrawer(220, -1000, 1000)).toBe(700);
    expect(dragDrawer(220, 500, 1000)).toBe(120);
    localStorage.setItem('layout', '{"panelW": 640, "sidebarW": "wide"}');
    expect(readLayout()).toEqual({ sidebarW: 240, panelW: 640, logDrawerH: 220 });
    localStorage.setItem('layout', '{not json');
    expect(readLayout()).toEqual({ sidebarW: 240, panelW: 500, logDrawerH: 220 });
  });
});

describe('commands with a log entry', () => {
  async function active(extra: Record<string, Handler>) {
    const fake = fakeBackend({ '/a': {} }, { get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }), ...extra });
    const log = new ActivityLog();
    const shell = new Shell(fake.backend, log);
    await shell.start();
    await settle();
    return { shell, log, fake };
  }

  it('a failing command shows its error, fails its entry, opens the drawer and clears busy', async () => {
    const { shell, log, fake } = await active({});
    const opens = fake.named('open_repo').length;
    await shell.run('add_submodule', { url: 'u', submodule: 'p' });
    expect(shell.busy).toBe(false);
    expect(shell.errorText).toBe('Command add_submodule not found');
    expect(log.entries[0]).toMatchObject({ status: 'failed', title: 'add submodule', repoPath: '/a' });
    expect(log.drawerOpen).toBe(true);
    expect(fake.named('open_repo')).toHaveLength(opens);
  });

  it('a successful command completes its entry with the text answer and refreshes', async () => {
    const { shell, log, fake } = await active({ delete_tag: () => 'Deleted tag v1' });
    const opens = fake.named('open_repo').length;
    // The type refuses a path of its own; the shell's path wins at run time too.
    await shell.run('delete_tag', { name: 'v1', path: '/elsewhere' } as { name: string });
    await settle();
    expect(fake.named('delete_tag')).toEqual([{ name: 'v1', path: '/a' }]);
    expect(log.entries[0]).toMatchObject({ status: 'completed', output: 'Deleted tag v1', command: 'git tag -d v1' });
    expect(fake.named('open_repo')).toHaveLength(opens + 1);
    expect(shell.busy).toBe(false);
  });

  it('a clone logs without the secret of its URL, opens the clone and clears the URL', async () => {
    const { shell, log, fake } = await active({
      clone_repo: () => '',
      open_repo: (a) => ({ path: a.path, head: 'main', isDetached: false, isEmpty: false, isMerging: false, mergeMessage: null, opInProgress: null }),
    });
    shell.cloneUrl = '  https://me:t#k?3n@forge.test/team/tool.git ';
    shell.cloneDest = '/home/u/src/';
    await shell.clone();
    expect(fake.named('clone_repo')).toEqual([{ url: 'https://me:t#k?3n@forge.test/team/tool.git', dest: '/home/u/src/tool' }]);
    expect(log.entries[0]).toMatchObject({
      title: 'Clone https://forge.test/team/tool.git',
      command: 'git clone https://forge.test/team/tool.git /home/u/src/tool',
      category: 'sync',
      output: 'Cloned into /home/u/src/tool',
    });
    expect(shell.cloneUrl).toBe('');
    expect(shell.active.repo?.path).toBe('/home/u/src/tool');
    expect(shell.cloning).toBe(false);
  });

  it('a failed clone keeps the fields, shows the error and clears cloning', async () => {
    const { shell, log } = await active({
      clone_repo: () => {
        throw "fatal: repository '/nope' does not exist";
      },
    });
    shell.cloneUrl = '/nope';
    shell.cloneDest = '/home/u/src';
    await shell.clone();
    expect(shell.errorText).toBe("fatal: repository '/nope' does not exist");
    expect(log.entries[0]).toMatchObject({ status: 'failed', error: "fatal: repository '/nope' does not exist" });
    expect([shell.cloneUrl, shell.cloning]).toEqual(['/nope', false]);
  });

  it('adding a submodule closes the form before the command answers and shows the working tree', async () => {
    let answer: (() => void) | null = null;
    const { shell, fake } = await active({ add_submodule: () => new Promise((r) => (answer = () => r(null))) });
    shell.dialogs.open({ kind: 'addSubmodule' });
    const done = shell.addSubmodule(' https://h/lib.git ', ' vendor/lib ');
    expect(shell.dialogs.dialog).toBeNull();
    expect(shell.busy).toBe(true);
    answer!();
    await done;
    expect(fake.named('add_submodule')).toEqual([{ url: 'https://h/lib.git', submodule: 'vendor/lib', path: '/a' }]);
    expect(shell.active.view).toBe('changes');
    expect(readStoredView('/a')).toBe('history');
  });
});

describe('history actions', () => {
  const row = (index: number, id = `c${index}`) => ({
    index,
    id,
    summary: id,
    authorName: 'A',
    time: 0,
    lane: 0,
    parentIndices: [index + 1],
    parentLanes: [0],
    isSigned: false,
  });

  async function opened(extra: Record<string, Handler> = {}) {
    const fake = fakeBackend({ '/r': {} }, { stashes: () => [], ...extra });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r');
    return { shell, fake };
  }

  it('a jump selects the commit\'s row and scrolls to it; a commit outside the scope selects nothing', async () => {
    const { shell, fake } = await opened({
      graph_row_of: (a) => (a.id === 'hidden' ? null : 7),
      graph_page: (a) => ({ rows: [row(Number(a.start), 'abc')], incoming: [] }),
    });
    const scrolled: number[] = [];
    shell.active.graphScrollToRow = (i) => scrolled.push(i);
    shell.setView('changes');
    shell.openFileInsight('a.txt', 'blame');
    await shell.jumpToCommit('hidden');
    expect([shell.active.view, shell.dialogs.dialog, shell.active.selectedCommit]).toEqual(['history', null, null]);
    await shell.jumpToCommit('abc');
    expect(shell.active.selectedCommit?.id).toBe('abc');
    expect(scrolled).toEqual([7]);
    expect(fake.named('graph_page')).toEqual([{ path: '/r', start: 7, count: 1 }]);
  });

  it.each([
    ['cherry-pick', 'cherry_pick_many', ['c5', 'c4', 'c3']],
    ['squash', 'squash_commits', ['c3', 'c4', 'c5']],
    ['revert', 'revert_many', ['c3', 'c4', 'c5']],
  ] as const)('%s sends the ids to %s in the order git needs', async (action, command, ids) => {
    const { shell, fake } = await opened({ [command]: () => 'done' });
    vi.stubGlobal('confirm', () => true);
    shell.active.selectedCommits = [row(5), row(3), row(4)];
    await shell.multiCommitAction(action);
    vi.unstubAllGlobals();
    expect(fake.named(command)).toEqual([{ path: '/r', ids }]);
    expect(shell.active.selectedCommits).toEqual([]);
  });

  it('a declined squash sends nothing', async () => {
    const { shell, fake } = await opened({ squash_commits: () => 'done' });
    vi.stubGlobal('confirm', () => false);
    shell.active.selectedCommits = [row(1), row(2)];
    await shell.multiCommitAction('squash');
    vi.unstubAllGlobals();
    expect(fake.named('squash_commits')).toEqual([]);
  });

  it('a merge stopped by a conflict shows the CONFLICT line until the repository moves on', async () => {
    let state = { op: null as string | null, commit: 'a' };
    const { shell } = await opened({
      open_repo: () => ({ ...repoInfo('/r'), isMerging: state.op === 'merge', opInProgress: state.op }),
      list_refs: () => [
        { name: 'refs/heads/main', shortName: 'main', kind: 'localBranch', targetId: state.commit, isHead: true, upstream: null, ahead: 0, behind: 0 },
      ],
      merge_branch: () => {
        state = { op: 'merge', commit: 'a' };
        throw 'Auto-merging README.md\nCONFLICT (content): Merge conflict in README.md\nAutomatic merge failed; fix conflicts and then commit the result.';
      },
    });
    await shell.history.merge('topic');
    expect(errorBarView(shell.errorText).line).toBe('CONFLICT (content): Merge conflict in README.md');
    // Read again in the same state (the conflict being resolved): the error stays.
    await shell.active.refresh();
    expect(shell.errorText).toContain('CONFLICT');
    // The merge committed.
    state = { op: null, commit: 'b' };
    await shell.active.refresh();
    expect(shell.errorText).toBe('');
  });

  it('popping a stash logs its git command and closes the stash panel; a failure keeps it and shows the text', async () => {
    let fail = false;
    const { shell } = await opened({
      stash_pop: () => {
        if (fail) throw 'conflict in a.txt';
        return '';
      },
    });
    shell.active.selectedStash = { index: 2, id: 'x', message: 'm' };
    await shell.stashEntryAction('pop', 2);
    const entry = shell.log.entries[0];
    expect([entry.title, entry.command, entry.output]).toEqual([
      'Stash pop stash@{2}',
      'git stash pop stash@{2}',
      'stash@{2} popped successfully',
    ]);
    expect(shell.active.selectedStash).toBeNull();
    fail = true;
    shell.active.selectedStash = { index: 0, id: 'y', message: 'n' };
    await shell.stashEntryAction('pop', 0);
    expect(shell.active.selectedStash).not.toBeNull();
    expect(shell.errorText).toBe('conflict in a.txt');
  });
});

describe('fetch, pull and push', () => {
  const headRef = (upstream: string | null, ahead = 0, behind = 0) => ({
    name: 'refs/heads/main',
    shortName: 'main',
    kind: 'localBranch',
    targetId: 'c'.repeat(40),
    isHead: true,
    upstream,
    ahead,
    behind,
  });

  async function synced(extra: Record<string, Handler>, detached = false) {
    const fake = fakeBackend(
      { '/a': {} },
      {
        get_open_tabs: () => ({ tabs: ['/a'], active: '/a' }),
        open_repo: () => ({ path: '/a', head: 'main', isDetached: detached, isEmpty: false, isMerging: false, mergeMessage: null, opInProgress: null }),
        list_refs: () => [headRef('origin/main')],
        ...extra,
      },
    );
    const log = new ActivityLog();
    const shell = new Shell(fake.backend, log);
    await shell.start();
    await settle();
    return { shell, log, fake };
  }

  it.each([
    ['detached', true, [headRef(null)], 'Nothing to pull: HEAD is detached. Check out a branch first.'],
    [
      'no upstream',
      false,
      [headRef(null)],
      'Nothing to pull: "main" has no upstream branch yet — push it to publish it and set the upstream.',
    ],
  ])('a pull with %s HEAD says why, logs nothing and invokes nothing', async (_name, detached, refs, text) => {
    const { shell, log, fake } = await synced({ list_refs: () => refs }, detached);
    await shell.sync.run('pull');
    expect(shell.errorText).toBe(text);
    expect(log.entries).toHaveLength(0);
    expect(fake.named('pull')).toHaveLength(0);
  });

  it('a refused fast-forward ends its entry as a stop and asks at once; "Rebase local commits" pulls with rebase', async () => {
    const { shell, log, fake } = await synced({
      pull: async (a) => {
        if (a.mode === 'ff-only') {
          // git answers after the page could fetch the dialog's code (a pull takes a while).
          await import('./DivergedDialog.svelte');
          throw 'hint: Diverging branches\nfatal: Not possible to fast-forward, aborting.';
        }
        return 'Successfully rebased and updated refs/heads/main.';
      },
    });
    await shell.sync.run('pull');
    // The dialog shows in the update that opens it, not in a later one.
    expect(dialogView(shell.dialogs.dialog!, shell)?.component).toBeTruthy();
    // Not a success: nothing was pulled.
    expect(log.entries[0]).toMatchObject({
      status: 'completed',
      level: 'info',
      command: 'git pull --ff-only',
      output: 'Fetched, not pulled: the branch has diverged — choose rebase or merge',
    });
    expect(shell.errorText).toBe('');
    expect(shell.dialogs.dialog).toEqual({ kind: 'diverged' });
    expect(log.drawerOpen).toBe(false);

    await shell.sync.run('pull', 'rebase');
    expect(fake.named('pull').map((a) => a.mode)).toEqual(['ff-only', 'rebase']);
    expect(log.entries[0]).toMatchObject({ status: 'completed', title: 'Pull into main', command: 'git pull --rebase' });
    expect(shell.sync.syncOp).toBe('');
  });

  it.each([
    ['rebase', 'changes'],
    ['merge', 'changes'],
    ['ff-only', 'history'],
  ] as const)('a %s pull that fails shows the error, opens the log and shows the %s view', async (mode, view) => {
    const { shell, log, fake } = await synced({
      pull: () => {
        throw 'CONFLICT (content): Merge conflict in a.txt';
      },
    });
    const refreshes = fake.named('open_repo').length;
    await shell.sync.run('pull', mode);
    expect(shell.errorText).toBe('CONFLICT (content): Merge conflict in a.txt');
    expect(log.entries[0]).toMatchObject({ status: 'failed' });
    expect(log.drawerOpen).toBe(true);
    expect(shell.active.view).toBe(view);
    expect(readStoredView('/a')).toBe('history');
    expect(fake.named('open_repo').length).toBe(refreshes + 1);
  });

  it('pushes a branch without upstream as "git push -u origin <head>" with the default text', async () => {
    const { shell, log } = await synced({ list_refs: () => [headRef(null, 2)], push: () => '' });
    await shell.sync.run('push');
    expect(log.entries[0]).toMatchObject({
      title: 'Push main',
      command: 'git push -u origin main',
      category: 'sync',
      output: 'Pushed successfully',
      repoPath: '/a',
    });
  });

  it('runs one operation at a time; a running action of the shell does not block it', async () => {
    let release: () => void = () => {};
    const { shell, fake } = await synced({
      fetch_remotes: () => new Promise((r) => (release = () => r(''))),
      push: () => '',
    });
    shell.busy = true;
    const fetching = shell.sync.run('fetch');
    expect(shell.sync.syncOp).toBe('fetch');
    await shell.sync.run('push');
    expect(fake.named('push')).toHaveLength(0);
    release();
    await fetching;
    expect(shell.sync.syncOp).toBe('');
    expect(fake.named('fetch_remotes')).toHaveLength(1);
  });

  it('a background fetch lacking credentials waits for the timer, not the next focus', async () => {
    const { shell, fake } = await synced({
      list_remotes: () => [{ name: 'origin', url: 'https://h/r.git' }],
      identity: () => ({ name: 'n', email: 'e' }),
      credential_mode: () => 'default',
      fetch_remotes: () => {
        throw "fatal: could not read Username for 'https://h': terminal prompts disabled";
      },
    });
    const fetches = () => fake.named('fetch_remotes').length;
    shell.sync.onWindowFocus(1_000_000);
    await settle();
    expect(fetches()).toBe(1);
    shell.sync.onWindowFocus(1_000_000 + 120_000);
    await settle();
    expect(fetches()).toBe(1);
    await shell.sync.onTimer(1_000_000 + 180_000);
    expect(fetches()).toBe(2);
    expect([shell.errorText, shell.log.entries.length]).toEqual(['', 0]);
  });
});

describe('stash, worktree and submodule actions', () => {
  async function opened(extra: Record<string, Handler> = {}) {
    const fake = fakeBackend({ '/r': {}, '/wt/feature': {} }, { stashes: () => [], list_worktrees: () => [], ...extra });
    const shell = new Shell(fake.backend, new ActivityLog());
    await shell.openRepositoryTab('/r');
    return { shell, fake };
  }
  const worktree = (path: string, isLocked = false) => ({
    name: 'feature',
    path,
    branch: 'feature',
    headId: 'abc',
    isDetached: false,
    isMain: false,
    isCurrent: false,
    isLocked,
    lockReason: null,
    isPrunable: false,
  });

  it.each<[string, string[] | undefined, string[] | null, string[] | null]>([
    ['the dialog\'s own paths', ['a b.txt'], null, ['a b.txt']],
    ['the submitted paths win', ['a'], ['b'], ['b']],
    ['no paths at all', undefined, null, null],
  ])('a stash save sends %s', async (_name, opened_with, submitted, sent) => {
    const { shell, fake } = await opened({ stash_save: () => null });
    shell.openStash(opened_with);
    await shell.saveStash({ message: null, includeUntracked: true, keepIndex: true, paths: submitted });
    expect(fake.named('stash_save')).toEqual([
      { path: '/r', message: null, includeUntracked: true, keepIndex: true, paths: sent },
    ]);
    expect(shell.dialogs.dialog).toBeNull();
  });

  it('a removal refused by git is forced after the second question, with the back end\'s text in it', async () => {
    let locked = true;
    const { shell, fake } = await opened({
      unlock_worktree: () => ((locked = false), ''),
      remove_worktree: (a) => {
        if (!a.force || locked) throw 'fatal: cannot remove a locked working tree';
        return '';
      },
    });
    const asked: string[] = [];
    vi.stubGlobal('confirm', (text: string) => (asked.push(text), true));
    await shell.removeWorktree(worktree('/wt/feature', true));
    vi.unstubAllGlobals();
    expect(asked).toEqual([
      'Are you sure you want to remove worktree "feature"?\nPath: /wt/feature',
      'Could not remove worktree:\nfatal: cannot remove a locked working tree\n\nForce remove this worktree?',
    ]);
    expect(fake.named('remove_worktree').map((a) => a.force)).toEqual([false, true]);
    expect(shell.errorText).toBe('');
  });

  it('a forced removal that still fails locks the worktree again with its reason', async () => {
    const { shell, fake } = await opened({
      unlock_worktree: () => '',
      lock_worktree: () => '',
      remove_worktree: (a) => {
        throw a.force ? 'busy files' : 'locked';
      },
    });
    vi.stubGlobal('confirm', () => true);
    await shell.removeWorktree({ ...worktree('/wt/feature', true), lockReason: 'kept' });
    vi.unstubAllGlobals();
    expect(fake.calls.map(([c]) => c).filter((c) => c.includes('worktree') && c !== 'list_worktrees')).toEqual([
      'remove_worktree',
      'unlock_worktree',
      'remove_worktree',
      'lock_worktree',
    ]);
    expect(fake.named('lock_worktree')).toEqual([{ path: '/r', worktreePath: '/wt/feature', reason: 'kept' }]);
    expect(shell.errorText).toBe('busy files');
  });

  it('a removed worktree\'s tab closes and its recent entry goes; the tab showing stays', async () => {
    const { shell, fake } = await opened({ remove_worktree: () => '', remove_recent_repo: () => null });
    await shell.openRepositoryTab('/wt/feature');
    await shell.openRepositoryTab('/r');
    vi.stubGlobal('confirm', () => true);
    await shell.removeWorktree(worktree('/wt/feature'));
    vi.unstubAllGlobals();
    expect(shell.tabs.openTabs).toEqual(['/r']);
    expect(shell.active.repo?.path).toBe('/r');
    // The tab stops watching before git starts deleting its files.
    const order = fake.calls.map(([c]) => c).filter((c) => c === 'unwatch_repo' || c === 'remove_worktree');
    expect(order[0]).toBe('unwatch_repo');
    expect(order).toContain('remove_worktree');
    expect(fake.named('unwatch_repo').every((a) => a.path === '/wt/feature')).toBe(true);
    expect(fake.named('remove_recent_repo')).toEqual([{ path: '/wt/feature' }]);
    expect(shell.errorText).toBe('');
  });

  it('a worktree that stays after a failed removal keeps its tab, watched again', async () => {
    const { shell, fake } = await opened({
      remove_worktree: () => {
        throw 'contains modified or untracked files';
      },
    });
    await shell.openRepositoryTab('/wt/feature');
    await shell.openRepositoryTab('/r');
    const watchesBefore = fake.named('watch_repo').filter((a) => a.path === '/wt/feature').length;
    let n = 0;
    vi.stubGlobal('confirm', () => ++n === 1);
    await shell.removeWorktree(worktree('/wt/feature'));
    vi.unstubAllGlobals();
    await vi.waitFor(() =>
      expect(fake.named('watch_repo').filter((a) => a.path === '/wt/feature').length).toBe(watchesBefore + 1),
    );
    expect(shell.tabs.openTabs).toContain('/wt/feature');
    expect(fake.named('unwatch_repo')).toEqual([{ path: '/wt/feature' }]);
    expect(shell.errorText).toBe('contains modified or untracked files');
  });

  it('declining the force keeps the first error', async () => {
    const { shell, fake } = await opened({
      remove_worktree: () => {
        throw 'locked';
      },
    });
    let n = 0;
    vi.stubGlobal('confirm', () => ++n === 1);
    await shell.removeWorktree(worktree('/wt/feature', true));
    vi.unstubAllGlobals();
    expect(fake.named('remove_worktree')).toHaveLength(1);
    expect(shell.errorText).toBe('locked');
  });

  it('locking asks for a reason and sends it trimmed, a blank one as null', async () => {
    const { shell, fake } = await opened({ lock_worktree: () => '' });
    for (const reason of ['  testing ', '   ']) {
      shell.lockWorktree(worktree('/wt/feature'));
      const prompt = shell.dialogs.opened('prompt')!.prompt;
      expect([prompt.title, prompt.message, prompt.required]).toEqual([
        'Lock Worktree',
        'Enter lock reason for "feature" (optional):',
        false,
      ]);
      prompt.onconfirm(reason);
      await settle();
    }
    expect(fake.named('lock_worktree').map((a) => a.reason)).toEqual(['testing', null]);
  });

  it('a worktree added under a relative path opens its tab on the resolved path', async () => {
    const { shell } = await opened({ list_worktrees: () => [worktree('/wt/feature')] });
    await shell.worktreeAdded('../wt/./feature/');
    expect(shell.active.path).toBe('/wt/feature');
    expect(shell.tabs.openTabs).toEqual(['/r', '/wt/feature']);
  });

  it('a submodule update logs its command line and reloads the list', async () => {
    const { shell, fake } = await opened({ update_submodules: () => '', list_submodules: () => [] });
    await shell.updateSubmodules('libs/a');
    const entry = shell.log.entries[0];
    expect([entry.title, entry.command, entry.output]).toEqual([
      'Update submodule libs/a',
      'git submodule update --init --recursive libs/a',
      'Submodules updated successfully',
    ]);
    expect(fake.named('update_submodules')).toEqual([{ path: '/r', submodulePath: 'libs/a', init: true, recursive: true }]);
  });
});
