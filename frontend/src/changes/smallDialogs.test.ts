import { describe, expect, it } from 'vitest';
import { resolveAgainst } from '../lib/paths';
import { branchNameRules } from './branchName';
import {
  addWorktreeArgs,
  canAddWorktree,
  canConfirmPrompt,
  freeBranches,
  initialWorktreeForm,
  stashSubmission,
  type AddWorktreeForm,
} from './smallDialogs';

describe('branch name rules with the local branches', () => {
  it.each([
    [' main ', 'Branch already exists'],
    ['feature/x', null],
    ['main.lock', 'Cannot end with ".lock"'],
  ])('%j → %s', (name, want) => expect(branchNameRules(name, ['main', 'main.lock'])).toBe(want));
});

describe('the stash dialog', () => {
  it.each<[string, string[] | null, object]>([
    ['  ', ['a.txt'], { message: null, paths: ['a.txt'] }],
    [' wip ', [], { message: 'wip', paths: null }],
    ['x', null, { message: 'x', paths: null }],
  ])('message %j with %j', (message, paths, want) => {
    expect(stashSubmission(message, true, false, paths)).toEqual({ includeUntracked: true, keepIndex: false, ...want });
  });
});

describe('the add worktree dialog', () => {
  const form = (extra: Partial<AddWorktreeForm>): AddWorktreeForm => ({
    path: '../wt',
    mode: 'new',
    branch: '',
    newBranch: 'topic',
    ...extra,
  });
  it.each<[string, Partial<AddWorktreeForm>, boolean, boolean]>([
    ['a new branch', {}, false, true],
    ['while adding', {}, true, false],
    ['a blank path', { path: '  ' }, false, false],
    ['a new branch named like a local one', { newBranch: 'main' }, false, false],
    ['a bad new name', { newBranch: 'a b' }, false, false],
    ['an existing branch', { mode: 'existing', branch: 'main', newBranch: '' }, false, true],
  ])('%s', (_name, extra, adding, want) => expect(canAddWorktree(form(extra), ['main'], adding)).toBe(want));

  it('offers no branch a worktree has checked out', () => {
    expect(freeBranches(['main', 'side', 'wt', 'free'], ['main', null, 'wt'])).toEqual(['side', 'free']);
    expect(freeBranches(['main'], ['main'])).toEqual([]);
  });

  it.each<[string, string | undefined, (string | null)[], Partial<AddWorktreeForm>]>([
    ['the first free branch', undefined, ['main'], { mode: 'existing', branch: 'side' }],
    ['the branch whose menu opened it', 'free', ['main'], { mode: 'existing', branch: 'free' }],
    ['the first free one when that branch is checked out elsewhere', 'wt', ['main', 'wt'], { mode: 'existing', branch: 'side' }],
    ['a new branch when none is free', 'main', ['main', 'side', 'wt', 'free'], { mode: 'new', branch: '' }],
  ])('opens with %s', (_name, branch, checkedOut, want) => {
    expect(initialWorktreeForm(['main', 'side', 'wt', 'free'], checkedOut, branch)).toEqual({ path: '', newBranch: '', ...want });
  });

  it('sends the trimmed path and the chosen kind of branch only', () => {
    expect(addWorktreeArgs(form({ path: ' ../wt ', newBranch: ' topic ' }))).toEqual({
      worktreePath: '../wt',
      branch: null,
      newBranch: 'topic',
    });
    expect(addWorktreeArgs(form({ mode: 'existing', branch: 'main' }))).toEqual({
      worktreePath: '../wt',
      branch: 'main',
      newBranch: null,
    });
  });

  it.each([
    ['/home/u/repo', '../worktree', '/home/u/worktree'],
    ['/home/u/repo/', './a/../b/', '/home/u/repo/b'],
    ['/home/u/repo', '/abs/path', '/abs/path'],
    ['/r', '../../..', '/'],
    ['C:\\work\\repo', '..\\wt', 'C:\\work\\wt'],
  ])('%s + %s → %s', (base, path, want) => expect(resolveAgainst(base, path)).toBe(want));
});

describe('the prompt', () => {
  const noSpaces = (v: string) => (v.includes(' ') ? 'no spaces' : null);
  it.each<[string, boolean, ((v: string) => string | null) | undefined, boolean]>([
    ['', false, undefined, true],
    ['  ', true, undefined, false],
    ['x', true, noSpaces, true],
    ['x y', true, noSpaces, false],
  ])('%j (required %s)', (value, required, validation, want) =>
    expect(canConfirmPrompt(value, required, validation)).toBe(want),
  );
});
