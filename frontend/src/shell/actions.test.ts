// The page's actions against the command table: every command the page runs
// as an action (through `run`, `steps` or a step's `act`) declares what it
// changes, and no component runs an action through a raw `invoke`, which would
// skip its log entry, busy state and refresh.
import { describe, expect, it } from 'vitest';
import { COMMANDS, effectOf, REFRESH_SCOPES, type CommandName } from '../lib/commands';

// Named from src/'s parent folder up, as "../changes/WorkingTree.svelte" (the glob names this folder's own "./").
const sources = Object.entries(
  import.meta.glob(['../**/*.{ts,svelte}', '!../**/*.test.ts', '!../**/*[Hh]arness*'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>,
).map(([file, text]) => [file.replace(/^\.\//, '../shell/'), text] as const);

const NAMES = new Set(Object.keys(COMMANDS));

/** The command names quoted in the first argument of every call of `callee` in `text`. */
function namesCalled(text: string, callee: RegExp): string[] {
  const found: string[] = [];
  for (const m of text.matchAll(new RegExp(`${callee.source}\\(`, 'g'))) {
    // The first argument ends at the first comma or closing parenthesis at its own depth.
    let depth = 0;
    let end = m.index + m[0].length;
    for (; end < text.length; end++) {
      const c = text[end];
      if (c === '(') depth++;
      else if (c === ')' && depth-- === 0) break;
      else if (c === ',' && depth === 0) break;
    }
    // Names inside a nested call of the argument belong to that call.
    let first = text.slice(m.index + m[0].length, end);
    for (let inner = first; (inner = first.replace(/\([^()]*\)/g, '')) !== first; ) first = inner;
    for (const q of first.matchAll(/'([a-z_]+)'/g)) if (NAMES.has(q[1])) found.push(q[1]);
  }
  return found;
}

/**
 * Actions still run with an injected `invoke` by view states that show their
 * outcome in place (the conflict editor, the reflog's recoveries and the
 * interactive rebase plan), and the background fetch, which by design has no
 * entry, no error shown and no refresh after a failure.
 */
const RAW_ACTIONS_ALLOWED: Record<string, string[]> = {
  '../shell/state/sync.svelte.ts': ['fetch_remotes'],
  '../changes/conflicts.svelte.ts': ['resolve_conflict', 'resolve_conflict_custom', 'write_workdir_file', 'stage_file'],
  '../history/reflog.svelte.ts': ['reset_to_commit', 'create_branch', 'checkout_branch', 'cherry_pick'],
  '../history/rebase.svelte.ts': ['interactive_rebase'],
  // The pull request panel shows its failures in place and logs nothing; it
  // has the shell read the list again or refresh after what it changed.
  '../pullrequests/panel.svelte.ts': [
    'checkout_pull_request',
    'merge_branch',
    'approve_pull_request',
    'merge_pull_request',
    'close_pull_request',
  ],
};

describe('actions', () => {
  it('reads the sources it checks', () => {
    const files = sources.map(([file]) => file);
    expect(files).toEqual(expect.arrayContaining(['../changes/WorkingTree.svelte', '../shell/shell.svelte.ts']));
  });

  it('every command run as an action declares the scopes it changes', () => {
    const run = sources.flatMap(([file, text]) =>
      namesCalled(text, /\b(?:run|act)/).map((name) => ({ file, name, effect: effectOf(name as CommandName) })),
    );
    expect(run.length).toBeGreaterThan(30);
    // A step may read between its actions (the rebase onto a branch reads its plan first).
    const reads = ['rebase_todo'];
    expect(run.filter((r) => r.effect === null && !reads.includes(r.name)).map((r) => `${r.file}: ${r.name}`)).toEqual([]);
  });

  it('declares only known scopes, and an action of a repository refreshes something or says why not', () => {
    for (const name of Object.keys(COMMANDS) as CommandName[]) {
      const effect = effectOf(name);
      if (!effect) continue;
      expect(effect.changes.filter((s) => !REFRESH_SCOPES.includes(s)), name).toEqual([]);
      // Clone and the account vault change nothing of an open repository.
      if (effect.repo) expect(effect.changes.length, name).toBeGreaterThan(0);
      else expect(effect.changes, name).toEqual([]);
    }
  });

  it('no component runs an action through a raw invoke', () => {
    const raw = sources.flatMap(([file, text]) =>
      namesCalled(text, /\binvoke/)
        .filter((name) => effectOf(name as CommandName) !== null)
        .filter((name) => !RAW_ACTIONS_ALLOWED[file]?.includes(name))
        .map((name) => `${file}: ${name}`),
    );
    expect(raw).toEqual([]);
  });

  it.each([
    ["await run('delete_tag', { name });", /\brun/, ['delete_tag']],
    ["this.run(kind === 'continue' ? 'continue_operation' : 'abort_operation', {}, { title: 'pull' })", /\brun/, ['continue_operation', 'abort_operation']],
    ["act(stage ? 'stage_file' : 'unstage_file', { file: f(x, 'push') })", /\bact/, ['stage_file', 'unstage_file']],
    ["invoke('status', { path })", /\binvoke/, ['status']],
    ["rerun('delete_tag')", /\brun/, []],
    ["act(() => launch(invoke('open_in_terminal', { path })))", /\bact/, []],
  ] as const)('finds the command names of %j', (text, callee, names) => {
    expect(namesCalled(text, callee)).toEqual(names);
  });
});
