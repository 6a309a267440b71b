// Local storage behind guards: storage can be missing, refused or full, and
// none of that may stop the page. A failed read is "no value"; a failed write
// is dropped.

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    /* storage refused or full: the in-memory value still applies */
  }
}

/** The stored JSON value under `key`, or undefined when missing or unreadable. */
export function readStorageJson(key: string): unknown {
  const text = readStorage(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
