import { describe, expect, it, vi } from 'vitest';
import { KeyDispatcher } from '../lib/keys';

const key = (init: KeyboardEventInit & { key: string }, target?: EventTarget) => {
  const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
  if (target) Object.defineProperty(event, 'target', { value: target });
  return event;
};

function editable() {
  const div = document.createElement('div');
  div.setAttribute('contenteditable', 'true');
  return div;
}

describe('KeyDispatcher', () => {
  it('gives keys to the newest modal only, then to page handlers by priority, newest first', () => {
    const d = new KeyDispatcher();
    const seen: string[] = [];
    const take = (name: string, handled: boolean) => () => {
      seen.push(name);
      return handled;
    };
    d.register(take('global', true), { priority: -100, whileModal: true });
    d.register(take('view-old', false));
    const offNew = d.register(take('view-new', false));

    expect(d.dispatch(key({ key: 'x' }))).toBe(true);
    expect(seen).toEqual(['view-new', 'view-old', 'global']);

    seen.length = 0;
    const closeLower = d.pushModal(take('lower', true));
    const closeUpper = d.pushModal(take('upper', false));
    d.dispatch(key({ key: 'x' }));
    expect(seen).toEqual(['upper', 'global']);

    seen.length = 0;
    closeUpper();
    closeLower();
    offNew();
    d.dispatch(key({ key: 'x' }));
    expect(seen).toEqual(['view-old', 'global']);
  });

  it('cancels the default of a handled key and never handles one event twice', () => {
    const d = new KeyDispatcher();
    const handler = vi.fn(() => true);
    d.register(handler);
    const event = key({ key: 'Enter' });
    expect(d.dispatch(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(d.dispatch(event)).toBe(false);
    const own = key({ key: 'Enter' });
    d.markHandled(own);
    expect(d.dispatch(own)).toBe(false);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['input', document.createElement('input')],
    ['textarea', document.createElement('textarea')],
    ['editable', editable()],
  ])('skips keys typed into an %s unless the handler asks for them', (_name, target) => {
    const d = new KeyDispatcher();
    const plain = vi.fn(() => false);
    const wants = vi.fn(() => false);
    d.register(plain);
    d.register(wants, { inInputs: true });
    d.dispatch(key({ key: 'a' }, target));
    expect(plain).not.toHaveBeenCalled();
    expect(wants).toHaveBeenCalledTimes(1);
  });
});
