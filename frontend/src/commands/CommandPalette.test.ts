// The palette component: keys in its input, running an entry (closed first,
// remembered), the empty state.
import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, describe, expect, it } from 'vitest';
import { keys } from '../lib/keys';
import CommandPalette from './CommandPalette.svelte';
import { RECENT_KEY, type PaletteCommand } from './palette';

function mount() {
  const events: string[] = [];
  const command = (id: string, label: string): PaletteCommand => ({
    id,
    label,
    category: 'Git Operations',
    icon: 'pull',
    run: () => void events.push(`run ${id}`),
  });
  const commands = [command('pull', 'Pull (fast-forward only)'), command('pull-rebase', 'Pull with rebase'), command('push', 'Push')];
  const view = render(CommandPalette, { commands, onclose: () => void events.push('close') });
  const input = view.container.querySelector('.palette-input') as HTMLInputElement;
  const press = async (key: string) => {
    const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true });
    Object.defineProperty(event, 'target', { value: input });
    keys.dispatch(event);
    await tick();
  };
  const active = () => view.container.querySelector('.command-row.active .label')?.textContent;
  return { view, input, press, active, events };
}

describe('CommandPalette', () => {
  beforeEach(() => localStorage.clear());

  it('wraps the active row, runs it after closing and remembers it', async () => {
    const { input, press, active, events, view } = mount();
    expect(document.activeElement).toBe(input);
    await fireEvent.input(input, { target: { value: 'pu' } });
    expect(active()).toBe('Pull (fast-forward only)');
    await press('ArrowUp');
    expect(active()).toBe('Push');
    await press('ArrowDown');
    await press('ArrowDown');
    expect(active()).toBe('Pull with rebase');
    await press('Enter');
    expect(events).toEqual(['close', 'run pull-rebase']);
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)).toEqual(['pull-rebase']);
    view.unmount();
  });

  it('shows the empty state with its suggestions, which set the query', async () => {
    const { input, view } = mount();
    await fireEvent.input(input, { target: { value: 'zzz' } });
    const text = view.container.textContent ?? '';
    expect(text).toContain('No actions found for “zzz”');
    expect(view.container.querySelector('.total')?.textContent).toBe('0 commands');
    const pull = [...view.container.querySelectorAll('.suggested button')].find((b) => b.textContent === 'pull')!;
    await fireEvent.click(pull);
    expect(input.value).toBe('pull');
    expect(view.container.querySelector('.total')?.textContent).toBe('2 commands');
    view.unmount();
  });
});
