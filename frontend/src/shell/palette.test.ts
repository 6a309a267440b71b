// @vitest-environment node
// The shell, the sidebar, the changes view and the shared lib components take
// every colour from the theme's palette: a literal colour or a dark rule of
// their own would escape the one place the appearances are decided, and a
// property name the theme does not define leaves the colour unset without
// any error.
import { describe, expect, test } from 'vitest';
import { readSource, styleSources } from '../lib/testSources';

const theme = readSource('styles/theme.css');

/** The components and style sheets of the shell, the sidebar, the changes view and lib. */
const sources: Record<string, string> = {
  ...styleSources(['changes', 'shell', 'commands', 'lib']),
  'App.svelte': readSource('App.svelte'),
};

const COLOUR = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?)\(/;

/** The style text of a file: a .css file whole, a component's <style> blocks and style attributes. */
function styleText(file: string, text: string): string {
  if (file.endsWith('.css')) return text;
  const blocks = [...text.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((m) => m[1]);
  const attributes = [...text.matchAll(/\bstyle(?::[\w-]+)?=(?:"[^"]*"|'[^']*'|\{[^}]*\})/g)].map((m) => m[0]);
  return [...blocks, ...attributes].join('\n');
}

function withoutComments(css: string): string {
  return css.replace(/\/\*[\s\S]*?\*\//g, '');
}

/** Custom properties declared in a block of CSS text. */
function declared(css: string): Set<string> {
  return new Set([...withoutComments(css).matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
}

const darkStart = theme.indexOf('@media (prefers-color-scheme: dark)');
const lightTheme = theme.slice(0, darkStart);
const darkTheme = theme.slice(darkStart);

describe('the palette of the shell, sidebar, changes and lib components', () => {
  test('no component has a literal colour or a dark rule of its own', () => {
    // The scan reaches the style sheet and the components of every folder.
    expect(Object.keys(sources)).toEqual(
      expect.arrayContaining(['shell/shell.css', 'changes/WorkingTree.svelte', 'commands/sidebar/RepoSidebar.svelte']),
    );
    const offenders = Object.entries(sources).flatMap(([file, text]) => {
      const css = withoutComments(styleText(file, text));
      return [
        ...(COLOUR.test(css) ? [`${file}: ${css.match(COLOUR)?.[0]}`] : []),
        ...(css.includes('prefers-color-scheme') ? [`${file}: prefers-color-scheme`] : []),
      ];
    });
    expect(offenders).toEqual([]);
  });

  test('every property they use is defined by the theme in the light appearance, or by the component', () => {
    const light = declared(lightTheme);
    const missing = Object.entries(sources).flatMap(([file, text]) => {
      const setInline = [...text.matchAll(/style:(--[\w-]+)=/g)].map((m) => m[1]);
      const own = new Set([...declared(styleText(file, text)), ...setInline]);
      return [...styleText(file, text).matchAll(/var\((--[\w-]+)/g)]
        .map((m) => m[1])
        .filter((name) => !light.has(name) && !own.has(name))
        .map((name) => `${file}: ${name}`);
    });
    expect(missing).toEqual([]);
  });

  test('the dark block only changes properties the light block defines', () => {
    const light = declared(lightTheme);
    expect([...declared(darkTheme)].filter((name) => !light.has(name))).toEqual([]);
  });
});
