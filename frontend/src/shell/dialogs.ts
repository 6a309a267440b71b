// Which component shows each kind of dialog, and with which props. The open
// dialog itself is state (state/dialogs.svelte.ts); the shell mounts the
// component this map gives for it, so a new dialog is one entry here.
import type { Component } from 'svelte';
import BranchNameDialog from '../changes/BranchNameDialog.svelte';
import AddWorktreeDialog from '../changes/AddWorktreeDialog.svelte';
import PromptDialog from '../changes/PromptDialog.svelte';
import StashDialog from '../changes/StashDialog.svelte';
import InteractiveRebaseDialog from '../history/InteractiveRebaseDialog.svelte';
import ReflogExplorer from '../history/ReflogExplorer.svelte';
import FileHistoryPanel from '../insight/FileHistoryPanel.svelte';
import IncomingCommitsPanel from '../insight/IncomingCommitsPanel.svelte';
import AboutDialog from './AboutDialog.svelte';
import AddSubmoduleDialog from './AddSubmoduleDialog.svelte';
import CloneDialog from './CloneDialog.svelte';
import DivergedDialog from './DivergedDialog.svelte';
import CreatePullRequestDialog from '../settings/CreatePullRequestDialog.svelte';
import { defaultTargetOf } from '../settings/createPullRequest';
import type { Run } from '../lib/run';
import type { Shell } from './shell.svelte';
import type { Dialog, DialogKind, DialogOf } from './state/dialogs.svelte';

/** A component with the props to mount it with. */
export interface DialogView {
  // The props were checked against the component when the view was made.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  component: Component<any>;
  props: Record<string, unknown>;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
function view<P extends Record<string, any>>(component: Component<P>, props: P): DialogView {
  return { component, props };
}

/** The view of one open dialog, or null while what it needs is missing (most need a repository). */
type DialogEntry<K extends DialogKind> = (dialog: DialogOf<K>, shell: Shell) => DialogView | null;

const localBranches = (shell: Shell) =>
  shell.active.refs.filter((r) => r.kind === 'localBranch').map((r) => r.shortName);

const DIALOGS: { [K in DialogKind]: DialogEntry<K> } = {
  clone: () => view(CloneDialog, {}),
  about: (d, shell) => view(AboutDialog, { version: d.version, onclose: () => shell.dialogs.close('about') }),
  addSubmodule: () => view(AddSubmoduleDialog, {}),
  fileHistory: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(FileHistoryPanel, {
      repoPath: repo.path,
      file: d.file,
      mode: d.mode,
      onclose: () => shell.dialogs.close('fileHistory'),
      onjump: (id: string) => void shell.jumpToCommit(id),
    });
  },
  reflog: (_d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(ReflogExplorer, {
      repoPath: repo.path,
      headBranch: repo.isDetached ? null : repo.head,
      branches: localBranches(shell),
      onclose: () => shell.dialogs.close('reflog'),
      onrefresh: () => shell.active.refresh(),
      onjump: (id: string) => void shell.jumpToCommit(id),
    });
  },
  stash: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(StashDialog, {
      headName: repo.isDetached ? null : repo.head,
      paths: d.paths ?? null,
      onclose: () => shell.dialogs.close('stash'),
      onsubmit: (values) => void shell.saveStash(values),
    });
  },
  addWorktree: (_d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(AddWorktreeDialog, {
      localBranches: localBranches(shell),
      checkedOut: [
        ...shell.active.worktrees.map((w) => w.branch),
        ...shell.active.refs.filter((r) => r.kind === 'localBranch' && r.isHead).map((r) => r.shortName),
      ],
      onclose: () => shell.dialogs.close('addWorktree'),
      onadded: (path: string) => void shell.worktreeAdded(path),
      run: ((command, args, options) => shell.run(command, args, options)) satisfies Run,
    });
  },
  prompt: (d, shell) => view(PromptDialog, { ...d.prompt, onclose: () => shell.dialogs.close('prompt') }),
  createPullRequest: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(CreatePullRequestDialog, {
      branches: localBranches(shell),
      currentBranch: d.source ?? (repo.isDetached ? null : repo.head),
      defaultTarget: defaultTargetOf(shell.active.headRef?.upstream),
      onclose: () => shell.dialogs.close('createPullRequest'),
      oncreated: (pr) => shell.pullRequestCreated(pr),
      run: ((command, args, options) => shell.run(command, args, options)) satisfies Run,
    });
  },
  rebase: (d, shell) => {
    if (!shell.active.repo) return null;
    return view(InteractiveRebaseDialog, {
      repoPath: shell.active.repo.path,
      fromId: d.fromId,
      onclose: () => shell.rebaseClosed(false),
      ondone: () => shell.rebaseClosed(true),
    });
  },
  incoming: (_d, shell) => {
    const repo = shell.active.repo;
    const head = shell.active.headRef;
    if (!repo || !head?.upstream) return null;
    return view(IncomingCommitsPanel, {
      repoPath: repo.path,
      branchName: head.shortName,
      upstreamName: head.upstream,
      onclose: () => shell.dialogs.close('incoming'),
      onpull: () => shell.runSync('pull'),
      onjump: (id: string) => void shell.jumpToCommit(id),
    });
  },
  branch: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(BranchNameDialog, {
      form: d.form,
      headName: repo.isDetached ? null : repo.head,
      onclose: () => shell.dialogs.close('branch'),
      onsubmit: (name: string, checkout: boolean) => {
        shell.dialogs.close('branch');
        void shell.history.submitBranchForm(d.form, name, checkout);
      },
    });
  },
  diverged: (_d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(DivergedDialog, {
      head: repo.head,
      onclose: () => shell.dialogs.close('diverged'),
      onpull: (mode) => {
        shell.dialogs.close('diverged');
        shell.runSync('pull', mode);
      },
    });
  },
};

/** The component and props that show `dialog`, or null when nothing is to be shown. */
export function dialogView(dialog: Dialog, shell: Shell): DialogView | null {
  const entry = DIALOGS[dialog.kind] as DialogEntry<DialogKind>;
  return entry(dialog as DialogOf<DialogKind>, shell);
}
