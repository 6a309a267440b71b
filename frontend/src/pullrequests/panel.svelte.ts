// The pull request panel's state and actions: the details of one pull request
// (answers of an older load dropped), the banners, the merge dialog's choices
// and the actions that ask the hosting service or the repository. The files
// and their diffs go through a ChangeSetLoader, as in the other panels.
import { ChangeSetLoader } from '../details/loader.svelte';
import { errorText } from '../lib/errors';
import type { Invoke } from '../lib/commands';
import type { HostingProvider, PullRequestDetails, PullRequestSummary } from '../lib/types';
import { isConflicted, mergeArgs, mergePreset, type MergeMethod } from './pullRequests';

export type PanelAction = 'checking_out' | 'resolving' | 'approving' | 'merging' | 'closing';

export interface PanelHost {
  invoke: Invoke;
  /** The browser's OK/Cancel box. */
  confirm(text: string): Promise<boolean>;
  onmerged(): void;
  onclosed(): void;
  onresolvelocally(): void;
}

export class PullRequestPanelModel {
  details = $state.raw<PullRequestDetails | null>(null);
  loading = $state(true);
  action = $state<PanelAction | null>(null);
  error = $state('');
  success = $state('');
  mergeOpen = $state(false);
  mergeMethod = $state<MergeMethod>('merge');
  mergeTitle = $state('');
  mergeMessage = $state('');
  checksExpanded = $state(false);
  readonly files = new ChangeSetLoader();

  repoPath = '';
  pr: PullRequestSummary | null = null;
  provider: HostingProvider | null = null;

  #generation = 0;
  #successTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly host: PanelHost) {}

  get conflicted(): boolean {
    return !!this.details && isConflicted(this.details);
  }

  /** Shows `pr` of `repoPath`: the details, then the files between base and head. */
  async load(): Promise<void> {
    const pr = this.pr;
    if (!pr) return;
    const generation = ++this.#generation;
    const stale = () => generation !== this.#generation;
    this.loading = true;
    this.error = '';
    this.#setSuccess('');
    this.details = null;
    this.files.clear();
    try {
      const details = await this.host.invoke('get_pull_request_details', { path: this.repoPath, prNumber: pr.number });
      if (stale()) return;
      this.details = details;
      const preset = mergePreset(details);
      this.mergeTitle = preset.title;
      this.mergeMessage = preset.message;
      this.#loadFiles(details);
    } catch (e) {
      if (!stale()) this.error = errorText(e);
    } finally {
      if (!stale()) this.loading = false;
    }
  }

  #loadFiles(details: PullRequestDetails): void {
    const { baseSha: from, headSha: to } = details;
    // Without both ends there is nothing to compare locally.
    if (!from || !to) return;
    const path = this.repoPath;
    void this.files.open({
      list: () => this.host.invoke('compare_commits_files', { path, from, to }),
      diff: (file, ignoreWhitespace) =>
        this.host.invoke('compare_commits_file_diff', { path, from, to, file, ignoreWhitespace }),
    });
  }

  /** Lists the files again after a failure. */
  retryFiles(): void {
    if (this.details) this.#loadFiles(this.details);
  }

  #setSuccess(text: string, ms = 0): void {
    clearTimeout(this.#successTimer);
    this.success = text;
    if (text && ms > 0) this.#successTimer = setTimeout(() => (this.success = ''), ms);
  }

  dismissSuccess(): void {
    this.#setSuccess('');
  }

  get branchName(): string {
    return this.details?.sourceBranch || `pr-${this.pr?.number ?? ''}`;
  }

  async #run(action: PanelAction, body: () => Promise<void>): Promise<void> {
    if (this.action) return;
    this.action = action;
    this.error = '';
    try {
      await body();
    } finally {
      this.action = null;
    }
  }

  #checkoutArgs() {
    return { path: this.repoPath, prNumber: this.pr?.number ?? 0, branchName: this.branchName };
  }

  checkout(): Promise<void> {
    return this.#run('checking_out', async () => {
      const branch = this.branchName;
      try {
        await this.host.invoke('checkout_pull_request', this.#checkoutArgs());
        this.#setSuccess(`Checked out branch '${branch}'`, 4000);
        this.host.onresolvelocally();
      } catch (e) {
        this.error = errorText(e);
      }
    });
  }

  /** Checks the branch out and merges the target into it, leaving any conflicts for the conflict resolver. */
  resolveLocally(): Promise<void> {
    return this.#run('resolving', async () => {
      const target = this.details?.targetBranch ?? this.pr?.targetBranch ?? '';
      const path = this.repoPath;
      try {
        await this.host.invoke('checkout_pull_request', this.#checkoutArgs());
        let failure: string | null = null;
        try {
          await this.host.invoke('merge_branch', { path, name: `origin/${target}` });
        } catch (first) {
          try {
            await this.host.invoke('merge_branch', { path, name: target });
          } catch (second) {
            failure = errorText(second) || errorText(first);
          }
        }
        const repo = await this.host.invoke('open_repo', { path });
        if (repo.isMerging || repo.opInProgress === 'merge') {
          this.#setSuccess('Switched to branch. Please resolve conflicts in the Conflict resolver.', 5000);
          this.host.onresolvelocally();
        } else if (failure !== null) {
          this.error = `Merge failed without entering conflict resolution: ${failure}`;
        } else {
          this.#setSuccess(`Merged with ${target} cleanly. No conflicts detected.`, 5000);
          this.host.onresolvelocally();
        }
      } catch (e) {
        this.error = `Failed to prepare conflict resolution: ${errorText(e)}`;
      }
    });
  }

  async approve(): Promise<void> {
    const pr = this.pr;
    if (!pr || this.action) return;
    const title = this.details?.title ?? pr.title;
    if (!(await this.host.confirm(`Approve Pull Request #${pr.number} (${title})?`))) return;
    await this.#run('approving', async () => {
      try {
        await this.host.invoke('approve_pull_request', { path: this.repoPath, prNumber: pr.number });
      } catch (e) {
        this.error = errorText(e);
        return;
      }
      await this.load();
      this.#setSuccess('Pull request approved!', 4000);
    });
  }

  async merge(): Promise<void> {
    const pr = this.pr;
    if (!pr) return;
    await this.#run('merging', async () => {
      try {
        await this.host.invoke('merge_pull_request', {
          path: this.repoPath,
          prNumber: pr.number,
          ...mergeArgs(this.mergeMethod, this.mergeTitle, this.mergeMessage, this.provider),
        });
        this.mergeOpen = false;
        this.#setSuccess('Pull request merged successfully!');
        this.host.onmerged();
      } catch (e) {
        this.error = errorText(e);
      }
    });
  }

  async close(): Promise<void> {
    const pr = this.pr;
    if (!pr || this.action) return;
    if (!(await this.host.confirm(`Are you sure you want to close Pull Request #${pr.number}?`))) return;
    await this.#run('closing', async () => {
      try {
        await this.host.invoke('close_pull_request', { path: this.repoPath, prNumber: pr.number });
        this.#setSuccess('Pull request closed.');
        this.host.onclosed();
      } catch (e) {
        this.error = errorText(e);
      }
    });
  }

  /** Forgets the success text's timer when the panel goes away. */
  dispose(): void {
    clearTimeout(this.#successTimer);
    this.files.clear();
  }
}
