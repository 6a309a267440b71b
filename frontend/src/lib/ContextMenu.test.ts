// The one menu helper of the page: a menu's entries are built for its target
// when it opens, and picking one closes the menu before the entry runs.
import { cleanup, fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import ContextMenu from './ContextMenu.svelte';
import { menuAt, menuItem, type MenuEntry } from './menu';

afterEach(cleanup);

const rightClick = () => new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 12, clientY: 34 });

describe('menuAt', () => {
  it('builds the entries once, from the target, where the pointer is, and keeps the event to itself', () => {
    const event = rightClick();
    const stop = vi.spyOn(event, 'stopPropagation');
    const build = vi.fn((path: string) => [menuItem(`Open ${path}`, () => path)]);
    const menu = menuAt(event, 'Actions for a', 'a.txt', build);
    expect(menu).toMatchObject({ x: 12, y: 34, label: 'Actions for a', target: 'a.txt' });
    expect(build).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
    expect(stop).toHaveBeenCalled();
  });

  it('opens nothing when there is nothing to offer', () => {
    expect(menuAt(rightClick(), 'Empty', 1, () => [])).toBeNull();
  });
});

describe('picking an entry', () => {
  it('closes the menu, then runs the entry on the target it was built for', async () => {
    const order: string[] = [];
    let target: { path: string } | null = { path: 'a.txt' };
    const menu = menuAt(rightClick(), 'Actions', target, (t) => [
      menuItem('Open', () => order.push(`open ${t.path}`)),
      menuItem('Keep', () => order.push('toggled'), { keepOpen: true }),
      menuItem('Off', () => order.push('off'), { disabled: true }),
    ])!;
    // The caller forgets its target when the menu closes, as every menu's state does.
    const onclose = () => {
      order.push('close');
      target = null;
    };
    const { getByText } = render(ContextMenu, { menu, onclose });
    await fireEvent.click(getByText('Keep'));
    await fireEvent.click(getByText('Off'));
    await fireEvent.click(getByText('Open'));
    expect(order).toEqual(['toggled', 'close', 'open a.txt']);
    expect(target).toBeNull();
  });

  it('shows heads, separators, icons and hints, with every item a menu item', () => {
    const entries: MenuEntry[] = [
      { kind: 'head', text: 'a.txt', title: 'src/a.txt' },
      menuItem('Open repository…', () => {}, { icon: 'folder', hint: 'Ctrl+O' }),
      { kind: 'sep' },
      menuItem('Delete', () => {}, { danger: true }),
    ];
    const { container } = render(ContextMenu, { menu: { x: 0, y: 0, label: 'File', entries }, onclose: () => {} });
    expect(container.querySelector('[role="menu"]')?.getAttribute('aria-label')).toBe('File');
    expect(container.querySelector('.menu-head')?.getAttribute('title')).toBe('src/a.txt');
    const items = [...container.querySelectorAll('[role="menuitem"]')];
    expect(items.map((b) => [b.querySelector('.item-label')?.textContent ?? b.textContent, b.querySelector('.hint')?.textContent ?? null])).toEqual([
      ['Open repository…', 'Ctrl+O'],
      ['Delete', null],
    ]);
    expect(items[1].classList.contains('danger')).toBe(true);
    expect(container.querySelectorAll('[role="separator"]')).toHaveLength(1);
  });
});
