// The shell state handed down to every component of the window.
import { getContext, setContext } from 'svelte';
import type { Shell } from './shell.svelte';

const KEY = Symbol('tarnwick-shell');

export function setShellContext(shell: Shell): void {
  setContext(KEY, shell);
}

export function getShell(): Shell {
  const shell = getContext<Shell | undefined>(KEY);
  if (!shell) throw new Error('getShell() outside the page shell');
  return shell;
}
