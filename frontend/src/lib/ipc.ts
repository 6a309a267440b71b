// The page's one way to reach the back end: `invoke` calls a named command with
// one object of camelCase arguments and resolves with its JSON result or rejects
// with the error text (names, arguments and results: ./commands.ts); `listen`
// subscribes to a back-end event ("repo-changed", "op-progress", "menu") and
// returns the function that unsubscribes.
import type { CommandName, Invoke, InvokeArgs, ResultOf } from './commands';

/** The answer the program's bridge gives to every message: a large result comes as its JSON text. */
export type BridgeReply = { ok: unknown } | { okJson: string } | { error: string };

interface MessageHandler {
  postMessage(message: unknown): Promise<BridgeReply>;
}

/** The DOM event through which the program delivers its events to the page. */
export const EVENT_CHANNEL = 'tarnwick:event';

export function bridge(name: string): MessageHandler {
  const handlers = (window as unknown as { webkit?: { messageHandlers?: Record<string, MessageHandler> } })
    .webkit?.messageHandlers;
  const handler = handlers?.[name];
  if (!handler) throw `the program's bridge "${name}" is not available`;
  return handler;
}

export async function callBridge<T>(name: string, message: unknown): Promise<T> {
  const reply = await bridge(name).postMessage(message);
  if (reply && typeof reply === 'object' && 'error' in reply) throw reply.error;
  if (reply && typeof reply === 'object' && 'ok' in reply) return reply.ok as T;
  if (reply && typeof reply === 'object' && 'okJson' in reply) return JSON.parse(reply.okJson) as T;
  throw 'the program gave no answer';
}

export const invoke: Invoke = <K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<ResultOf<K>> =>
  callBridge<ResultOf<K>>('tarnwick', { command, args: args[0] ?? {} });

export type UnlistenFn = () => void;

export function listen<T = unknown>(event: string, callback: (payload: T) => void): UnlistenFn {
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<{ event: string; payload: T }>).detail;
    if (detail && detail.event === event) callback(detail.payload);
  };
  window.addEventListener(EVENT_CHANNEL, onEvent);
  return () => window.removeEventListener(EVENT_CHANNEL, onEvent);
}
