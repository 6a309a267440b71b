import { render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { menuLabels, findMenuItem } from '../../lib/menu';
import type { PullRequestSummary } from '../../lib/types';
import { listedPullRequests } from '../../pullrequests/pullRequests';
import RepoSidebar from './RepoSidebar.svelte';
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

describe('a pull request list the page cannot tell apart', () => {
  it.each([
    ['a repeated number keeps its first entry', [pr({ number: 3, title: 'first' }), pr({ number: 3, title: 'again' })], [[3, 'first']]],
    ['a number the back end could not read (0) is left out', [pr({ number: 0 }), pr({ number: 7 })], [[7, 'New UI']]],
    ['entries without a whole positive number are left out', [pr({ number: -1 }), pr({ number: 1.5 }), null, pr({ number: 2 })], [[2, 'New UI']]],
    ['an answer that is no list reads as empty', { items: [pr()] }, []],
  ])('%s', (_name, list, want) => {
    expect(listedPullRequests(list).map((p) => [p.number, p.title])).toEqual(want);
  });

  it('shows the entries of a list with repeated numbers and leaves the loading state', () => {
    const props = {
      path: '/r',
      refs: [],
      headRef: null,
      stashes: [],
      worktrees: [],
      submodules: [],
      identity: null,
      remotes: [],
      credMode: 'default',
      view: 'history' as const,
      busy: false,
      isMerging: false,
      changeCount: 0,
      selectedStashIndex: null,
      actions: {} as never,
      worktreeActions: {} as never,
      providerKnown: true,
      pullRequestActions: { refresh: vi.fn(), checkout: vi.fn(), openInBrowser: vi.fn(), copy: vi.fn() },
      pullRequests: [] as PullRequestSummary[],
      pullRequestsLoading: true,
      onview: vi.fn(),
      onjump: vi.fn(),
      onopenref: vi.fn(),
      onmergedrop: vi.fn(),
      oncreatebranch: vi.fn(),
      onselectstash: vi.fn(),
      onopentab: vi.fn(),
    };
    const shown = render(RepoSidebar, { props });
    const group = () => shown.container.querySelector('.pr-group')!;
    expect(group().textContent).toContain('Loading pull requests…');
    shown.rerender({ ...props, pullRequests: [pr({ number: 4 }), pr({ number: 4 }), pr({ number: 0 }), pr({ number: 5 })], pullRequestsLoading: false });
    flushSync();
    expect([...group().querySelectorAll('[data-pr]')].map((b) => b.getAttribute('data-pr'))).toEqual(['4', '5']);
    expect(group().textContent).not.toContain('Loading');
    shown.unmount();
  });
});
