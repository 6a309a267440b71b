// The tab menu in the real components: a right click on a tab opens it, and
// every item acts on that tab after the menu has closed.
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import ShellHost from './ShellHost.test.svelte';
import { Shell } from './shell.svelte';
import TabBar from './TabBar.svelte';
import TabContextMenu from './TabContextMenu.svelte';
import { recordingBackend, settle } from './testBackend';

const writeText = vi.fn(async (_text: string) => {});
beforeEach(() => {
  writeText.mockClear();
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
});
afterEach(cleanup);

const TABS = ['/r/a', '/r/b', '/r/c'];
/** The calls the items make (opening a tab reads more, which is not this menu's concern). */
const WATCHED = /^(unwatch_repo|open_repo|open_in_\w+)$/;

function openWindow() {
  const recorded = recordingBackend({
    unwatch_repo: () => null,
    // Opening the kept tab goes no further than asking.
    open_repo: () => new Promise(() => {}),
    open_in_terminal: () => null,
    open_in_editor: () => null,
    // A launch that fails is ignored.
    open_in_file_manager: () => {
      throw 'no file manager';
    },
  });
  const shell = new Shell(recorded.backend, new ActivityLog());
  shell.tabs.openTabs = [...TABS];
  const tabBar = {
    openTabs: TABS,
    activePath: null,
    tabChanges: {},
    nameOf: (p: string) => p.slice(3),
    onselect: () => {},
    onclose: () => {},
    onhome: () => {},
    onplus: () => {},
    onreorder: () => {},
    ontabmenu: (e: MouseEvent, path: string) => shell.openTabMenu(e, path),
  };
  const bar = render(ShellHost, { props: { shell, component: TabBar, props: tabBar } });
  render(ShellHost, { props: { shell, component: TabContextMenu } });
  return { shell, bar, ...recorded };
}

it.each<[string, string[], [string, object][], string[]]>([
  ['Close Tab', ['/r/a', '/r/c'], [['unwatch_repo', { path: '/r/b' }]], []],
  ['Close Other Tabs', ['/r/b'], [['unwatch_repo', { path: '/r/a' }], ['unwatch_repo', { path: '/r/c' }], ['open_repo', { path: '/r/b' }]], []],
  ['Close Tabs to the Right', ['/r/a', '/r/b'], [['unwatch_repo', { path: '/r/c' }]], []],
  ['Copy Repository Path', TABS, [], ['/r/b']],
  ['Open in Terminal', TABS, [['open_in_terminal', { path: '/r/b' }]], []],
  ['Open in VS Code', TABS, [['open_in_editor', { path: '/r/b', editor: 'code' }]], []],
  ['Open in Cursor', TABS, [['open_in_editor', { path: '/r/b', editor: 'cursor' }]], []],
  ['Show in File Manager', TABS, [['open_in_file_manager', { path: '/r/b' }]], []],
])('"%s" on the middle tab acts on it', async (label, tabs, calls, copied) => {
  const { shell, bar, calls: seen } = openWindow();
  const tab = [...bar.container.querySelectorAll<HTMLElement>('.tab')].find((t) => t.textContent?.includes('b'))!;
  await fireEvent.contextMenu(tab, { clientX: 30, clientY: 20 });
  const item = [...document.querySelectorAll<HTMLButtonElement>('.tab-menu [role="menuitem"]')].find(
    (b) => b.textContent?.trim() === label,
  )!;
  await fireEvent.click(item);
  await settle();
  expect(document.querySelector('.tab-menu')).toBeNull();
  expect(shell.tabs.openTabs).toEqual(tabs);
  expect(seen.filter(([c]) => WATCHED.test(c))).toEqual(calls);
  expect(writeText.mock.calls.map(([t]) => t)).toEqual(copied);
  expect(shell.errorText).toBe('');
});
