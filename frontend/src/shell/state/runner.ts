// The one way the page runs an action: the activity log entry (start, success
// with the command's answer, failure with its error), the window's busy state,
// the error shown and the refresh of the scopes the command table declares for
// each action it ran. The scopes are read again after success, and after a
// failure for the actions whose failure can leave part of the work done.
import type { ActivityLog } from '../../lib/activity.svelte';
import {
  effectOf,
  type ActionName,
  type CommandName,
  type Invoke,
  type InvokeArgs,
  type RefreshScope,
  type ResultOf,
  type RunArgsOf,
} from '../../lib/commands';
import { describeRepoCommand } from '../../lib/describe';
import { errorText } from '../../lib/errors';
import { traceFailure } from '../../lib/failures';
import type { Act, Ran, RunOptions } from '../../lib/run';

/** What the runner needs of the window. */
export interface RunnerHost {
  invoke: Invoke;
  log: ActivityLog;
  /** The active repository's path; null on the home screen. */
  repoPath(): string | null;
  busy: boolean;
  /** Replaces the window's error text ("" clears it). */
  showError(text: string): void;
  /** Reads `scope` of the repository at `path` again (nothing when it is no longer shown). */
  refresh(scope: RefreshScope, path: string): Promise<void>;
}

/** A command's answer as the entry's text: its trimmed text, or `fallback`. */
function textOr(out: unknown, fallback: string): string {
  const text = typeof out === 'string' ? out.trim() : '';
  return text || fallback;
}

/** The entry's text for a success: the command's own answer unless `done` says otherwise. */
function doneText<T>(value: T, done: RunOptions<T>['done']): string {
  if (typeof done === 'function') return done(value);
  if (typeof done === 'string') return textOr(value, done);
  return typeof value === 'string' ? value : 'Operation completed successfully';
}

const NOT_STARTED = { ok: false, error: '', stopped: false } as const;

export class Runner {
  /** Views that hold a scope's data themselves (the working tree's files) read it again through these. */
  #watchers = new Map<RefreshScope, Set<(path: string) => unknown>>();

  constructor(private readonly host: RunnerHost) {}

  /** Calls `reread` whenever `scope` of a repository is refreshed after an action; answers the unsubscribe. */
  watch(scope: RefreshScope, reread: (path: string) => unknown): () => void {
    let set = this.#watchers.get(scope);
    if (!set) this.#watchers.set(scope, (set = new Set()));
    set.add(reread);
    return () => set.delete(reread);
  }

  /** Runs one action; see `Run` (lib/run.ts). */
  run<K extends ActionName>(
    command: K,
    args: RunArgsOf<K>,
    options: RunOptions<ResultOf<K>> = {},
  ): Promise<Ran<ResultOf<K>>> {
    const described = describeRepoCommand(command, args as Record<string, unknown>);
    const repo = effectOf(command)?.repo !== false;
    return this.#run(
      {
        ...options,
        title: options.title ?? described.title,
        line: options.line ?? described.commandStr,
        category: options.category ?? described.category,
      },
      repo,
      (act) => act(command, args),
    );
  }

  /** Runs several commands as one action; see `RunSteps` (lib/run.ts). */
  steps<T>(options: RunOptions<T> & { title: string }, steps: (act: Act, path: string) => Promise<T>): Promise<Ran<T>> {
    return this.#run(options, true, (act, path) => steps(act, path as string));
  }

  async #run<T>(
    options: RunOptions<T> & { title: string },
    repo: boolean,
    steps: (act: Act, path: string | null) => Promise<T>,
  ): Promise<Ran<T>> {
    const host = this.host;
    const path = repo ? host.repoPath() : null;
    const busy = options.busy !== false;
    if ((repo && path === null) || (busy && host.busy)) return NOT_STARTED;
    const showError = options.showError ?? ((text: string) => host.showError(text));

    // The scopes of the actions that completed, and of the one that failed when its failure counts.
    const changed = new Set<RefreshScope>();
    const act: Act = async <K extends CommandName>(command: K, args: RunArgsOf<K>) => {
      const full = (path === null ? [args] : [{ ...args, path }]) as unknown as InvokeArgs<K>;
      const effect = effectOf(command);
      try {
        const value = await host.invoke(command, ...full);
        effect?.changes.forEach((s) => changed.add(s));
        return value;
      } catch (e) {
        if (effect?.afterFailure) effect.changes.forEach((s) => changed.add(s));
        throw e;
      }
    };

    if (busy) host.busy = true;
    if (options.clearsError) showError('');
    let ran: Ran<T>;
    try {
      const entry = options.quiet
        ? null
        : host.log.startCommand({
            title: options.title,
            command: options.line,
            category: options.category,
            repoPath: path ?? undefined,
          });
      try {
        const value = await steps(act, path);
        entry?.complete(doneText(value, options.done));
        options.succeeded?.(value);
        ran = { ok: true, value };
      } catch (e) {
        const text = errorText(e);
        const stop = options.stop?.(text) ?? null;
        if (stop !== null) entry?.stopped(stop);
        else entry?.fail(e, undefined, true);
        ran = { ok: false, error: text, stopped: stop !== null };
        options.failed?.(text, stop !== null);
      }
    } finally {
      if (busy) host.busy = false;
    }
    if (path !== null) await this.refresh([...changed], path);
    // The error shows once the refresh is done, so that a view clearing its
    // error line when it reads its files again does not hide it.
    if (!ran.ok) showError(ran.stopped ? '' : ran.error);
    return ran;
  }

  /** Reads the scopes of the repository at `path` again, each with the views that watch it. */
  async refresh(scopes: readonly RefreshScope[], path: string): Promise<void> {
    await Promise.all(
      scopes.map(async (scope) => {
        const watchers = [...(this.#watchers.get(scope) ?? [])];
        await Promise.all([
          this.host.refresh(scope, path),
          ...watchers.map(async (reread) => {
            try {
              await reread(path);
            } catch (e) {
              traceFailure(`reading ${scope} of ${path} again`, e);
            }
          }),
        ]);
      }),
    );
  }
}
