// Components whose code is fetched the first time they are shown: the dialogs
// are not part of the page's first load, so the window's first frame does not
// wait for code it does not show. A component is asked for by its loader; the
// answer is null until the code has arrived, and whoever asked (inside an
// effect or a derived value) is run again then.
import type { Component } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Loader<P extends Record<string, any>> = () => Promise<{ default: Component<P> }>;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const loaded = new SvelteMap<Loader<any>, Component<any>>();
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const pending = new Set<Loader<any>>();

/** The component `load` gives, or null while its code is still on its way (a failed load is tried again on the next ask). */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyComponent<P extends Record<string, any>>(load: Loader<P>): Component<P> | null {
  const component = loaded.get(load);
  if (component) return component;
  if (!pending.has(load)) {
    pending.add(load);
    load().then(
      (module) => {
        pending.delete(load);
        loaded.set(load, module.default);
      },
      (e: unknown) => {
        pending.delete(load);
        console.error('could not load a dialog', e);
      },
    );
  }
  return null;
}
