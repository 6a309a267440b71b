// Components whose code is fetched the first time they are shown: the dialogs
// are not part of the page's first load, so the window's first frame does not
// wait for code it does not show. A component is asked for by its loader; the
// answer is null until the code has arrived, and whoever asked (inside an
// effect or a derived value) is run again then. A dialog that opens at the
// end of a long operation has its code fetched when the operation starts: it
// then shows in the same update that opens it, not in a later one.
import type { Component } from 'svelte';
import { untrack } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Loader<P extends Record<string, any>> = () => Promise<{ default: Component<P> }>;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const loaded = new SvelteMap<Loader<any>, Component<any>>();
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const pending = new Set<Loader<any>>();
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const failures = new Map<Loader<any>, number>();

/** A failed load is tried again this long after it failed, up to RETRIES times. */
export const RETRY_MS = 500;
const RETRIES = 3;
/** Raised when a failed load is to be tried again: whoever asked asks anew. */
let retry = $state(0);

/**
 * The component `load` gives, or null while its code is still on its way. A
 * failed load is tried again a little later (whoever asked is run again
 * then), a few times.
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyComponent<P extends Record<string, any>>(load: Loader<P>): Component<P> | null {
  void retry;
  const component = loaded.get(load);
  if (component) return component;
  if (!pending.has(load)) {
    pending.add(load);
    load().then(
      (module) => {
        pending.delete(load);
        failures.delete(load);
        loaded.set(load, module.default);
      },
      (e: unknown) => {
        pending.delete(load);
        const failed = (failures.get(load) ?? 0) + 1;
        failures.set(load, failed);
        console.error('could not load a dialog', e);
        if (failed <= RETRIES) setTimeout(() => retry++, RETRY_MS);
      },
    );
  }
  return null;
}

/** Starts loading a component's code ahead of its showing. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function prefetchComponent<P extends Record<string, any>>(load: Loader<P>): void {
  untrack(() => lazyComponent(load));
}
