// The display mode shared by every diff viewer of the page, kept in the
// browser storage under "diffMode" so that it outlives a restart.
import { writable } from 'svelte/store';
import { readStorage, writeStorage } from '../lib/storage';
import type { DiffMode } from './types';

export const DIFF_MODE_KEY = 'diffMode';

export function readDiffMode(): DiffMode {
  const value = readStorage(DIFF_MODE_KEY);
  return value === 'split' || value === 'unified' ? value : 'unified';
}

export const diffModeStore = writable<DiffMode>(readDiffMode());

let stored: DiffMode | null = null;
diffModeStore.subscribe((mode) => {
  if (stored === null) {
    stored = mode; // the value just read: nothing to write back
    return;
  }
  stored = mode;
  // A refused write leaves the mode in force for this run.
  writeStorage(DIFF_MODE_KEY, mode);
});
