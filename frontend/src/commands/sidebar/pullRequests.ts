// The sidebar's pull request group: what an entry shows, what its menu offers
// and the branch name a checkout proposes. Plain functions; the group's
// component and the shell carry the actions out.
import { menuItem, type MenuEntry } from '../../lib/menu';
import type { PullRequestSummary } from '../../lib/types';

/** What the pull request entries offer; the shell carries each out. */
export interface PullRequestActions {
  /** Reads the list again. */
  refresh: () => void;
  /** Asks for a branch name and checks the request's head out into it. */
  checkout: (pr: PullRequestSummary) => void;
  /** Opens the request's web page in the browser. */
  openInBrowser: (pr: PullRequestSummary) => void;
  copy: (text: string) => void;
  /** Shows the request in the pull request panel. */
  select?: (pr: PullRequestSummary) => void;
  /** Opens the create pull request dialog; the group's header offers it. */
  create?: () => void;
}

/** "pr/<number>-<source branch>", every character git might refuse in a name replaced by "_". */
export function proposedPullRequestBranch(pr: PullRequestSummary): string {
  return `pr/${pr.number}-${pr.sourceBranch.replace(/[^A-Za-z0-9._-]/g, '_')}`;
}

/** The entry's tooltip. */
export function pullRequestTitle(pr: PullRequestSummary): string {
  return `#${pr.number}: ${pr.title}\nAuthor: ${pr.author}\nBranch: ${pr.sourceBranch} → ${pr.targetBranch}`;
}

export function pullRequestMenuEntries(pr: PullRequestSummary, actions: PullRequestActions): MenuEntry[] {
  const select = actions.select;
  return [
    ...(select ? [menuItem('View details & diff', () => select(pr))] : []),
    menuItem('Checkout as local branch…', () => actions.checkout(pr)),
    menuItem('Open in browser', () => actions.openInBrowser(pr), { disabled: pr.url === '' }),
    menuItem('Copy URL', () => actions.copy(pr.url), { disabled: pr.url === '' }),
    menuItem('Copy branch name', () => actions.copy(pr.sourceBranch)),
  ];
}

/** The group shows when the remotes name a hosting provider, or when it has entries. */
export function pullRequestGroupShown(providerKnown: boolean, list: readonly PullRequestSummary[]): boolean {
  return providerKnown || list.length > 0;
}

/** What the group's body shows, the first that applies. */
export type PullRequestBody =
  | { kind: 'loading' }
  | { kind: 'error'; text: string }
  | { kind: 'empty' }
  | { kind: 'list'; items: readonly PullRequestSummary[] };

export function pullRequestBody(
  list: readonly PullRequestSummary[],
  loading: boolean,
  error: string | null,
): PullRequestBody {
  if (loading && list.length === 0) return { kind: 'loading' };
  if (error !== null) return { kind: 'error', text: error };
  if (list.length === 0) return { kind: 'empty' };
  return { kind: 'list', items: list };
}

/** `branchNameProblem`: why a name cannot be a new branch, or null. */
export function branchNameProblem(name: string, localBranches: readonly string[]): string | null {
  if (name === '') return 'Branch name cannot be empty';
  if (/[\s~^:?*[\\]/.test(name)) return 'No spaces or ~ ^ : ? * [ \\ characters';
  if (name.includes('..') || name.includes('@{') || name.includes('//')) return 'Cannot contain "..", "@{" or "//"';
  if (/^[/.]|[/.]$/.test(name)) return 'Cannot start or end with / or .';
  if (name.endsWith('.lock')) return 'Cannot end with ".lock"';
  if (name === '@') return 'Cannot be "@"';
  if (localBranches.includes(name)) return 'Branch already exists';
  return null;
}
