// Fixture records for the page's tests: changed files and pull requests.
import type { ChangedFile, PullRequestDetails, PullRequestSummary } from './types';

export const changedFile = (path: string, extra: Partial<ChangedFile> = {}): ChangedFile => ({
  status: 'modified',
  path,
  oldPath: null,
  additions: 1,
  deletions: 0,
  isBinary: false,
  isSubmodule: false,
  isLfs: false,
  ...extra,
});

export const pullRequestSummary = (over: Partial<PullRequestSummary> = {}): PullRequestSummary => ({
  number: 42,
  title: 'Add <b>bold</b> feature',
  author: 'octo',
  sourceBranch: 'feature/x',
  targetBranch: 'main',
  url: 'https://github.com/o/r/pull/42',
  isDraft: false,
  updatedAt: '2026-12-01T10:00:00Z',
  ...over,
});

export const pullRequestDetails = (over: Partial<PullRequestDetails> = {}): PullRequestDetails => ({
  number: 42,
  title: 'Add feature',
  body: 'Why and how',
  author: 'octo',
  authorAvatar: null,
  state: 'open',
  isDraft: false,
  sourceBranch: 'feature/x',
  targetBranch: 'main',
  headSha: 'h'.repeat(40),
  baseSha: 'b'.repeat(40),
  mergeable: true,
  mergeableState: 'clean',
  reviews: [],
  checks: [],
  reviewsError: null,
  checksError: null,
  additions: 1,
  deletions: 0,
  changedFiles: 1,
  url: 'https://github.com/o/r/pull/42',
  updatedAt: '2026-12-01T10:00:00Z',
  createdAt: '2026-11-30T10:00:00Z',
  ...over,
});
