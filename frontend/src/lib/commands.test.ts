// The page's command map against the back end's command table: every command
// the page may call has a row and an installed handler, takes only argument
// keys its row reads, and every command the back end serves can be called by
// name from the page. The table is the one the build writes (tarnwick-ipc
// --commands, to build/commands.json); the page's keys are read from the map's
// types by the TypeScript checker.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { COMMANDS, type Invoke } from './commands';

interface Row {
  name: string;
  keys: string[];
  kind: string;
  lock: string;
  installed: boolean;
}

// The test runs under Node; the page's own types know nothing of its process.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
// Run from frontend/, as `npm test` and ctest do.
const frontendDir = ts.sys.getCurrentDirectory();
const tablePath = env.TARNWICK_COMMANDS_JSON ?? `${frontendDir}/../build/commands.json`;

function readRows(): Row[] {
  const text = ts.sys.readFile(tablePath);
  if (text === undefined) {
    throw new Error(`${tablePath} is missing: build the back end first (scripts/build)`);
  }
  return JSON.parse(text) as Row[];
}

/** Each page command's argument keys, from the types of COMMANDS in commands.ts. */
function pageKeys(): Map<string, string[]> {
  const file = `${frontendDir}/src/lib/commands.ts`;
  const program = ts.createProgram([file], {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
  });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  if (!source) throw new Error(`cannot read ${file}`);
  const symbol = checker
    .getSymbolsInScope(source, ts.SymbolFlags.Variable)
    .find((s) => s.getName() === 'COMMANDS');
  if (!symbol) throw new Error('COMMANDS not found in commands.ts');
  const commands = checker.getTypeOfSymbolAtLocation(symbol, source);
  const out = new Map<string, string[]>();
  for (const command of commands.getProperties()) {
    const entry = checker.getTypeOfSymbolAtLocation(command, source);
    const args = entry.getProperty('args');
    if (!args) throw new Error(`${command.getName()} has no args type`);
    const argsType = checker.getTypeOfSymbolAtLocation(args, source);
    // A union (either of two keys) contributes the keys of all its members.
    const members = argsType.isUnion() ? argsType.types : [argsType];
    const keys = new Set<string>();
    for (const member of members) {
      if (member.flags & ts.TypeFlags.Void) continue;
      for (const key of checker.getPropertiesOfType(checker.getApparentType(member))) keys.add(key.getName());
    }
    out.set(command.getName(), [...keys]);
  }
  return out;
}

const pageNames = Object.keys(COMMANDS);

describe('command map', () => {
  const rows = readRows();
  const byName = new Map(rows.map((r) => [r.name, r]));
  const keysOfPage = pageKeys();

  it('reads the table and the page map it compares', () => {
    expect(rows.length).toBeGreaterThan(100);
    expect(byName.size).toBe(rows.length);
    expect(keysOfPage.size).toBe(pageNames.length);
    expect(keysOfPage.get('graph_page')).toEqual(['path', 'start', 'count']);
  });

  it('calls only commands that have a row and an installed handler', () => {
    expect(pageNames.filter((n) => !byName.has(n))).toEqual([]);
    expect(pageNames.filter((n) => byName.get(n)?.installed === false)).toEqual([]);
  });

  it('covers every command the back end has a handler for', () => {
    const page = new Set(pageNames);
    expect(rows.filter((r) => r.installed && !page.has(r.name)).map((r) => r.name)).toEqual([]);
  });

  it('sends only argument keys the rows read', () => {
    const unknown: string[] = [];
    for (const [name, keys] of keysOfPage) {
      const row = byName.get(name);
      if (!row) continue;
      for (const key of keys) if (!row.keys.includes(key)) unknown.push(`${name}.${key}`);
    }
    expect(unknown).toEqual([]);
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
