import { describe, expect, it } from 'vitest';
import { buildFileTree, collectTreeFiles, statusLetter, type TreeNode } from './fileTree';
import { escapeIgnoreText, ignoreEntries } from './ignore';
import { amendFill, buildMessage, counterClass, draftText, isTypeActive, splitMessage, toggleType } from './composer';
import { findMenuItem, menuLabels } from '../lib/menu';
import { stageAllWarning, stepSelection, workingFileMenuEntries, type WorkingFileMenuActions } from './worktree';

// "name(count)[children]" for folders, "name" for files.
function shape(node: TreeNode): string {
  return node.children
    .map((c) => (c.isDir ? `${c.name}(${c.fileCount})[${shape(c)}]` : c.name))
    .join(' ');
}

describe('buildFileTree', () => {
  it.each([
    [['src/a/b/x.ts', 'src/a/b/y.ts'], 'src/a/b(2)[x.ts y.ts]'],
    [['z.txt', 'a/q.txt'], 'a(1)[q.txt] z.txt'],
    [['b.txt', 'A.txt', 'a.txt'], 'a.txt A.txt b.txt'],
    [['a/b/c/d.txt', 'a/e.txt'], 'a(2)[b/c(1)[d.txt] e.txt]'],
    [['a\\b\\x.txt', 'a/b/y.txt'], 'a/b(2)[x.txt y.txt]'],
    [['top.txt'], 'top.txt'],
  ])('%j', (paths, want) => {
    expect(shape(buildFileTree(paths.map((path) => ({ path }))))).toBe(want);
  });

  it('keeps each item path and hands over files of a folder in display order', () => {
    const root = buildFileTree([{ path: 'd\\z.txt' }, { path: 'd/e/a.txt' }, { path: 'd/b.txt' }]);
    expect(root.fileCount).toBe(3);
    expect(collectTreeFiles(root.children[0]).map((i) => i.path)).toEqual(['d/e/a.txt', 'd/b.txt', 'd\\z.txt']);
    expect(root.children[0].children[0].path).toBe('d/e');
  });

  it.each([
    [{ path: 'a', status: 'added', isConflicted: true }, '!'],
    [{ path: 'a', status: 'deleted', statusLabel: 'X' }, 'X'],
    [{ path: 'a', status: 'renamed' }, 'R'],
    [{ path: 'a' }, 'M'],
  ])('status letter of %j is %s', (item, want) => expect(statusLetter(item)).toBe(want));
});

describe('ignore patterns', () => {
  it.each([
    ['plain/file.txt', 'plain/file.txt'],
    ['a*b?c[d]', 'a\\*b\\?c\\[d]'],
    ['back\\slash', 'back\\\\slash'],
    ['!bang', '\\!bang'],
    ['#hash', '\\#hash'],
    ['trail  ', 'trail\\ \\ '],
    ['mid dle', 'mid dle'],
  ])('escapes %j', (text, want) => expect(escapeIgnoreText(text)).toBe(want));

  it.each(['a\nb', 'a\rb'])('refuses a line break in %j', (text) => {
    expect(() => escapeIgnoreText(text)).toThrowError(/line break/);
  });

  it.each([
    ['app.log', ['Ignore /app.log', 'Ignore *.log'], ['/app.log', '*.log']],
    ['a.d/f', ['Ignore /f', 'Ignore /a.d/'], ['/a.d/f', '/a.d/']],
    ['src/.env', ['Ignore /.env', 'Ignore /src/'], ['/src/.env', '/src/']],
    ['x/y.t*', ['Ignore /y.t*', 'Ignore *.t*', 'Ignore /x/'], ['/x/y.t\\*', '*.t\\*', '/x/']],
    ['Makefile', ['Ignore /Makefile'], ['/Makefile']],
  ])('entries for %j', (path, labels, patterns) => {
    const entries = ignoreEntries(path);
    expect(entries.map((e) => e.label)).toEqual(labels);
    expect(entries.map((e) => e.pattern())).toEqual(patterns);
  });
});

describe('composer rules', () => {
  const empty = { subject: '', description: '' };
  const typed = { subject: 'Fix the parser', description: '' };
  const last = { summary: 'Add parser', body: 'Reads the grammar.' };
  it.each([
    // ticked, latest, fields at the tick, fields when the answer comes -> fields after
    [true, true, empty, empty, { subject: 'Add parser', description: 'Reads the grammar.' }],
    [true, true, typed, typed, { subject: 'Add parser', description: 'Reads the grammar.' }],
    [true, true, empty, typed, null],
    [true, true, empty, { subject: '', description: 'why' }, null],
    [false, true, empty, empty, null],
    [true, false, empty, empty, null],
  ])('amend answer: ticked %s, latest %s, %j then %j -> %j', (ticked, latest, atTick, now, want) => {
    expect(amendFill({ ticked, latest, atTick, now, last })).toEqual(want);
  });
  it('an amended commit without a body leaves the description empty', () => {
    expect(amendFill({ ticked: true, latest: true, atTick: empty, now: empty, last: { summary: 's', body: null } })).toEqual({
      subject: 's',
      description: '',
    });
  });

  it.each([
    ['', ''],
    ['x'.repeat(50), ''],
    ['x'.repeat(51), 'warn'],
    ['x'.repeat(72), 'warn'],
    ['x'.repeat(73), 'danger'],
  ])('counter of a %#th summary', (summary, want) => expect(counterClass(summary)).toBe(want));

  it.each([
    ['fix(ui): crash', 'feat', 'feat: crash'],
    ['fix(ui): crash', 'fix', 'crash'],
    ['Feat!: x', 'feat', 'x'],
    ['update docs', 'docs', 'docs: update docs'],
    ['Fixed login', 'docs', 'docs: Fixed login'],
    ['testing things', 'test', 'test: testing things'],
    ['fixup!: squash me', 'fix', 'fix: squash me'],
    ['  ', 'chore', 'chore: '],
    ['chore: bump', 'perf', 'perf: bump'],
  ])('%j with chip %s gives %j', (summary, type, want) => expect(toggleType(summary, type)).toBe(want));

  it.each([
    ['fix(ui): crash', 'fix', true],
    ['Feat!: x', 'feat', true],
    ['Fixed login', 'fix', false],
    ['fixup!: x', 'fix', false],
    ['docs: x', 'fix', false],
  ])('%j activates %s: %s', (summary, type, want) => expect(isTypeActive(summary, type)).toBe(want));

  it.each([
    ['', '', ''],
    ['Subject', 'Subject', ''],
    ['Subject\n\n\nBody', 'Subject', 'Body'],
    ['S\nB\n\nC', 'S', 'B\n\nC'],
  ])('splits %j', (text, subject, description) => expect(splitMessage(text)).toEqual({ subject, description }));

  it.each([
    ['S', '  ', 'S'],
    ['S', 'D', 'S\n\nD'],
    [' ', '\n', null],
  ])('draft of %j / %j', (s, d, want) => expect(draftText(s, d)).toBe(want));

  const trailer = 'Signed-off-by: Ann <ann@example.com>';
  it.each([
    [' Sum ', '', null, 'Sum'],
    ['Sum', ' Body \n', null, 'Sum\n\nBody'],
    ['Sum', '', trailer, `Sum\n\n${trailer}`],
    ['Sum', 'Body', trailer, `Sum\n\nBody\n\n${trailer}`],
    ['Sum', `Body\n\n${trailer}\n`, trailer, `Sum\n\nBody\n\n${trailer}`],
  ])('message of %j / %j with trailer %j', (s, d, t, want) => expect(buildMessage(s, d, t)).toBe(want));
});

describe('working tree rules', () => {
  const order = [
    { path: 'a', staged: true },
    { path: 'a', staged: false },
    { path: 'b', staged: false },
  ];
  it.each([
    [null, 1, order[0]],
    [null, -1, order[2]],
    [order[0], 1, order[1]],
    [order[2], 1, order[2]],
    [order[0], -1, order[0]],
    [{ path: 'gone', staged: true }, -1, order[2]],
  ] as const)('from %j step %d', (current, step, want) => expect(stepSelection(order, current, step)).toEqual(want));

  it('stage-all warning lists five files and counts the rest', () => {
    const locked = Array.from({ length: 7 }, (_, i) => ({ path: `f${i}`, owner: 'bob' }));
    const text = stageAllWarning(locked);
    expect(text.split('\n').filter((l) => l.startsWith('•'))).toHaveLength(5);
    expect(text).toContain('\n...and 2 more\n');
  });
});

describe('the file menu of the working tree', () => {
  const entry = (staged: boolean, unstaged: boolean) => ({
    path: 'src/a.log',
    oldPath: null,
    staged: staged ? ('modified' as const) : null,
    unstaged: unstaged ? ('modified' as const) : null,
    isConflicted: false,
    isSubmodule: false,
  });
  const recorder = (optional: boolean) => {
    const calls: string[] = [];
    const log = (name: string) => (x: unknown) => void calls.push(`${name} ${JSON.stringify(x)}`);
    const actions: WorkingFileMenuActions = {
      stage: log('stage'),
      unstage: log('unstage'),
      discard: log('discard'),
      ignore: (pattern) => void calls.push(`ignore ${pattern()}`),
      open: log('open'),
      reveal: log('reveal'),
      copy: log('copy'),
      ...(optional ? { stash: log('stash'), insight: (p: string, m: string) => void calls.push(`${m} ${p}`) } : {}),
    };
    return { calls, actions };
  };
  const tail = ['# Add to .gitignore', 'Ignore /a.log', 'Ignore *.log', 'Ignore /src/', '-', 'Open', 'Reveal in File Manager', 'Copy path', 'Copy full path'];

  it.each([
    ['partly staged, with every callback', entry(true, true), true, ['Stage file', 'Unstage file', 'Discard changes…', 'Stash file…', '-', 'View file history…', 'Blame file…', '-']],
    ['staged only, without stash and insight', entry(true, false), false, ['Unstage file', '-']],
    ['no longer listed', undefined, false, ['-']],
  ])('%s', (_name, e, optional, head) => {
    const labels = menuLabels(workingFileMenuEntries('/r', 'src/a.log', e, recorder(optional).actions));
    expect(labels).toEqual(['# a.log', ...head, ...tail]);
  });

  it('every entry acts on the path it was built for', () => {
    const { calls, actions } = recorder(true);
    const entries = workingFileMenuEntries('/r', 'src/a.log', entry(true, true), actions);
    for (const label of ['Stage file', 'Unstage file', 'Discard changes…', 'Stash file…', 'View file history…', 'Blame file…', 'Ignore *.log', 'Open', 'Reveal in File Manager', 'Copy path', 'Copy full path']) {
      void findMenuItem(entries, label)!.run();
    }
    expect(calls).toEqual([
      'stage "src/a.log"',
      'unstage "src/a.log"',
      'discard "src/a.log"',
      'stash ["src/a.log"]',
      'history src/a.log',
      'blame src/a.log',
      'ignore *.log',
      'open "src/a.log"',
      'reveal "src/a.log"',
      'copy "src/a.log"',
      'copy "/r/src/a.log"',
    ]);
  });
});
