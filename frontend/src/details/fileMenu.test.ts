// The file menu of the change-set panels, in the real components: each item
// acts on the file the menu was opened for, after the menu has closed.
import { cleanup, fireEvent, render, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileDiff } from '../diff/types';
import { invoke } from '../lib/ipc';
import { openPath, revealPath } from '../lib/shell';
import { changedFile as file, pullRequestDetails, pullRequestSummary } from '../lib/testRecords';
import PullRequestPanel from '../pullrequests/PullRequestPanel.svelte';
import StashDetailsPanel from './StashDetailsPanel.svelte';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn() }));
vi.mock('../lib/shell', () => ({ openPath: vi.fn(), revealPath: vi.fn(), ask: vi.fn(), openUrl: vi.fn() }));
const invokeMock = vi.mocked(invoke);
const writeText = vi.fn(async (_text: string) => {});

const noHunks = (path: string): FileDiff => ({ path, oldPath: null, status: 'modified', isBinary: false, lfsOld: null, lfsNew: null, hunks: [] });

const pr = pullRequestSummary({ number: 7 });
const prDetails = pullRequestDetails({ number: 7, body: '' });

// The panel measures its list with bind:clientHeight, which jsdom cannot observe.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockImplementation((async (command: string, args: { file?: string }) => {
    switch (command) {
      case 'stash_files':
      case 'compare_commits_files':
        return [file('src/app.ts'), file('README.md')];
      case 'stash_file_diff':
      case 'compare_commits_file_diff':
        return noHunks(args.file ?? '');
      case 'get_pull_request_details':
        return prDetails;
      default:
        throw `Command ${command} not found`;
    }
  }) as unknown as typeof invoke);
  vi.mocked(openPath).mockReset().mockResolvedValue(null);
  vi.mocked(revealPath).mockReset().mockRejectedValue('no file manager found');
  writeText.mockClear();
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
});
afterEach(cleanup);

/** Right-clicks the file's row and picks `label` in the menu that opens. */
async function pick(container: HTMLElement, path: string, label: string) {
  const row = await waitFor(() => {
    const el = container.querySelector<HTMLElement>(`.file-btn[data-path="${path}"]`);
    if (!el) throw new Error(`no row for ${path}`);
    return el;
    // Generous: on a busy machine the panel's first list takes a while.
  }, { timeout: 20_000 });
  await fireEvent.contextMenu(row, { clientX: 40, clientY: 50 });
  const items = [...document.querySelectorAll<HTMLButtonElement>('.context-menu [role="menuitem"]')];
  const item = items.find((b) => b.textContent?.trim() === label);
  if (!item) throw new Error(`no item ${label} in ${items.map((b) => b.textContent?.trim()).join(', ')}`);
  await fireEvent.click(item);
  expect(document.querySelector('.context-menu')).toBeNull();
}

const labels = () => [...document.querySelectorAll('.context-menu [role="menuitem"]')].map((b) => b.textContent?.trim());

describe('the stash panel file menu', () => {
  it('opens, reveals and copies the file it was opened on; a failure shows in the panel', { timeout: 60_000 }, async () => {
    const { container } = render(StashDetailsPanel, {
      repoPath: '/r',
      stash: { index: 0, message: 'WIP', id: 's'.repeat(40) },
      onclose: () => {},
      onapply: () => {},
      onpop: () => {},
      ondrop: () => {},
    });
    await pick(container, 'README.md', 'Open');
    expect(openPath).toHaveBeenCalledWith('/r/README.md');
    await pick(container, 'src/app.ts', 'Copy path');
    await pick(container, 'src/app.ts', 'Copy full path');
    expect(writeText.mock.calls).toEqual([['src/app.ts'], ['/r/src/app.ts']]);
    await pick(container, 'src/app.ts', 'Reveal in File Manager');
    expect(revealPath).toHaveBeenCalledWith('/r/src/app.ts');
    await waitFor(() => expect(container.querySelector('.error')?.textContent).toBe('no file manager found'), { timeout: 20_000 });
  });
});

describe('the pull request panel file menu', () => {
  it('has its own labels and opens the history and the blame of the file', { timeout: 60_000 }, async () => {
    const insight = vi.fn();
    const { container } = render(PullRequestPanel, {
      repoPath: '/r',
      pr,
      provider: 'github',
      onclose: () => {},
      onmerged: () => {},
      onclosed: () => {},
      onresolvelocally: () => {},
      onfileinsight: insight,
    });
    await pick(container, 'README.md', 'View File History');
    await pick(container, 'src/app.ts', 'View Blame');
    expect(insight.mock.calls).toEqual([
      ['README.md', 'history'],
      ['src/app.ts', 'blame'],
    ]);
    await pick(container, 'src/app.ts', 'Open File');
    expect(openPath).toHaveBeenCalledWith('/r/src/app.ts');
    await pick(container, 'src/app.ts', 'Copy Relative Path');
    await pick(container, 'src/app.ts', 'Copy Full Path');
    expect(writeText.mock.calls).toEqual([['src/app.ts'], ['/r/src/app.ts']]);
    const row = container.querySelector<HTMLElement>('.file-btn[data-path="src/app.ts"]')!;
    await fireEvent.contextMenu(row, { clientX: 40, clientY: 50 });
    expect(labels()).toEqual([
      'Open File',
      'Reveal in File Manager',
      'Copy Relative Path',
      'Copy Full Path',
      'View File History',
      'View Blame',
    ]);
  });
});
