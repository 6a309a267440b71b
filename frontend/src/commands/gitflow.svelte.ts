// The Git Flow dialog's state and steps: reading the configuration when it
// opens, saving the names, starting and finishing a branch. Changes run
// through the shell's `run` (log entry and refresh); their errors show in the
// dialog, whose input stays for another try.
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { Run } from '../lib/run';
import {
  NAME_DEFAULTS,
  configFromFields,
  fieldsFrom,
  finishArgs,
  formAfterLoading,
  previewName,
  type FlowForm,
  type FlowNames,
  type GitFlowAction,
  type GitFlowConfig,
  type GitFlowKind,
} from './gitflow';

export interface GitFlowHost {
  repoPath: string;
  /** The checked-out branch, null when HEAD is detached. */
  currentBranch: string | null;
  invoke: Invoke;
  run: Run;
  onclose: () => void;
}

export class GitFlowState {
  config = $state.raw<GitFlowConfig | null>(null);
  loading = $state(true);
  busy = $state(false);
  error = $state('');
  action = $state<GitFlowAction>('start');
  kind = $state<GitFlowKind>('feature');
  name = $state('');
  tagMessage = $state('');
  keepBranch = $state(false);
  fields = $state<FlowNames>({ ...NAME_DEFAULTS });

  #load = 0;

  constructor(
    private readonly host: GitFlowHost,
    private readonly initial: FlowForm,
  ) {
    this.action = initial.action;
    this.kind = initial.kind;
    this.name = initial.name;
  }

  get preview(): string {
    return previewName(this.config, this.kind, this.name);
  }

  get canSubmitBranch(): boolean {
    return !this.busy && this.name.trim() !== '';
  }

  async load(): Promise<void> {
    const load = ++this.#load;
    this.loading = true;
    try {
      const config = await this.host.invoke('gitflow_config', { path: this.host.repoPath });
      if (load !== this.#load) return;
      this.config = config;
      this.fields = fieldsFrom(config);
      const form = formAfterLoading(config, this.initial, this.host.currentBranch);
      this.action = form.action;
      this.kind = form.kind;
      this.name = form.name;
    } catch (e) {
      if (load === this.#load) this.error = errorText(e);
    } finally {
      if (load === this.#load) this.loading = false;
    }
  }

  chooseAction(action: GitFlowAction): void {
    this.action = action;
    this.error = '';
  }

  /** Runs one change with the dialog busy; `onok` takes its answer when it succeeded. */
  async #change<T>(step: () => ReturnType<Run>, onok: (value: T) => void): Promise<void> {
    this.busy = true;
    this.error = '';
    try {
      const ran = await step();
      if (ran.ok) onok(ran.value as T);
    } finally {
      this.busy = false;
    }
  }

  #options(title: string, line: string) {
    return { title, line, category: 'branch', busy: false, showError: (text: string) => (this.error = text) };
  }

  async saveSettings(): Promise<void> {
    if (this.busy) return;
    const config = configFromFields(this.fields);
    const line = `git config gitflow.branch.master ${config.masterBranch}; git config gitflow.branch.develop ${config.developBranch}`;
    await this.#change(
      () => this.host.run('gitflow_init', { config }, { ...this.#options('Git Flow: save settings', line), done: 'Initialized Git Flow configuration.' }),
      () => {
        this.config = config;
        this.fields = fieldsFrom(config);
        this.action = 'start';
      },
    );
  }

  async start(): Promise<void> {
    if (!this.canSubmitBranch || !this.config) return;
    const kind = this.kind;
    const name = this.name;
    const base = kind === 'hotfix' ? this.config.masterBranch : this.config.developBranch;
    const branch = this.preview;
    await this.#change(
      () =>
        this.host.run('gitflow_start', { kind, name }, {
          ...this.#options(`Git Flow: start ${branch}`, `git checkout -b ${branch} ${base}`),
          done: (created: unknown) => `Created and checked out ${String(created)}`,
        }),
      () => this.host.onclose(),
    );
  }

  async finish(): Promise<void> {
    if (!this.canSubmitBranch) return;
    const args = finishArgs(this.kind, this.name, this.tagMessage, this.keepBranch);
    const branch = this.preview || args.name;
    await this.#change(
      () =>
        this.host.run('gitflow_finish', args, {
          ...this.#options(`Git Flow: finish ${branch}`, `git merge --no-ff ${branch}`),
          done: `Finished ${branch}`,
        }),
      () => this.host.onclose(),
    );
  }
}
