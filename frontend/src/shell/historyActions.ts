// The actions the commit graph and the sidebar ask of the shell on the history
// and the references of the active repository: commit actions, merging, drop
// actions, fast-forwarding, opening a badge, deleting and naming branches.
// (Jumps, the graph scope and the multi-selection's actions are the shell's.)
//
// A question is always asked before anything runs and before `busy` is set;
// `busy` covers exactly the run and is cleared on every path, so a declined
// question or a failure never leaves the window refusing later actions.
import type { CommandHandle, StartOptions } from '../lib/activity.svelte';
import type { Invoke, RepoArgsOf, RepoCommandName } from '../lib/commands';
import { errorText } from '../lib/errors';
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
  busy: boolean;
  errorText: string;
  invoke: Invoke;
  startLog(options: StartOptions): CommandHandle;
  /** An OK/Cancel question; `okLabel` names a dangerous OK button. */
  confirm(text: string, okLabel?: string): Promise<boolean>;
  refresh(): Promise<void>;
  setView(view: MainView): void;
  /** `runRepoCommand`: true when the command ran and succeeded. */
  runRepoCommand<K extends RepoCommandName>(command: K, args: RepoArgsOf<K>): Promise<boolean>;
  closeRefMenu(): void;
  openTagForm(target: string | null): void;
}

export const HARD_RESET_QUESTION = 'Hard reset discards ALL uncommitted changes. Reset anyway?';
const short = (id: string) => id.slice(0, 8);

interface Logged {
  title: string;
  command: string;
  category: string;
  done: string;
}

interface CommitRun {
  log: Logged;
  run: (invoke: Invoke, path: string) => Promise<unknown>;
}

function commitRun(action: string, id: string): CommitRun | null {
  const s = short(id);
  switch (action) {
    case 'checkout':
      return {
        run: (invoke, path) => invoke('checkout_commit', { path, id }),
        log: { title: `Checkout commit ${s}`, command: `git checkout ${s}`, category: 'branch', done: `HEAD is now at ${s}` },
      };
    case 'cherry-pick':
      return {
        run: (invoke, path) => invoke('cherry_pick', { path, id }),
        log: { title: `Cherry-pick ${s}`, command: `git cherry-pick ${s}`, category: 'merge', done: `Cherry-picked ${s}` },
      };
    case 'revert':
      return {
        run: (invoke, path) => invoke('revert_commit', { path, id }),
        log: {
          title: `Revert commit ${s}`,
          command: `git revert --no-edit ${s}`,
          category: 'merge',
          done: `Reverted commit ${s}`,
        },
      };
    case 'reset-soft':
    case 'reset-mixed':
    case 'reset-hard': {
      const mode = action.slice('reset-'.length);
      return {
        run: (invoke, path) => invoke('reset_to_commit', { path, id, mode }),
        log: {
          title: `Reset (${mode}) to ${s}`,
          command: `git reset --${mode} ${s}`,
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

  /**
   * Runs one logged command with `busy` set around it. On failure the error
   * shows, the entry fails and, for operations that can leave conflicts, the
   * working tree view opens. Refreshes afterwards unless told not to.
   */
  private async logged(
    repo: RepoInfo,
    log: Logged,
    steps: () => Promise<unknown>,
    { conflicts = false, refreshOnFailure = true } = {},
  ): Promise<boolean> {
    this.host.busy = true;
    let ok = false;
    try {
      const entry = this.host.startLog({
        title: log.title,
        command: log.command,
        category: log.category,
        repoPath: repo.path,
      });
      try {
        const output = await steps();
        const text = typeof output === 'string' ? output.trim() : '';
        entry.complete(text ? text : log.done);
        ok = true;
      } catch (e) {
        this.host.errorText = errorText(e);
        entry.fail(e, undefined, true);
        if (conflicts) this.host.setView('changes');
      }
    } finally {
      this.host.busy = false;
    }
    if (ok || refreshOnFailure) await this.host.refresh();
    return ok;
  }

  /** A commit action on one row. */
  async commitAction(action: CommitAction, row: Pick<GraphRow, 'id'>): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    if (action === 'tag') {
      this.host.openTagForm(row.id);
      return;
    }
    const run = commitRun(action, row.id);
    if (!run) return;
    if (action === 'reset-hard' && !(await this.host.confirm(HARD_RESET_QUESTION))) return;
    await this.runCommit(repo, run);
  }

  private runCommit(repo: RepoInfo, run: CommitRun): Promise<boolean> {
    return this.logged(repo, run.log, () => run.run(this.host.invoke, repo.path), { conflicts: true });
  }

  /** Merges a branch name or commit id into HEAD. */
  async merge(name: string): Promise<boolean> {
    this.host.closeRefMenu();
    const repo = this.ready;
    if (!repo) return false;
    return this.logged(
      repo,
      {
        title: `Merge ${name} into ${repo.head}`,
        command: `git merge --no-edit ${name}`,
        category: 'merge',
        done: `Merged ${name} into ${repo.head}`,
      },
      () => this.host.invoke('merge_branch', { path: repo.path, name }),
      { conflicts: true },
    );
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
    this.host.busy = true;
    try {
      await this.host.invoke(remote ? 'checkout_remote_branch' : 'checkout_branch', { path: repo.path, name });
    } catch (e) {
      this.host.errorText = errorText(e);
      return false;
    } finally {
      this.host.busy = false;
    }
    await this.host.refresh();
    return true;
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
    const now = this.ready;
    if (now) await this.runCommit(now, run);
  }

  /** Replays the checked-out branch's own commits on top of `onto`, as `git rebase <onto>` does. */
  private async rebaseOnto(onto: string, label: string): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    await this.logged(
      repo,
      {
        title: `Rebase ${repo.head} onto ${label}`,
        command: `git rebase ${label}`,
        category: 'merge',
        done: `Rebased ${repo.head} onto ${label}`,
      },
      async () => {
        // Every commit of the branch that the target lacks is picked; with none
        // left the branch ends at the target, as git's rebase leaves it.
        const todo = await this.host.invoke('rebase_todo', { path: repo.path, onto });
        const steps = (Array.isArray(todo) ? todo : []).map((c) => ({ action: 'pick' as const, id: c.id }));
        return this.host.invoke('interactive_rebase', { path: repo.path, onto, steps });
      },
      { conflicts: true },
    );
  }

  /** Fast-forwards a branch to a target (its upstream when none is given). */
  async fastForward(branch: string, target: string | null = null): Promise<void> {
    const repo = this.ready;
    if (!repo) return;
    const to = target ?? 'upstream';
    await this.logged(
      repo,
      {
        title: `Fast-forward ${branch} to ${to}`,
        command: `git fetch . ${to}:${branch}`,
        category: 'branch',
        done: `Fast-forwarded ${branch} to ${to}`,
      },
      () => this.host.invoke('fast_forward_branch', { path: repo.path, branchName: branch, target }),
      { refreshOnFailure: false },
    );
  }

  /** A double click on a reference: checks it out (a tag as a detached checkout of its row). */
  async openRef(ref: RefInfo, row: Pick<GraphRow, 'id'> | null): Promise<void> {
    if (ref.isHead && ref.kind === 'localBranch') return;
    if (ref.kind === 'localBranch') await this.host.runRepoCommand('checkout_branch', { name: ref.shortName });
    else if (ref.kind === 'remoteBranch') await this.host.runRepoCommand('checkout_remote_branch', { name: ref.shortName });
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
      this.host.errorText = errorText(e);
      return;
    }
    if (lost === 0) {
      if (!(await this.host.confirm(`Delete branch ${name}?`))) return;
      await this.host.runRepoCommand('delete_branch', { name });
      return;
    }
    const commits = lost === 1 ? '1 commit' : `${lost} commits`;
    const question =
      `Branch ${name} is not merged: ${commits} will no longer be on any branch or tag ` +
      `(only the reflog keeps ${lost === 1 ? 'it' : 'them'} for a while).\n\nDelete branch ${name} anyway?`;
    if (!(await this.host.confirm(question, `Delete ${lost} unmerged ${lost === 1 ? 'commit' : 'commits'}`))) return;
    await this.logged(
      repo,
      { title: `Delete branch ${name}`, command: `git branch -D ${name}`, category: 'branch', done: `Deleted branch ${name}` },
      () => this.host.invoke('delete_branch', { path: repo.path, name }),
    );
  }

  /** The branch name dialog's submit. */
  async submitBranchForm(form: BranchForm, name: string, checkout: boolean): Promise<void> {
    if (form.mode === 'rename') {
      if (form.from) await this.host.runRepoCommand('rename_branch', { name: form.from, newName: name });
      return;
    }
    if (!checkout) {
      await this.host.runRepoCommand('create_branch', { name, target: form.target });
      return;
    }
    const repo = this.ready;
    if (!repo) return;
    await this.logged(
      repo,
      {
        title: `Create and checkout branch ${name}`,
        command: `git checkout -b ${name}${form.target ? ` ${form.target}` : ''}`,
        category: 'branch',
        done: `Switched to a new branch '${name}'`,
      },
      async () => {
        await this.host.invoke('create_branch', { path: repo.path, name, target: form.target });
        await this.host.invoke('checkout_branch', { path: repo.path, name });
        return '';
      },
    );
  }

}
