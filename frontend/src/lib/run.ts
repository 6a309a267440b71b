// How the page runs an action (a command that changes something): one call
// owns its activity log entry, the window's busy state, the error shown and
// the refresh of what the command changes (its scopes, declared in
// ./commands.ts). The shell implements it (shell/state/runner.svelte.ts);
// components receive it and call it instead of a raw `invoke`.
import type { ActionName, CommandName, RefreshScope, ResultOf, RunArgsOf } from './commands';

export interface RunOptions<T = unknown> {
  /** The log entry's title; by default the command's own (./describe.ts). */
  title?: string;
  /** The command line the entry shows; by default the command's own. */
  line?: string;
  /** The log category; by default the command's own. */
  category?: string;
  /**
   * The entry's text on success: a text is used when the command answers no
   * text of its own; a function makes the text from the answer.
   */
  done?: string | ((value: T) => string);
  /** No log entry: a small step of a view (staging one file) that reports its error in place. */
  quiet?: boolean;
  /** Sets the window's busy state for the run and refuses to start while it is set (default true). */
  busy?: boolean;
  /** Clears the error shown when the run starts. */
  clearsError?: boolean;
  /** Where the error shows; the window's error bar by default. */
  showError?: (text: string) => void;
  /**
   * A failure the user expected (a stop at a conflict, a refused fast-forward): the entry ends with the returned
   * text as a stop, never as a success, and no error shows.
   */
  stop?: (error: string) => string | null;
  /** Runs on success, before the refresh. */
  succeeded?: (value: T) => void;
  /** Runs on a failure or an expected stop, before the refresh. */
  failed?: (error: string, stopped: boolean) => void;
}

/** The outcome of a run: its answer, or the error text (empty when it did not start); `stopped` for an expected stop. */
export type Ran<T> = { ok: true; value: T } | { ok: false; error: string; stopped: boolean };

/** Calls `reread` whenever `scope` is read again after an action; answers the unsubscribe. */
export type WatchScope = (scope: RefreshScope, reread: (path: string) => unknown) => () => void;

/** One command run inside a run of several steps: a read, or an action whose scopes are then refreshed. */
export type Act = <K extends CommandName>(command: K, args: RunArgsOf<K>) => Promise<ResultOf<K>>;

/** Runs one action on the active repository (or, for a command without a path, on none). */
export type Run = <K extends ActionName>(
  command: K,
  args: RunArgsOf<K>,
  options?: RunOptions<ResultOf<K>>,
) => Promise<Ran<ResultOf<K>>>;

/**
 * Runs several commands as one logged action (create a branch and check it
 * out): the scopes refreshed are those of the actions `act` ran.
 */
export type RunSteps = <T>(
  options: RunOptions<T> & { title: string },
  steps: (act: Act, path: string) => Promise<T>,
) => Promise<Ran<T>>;
