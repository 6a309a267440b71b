import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import AddWorktreeDialog from './AddWorktreeDialog.svelte';
import PromptDialog from './PromptDialog.svelte';
import StashDialog from './StashDialog.svelte';

vi.mock('../lib/ipc', () => ({ invoke: vi.fn() }));

afterEach(cleanup);

// A dialog opens ready for typing: its first field has the focus, its
// prefilled text selected so that typing replaces it.
describe('a dialog opens with its first field focused', () => {
  const noop = () => {};
  it.each([
    ['Add Worktree', () => render(AddWorktreeDialog, { localBranches: ['main', 'topic'], checkedOut: ['main'], onclose: noop, onadded: noop, run: vi.fn() }), '.add-worktree-dialog input[required]', ''],
    ['Stash', () => render(StashDialog, { headName: 'main', paths: null, onclose: noop, onsubmit: noop }), 'input[type=text]', ''],
    ['a prompt', () => render(PromptDialog, { title: 'Rename', message: 'New name', initialValue: 'old-name', onconfirm: noop, onclose: noop }), 'input[type=text]', 'old-name'],
  ])('%s', (_name, open, selector, selected) => {
    open();
    const first = document.querySelector<HTMLInputElement>(selector);
    expect(first).not.toBeNull();
    expect(document.activeElement).toBe(first);
    expect(first!.value.slice(first!.selectionStart ?? 0, first!.selectionEnd ?? 0)).toBe(selected);
  });
});
