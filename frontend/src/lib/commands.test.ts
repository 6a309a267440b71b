// The page's command map against the back end: every name the page may call
// is in the back end's command table, and every command the back end answers
// can be called by name from the page. The back end's names are read from its
// sources, so the check runs without a build.
import { describe, expect, it } from 'vitest';
import { COMMANDS, type Invoke } from './commands';

const backEndSources = import.meta.glob<string>('../../../app/**/*.cpp', {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** The names of app/registry.cpp's table: rows of the form {"name", S} or {"name", A}. */
function tableNames(): string[] {
  const source = backEndSources['../../../app/registry.cpp'] ?? '';
  return [...source.matchAll(/\{"([a-z0-9_]+)",\s*[SA]\}/g)].map((m) => m[1]);
}

/** The names given to `set_handler` in the back end's sources. */
function handlerNames(): string[] {
  return Object.values(backEndSources).flatMap((source) =>
    [...source.matchAll(/set_handler\(\s*"([a-z0-9_]+)"/g)].map((m) => m[1]),
  );
}

const pageNames = Object.keys(COMMANDS);

describe('command map', () => {
  it('reads the back end sources it compares with', () => {
    // Guards the readers above: a table or handler layout they no longer
    // understand would otherwise make the comparisons pass vacuously.
    expect(tableNames().length).toBeGreaterThan(100);
    expect(handlerNames().length).toBeGreaterThan(100);
    expect(new Set(tableNames()).size).toBe(tableNames().length);
  });

  it("names only commands of the back end's table", () => {
    const table = new Set(tableNames());
    expect(pageNames.filter((n) => !table.has(n))).toEqual([]);
  });

  it('covers every command the back end has a handler for', () => {
    const page = new Set(pageNames);
    expect(handlerNames().filter((n) => !page.has(n))).toEqual([]);
  });

  it('refuses a misspelt command or argument key at the type check', () => {
    // Only compiled, never run: the lines below must fail the type check.
    const invoke: Invoke = async () => null as never;
    const compileOnly = () => {
      // @ts-expect-error a command the map does not name
      void invoke('open_repository', { path: '/r' });
      // @ts-expect-error a misspelt argument key
      void invoke('open_repo', { pth: '/r' });
      // @ts-expect-error an argument the command does not take
      void invoke('stage_all', { path: '/r', file: 'a' });
      // @ts-expect-error a missing required argument
      void invoke('graph_page', { path: '/r', start: 0 });
      // @ts-expect-error arguments for a command that takes none
      void invoke('get_settings', { path: '/r' });
      // @ts-expect-error the result is the command's own type
      const wrong: Promise<string> = invoke('list_refs', { path: '/r' });
      return wrong;
    };
    expect(typeof compileOnly).toBe('function');
  });
});
