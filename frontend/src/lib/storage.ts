// Local storage behind guards: storage can be missing, refused or full, and
// none of that may stop the page. A failed read is "no value"; a failed write
// is dropped. Either is traced on the debug console.
import { traceFailure } from './failures';

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch (e) {
    traceFailure(`reading "${key}" from local storage`, e);
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (e) {
    // Storage refused or full: the in-memory value still applies.
    traceFailure(`writing "${key}" to local storage`, e);
  }
}

/** The stored JSON value under `key`, or undefined when missing or unreadable. */
export function readStorageJson(key: string): unknown {
  const text = readStorage(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch (e) {
    traceFailure(`reading "${key}" from local storage`, e);
    return undefined;
  }
}
