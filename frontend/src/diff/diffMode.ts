// The display mode shared by every diff viewer of the page, kept in the
// browser storage under "diffMode" so that it outlives a restart.
import { writable } from 'svelte/store';
import type { DiffMode } from './types';

export const DIFF_MODE_KEY = 'diffMode';

export function readDiffMode(): DiffMode {
  try {
    const value = localStorage.getItem(DIFF_MODE_KEY);
    return value === 'split' || value === 'unified' ? value : 'unified';
  } catch {
    return 'unified';
  }
}

export const diffModeStore = writable<DiffMode>(readDiffMode());

let stored: DiffMode | null = null;
diffModeStore.subscribe((mode) => {
  if (stored === null) {
    stored = mode; // the value just read: nothing to write back
    return;
  }
  stored = mode;
  try {
    localStorage.setItem(DIFF_MODE_KEY, mode);
  } catch {
    // storage refused: the mode still holds for this run
  }
});
