// lib/ is what every feature builds on: it imports nothing from a feature
// folder, so that no feature is pulled in (or into an import circle) through
// the shared helpers. Record types the back end answers live in lib/types.ts.
import { describe, expect, it } from 'vitest';

const FEATURES = [
  'changes',
  'commands',
  'details',
  'diff',
  'history',
  'insight',
  'lfs',
  'pullrequests',
  'search',
  'settings',
  'shell',
];

const sources = import.meta.glob('./**/*.{ts,svelte}', { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;

/** The module specifiers a file imports or re-exports, static or dynamic. */
function specifiers(text: string): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(/\b(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]/g)) found.push(m[1]);
  for (const m of text.matchAll(/\bimport\s*\(?\s*['"]([^'"]+)['"]/g)) found.push(m[1]);
  return found;
}

/** The feature folder a specifier of a file directly in lib/ reaches, or null. */
function featureOf(specifier: string): string | null {
  const m = specifier.match(/^\.\.\/([^/]+)\//);
  return m && FEATURES.includes(m[1]) ? m[1] : null;
}

describe('lib/ layering', () => {
  it('reads the files it checks', () => {
    expect(Object.keys(sources)).toEqual(expect.arrayContaining(['./commands.ts', './types.ts', './Modal.svelte']));
  });

  it('imports nothing from a feature folder', () => {
    const offending = Object.entries(sources).flatMap(([file, text]) => {
      // Files in sub-folders of lib/ would climb one level further.
      const depth = file.split('/').length - 2;
      return specifiers(text)
        .map((s) => (depth > 0 ? s.replace(/^(\.\.\/){1,}/, (up) => up.slice(3 * depth)) : s))
        .filter((s) => featureOf(s) !== null)
        .map((s) => `${file}: ${s}`);
    });
    expect(offending).toEqual([]);
  });

  it.each([
    ["import type { X } from '../changes/worktree';", 'changes'],
    ["export { y } from '../shell/shell.svelte';", 'shell'],
    ["  import Thing from '../diff/DiffViewer.svelte';", 'diff'],
    ["const m = await import('../history/pages');", 'history'],
    ["import { z } from './types';", null],
    ["import { w } from '../styles/fonts';", null],
  ])('recognises %j', (line, feature) => {
    expect(specifiers(line).map(featureOf)).toEqual([feature]);
  });
});
