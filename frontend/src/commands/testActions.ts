// A recording stand-in for the shell's actions, for the tests.
import type { ShellActions } from './actions';

/** Actions that record each call as `name` or `name:args`. */
export function recordingActions(hasRepo = true, tabs = 2, extra: Partial<ShellActions> = {}) {
  const calls: string[] = [];
  const fixed: Partial<ShellActions> = {
    hasRepo: () => hasRepo,
    tabCount: () => tabs,
    setting: () => true,
    behind: () => 0,
    bisecting: () => false,
    ...extra,
  };
  const actions = new Proxy(fixed, {
    get: (target, name: string) =>
      name in target
        ? target[name as keyof ShellActions]
        : (...args: unknown[]) => void calls.push(args.length ? `${name}:${args.join(',')}` : name),
  }) as ShellActions;
  return { actions, calls };
}
