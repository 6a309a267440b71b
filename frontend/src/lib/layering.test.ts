// @vitest-environment node
// lib/ is what every feature builds on: it imports nothing from a feature
// folder, so that no feature is pulled in (or into an import circle) through
// the shared helpers. Record types the back end answers live in lib/types.ts.
// And the page's stacking: what must sit above the panes (the log drawer, a
// menu, a dialog's backdrop) takes one of the theme's layers; a number orders
// things inside one pane only and stays under the lowest layer, so that
// nothing of a pane (a splitter's line) shows through what covers it.
import { describe, expect, it } from 'vitest';
import { styleSources } from './testSources';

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

const styles = styleSources();

/** Each rule of a file's style text with its z-index: [selector, value]. */
function zIndexes(text: string): [string, string][] {
  const css = [...text.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((m) => m[1]).join('\n') || text;
  return [...css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)].flatMap(([, selector, body]) => {
    const z = body.match(/(?:^|[;\s])z-index\s*:\s*([^;]+)/);
    return z ? [[selector.trim(), z[1].trim()] as [string, string]] : [];
  });
}

describe('stacking layers', () => {
  const theme = styles['styles/theme.css'];
  const chrome = Number(theme.match(/--z-chrome:\s*(\d+)/)?.[1]);

  it('reads the layers and the styles it checks', () => {
    expect(chrome).toBeGreaterThan(1);
    expect(Object.keys(styles)).toEqual(expect.arrayContaining(['lib/Splitter.svelte', 'pullrequests/PullRequestPanel.svelte']));
  });

  it('a number orders things inside a pane only; a backdrop takes a layer', () => {
    const offending = Object.entries(styles).flatMap(([file, text]) =>
      zIndexes(text)
        .filter(([selector, value]) =>
          /^var\(--z-[\w-]+\)$/.test(value) ? false : /backdrop/.test(selector) || !(Number(value) < chrome),
        )
        .map(([selector, value]) => `${file} ${selector}: ${value}`),
    );
    expect(offending).toEqual([]);
  });

  it.each([
    ['.a { position: relative; z-index: 3; }', [['.a', '3']]],
    ['<style>\n  .b.c {\n    z-index: var(--z-modal);\n  }\n</style>', [['.b.c', 'var(--z-modal)']]],
    ['@media (x) { .d { color: red; z-index:10 } }', [['.d', '10']]],
  ])('finds the z-index of %j', (text, want) => {
    expect(zIndexes(text)).toEqual(want);
  });
});
