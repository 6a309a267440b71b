import { describe, expect, it, vi } from 'vitest';
import { menuLabels, findMenuItem } from '../../lib/menu';
import type { PullRequestSummary } from '../../lib/types';
import {
  branchNameProblem,
  proposedPullRequestBranch,
  pullRequestBody,
  pullRequestGroupShown,
  pullRequestMenuEntries,
  pullRequestTitle,
} from './pullRequests';

const pr = (over: Partial<PullRequestSummary> = {}): PullRequestSummary => ({
  number: 12,
  title: 'New UI',
  author: 'alice',
  sourceBranch: 'feat/new ui',
  targetBranch: 'main',
  url: 'https://example/pull/12',
  isDraft: false,
  updatedAt: '',
  ...over,
});

describe('pull request entries', () => {
  it('proposes a branch name git takes', () => {
    expect(proposedPullRequestBranch(pr())).toBe('pr/12-feat_new_ui');
    expect(proposedPullRequestBranch(pr({ number: 5, sourceBranch: 'a~b^c:d@{e}' }))).toBe('pr/5-a_b_c_d__e_');
    expect(branchNameProblem(proposedPullRequestBranch(pr()), [])).toBeNull();
  });

  it('shows number, title, author and branches in the tooltip', () => {
    expect(pullRequestTitle(pr())).toBe('#12: New UI\nAuthor: alice\nBranch: feat/new ui → main');
  });

  it('offers checkout, the browser and the clipboard', () => {
    const actions = { refresh: vi.fn(), checkout: vi.fn(), openInBrowser: vi.fn(), copy: vi.fn() };
    const entries = pullRequestMenuEntries(pr(), actions);
    expect(menuLabels(entries)).toEqual(['Checkout as local branch…', 'Open in browser', 'Copy URL', 'Copy branch name']);
    findMenuItem(entries, 'Copy branch name')?.run();
    expect(actions.copy).toHaveBeenCalledWith('feat/new ui');
    findMenuItem(entries, 'Checkout as local branch…')?.run();
    expect(actions.checkout).toHaveBeenCalledWith(pr());
  });

  it.each([
    [true, [], true],
    [false, [], false],
    [false, [pr()], true],
  ])('the group shows with a provider (%s) or entries', (known, list, shown) => {
    expect(pullRequestGroupShown(known, list)).toBe(shown);
  });

  it('shows loading, the error, the empty notice or the list', () => {
    expect(pullRequestBody([], true, null)).toEqual({ kind: 'loading' });
    expect(pullRequestBody([pr()], true, null).kind).toBe('list');
    expect(pullRequestBody([], false, 'GitHub authentication error')).toEqual({
      kind: 'error',
      text: 'GitHub authentication error',
    });
    expect(pullRequestBody([], false, null)).toEqual({ kind: 'empty' });
  });

  it.each([
    ['', 'Branch name cannot be empty'],
    ['a b', 'No spaces or ~ ^ : ? * [ \\ characters'],
    ['a\\b', 'No spaces or ~ ^ : ? * [ \\ characters'],
    ['a..b', 'Cannot contain "..", "@{" or "//"'],
    ['a@{b', 'Cannot contain "..", "@{" or "//"'],
    ['/a', 'Cannot start or end with / or .'],
    ['a.', 'Cannot start or end with / or .'],
    ['a.lock', 'Cannot end with ".lock"'],
    ['@', 'Cannot be "@"'],
    ['main', 'Branch already exists'],
    ['pr/1-x', null],
  ])('branch name %j: %s', (name, problem) => {
    expect(branchNameProblem(name, ['main'])).toBe(problem);
  });
});
