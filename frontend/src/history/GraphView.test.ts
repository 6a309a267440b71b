import { cleanup, fireEvent, render, waitFor } from '@testing-library/svelte';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { keys } from '../lib/keys';
import { invoke } from '../lib/ipc';
import type { GraphPage, RefInfo } from '../lib/types';
import GraphView from './GraphView.svelte';
import { linearPage, row } from './testRows';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

// jsdom lays nothing out and draws nothing: give the scroll area a 280 px
// viewport (rows 0 to 10) and the canvas no context.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get() {
      return (this as HTMLElement).classList.contains('graph-scroll') ? 280 : 0;
    },
  });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  // The page shell hands every key to the dispatcher.
  window.addEventListener('keydown', onKeydown);
});
const onKeydown = (e: KeyboardEvent) => keys.dispatch(e);
afterAll(() => {
  window.removeEventListener('keydown', onKeydown);
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  vi.restoreAllMocks();
});

const ROWS = 1000;
/** graph_page answers from a straight history, per repository summary prefix. */
function answerPages(summary = (path: string) => `${path} commit`, rowCount = ROWS) {
  invokeMock.mockImplementation(async (command, args) => {
    if (command !== 'graph_page') throw `Command ${command} not found`;
    const { path, start, count } = args as { path: string; start: number; count: number };
    const page = linearPage(start, count, rowCount);
    return { ...page, rows: page.rows.map((r) => ({ ...r, summary: `${summary(path)} ${r.index}` })) } as GraphPage;
  });
}

const ref = (fields: Partial<RefInfo>): RefInfo => ({
  name: 'refs/heads/main',
  shortName: 'main',
  kind: 'localBranch',
  targetId: row(0).id,
  isHead: false,
  upstream: null,
  ahead: 0,
  behind: 0,
  ...fields,
});

const base = { repoPath: '/r', rowCount: ROWS, laneCount: 1 };
const rowsOf = (c: Element) => [...c.querySelectorAll<HTMLElement>('.graph-row')];
const shown = async (c: Element, n = 11) => waitFor(() => expect(rowsOf(c)).toHaveLength(n));

beforeEach(() => {
  invokeMock.mockReset();
  answerPages();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

describe('rows', () => {
  test('show the visible rows with badges, the HEAD commit and bisect marks', async () => {
    const refs = [
      ref({ isHead: true, upstream: 'origin/main' }),
      ref({ name: 'refs/remotes/origin/main', shortName: 'origin/main', kind: 'remoteBranch' }),
      ref({ name: 'refs/tags/v1', shortName: 'v1', kind: 'tag' }),
    ];
    const { container } = render(GraphView, {
      ...base,
      refsByCommit: { [row(0).id]: refs },
      headCommitId: row(0).id,
      headName: 'main',
      bisectStatus: {
        active: true,
        currentCommit: { id: row(2).id, shortId: '', summary: '', authorName: '', authorEmail: '', time: 0, parentIds: [] },
        badCommit: row(1).id,
        goodCommits: [row(3).id],
        stepsRemaining: null,
        commitsRemaining: null,
        log: [],
        firstBadCommit: null,
      },
    });
    await shown(container);
    expect(invokeMock.mock.calls).toEqual([['graph_page', { path: '/r', start: 0, count: 200 }]]);
    const rows = rowsOf(container);
    expect(rows.map((r) => r.style.top)).toEqual(rows.map((_, i) => `${i * 28}px`));
    expect(rows[0].classList.contains('is-head')).toBe(true);
    const badges = [...rows[0].querySelectorAll('.badge')];
    expect(badges.map((b) => [b.className.replace(/\s*svelte-\S+/g, ''), b.textContent?.trim(), b.getAttribute('title')])).toEqual([
      ['badge localBranch head', 'main', 'main — tracks origin/main, in sync — checked out'],
      ['badge tag', 'v1', 'refs/tags/v1'],
    ]);
    expect(rows.slice(1, 5).map((r) => r.querySelector('.bisect-badge')?.textContent ?? null)).toEqual([
      'Bad',
      'Testing',
      'Good',
      null,
    ]);
    expect(rows[3].querySelector('.sha')?.textContent).toBe(row(3).id.slice(0, 8));
  });

  test('an empty graph fetches nothing', async () => {
    const { container } = render(GraphView, { ...base, rowCount: 0, laneCount: 0 });
    await new Promise((r) => setTimeout(r, 0));
    expect(rowsOf(container)).toHaveLength(0);
    expect(invokeMock).not.toHaveBeenCalled();
  });

  test('a page that answers after the repository changed is dropped', async () => {
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    invokeMock.mockImplementation(async (_c, args) => {
      const { path, start, count } = args as { path: string; start: number; count: number };
      if (path === '/a') await held;
      const page = linearPage(start, count, ROWS);
      return { ...page, rows: page.rows.map((r) => ({ ...r, summary: path })) };
    });
    const { container, rerender } = render(GraphView, { ...base, repoPath: '/a' });
    await rerender({ ...base, repoPath: '/b' });
    await shown(container);
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(new Set(rowsOf(container).map((r) => r.querySelector('.summary')?.textContent))).toEqual(new Set(['/b']));
  });

  test('a refresh keeps the old rows until the new page replaces them', async () => {
    const { container, rerender } = render(GraphView, base);
    await shown(container);
    const seen: number[] = [];
    new MutationObserver(() => seen.push(rowsOf(container).length)).observe(container, { childList: true, subtree: true });
    answerPages(() => 'fresh');
    await rerender({ ...base, rowCount: ROWS + 1, epoch: 1 });
    await waitFor(() => expect(rowsOf(container)[0].querySelector('.summary')?.textContent).toBe('fresh 0'));
    expect(Math.min(...seen)).toBeGreaterThan(0);
  });
});

test('every row of a history taller than the engine lays out can be scrolled to', async () => {
  const rows = 2_000_000;
  answerPages(undefined, rows);
  const { container } = render(GraphView, { ...base, rowCount: rows });
  await shown(container);
  const spacer = container.querySelector<HTMLElement>('.graph-spacer')!;
  expect(spacer.style.height).toBe('15000000px');
  const area = container.querySelector<HTMLElement>('.graph-scroll')!;
  area.scrollTop = 15_000_000 - 280;
  await fireEvent.scroll(area);
  await waitFor(() => expect(rowsOf(container).at(-1)?.dataset.index).toBe(`${rows - 1}`));
  // The last row sits at the bottom of the viewport, inside the scroll area.
  expect(rowsOf(container).at(-1)?.style.top).toBe(`${15_000_000 - 28}px`);
});

describe('selection', () => {
  test('plain and Shift clicks', async () => {
    const onselect = vi.fn();
    const onmultiselect = vi.fn();
    const { container } = render(GraphView, { ...base, selectedId: row(1).id, onselect, onmultiselect });
    await shown(container);
    await fireEvent.click(rowsOf(container)[4]);
    await waitFor(() => expect(onselect.mock.calls.map(([r]) => r.index)).toEqual([4]));
    await fireEvent.click(rowsOf(container)[4], { shiftKey: true });
    await waitFor(() => expect(onmultiselect).toHaveBeenCalled());
    expect(onmultiselect.mock.calls[0][0].map((r: { index: number }) => r.index)).toEqual([1, 2, 3, 4]);
  });

  test.each([
    ['ArrowDown with nothing selected selects the first visible row', 'ArrowDown', null, 0],
    ['ArrowDown moves down', 'ArrowDown', 4, 5],
    ['ArrowUp on row 0 leaves the selection alone', 'ArrowUp', 0, null],
  ])('%s', async (_name, key, selected, expected) => {
    const onselect = vi.fn();
    const { container } = render(GraphView, {
      ...base,
      selectedId: selected === null ? null : row(selected).id,
      onselect,
    });
    await shown(container);
    const event = new KeyboardEvent('keydown', { key, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(onselect.mock.calls.map(([r]) => r.index)).toEqual(expected === null ? [] : [expected]);
  });

  test('Escape and arrows do nothing from an input or while a dialog is open', async () => {
    const onclearselection = vi.fn();
    const onselect = vi.fn();
    const { container } = render(GraphView, { ...base, selectedId: row(2).id, onclearselection, onselect });
    await shown(container);
    const tryKeys = async (target: Window | Element) => {
      await fireEvent.keyDown(target, { key: 'Escape' });
      await fireEvent.keyDown(target, { key: 'ArrowDown' });
    };
    await tryKeys(document.body.appendChild(document.createElement('input')));
    const overlay = document.body.appendChild(Object.assign(document.createElement('div'), { className: 'overlay' }));
    await tryKeys(window);
    overlay.remove();
    const closeModal = keys.pushModal(() => false);
    await tryKeys(window);
    closeModal();
    expect(onclearselection).not.toHaveBeenCalled();
    expect(onselect).not.toHaveBeenCalled();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onclearselection).toHaveBeenCalledTimes(1);
  });
});

describe('columns', () => {
  test('resizing a column saves its width', async () => {
    const { container } = render(GraphView, base);
    await shown(container);
    const handle = container.querySelector('[aria-label="Resize author column"]')!;
    await fireEvent.pointerDown(handle, { clientX: 500, pointerId: 1 });
    await fireEvent.pointerMove(handle, { clientX: 440, pointerId: 1 });
    await fireEvent.pointerUp(handle, { clientX: 440, pointerId: 1 });
    expect(JSON.parse(localStorage.getItem('graphColumns')!).authorW).toBe(220);
    expect((container.querySelector('.graph-header') as HTMLElement).style.gridTemplateColumns).toContain(
      'minmax(110px, 220px)',
    );
  });
});
