// The bisect bar's state and steps: marking the checked-out commit, the
// script run that lets git drive the search, and ending the session. Every
// step runs through the shell's `run`, which logs it and reads the repository
// (and with it the session's status) again; the bar shows its own error line.
import { keptText } from '../lib/output';
import type { Run } from '../lib/run';
import type { BisectDecision, BisectStatus, CommitSummary } from '../lib/types';

export const DEFAULT_SCRIPT = 'npm test';
export const RUNNING_TEXT = 'Running automated bisect script…\n';

/** The estimate after the current commit: "~3 steps left (7 revisions)"; null without a count. */
export function estimateText(status: Pick<BisectStatus, 'stepsRemaining' | 'commitsRemaining'>): string | null {
  const n = status.stepsRemaining;
  if (n === null || n === undefined) return null;
  const steps = `~${n} ${n === 1 ? 'step' : 'steps'} left `;
  return status.commitsRemaining === null || status.commitsRemaining === undefined
    ? steps
    : `${steps}(${status.commitsRemaining} revisions)`;
}

/**
 * The commit git has checked out for testing, or null while it has none: git
 * picks one only once it knows a bad and a good commit, and none when no
 * candidate is left. Until then HEAD is wherever the session started (the
 * branch tip, after a start from an older bad commit), not a commit to test.
 */
export function testedCommit(
  status: Pick<BisectStatus, 'currentCommit' | 'badCommit' | 'goodCommits' | 'commitsRemaining'>,
): CommitSummary | null {
  if (!status.badCommit || (status.goodCommits ?? []).length === 0 || status.commitsRemaining === 0) return null;
  return status.currentCommit ?? null;
}

/** What git waits for while it has no commit to test ("waiting for good commit(s), bad commit known"), from its log. */
export function waitingText(status: Pick<BisectStatus, 'log'>): string | null {
  const last = status.log?.at(-1) ?? '';
  return last.startsWith('# status: ') ? last.slice('# status: '.length) : null;
}

const DECISION_TITLES: Record<BisectDecision, string> = {
  good: 'Bisect: mark good',
  bad: 'Bisect: mark bad',
  skip: 'Bisect: skip commit',
};

export class BisectBarState {
  busy = $state(false);
  error = $state('');
  message = $state('');
  scriptOpen = $state(false);
  script = $state(DEFAULT_SCRIPT);
  console = $state<string | null>(null);

  constructor(private readonly run: () => Run) {}

  get canRunScript(): boolean {
    return !this.busy && this.script.trim() !== '';
  }

  async mark(decision: BisectDecision): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      const ran = await this.run()(
        'bisect_step',
        { decision },
        {
          title: DECISION_TITLES[decision],
          line: `git bisect ${decision}`,
          category: 'git',
          done: (r) => r.message,
          showError: (t) => (this.error = t),
        },
      );
      if (ran.ok) this.message = keptText(ran.value.message);
    } finally {
      this.busy = false;
    }
  }

  async reset(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.error = '';
    try {
      await this.run()(
        'bisect_reset',
        {},
        {
          title: 'Bisect: finish and reset',
          line: 'git bisect reset',
          category: 'git',
          done: 'Bisect session ended',
          showError: (t) => (this.error = t),
        },
      );
    } finally {
      this.busy = false;
    }
  }

  async runScript(): Promise<void> {
    const script = this.script.trim();
    if (script === '' || this.busy) return;
    this.busy = true;
    this.error = '';
    this.console = RUNNING_TEXT;
    try {
      const ran = await this.run()(
        'bisect_run',
        { script },
        {
          title: 'Bisect: run script',
          line: `git bisect run sh -c ${JSON.stringify(script)}`,
          category: 'git',
          done: (r) => r.message,
          showError: (t) => {
            this.error = t;
            if (t !== '') this.console = `Error running script: ${t}`;
          },
        },
      );
      if (ran.ok) this.console = keptText(ran.value.message);
    } finally {
      this.busy = false;
    }
  }
}
