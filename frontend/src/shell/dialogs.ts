// Which component shows each kind of dialog, and with which props. The open
// dialog itself is state (state/dialogs.svelte.ts); the shell mounts the
// component this map gives for it, so a new dialog is one entry here. Each
// dialog's code is loaded the first time it opens (a loader below, not an
// import), which keeps it out of the page's first load.
import type { Component } from 'svelte';
import { lazyComponent, prefetchComponent, type Loader } from './lazyComponents.svelte';
import { invoke } from '../lib/ipc';
import { copyText } from '../lib/files';
import { openUrl } from '../lib/shell';
import { repoDisplayName } from '../lib/paths';
import { windowSettingsBackend } from '../settings/backend';
import { defaultTargetOf } from '../settings/createPullRequest';
import type { Run } from '../lib/run';
import type { Settings } from '../lib/types';
import type { Shell } from './shell.svelte';
import type { Dialog, DialogKind, DialogOf } from './state/dialogs.svelte';

const BranchNameDialog = () => import('../changes/BranchNameDialog.svelte');
const AddWorktreeDialog = () => import('../changes/AddWorktreeDialog.svelte');
const PromptDialog = () => import('../changes/PromptDialog.svelte');
const StashDialog = () => import('../changes/StashDialog.svelte');
const InteractiveRebaseDialog = () => import('../history/InteractiveRebaseDialog.svelte');
const ReflogExplorer = () => import('../history/ReflogExplorer.svelte');
const FileHistoryPanel = () => import('../insight/FileHistoryPanel.svelte');
const IncomingCommitsPanel = () => import('../insight/IncomingCommitsPanel.svelte');
const AboutDialog = () => import('./AboutDialog.svelte');
const AddSubmoduleDialog = () => import('./AddSubmoduleDialog.svelte');
const CloneDialog = () => import('./CloneDialog.svelte');
const DivergedDialog = () => import('./DivergedDialog.svelte');
const RangeDiffDialog = () => import('../commands/RangeDiffDialog.svelte');
const GitFlowDialog = () => import('../commands/GitFlowDialog.svelte');
const RemotesDialog = () => import('../settings/RemotesDialog.svelte');
const RepoIdentityDialog = () => import('../settings/RepoIdentityDialog.svelte');
const LfsDialog = () => import('../lfs/LfsDialog.svelte');
const SettingsDialog = () => import('../settings/SettingsDialog.svelte');
const CreatePullRequestDialog = () => import('../settings/CreatePullRequestDialog.svelte');

/** A component with the props to mount it with; no component while its code is loading. */
export interface DialogView {
  // The props were checked against the component when the view was made.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  component: Component<any> | null;
  props: Record<string, unknown>;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
function view<P extends Record<string, any>>(load: Loader<P>, props: P): DialogView {
  return { component: lazyComponent(load), props };
}

/** The view of one open dialog, or null while what it needs is missing (most need a repository). */
type DialogEntry<K extends DialogKind> = (dialog: DialogOf<K>, shell: Shell) => DialogView | null;

const localBranches = (shell: Shell) =>
  shell.active.refs.filter((r) => r.kind === 'localBranch').map((r) => r.shortName);

const DIALOGS: { [K in DialogKind]: DialogEntry<K> } = {
  clone: () => view(CloneDialog, {}),
  about: (d, shell) => view(AboutDialog, { version: d.version, onclose: () => shell.dialogs.close('about') }),
  addSubmodule: () => view(AddSubmoduleDialog, {}),
  // Shown only while the settings are loaded; opened on the tab the caller names.
  settings: (d, shell) => {
    const settings = shell.prefs.settings;
    if (!settings) return null;
    return view(SettingsDialog, {
      settings,
      initialTab: d.tab,
      onsave: (s) => shell.saveSettings(s),
      onapply: (s) => shell.saveSettings(s),
      onclose: () => shell.dialogs.close('settings'),
      backend: windowSettingsBackend((command, args, options) => shell.run(command, args, options)),
    });
  },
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
  rangeDiff: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(RangeDiffDialog, {
      repoPath: repo.path,
      initialRange1: d.range1,
      initialRange2: d.range2,
      onclose: () => shell.dialogs.close('rangeDiff'),
      onjump: (id: string) => {
        shell.dialogs.close('rangeDiff');
        void shell.jumpToCommit(id);
      },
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
  addWorktree: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(AddWorktreeDialog, {
      localBranches: localBranches(shell),
      branch: d.branch,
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
  gitflow: (d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(GitFlowDialog, {
      repoPath: repo.path,
      currentBranch: repo.isDetached ? null : repo.head,
      initialAction: d.action,
      initialKind: d.flowKind,
      initialName: d.name,
      onclose: () => shell.dialogs.close('gitflow'),
      run: ((command, args, options) => shell.run(command, args, options)) satisfies Run,
    });
  },
  remotes: (_d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(RemotesDialog, {
      repoPath: repo.path,
      onclose: () => shell.dialogs.close('remotes'),
      run: ((command, args, options) => shell.run(command, args, options)) satisfies Run,
      invoke,
      openUrl,
      copy: copyText,
    });
  },
  identity: (_d, shell) => {
    const repo = shell.active.repo;
    const settings = shell.prefs.settings;
    const identity = shell.active.identity;
    // Shown once the settings and the identity are read.
    if (!repo || !settings || !identity) return null;
    return view(RepoIdentityDialog, {
      repoPath: repo.path,
      repoName: repoDisplayName(repo.path),
      settings,
      identity,
      remotes: shell.active.remotes,
      credMode: shell.active.credMode,
      onclose: () => shell.dialogs.close('identity'),
      onsavesettings: (next: Settings) => void shell.saveSettings(next),
      onmanage: (tab: 'accounts' | 'identities') => shell.openSettings(tab),
      run: ((command, args, options) => shell.run(command, args, options)) satisfies Run,
      invoke,
      copy: copyText,
    });
  },
  lfs: (_d, shell) => {
    const repo = shell.active.repo;
    if (!repo) return null;
    return view(LfsDialog, {
      repoPath: repo.path,
      userName: shell.active.identity?.name ?? null,
      onclose: () => shell.dialogs.close('lfs'),
      onchanged: () => void shell.active.refresh(),
      run: ((command, args, options) => shell.run(command, args, options)) satisfies Run,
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

/**
 * Fetches the code of the dialog a fast-forward pull may end in, when the
 * pull starts: git's refusal then opens it at once, in the same update as
 * the pull's log entry, rather than in a later one shared with the refresh
 * of a long history.
 */
export function prefetchDivergedDialog(): void {
  prefetchComponent(DivergedDialog);
}

/** The component and props that show `dialog`, or null when nothing is to be shown. */
export function dialogView(dialog: Dialog, shell: Shell): DialogView | null {
  const entry = DIALOGS[dialog.kind] as DialogEntry<DialogKind>;
  return entry(dialog as DialogOf<DialogKind>, shell);
}
