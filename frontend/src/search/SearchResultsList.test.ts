import { cleanup, render, waitFor } from '@testing-library/svelte';
import { afterEach, expect, test } from 'vitest';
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
