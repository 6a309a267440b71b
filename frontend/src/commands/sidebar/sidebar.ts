// What the repository sidebar shows and offers, as plain functions: the
// reference trees, the filter, the visible groups and their counts, the
// tooltips, and the entries of its context menus. The component only draws
// these and calls back.
import type { ActionName, RunArgsOf } from '../../lib/commands';
import { menuItem, menuSep, type MenuEntry } from '../../lib/menu';
import { repoDisplayName } from '../../lib/paths';
import type { RefInfo, RefKind, StashEntry, SubmoduleInfo, WorktreeInfo } from '../../lib/types';

export interface RefTreeNode {
  folders: [string, RefTreeNode][];
  leaves: RefInfo[];
}

/** Folders from the "/"-parts of each short name (first appearance order), leaves in reference order. */
export function buildRefTree(refs: RefInfo[]): RefTreeNode {
  const root: RefTreeNode = { folders: [], leaves: [] };
  for (const ref of refs) {
    const parts = ref.shortName.split('/');
    let node = root;
    for (const part of parts.slice(0, -1)) {
      let next = node.folders.find(([name]) => name === part)?.[1];
      if (!next) {
        next = { folders: [], leaves: [] };
        node.folders.push([part, next]);
      }
      node = next;
    }
    node.leaves.push(ref);
  }
  return root;
}

/** The last "/"-part of a short name: what a leaf row shows. */
export const leafName = (shortName: string) => shortName.slice(shortName.lastIndexOf('/') + 1);

export const needleOf = (filter: string) => filter.trim().toLowerCase();
const has = (text: string | null | undefined, needle: string) => !!text && text.toLowerCase().includes(needle);

export const refMatches = (ref: RefInfo, needle: string) => needle === '' || has(ref.shortName, needle);
export const stashMatches = (s: StashEntry, needle: string) =>
  needle === '' || has(s.message, needle) || has(`stash@{${s.index}}`, needle) || has(s.id, needle);
export const worktreeMatches = (w: WorktreeInfo, needle: string) =>
  needle === '' || has(repoDisplayName(w.path), needle) || has(w.path, needle) || has(w.branch, needle);
export const submoduleMatches = (s: SubmoduleInfo, needle: string) =>
  needle === '' || has(s.name, needle) || has(s.path, needle);

export type RefGroup = 'Branches' | 'Remotes' | 'Tags';
export const REF_GROUPS: [RefGroup, RefKind][] = [
  ['Branches', 'localBranch'],
  ['Remotes', 'remoteBranch'],
  ['Tags', 'tag'],
];

export interface SidebarInput {
  refs: RefInfo[];
  stashes: StashEntry[];
  worktrees: WorktreeInfo[];
  submodules: SubmoduleInfo[];
  filter: string;
  tagFormOpen: boolean;
}

export interface SidebarLists {
  needle: string;
  refs: Record<RefGroup, RefInfo[]>;
  stashes: StashEntry[];
  worktrees: WorktreeInfo[];
  submodules: SubmoduleInfo[];
  /** Which groups are shown. */
  shown: Record<RefGroup | 'Stashes' | 'Worktrees' | 'Submodules', boolean>;
  /** A filter is set and nothing matches it. */
  noMatches: boolean;
}

/** The matching items of each group and which groups show. */
export function sidebarLists(input: SidebarInput): SidebarLists {
  const needle = needleOf(input.filter);
  const filtered = needle !== '';
  const refs = {} as Record<RefGroup, RefInfo[]>;
  for (const [group, kind] of REF_GROUPS) {
    refs[group] = input.refs.filter((r) => r.kind === kind && refMatches(r, needle));
  }
  const stashes = input.stashes.filter((s) => stashMatches(s, needle));
  const worktrees = input.worktrees.filter((w) => worktreeMatches(w, needle));
  const submodules = input.submodules.filter((s) => submoduleMatches(s, needle));
  const shown = {
    Branches: refs.Branches.length > 0,
    Remotes: refs.Remotes.length > 0 || !filtered,
    Tags: refs.Tags.length > 0 || (!filtered && input.tagFormOpen),
    Stashes: stashes.length > 0,
    Worktrees: worktrees.length > 0 || !filtered,
    Submodules: submodules.length > 0,
  };
  const total =
    refs.Branches.length + refs.Remotes.length + refs.Tags.length + stashes.length + worktrees.length + submodules.length;
  return { needle, refs, stashes, worktrees, submodules, shown, noMatches: filtered && total === 0 };
}

/** A group's or folder's body shows when it is expanded or a filter is set. */
export const bodyShown = (collapsed: boolean | undefined, needle: string) => !collapsed || needle !== '';

/** The collapse key of a folder of a reference tree: "<group>:<folder path>". */
export const folderKey = (group: RefGroup, path: string[]) => `${group}:${path.join('/')}`;

/** A leaf's tooltip; while a reference is dragged the HEAD entry tells what a drop does. */
export function refEntryTitle(ref: RefInfo, dragged: RefInfo | null = null, head: RefInfo | null = null): string {
  if (dragged && ref.isHead && ref.kind === 'localBranch') {
    return `Drop to merge ${dragged.shortName} into ${head?.shortName ?? ref.shortName}`;
  }
  if (ref.kind !== 'localBranch') return ref.name;
  if (!ref.upstream) return `${ref.shortName} — no upstream (local only)`;
  let text = `${ref.shortName} — tracks ${ref.upstream}`;
  if (ref.ahead > 0) text += `, ${ref.ahead} ahead`;
  if (ref.behind > 0) text += `, ${ref.behind} behind`;
  return text;
}

/** Local branches that are not HEAD and remote branches can be dragged onto HEAD. */
export const draggable = (ref: RefInfo) => ref.kind === 'remoteBranch' || (ref.kind === 'localBranch' && !ref.isHead);

/** A dragged reference may drop on the HEAD entry, when it is another reference. */
export const acceptsDrop = (entry: RefInfo, dragged: RefInfo | null) =>
  !!dragged && entry.isHead && entry.kind === 'localBranch' && entry.name !== dragged.name;

/** "origin/team/x" → {remote "origin", branch "team/x"}; null when there is no branch part. */
export function splitRemoteBranch(shortName: string): { remote: string; branch: string } | null {
  const slash = shortName.indexOf('/');
  if (slash <= 0 || slash === shortName.length - 1) return null;
  return { remote: shortName.slice(0, slash), branch: shortName.slice(slash + 1) };
}

export function worktreeTitle(w: WorktreeInfo): string {
  let text = w.path;
  if (w.branch) text += ` (${w.branch})`;
  if (w.isLocked) text += `\nLocked${w.lockReason ? `: ${w.lockReason}` : ''}`;
  return text;
}

export function submoduleTitle(s: SubmoduleInfo): string {
  let text = `${s.path} (${s.status})`;
  if (s.headId) text += `\nCommit: ${s.headId.slice(0, 8)}`;
  if (s.url) text += `\nURL: ${s.url}`;
  return text;
}

/** The shell operations the sidebar's menus and gestures call; an absent one hides its entries. */
export interface SidebarActions {
  run<K extends ActionName>(command: K, args: RunArgsOf<K>): Promise<boolean>;
  /** An OK/Cancel question; `okLabel` names the OK button. */
  confirm(text: string, okLabel?: string): Promise<boolean>;
  fastForward(branch: string, target: string): unknown;
  merge(name: string): unknown;
  deleteBranch(ref: RefInfo): unknown;
  renameBranch(ref: RefInfo): unknown;
  compare(pair: { from: string; to: string; fromLabel: string; toLabel: string }): unknown;
  openWorktreeDialog?: (branch: string) => unknown;
  /** Opens the Git Flow dialog's finish form for a local branch. */
  openGitFlowFinish?: (branch: string) => unknown;
  /** Opens the create pull request dialog with the branch as its source. */
  createPullRequest?: (branch: string) => unknown;
}

function compareItem(ref: RefInfo, head: RefInfo | null, actions: SidebarActions): MenuEntry[] {
  if (!head || head.targetId === ref.targetId) return [];
  return [
    menuItem(`Compare with ${head.shortName}`, () =>
      actions.compare({ from: head.targetId, to: ref.targetId, fromLabel: head.shortName, toLabel: ref.shortName }),
    ),
  ];
}

/** The reference's context menu. */
export function refMenuEntries(
  ref: RefInfo,
  ctx: { head: RefInfo | null; isMerging: boolean },
  actions: SidebarActions,
): MenuEntry[] {
  const name = ref.shortName;
  if (ref.kind === 'remoteBranch') {
    return [
      menuItem('Checkout as local branch', () => actions.run('checkout_remote_branch', { name })),
      ...compareItem(ref, ctx.head, actions),
      menuItem(
        'Delete on remote',
        async () => {
          const parts = splitRemoteBranch(name);
          if (!parts) return;
          if (await actions.confirm(`Delete ${parts.branch} on ${parts.remote}? This affects everyone.`)) {
            await actions.run('delete_remote_branch', { remote: parts.remote, name: parts.branch });
          }
        },
        { danger: true },
      ),
    ];
  }
  if (ref.kind === 'tag') {
    return [
      ...compareItem(ref, ctx.head, actions),
      menuItem(
        'Delete tag',
        async () => {
          if (await actions.confirm(`Delete tag ${name}?`)) await actions.run('delete_tag', { name });
        },
        { danger: true },
      ),
      menuItem(`Push tag '${name}' to remote`, () => actions.run('push_tag', { name })),
      menuItem('Push all tags', () => actions.run('push_tags', {})),
    ];
  }
  const entries: MenuEntry[] = [menuItem('Checkout', () => actions.run('checkout_branch', { name }), { disabled: ref.isHead })];
  if (!ref.isHead && ref.upstream && ref.behind > 0 && !ref.ahead) {
    const upstream = ref.upstream;
    entries.push(menuItem(`Fast-forward to ${upstream} (${ref.behind} behind)`, () => actions.fastForward(name, upstream)));
  }
  entries.push(...compareItem(ref, ctx.head, actions));
  entries.push(
    menuItem(`Merge into ${ctx.head?.shortName ?? 'current'}`, () => actions.merge(name), {
      disabled: ref.isHead || ctx.isMerging,
    }),
  );
  if (!ref.isHead && actions.openWorktreeDialog) {
    const open = actions.openWorktreeDialog;
    entries.push(menuItem('Open in new worktree…', () => open(name)));
  }
  entries.push(
    menuItem('Push this branch', () => actions.run('push_branch', { name, force: false })),
    menuItem(
      'Force push (with lease)',
      async () => {
        if (await actions.confirm(`Force-push ${name} (with lease)? This rewrites remote history.`)) {
          await actions.run('push_branch', { name, force: true });
        }
      },
      { danger: true },
    ),
    menuItem('Rename…', () => actions.renameBranch(ref)),
  );
  if (actions.openGitFlowFinish) {
    const open = actions.openGitFlowFinish;
    entries.push(menuItem('Git Flow: Finish branch…', () => open(name)));
  }
  if (actions.createPullRequest) {
    const create = actions.createPullRequest;
    entries.push(menuItem('Create Pull Request…', () => create(name)));
  }
  entries.push(menuItem('Delete', () => actions.deleteBranch(ref), { danger: true, disabled: ref.isHead }));
  return entries;
}

/** The shell's operations on one stash entry, named by its index. */
export interface StashActions {
  apply(index: number): unknown;
  pop(index: number): unknown;
  drop(index: number): unknown;
}

/** The stash entry's menu; dropping asks first. */
export function stashMenuEntries(
  stash: StashEntry,
  actions: StashActions,
  confirm: (text: string) => Promise<boolean>,
): MenuEntry[] {
  const { index, message } = stash;
  return [
    menuItem('Apply', () => actions.apply(index)),
    menuItem('Pop', () => actions.pop(index)),
    menuItem(
      'Drop',
      async () => {
        if (await confirm(`Drop stash "${message}"?`)) await actions.drop(index);
      },
      { danger: true },
    ),
  ];
}

/** What the worktree menu can call; entries of absent operations are not shown. */
export interface WorktreeActions {
  openTab(path: string): unknown;
  launch(command: 'open_in_file_manager' | 'open_in_terminal' | 'open_in_editor', args: { path: string; editor?: string }): unknown;
  copy(text: string): unknown;
  /** The shell's worktree operations; without them the menu only opens and copies. */
  lock?: (w: WorktreeInfo) => unknown;
  unlock?: (w: WorktreeInfo) => unknown;
  remove?: (w: WorktreeInfo) => unknown;
  prune?: () => unknown;
}

export function worktreeMenuEntries(w: WorktreeInfo, actions: WorktreeActions): MenuEntry[] {
  const path = w.path;
  const entries = [
    menuItem('Open in new tab', () => actions.openTab(path)),
    menuItem('Open in File Manager', () => actions.launch('open_in_file_manager', { path })),
    menuItem('Open in Terminal', () => actions.launch('open_in_terminal', { path })),
    menuItem('Open in VS Code', () => actions.launch('open_in_editor', { path, editor: 'code' })),
    menuItem('Open in Cursor', () => actions.launch('open_in_editor', { path, editor: 'cursor' })),
    menuItem('Copy Path', () => actions.copy(path)),
  ];
  const { lock, unlock, remove, prune } = actions;
  if (lock && unlock && remove && prune) {
    entries.push(menuSep);
    entries.push(w.isLocked ? menuItem('Unlock Worktree', () => unlock(w)) : menuItem('Lock Worktree…', () => lock(w)));
    if (!w.isMain) entries.push(menuItem('Remove Worktree…', () => remove(w), { danger: true }));
    entries.push(menuSep, menuItem('Prune Stale Worktrees', () => prune()));
  }
  return entries;
}

/** The shell's submodule operations: one submodule (by its path) or all, and the URL sync. */
export interface SubmoduleActions {
  /** Initializes and updates; answers false when that failed. */
  update(submodulePath: string | null): unknown;
  sync(): unknown;
}

export function submoduleMenuEntries(openTab: () => unknown, s?: SubmoduleInfo, actions?: SubmoduleActions): MenuEntry[] {
  const entries = [menuItem('Open in new tab', openTab)];
  if (s && actions) {
    entries.push(menuItem('Update submodule', () => actions.update(s.path)));
    entries.push(menuItem('Sync submodule URLs', () => actions.sync()));
  }
  return entries;
}

/**
 * A click on a submodule: opens it in a tab. One that is not initialized has
 * no folder to open yet: the click says so and offers to initialize it, and
 * opens it once that worked.
 */
export async function openSubmodule(
  s: SubmoduleInfo,
  openTab: () => unknown,
  confirm: (text: string, okLabel?: string) => Promise<boolean>,
  actions?: SubmoduleActions,
): Promise<void> {
  if (s.status !== 'uninitialized') {
    openTab();
    return;
  }
  const text = `Submodule "${s.name}" (${s.path}) is not initialized: it has no checked-out files to open yet.`;
  if (!actions) {
    await confirm(text);
    return;
  }
  if (!(await confirm(`${text}\n\nInitialize and update it now?`, 'Initialize and Open'))) return;
  if ((await actions.update(s.path)) !== false) openTab();
}

/** Tag form submission: the push runs only after a create that succeeded. */
export async function createTag(
  form: { name: string; message: string; target: string | null; push: boolean },
  run: SidebarActions['run'],
): Promise<void> {
  const name = form.name.trim();
  if (!name) return;
  const message = form.message.trim();
  const created = await run('create_tag', { name, target: form.target, message: message ? message : null });
  if (created && form.push) await run('push_tag', { name });
}
