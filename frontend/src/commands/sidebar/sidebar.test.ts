import { describe, expect, it, vi } from 'vitest';
import { findMenuItem, menuLabels } from '../../lib/menu';
import type { RefInfo, WorktreeInfo } from '../../lib/types';
import {
  acceptsDrop,
  buildRefTree,
  createTag,
  refEntryTitle,
  refMenuEntries,
  sidebarLists,
  splitRemoteBranch,
  openSubmodule,
  stashMenuEntries,
  submoduleMenuEntries,
  worktreeMenuEntries,
  type SidebarActions,
} from './sidebar';
import { refInfo as ref } from '../../lib/testRefs';

const worktree = (path: string, branch: string | null): WorktreeInfo => ({
  name: path,
  path,
  branch,
  headId: null,
  isDetached: false,
  isMain: false,
  isCurrent: false,
  isLocked: false,
  lockReason: null,
  isPrunable: false,
});

describe('reference tree', () => {
  it('puts folders first in order of first appearance and leaves in reference order', () => {
    const tree = buildRefTree([ref('feature/b'), ref('main'), ref('feature/a'), ref('feature/ui/x'), ref('bug/1')]);
    const shape = (n: ReturnType<typeof buildRefTree>): unknown => ({
      folders: n.folders.map(([name, child]) => [name, shape(child)]),
      leaves: n.leaves.map((r) => r.shortName),
    });
    expect(shape(tree)).toEqual({
      folders: [
        ['feature', { folders: [['ui', { folders: [], leaves: ['feature/ui/x'] }]], leaves: ['feature/b', 'feature/a'] }],
        ['bug', { folders: [], leaves: ['bug/1'] }],
      ],
      leaves: ['main'],
    });
  });
});

describe('filter and groups', () => {
  const refs = [ref('main', 'localBranch', { isHead: true }), ref('feature/a'), ref('origin/main', 'remoteBranch'), ref('v1', 'tag')];
  const base = { refs, stashes: [], worktrees: [worktree('/w/main-repo', 'main')], submodules: [], filter: '', tagFormOpen: false };
  it.each([
    ['no filter', '', { Branches: true, Remotes: true, Tags: true, Stashes: false, Worktrees: true, Submodules: false }, false],
    ['" A " matches feature/a only among branches', ' A ', { Branches: true, Remotes: true, Tags: false, Stashes: false, Worktrees: true, Submodules: false }, false],
    ['nothing matches', 'zzz', { Branches: false, Remotes: false, Tags: false, Stashes: false, Worktrees: false, Submodules: false }, true],
  ])('%s', (_name, filter, shown, noMatches) => {
    const lists = sidebarLists({ ...base, filter });
    expect(lists.shown).toEqual(shown);
    expect(lists.noMatches).toBe(noMatches);
  });

  it('an empty repository shows Remotes and Worktrees, and Tags only with the tag form open', () => {
    const empty = { ...base, refs: [], worktrees: [] };
    expect(sidebarLists(empty).shown).toMatchObject({ Branches: false, Remotes: true, Tags: false, Worktrees: true });
    expect(sidebarLists({ ...empty, tagFormOpen: true }).shown.Tags).toBe(true);
  });
});

describe('tooltips, drag and names', () => {
  it.each([
    [ref('origin/x', 'remoteBranch'), 'refs/remotes/origin/x'],
    [ref('solo'), 'solo — no upstream (local only)'],
    [ref('f', 'localBranch', { upstream: 'origin/f', ahead: 2, behind: 1 }), 'f — tracks origin/f, 2 ahead, 1 behind'],
  ])('%o → %s', (r, title) => expect(refEntryTitle(r)).toBe(title));

  it('only HEAD accepts a drop, and tells what it does', () => {
    const head = ref('main', 'localBranch', { isHead: true });
    const feature = ref('feature');
    expect(acceptsDrop(head, feature)).toBe(true);
    expect(acceptsDrop(feature, head)).toBe(false);
    expect(acceptsDrop(head, head)).toBe(false);
    expect(refEntryTitle(head, feature, head)).toBe('Drop to merge feature into main');
  });

  it.each([
    ['origin/team/x', { remote: 'origin', branch: 'team/x' }],
    ['origin', null],
    ['origin/', null],
  ])('%s splits into %o', (name, parts) => expect(splitRemoteBranch(name)).toEqual(parts));
});

describe('reference menu', () => {
  const actions = (): SidebarActions & { calls: string[] } => {
    const calls: string[] = [];
    return {
      calls,
      run: async (c, a) => (calls.push(`${c} ${JSON.stringify(a)}`), true),
      confirm: async (t) => (calls.push(`? ${t}`), true),
      fastForward: (b, t) => calls.push(`ff ${b} ${t}`),
      merge: (n) => calls.push(`merge ${n}`),
      deleteBranch: (r) => calls.push(`delete ${r.shortName}`),
      renameBranch: (r) => calls.push(`rename ${r.shortName}`),
      compare: (p) => calls.push(`compare ${p.fromLabel} ${p.toLabel}`),
    };
  };
  const head = ref('main', 'localBranch', { isHead: true });

  it.each([
    [ref('feature', 'localBranch', { upstream: 'origin/feature', behind: 2 }), ['Checkout', 'Fast-forward to origin/feature (2 behind)', 'Compare with main', 'Merge into main', 'Push this branch', 'Force push (with lease)', 'Rename…', 'Delete']],
    [head, ['Checkout (disabled)', 'Merge into main (disabled)', 'Push this branch', 'Force push (with lease)', 'Rename…', 'Delete (disabled)']],
    [ref('origin/x', 'remoteBranch'), ['Checkout as local branch', 'Compare with main', 'Delete on remote']],
    [ref('v1', 'tag'), ['Compare with main', 'Delete tag', "Push tag 'v1' to remote", 'Push all tags']],
  ])('%o', (r, labels) => {
    expect(menuLabels(refMenuEntries(r, { head, isMerging: false }, actions()))).toEqual(labels);
  });

  it('offers the Git Flow finish of a local branch where the shell serves it', async () => {
    const a = actions();
    const opened: string[] = [];
    const entries = refMenuEntries(ref('release/1.2', 'localBranch'), { head, isMerging: false }, {
      ...a,
      openGitFlowFinish: (b) => opened.push(b),
    });
    expect(menuLabels(entries).slice(-3)).toEqual(['Rename…', 'Git Flow: Finish branch…', 'Delete']);
    await findMenuItem(entries, 'Git Flow: Finish branch…')!.run();
    expect(opened).toEqual(['release/1.2']);
  });

  it('offers a new worktree on a branch that is not HEAD, with that branch', async () => {
    const opened: string[] = [];
    const withDialog = { ...actions(), openWorktreeDialog: (b: string) => opened.push(b) };
    const feature = refMenuEntries(ref('feature', 'localBranch'), { head, isMerging: false }, withDialog);
    expect(menuLabels(feature).slice(2, 5)).toEqual(['Merge into main', 'Open in new worktree…', 'Push this branch']);
    await findMenuItem(feature, 'Open in new worktree…')!.run();
    expect(opened).toEqual(['feature']);
    expect(findMenuItem(refMenuEntries(head, { head, isMerging: false }, withDialog), 'Open in new worktree…')).toBeUndefined();
  });

  it('deleting a remote branch asks and names remote and branch; one without a branch part asks nothing', async () => {
    const a = actions();
    await findMenuItem(refMenuEntries(ref('origin/team/x', 'remoteBranch'), { head, isMerging: false }, a), 'Delete on remote')!.run();
    expect(a.calls).toEqual(['? Delete team/x on origin? This affects everyone.', 'delete_remote_branch {"remote":"origin","name":"team/x"}']);
    const b = actions();
    await findMenuItem(refMenuEntries(ref('odd', 'remoteBranch'), { head, isMerging: false }, b), 'Delete on remote')!.run();
    expect(b.calls).toEqual([]);
  });
});

describe('stash menu', () => {
  it.each([
    ['Apply', true, ['apply 2']],
    ['Pop', true, ['pop 2']],
    ['Drop', true, ['? Drop stash "WIP on main: fix"?', 'drop 2']],
    ['Drop', false, ['? Drop stash "WIP on main: fix"?']],
  ])('%s (answer %s) runs on the stash it was opened for', async (label, answer, calls) => {
    const seen: string[] = [];
    const entries = stashMenuEntries(
      { index: 2, message: 'WIP on main: fix', id: 's'.repeat(40) },
      { apply: (i) => seen.push(`apply ${i}`), pop: (i) => seen.push(`pop ${i}`), drop: (i) => seen.push(`drop ${i}`) },
      async (text) => (seen.push(`? ${text}`), answer),
    );
    expect(menuLabels(entries)).toEqual(['Apply', 'Pop', 'Drop']);
    expect(findMenuItem(entries, 'Drop')).toMatchObject({ danger: true });
    await findMenuItem(entries, label)!.run();
    expect(seen).toEqual(calls);
  });
});

describe('tag form', () => {
  it.each([
    ['created and pushed', true, [true, true], ['create_tag {"name":"v2","target":null,"message":null}', 'push_tag {"name":"v2"}']],
    ['a failed create pushes nothing', true, [false], ['create_tag {"name":"v2","target":null,"message":null}']],
    ['push box off', false, [true], ['create_tag {"name":"v2","target":null,"message":null}']],
  ])('%s', async (_n, push, answers, calls) => {
    const seen: string[] = [];
    const run = vi.fn(async (c: string, a: Record<string, unknown>) => (seen.push(`${c} ${JSON.stringify(a)}`), answers[seen.length - 1]));
    await createTag({ name: ' v2 ', message: '  ', target: null, push }, run);
    expect(seen).toEqual(calls);
  });
});

describe('worktree and submodule menus with the shell\'s operations', () => {
  const ops = () => {
    const calls: string[] = [];
    const log = (name: string) => (w?: WorktreeInfo) => void calls.push(w ? `${name} ${w.path}` : name);
    return {
      calls,
      actions: {
        openTab: (path: string) => void calls.push(`open ${path}`),
        launch: () => null,
        copy: () => null,
        lock: log('lock'),
        unlock: log('unlock'),
        remove: log('remove'),
        prune: log('prune'),
      },
    };
  };

  it.each<[string, Partial<WorktreeInfo>, string[]]>([
    ['an unlocked worktree', {}, ['Lock Worktree…', 'Remove Worktree…', 'Prune Stale Worktrees']],
    ['a locked worktree', { isLocked: true }, ['Unlock Worktree', 'Remove Worktree…', 'Prune Stale Worktrees']],
    ['the main worktree', { isMain: true }, ['Lock Worktree…', 'Prune Stale Worktrees']],
  ])('%s', (_name, extra, tail) => {
    const { actions } = ops();
    const labels = menuLabels(worktreeMenuEntries({ ...worktree('/w', null), ...extra }, actions));
    expect(labels.slice(0, 6)).toEqual(['Open in new tab', 'Open in File Manager', 'Open in Terminal', 'Open in VS Code', 'Open in Cursor', 'Copy Path']);
    expect(labels.slice(6).filter((l) => l !== '-')).toEqual(tail);
  });

  it('runs the operation on the worktree and the submodule it was opened for', () => {
    const { actions, calls } = ops();
    findMenuItem(worktreeMenuEntries(worktree('/w', null), actions), 'Remove Worktree…')!.run();
    const sub: string[] = [];
    const entries = submoduleMenuEntries(() => sub.push('open'), { name: 'lib', path: 'vendor/lib', url: null, headId: null, workdirId: null, status: 'clean' }, {
      update: (p) => void sub.push(`update ${p}`),
      sync: () => void sub.push('sync'),
    });
    for (const label of ['Update submodule', 'Sync submodule URLs']) findMenuItem(entries, label)!.run();
    expect([calls, sub]).toEqual([['remove /w'], ['update vendor/lib', 'sync']]);
  });
});


describe('a click on a submodule', () => {
  const sub = (status: string) => ({ name: 'lib', path: 'vendor/lib', url: null, headId: null, workdirId: null, status });
  it.each([
    // status, answer to the question, update succeeds -> questions asked, what ran
    ['clean', true, true, 0, ['open']],
    ['modified', true, true, 0, ['open']],
    ['uninitialized', false, true, 1, []],
    ['uninitialized', true, true, 1, ['update vendor/lib', 'open']],
    ['uninitialized', true, false, 1, ['update vendor/lib']],
  ])('on a %s submodule (answer %s, update works %s)', async (status, yes, works, asked, ran) => {
    const calls: string[] = [];
    const questions: { text: string; ok?: string }[] = [];
    await openSubmodule(
      sub(status),
      () => calls.push('open'),
      async (text, ok) => {
        questions.push({ text, ok });
        return yes;
      },
      {
        update: async (p) => {
          calls.push(`update ${p}`);
          return works;
        },
        sync: () => calls.push('sync'),
      },
    );
    expect(calls).toEqual(ran);
    expect(questions).toHaveLength(asked);
    if (asked) {
      expect(questions[0].text).toContain('"lib" (vendor/lib) is not initialized');
      expect(questions[0].ok).toBe('Initialize and Open');
    }
  });

  it('without the submodule operations still says why nothing opens', async () => {
    const questions: string[] = [];
    let opened = false;
    await openSubmodule(sub('uninitialized'), () => (opened = true), async (text) => {
      questions.push(text);
      return true;
    });
    expect(opened).toBe(false);
    expect(questions[0]).toContain('is not initialized');
  });
});
