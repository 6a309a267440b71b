// The trace of a failure the page replaces by a default on purpose (a list that
// stays empty, a count that stays as it was): it is written to the debug
// console, so that no failure disappears without a trace. Failures the user
// must see go to the shell's error text or to an activity log entry instead.
import { errorText } from './errors';

export function traceFailure(what: string, error: unknown): void {
  console.debug(`[tarnwick] ${what}: ${errorText(error)}`);
}
