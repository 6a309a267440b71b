// A back end for the shell's tests: each command answered by its handler (a
// command without one fails as the real bridge does), every call recorded.
import { vi } from 'vitest';
import type { Invoke } from '../lib/commands';
import type { ShellBackend } from './state/backend';

export type Args = Record<string, unknown>;
export type Handler = (args: Args) => unknown;

export function recordingBackend(handlers: Record<string, Handler>) {
  const calls: [string, Args][] = [];
  const backend: ShellBackend = {
    invoke: (async (command: string, args: Args = {}) => {
      calls.push([command, args]);
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return await handler(args);
    }) as Invoke,
    pickFolder: async () => null,
    setTitle: vi.fn(async () => null),
    setZoom: vi.fn(async () => null),
    appVersion: async () => '0.2.0',
    checkForUpdate: async () => null,
  };
  const named = (command: string) => calls.filter(([c]) => c === command).map(([, a]) => a);
  return { backend, calls, named, handlers };
}

/** Lets every pending promise and zero-delay step run. */
export const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};
