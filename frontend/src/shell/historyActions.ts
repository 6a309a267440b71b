// The actions the commit graph and the sidebar ask of the shell on the history
// and the references of the active repository: commit actions, merging, drop
// actions, fast-forwarding, opening a badge, deleting and naming branches.
// (Jumps, the graph scope and the multi-selection's actions are the shell's.)
//
// A question is always asked before anything runs (and so before the run sets
// `busy`): a declined question never leaves the window refusing later actions.
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { Run, RunOptions, RunSteps } from '../lib/run';
import type { GraphRow, MainView, RefInfo, RepoInfo } from '../lib/types';

export type CommitAction =
  | 'tag'
  | 'cherry-pick'
  | 'revert'
  | 'checkout'
  | 'reset-soft'
  | 'reset-mixed'
  | 'reset-hard'
  | 'export-patch';
export type MultiAction = 'cherry-pick' | 'squash' | 'revert';
export type DropAction = 'merge' | 'rebase' | 'cherry-pick' | 'reset-soft' | 'reset-mixed' | 'reset-hard';
export type DragSource =
  | { type: 'ref'; ref: RefInfo; commitId: string }
  | { type: 'commit'; commitId: string; summary: string };

export interface BranchForm {
  mode: 'create' | 'rename';
  target: string | null;
  targetSummary?: string;
  from?: string;
}

/** What the actions need of the shell. */
export interface HistoryHost {
  readonly repo: RepoInfo | null;
  readonly busy: boolean;
  /** Replaces the window's error text. */
  showError(text: string): void;
  /** For reads; actions go through `run` and `steps`. */
  invoke: Invoke;
  run: Run;
  steps: RunSteps;
  /** An OK/Cancel question; `okLabel` names a dangerous OK button. */
  confirm(text: string, okLabel?: string): Promise<boolean>;
  setView(view: MainView): void;
  closeRefMenu(): void;
  openTagForm(target: string | null): void;
  /** Saves a commit's patch to a file the user picks. */
  exportCommitPatch(id: string): void;
}

export const HARD_RESET_QUESTION = 'Hard reset discards ALL uncommitted changes. Reset anyway?';
const short = (id: string) => id.slice(0, 8);

/** What a logged history action's entry says: its title, command line, category and text when git printed nothing. */
interface Logged {
  title: string;
  line: string;
  category: string;
  done: string;
}

/** A commit action: one command on one commit with its entry. */
type CommitRun = (run: Run, options: RunOptions) => Promise<unknown>;

function commitRun(action: string, id: string): { log: Logged; run: CommitRun } | null {
  const s = short(id);
  switch (action) {
    case 'checkout':
      return {
        run: (run, options) => run('checkout_commit', { id }, options),
        log: { title: `Checkout commit ${s}`, line: `git checkout ${s}`, category: 'branch', done: `HEAD is now at ${s}` },
      };
    case 'cherry-pick':
      return {
        run: (run, options) => run('cherry_pick', { id }, options),
        log: { title: `Cherry-pick ${s}`, line: `git cherry-pick ${s}`, category: 'merge', done: `Cherry-picked ${s}` },
      };
    case 'revert':
      return {
        run: (run, options) => run('revert_commit', { id }, options),
        log: {
          title: `Revert commit ${s}`,
          line: `git revert --no-edit ${s}`,
          category: 'merge',
          done: `Reverted commit ${s}`,
        },
      };
    case 'reset-soft':
    case 'reset-mixed':
    case 'reset-hard': {
      const mode = action.slice('reset-'.length);
      return {
        run: (run, options) => run('reset_to_commit', { id, mode }, options),
        log: {
          title: `Reset (${mode}) to ${s}`,
          line: `git reset --${mode} ${s}`,
          category: 'git',
          done: `Reset to ${s} (${mode})`,
        },
      };
    }
    default:
      return null;
  }
}

export class HistoryActions {
  constructor(private readonly host: HistoryHost) {}

  private get ready(): RepoInfo | null {
    const repo = this.host.repo;
    return repo && !this.host.busy ? repo : null;
  }

  /** An operation that can stop at conflicts opens the working tree when it fails. */
  private get showConflicts(): RunOptions['failed'] {
    return () => this.host.setView('changes');
  }

  /** A commit action on one row. */
  async commitAction(action: CommitAction, row: Pick<GraphRow, 'id'>): Promise<void> {
    // An export only reads: it may run while another action is busy.
    if (action === 'export-patch') {
      if (this.host.repo) this.host.exportCommitPatch(row.id);
      return;
    }
    const repo = this.ready;
    if (!repo) return;
    if (action === 'tag') {
      this.host.openTagForm(row.id);
      return;
    }
    const run = commitRun(action, row.id);
    if (!run) return;
    if (action === 'reset-hard' && !(await this.host.confirm(HARD_RESET_QUESTION))) return;
    await this.runCommit(run);
  }

  private runCommit(commit: { log: Logged; run: CommitRun }): Promise<unknown> {
    return commit.run(this.host.run, { ...commit.log, failed: this.showConflicts });
  }

  /** Merges a branch name or commit id into HEAD. */
  async merge(name: string): Promise<boolean> {
    this.host.closeRefMenu();
    const repo = this.ready;
    if (!repo) return false;
    const ran = await this.host.run(
      'merge_branch',
      { name },
      {
        title: `Merge ${name} into ${repo.head}`,
        line: `git merge --no-edit ${name}`,
        category: 'merge',
        done: `Merged ${name} into ${repo.head}`,
        failed: this.showConflicts,
      },
    );
    return ran.ok;
  }

  /** The graph's merge request on a row, with the row's merge reference when it has one. */
  async mergeRow(row: GraphRow, label: string | null): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    if (!(await this.host.confirm(`Merge ${label ?? short(row.id)} into ${repo.head}?`))) return;
    await this.merge(label ?? row.id);
  }

  /** A sidebar branch dropped on the HEAD entry. */
  async mergeDropped(dragged: RefInfo, head: RefInfo): Promise<void> {
    if (!this.ready) return;
    if (!(await this.host.confirm(`Merge ${dragged.shortName} into ${head.shortName}?`))) return;
    await this.merge(dragged.shortName);
  }

  /**
   * Checks out a branch before a drop action; a remote branch gets its local
   * tracking branch. Not logged; a failure shows and stops the action.
   */
  private async checkoutFirst(repo: RepoInfo, name: string, remote: boolean): Promise<boolean> {
    if (name === repo.head && !repo.isDetached) return true;
    const ran = await this.host.run(remote ? 'checkout_remote_branch' : 'checkout_branch', { name }, { quiet: true });
    return ran.ok;
  }

  /** What the drop menu asks for after a badge or row was dropped on a row. */
  async dropAction(
    action: DropAction,
    source: DragSource,
    target: GraphRow,
    options: { targetBranch?: RefInfo } = {},
  ): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    if (action === 'cherry-pick') {
      if (source.type === 'commit') await this.commitAction('cherry-pick', { id: source.commitId });
      return;
    }
    if (source.type !== 'ref') return;
    const ref = source.ref;
    const isRemote = ref.kind === 'remoteBranch';
    if (action === 'merge') {
      const into = options.targetBranch;
      if (into && !(await this.checkoutFirst(repo, into.shortName, into.kind === 'remoteBranch'))) return;
      await this.merge(ref.shortName);
      return;
    }
    if (action === 'rebase') {
      const onto = options.targetBranch?.shortName ?? short(target.id);
      if (!(await this.host.confirm(`Rebase ${ref.shortName} onto ${onto}?`))) return;
      if (!(await this.checkoutFirst(repo, ref.shortName, isRemote))) return;
      await this.rebaseOnto(target.id, onto);
      return;
    }
    const run = commitRun(action, target.id);
    if (!run) return;
    if (action === 'reset-hard' && !(await this.host.confirm(HARD_RESET_QUESTION))) return;
    if (!(await this.checkoutFirst(repo, ref.shortName, isRemote))) return;
    if (this.ready) await this.runCommit(run);
  }

  /** Replays the checked-out branch's own commits on top of `onto`, as `git rebase <onto>` does. */
  private async rebaseOnto(onto: string, label: string): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    await this.host.steps(
      {
        title: `Rebase ${repo.head} onto ${label}`,
        line: `git rebase ${label}`,
        category: 'merge',
        done: `Rebased ${repo.head} onto ${label}`,
        failed: this.showConflicts,
      },
      async (act) => {
        // Every commit of the branch that the target lacks is picked; with none
        // left the branch ends at the target, as git's rebase leaves it.
        const todo = await act('rebase_todo', { onto });
        const steps = (Array.isArray(todo) ? todo : []).map((c) => ({ action: 'pick' as const, id: c.id }));
        return act('interactive_rebase', { onto, steps });
      },
    );
  }

  /** Fast-forwards a branch to a target (its upstream when none is given). */
  async fastForward(branch: string, target: string | null = null): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    const to = target ?? 'upstream';
    await this.host.run(
      'fast_forward_branch',
      { branchName: branch, target },
      {
        title: `Fast-forward ${branch} to ${to}`,
        line: `git fetch . ${to}:${branch}`,
        category: 'branch',
        done: `Fast-forwarded ${branch} to ${to}`,
      },
    );
  }

  /** A double click on a reference: checks it out (a tag as a detached checkout of its row). */
  async openRef(ref: RefInfo, row: Pick<GraphRow, 'id'> | null): Promise<void> {
    if (ref.isHead && ref.kind === 'localBranch') return;
    if (ref.kind === 'localBranch') await this.host.run('checkout_branch', { name: ref.shortName });
    else if (ref.kind === 'remoteBranch') await this.host.run('checkout_remote_branch', { name: ref.shortName });
    else if (row) await this.commitAction('checkout', row);
  }

  /**
   * Deletes a branch after a question. A branch holding commits no other
   * branch, remote branch or tag holds asks for an explicit choice naming how
   * many commits go, and the log shows the forced delete it amounts to.
   */
  async deleteBranch(ref: RefInfo): Promise<void> {
    this.host.closeRefMenu();
    const repo = this.ready;
    if (!repo) return;
    const name = ref.shortName;
    let lost: number;
    try {
      lost = await this.host.invoke('count_unmerged_commits', { path: repo.path, name });
    } catch (e) {
      this.host.showError(errorText(e));
      return;
    }
    if (lost === 0) {
      if (!(await this.host.confirm(`Delete branch ${name}?`))) return;
      await this.host.run('delete_branch', { name });
      return;
    }
    const commits = lost === 1 ? '1 commit' : `${lost} commits`;
    const question =
      `Branch ${name} is not merged: ${commits} will no longer be on any branch or tag ` +
      `(only the reflog keeps ${lost === 1 ? 'it' : 'them'} for a while).\n\nDelete branch ${name} anyway?`;
    if (!(await this.host.confirm(question, `Delete ${lost} unmerged ${lost === 1 ? 'commit' : 'commits'}`))) return;
    await this.host.run(
      'delete_branch',
      { name },
      { title: `Delete branch ${name}`, line: `git branch -D ${name}`, category: 'branch', done: `Deleted branch ${name}` },
    );
  }

  /** The branch name dialog's submit. */
  async submitBranchForm(form: BranchForm, name: string, checkout: boolean): Promise<void> {
    if (form.mode === 'rename') {
      if (form.from) await this.host.run('rename_branch', { name: form.from, newName: name });
      return;
    }
    if (!checkout) {
      await this.host.run('create_branch', { name, target: form.target });
      return;
    }
    if (!this.ready) return;
    await this.host.steps(
      {
        title: `Create and checkout branch ${name}`,
        line: `git checkout -b ${name}${form.target ? ` ${form.target}` : ''}`,
        category: 'branch',
        done: `Switched to a new branch '${name}'`,
      },
      async (act) => {
        await act('create_branch', { name, target: form.target });
        await act('checkout_branch', { name });
        return '';
      },
    );
  }

}
