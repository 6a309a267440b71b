// What the pull request panel computes from the records the hosting commands
// answer: the state badge, the check and review counts, the merge methods a
// provider offers and the merge arguments. Everything here is pure.
import type {
  CreatedPullRequest,
  HostingProvider,
  PullRequestCheck,
  PullRequestDetails,
  PullRequestReview,
  PullRequestSummary,
} from '../lib/types';

export type BadgeTone = 'open' | 'closed' | 'merged' | 'draft' | 'other';

/** The state badge: "Draft" for a draft, else the state in capitals, coloured by state. */
export function stateBadge(details: PullRequestDetails | null, pr: PullRequestSummary): { text: string; tone: BadgeTone } {
  const draft = details ? details.isDraft : pr.isDraft;
  if (draft) return { text: 'Draft', tone: 'draft' };
  const state = details?.state || 'open';
  const tone: BadgeTone = state === 'open' || state === 'closed' || state === 'merged' ? state : 'other';
  return { text: state.toUpperCase(), tone };
}

const FAILED = new Set(['failure', 'timed_out', 'action_required']);

export interface CheckCounts {
  failed: number;
  running: number;
  passed: number;
}

export function checkCounts(checks: PullRequestCheck[]): CheckCounts {
  return {
    failed: checks.filter((c) => c.conclusion !== null && FAILED.has(c.conclusion)).length,
    running: checks.filter((c) => c.status !== 'completed').length,
    passed: checks.filter((c) => c.conclusion === 'success').length,
  };
}

/** The icon of a check's row. */
export function checkIcon(check: PullRequestCheck): string {
  if (check.conclusion === 'success') return '✓';
  if (check.conclusion === 'failure') return '✕';
  if (check.status !== 'completed') return '●';
  return '○';
}

export interface ReviewSummary {
  approvedBy: string[];
  changesRequestedBy: string[];
}

export function reviewSummary(reviews: PullRequestReview[]): ReviewSummary {
  return {
    approvedBy: reviews.filter((r) => r.state === 'APPROVED').map((r) => r.user),
    changesRequestedBy: reviews.filter((r) => r.state === 'CHANGES_REQUESTED').map((r) => r.user),
  };
}

/** The service says it cannot merge cleanly; "dirty" counts even while `mergeable` is undecided. */
export const isConflicted = (d: PullRequestDetails) => d.mergeable === false || d.mergeableState === 'dirty';

export type MergeMethod = 'merge' | 'squash' | 'rebase';

export const MERGE_METHODS: { value: MergeMethod; label: string; help: string }[] = [
  {
    value: 'merge',
    label: 'Create a merge commit',
    help: 'All commits will be preserved in the destination branch with a merge commit.',
  },
  {
    value: 'squash',
    label: 'Squash and merge',
    help: 'Combine all commits from this branch into one commit in the destination.',
  },
  {
    value: 'rebase',
    label: 'Rebase and merge',
    help: 'Rebase all commits onto the destination branch without a merge commit.',
  },
];

/** GitLab merges a merge request by rebase only on request: that method is not offered there. */
export const mergeMethodsFor = (provider: HostingProvider | null) =>
  provider === 'gitlab' ? MERGE_METHODS.filter((m) => m.value !== 'rebase') : MERGE_METHODS;

/** The arguments of merge_pull_request; blank texts are left to the service's defaults. */
export function mergeArgs(
  method: MergeMethod,
  title: string,
  message: string,
  provider: HostingProvider | null,
): { mergeMethod: MergeMethod; commitTitle: string | null; commitMessage: string | null } {
  const mergeMethod = provider === 'gitlab' && method === 'rebase' ? 'merge' : method;
  const t = title.trim();
  const m = message.trim();
  return { mergeMethod, commitTitle: t ? t : null, commitMessage: m ? m : null };
}

/** The merge dialog's texts as the details preset them. */
export function mergePreset(d: PullRequestDetails): { title: string; message: string } {
  return { title: `${d.title} (#${d.number})`, message: (d.body ?? '').slice(0, 300) };
}

/**
 * What a create's answer leaves to show: the new request to list and select,
 * or, when the service made it but its answer could not be read, nothing to
 * select and the text that says so (the list, read again after every create,
 * holds the request).
 */
export function afterCreate(answer: PullRequestSummary & Partial<Pick<CreatedPullRequest, 'answerError'>>): {
  created: PullRequestSummary | null;
  notice: string | null;
} {
  if (answer.answerError) return { created: null, notice: answer.answerError };
  const { answerError: _unused, ...created } = answer;
  return { created, notice: null };
}

/** "Updated …" in the user's locale; the raw text when it is no time. */
export function updatedText(raw: string): string {
  const time = new Date(raw);
  if (Number.isNaN(time.getTime())) return raw;
  return time.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

/**
 * The open pull requests as the page lists them: one entry per number (the
 * first one), entries without a positive whole number left out (a number the
 * back end could not read comes as 0), and an answer that is no list read as
 * an empty one. The number is what the page tells entries apart by.
 */
export function listedPullRequests(list: unknown): PullRequestSummary[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<number>();
  return list.filter((pr): pr is PullRequestSummary => {
    const n = (pr as Partial<PullRequestSummary> | null)?.number;
    if (typeof n !== 'number' || !Number.isInteger(n) || n <= 0 || seen.has(n)) return false;
    seen.add(n);
    return true;
  });
}
