import { cleanup, fireEvent, render, waitFor } from '@testing-library/svelte';
import { afterEach, expect, test, vi } from 'vitest';
import { row } from '../history/testRows';
import SearchResultsList from './SearchResultsList.svelte';

afterEach(cleanup);

const props = (count: number) => ({
  rows: Array.from({ length: count }, (_, i) => row(i)),
  refsByCommit: new Map(),
  selectedId: null,
  onselect: () => {},
  onlocate: () => {},
});

test('a long answer paints its first rows at once and lays out the rest over the next frames, in order', async () => {
  const { container, rerender } = render(SearchResultsList, props(320));
  const ids = () => [...container.querySelectorAll('.result')].map((e) => e.getAttribute('data-id'));
  expect(ids()).toHaveLength(50);
  // Laying out rows in the test's document is slow on a busy machine: the
  // wait is generous, the check is only that they all come, in order.
  await waitFor(() => expect(ids()).toHaveLength(320), { timeout: 10_000 });
  expect(ids()).toEqual(props(320).rows.map((r) => r.id));
  // A new, shorter answer replaces it whole.
  await rerender(props(3));
  expect(ids()).toHaveLength(3);
});

test('the result menu acts on the row it was opened on', async () => {
  const writeText = vi.fn(async (_text: string) => {});
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
  const onlocate = vi.fn();
  const { container } = render(SearchResultsList, { ...props(3), onlocate });
  const pick = async (index: number, label: string) => {
    await fireEvent.contextMenu(container.querySelectorAll('.result')[index], { clientX: 10, clientY: 10 });
    expect(container.querySelectorAll('.result.menu-target')).toHaveLength(1);
    const item = [...document.querySelectorAll<HTMLElement>('.context-menu [role="menuitem"]')].find((b) => b.textContent === label);
    await fireEvent.click(item!);
    expect(document.querySelector('.context-menu')).toBeNull();
  };
  await pick(1, 'Show in graph');
  expect(onlocate).toHaveBeenCalledWith(row(1));
  await pick(2, 'Copy SHA');
  await pick(0, 'Copy summary');
  expect(writeText.mock.calls).toEqual([[row(2).id], [row(0).summary]]);
});
