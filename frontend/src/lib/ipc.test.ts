import { afterEach, describe, expect, it, vi } from 'vitest';
import { EVENT_CHANNEL, invoke, listen } from './ipc';

type Handler = { postMessage: (m: unknown) => Promise<unknown> };

function installBridge(handler: Handler) {
  (window as unknown as { webkit: unknown }).webkit = { messageHandlers: { tarnwick: handler } };
}

/** The bridge call without the command map's types, for names and arguments the map refuses. */
const untypedInvoke = invoke as unknown as (command: string, args?: object) => Promise<unknown>;

afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the result', async () => {
    const postMessage = vi.fn(async () => ({ ok: { text: 'ü' } }));
    installBridge({ postMessage });
    await expect(invoke('read_file_text', { path: '/tmp/x' })).resolves.toEqual({ text: 'ü' });
    expect(postMessage).toHaveBeenCalledWith({ command: 'read_file_text', args: { path: '/tmp/x' } });
  });

  it('parses a large result sent as JSON text', async () => {
    installBridge({ postMessage: async () => ({ okJson: '{"hunks":[{"header":"@@ -1 +1 @@"}]}' }) });
    await expect(invoke('workdir_file_diff', { path: '/r', file: 'a', staged: false })).resolves.toEqual({ hunks: [{ header: '@@ -1 +1 @@' }] });
  });

  it.each([
    ['an error text', { error: 'Command nope not found' }, 'Command nope not found'],
    ['no answer', undefined, 'the program gave no answer'],
  ])('rejects with the text on %s', async (_name, reply, text) => {
    installBridge({ postMessage: async () => reply });
    await expect(untypedInvoke('nope')).rejects.toBe(text);
  });

  it('rejects when the page runs outside the program', async () => {
    await expect(invoke('status', { path: '/r' })).rejects.toMatch(/not available/);
  });
});

describe('listen', () => {
  const send = (event: string, payload: unknown) =>
    window.dispatchEvent(new CustomEvent(EVENT_CHANNEL, { detail: { event, payload } }));

  it('delivers only its own event until unsubscribed', () => {
    const seen: unknown[] = [];
    const unlisten = listen('menu', (p) => seen.push(p));
    send('menu', 'open');
    send('repo-changed', { path: '/r', kind: 'worktree' });
    unlisten();
    send('menu', 'about');
    expect(seen).toEqual(['open']);
  });
});
