import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../lib/commands';
import { isOwnLock } from '../lib/lfs';
import type { Ran, Run, RunOptions } from '../lib/run';
import type { LfsLock, LfsTrack } from '../lib/types';
import { lockTag, lockedByOther } from '../changes/worktree';
import { FLASH_MS, LfsDialogState, filterLocks, lockDate, lockOwnerText, versionBadge } from './lfs.svelte';

const lock = (id: string, path: string, owner: string | null): LfsLock => ({
  id,
  path,
  locked_at: '2024-05-01T10:20:30Z',
  owner: owner === null ? null : { name: owner },
});

describe('whose lock', () => {
  it.each<[string, string | null, string | null, boolean]>([
    ['no owner', null, 'Ann Smith', true],
    ['owner "you"', 'YOU', 'Ann Smith', true],
    ['the commit name', 'Ann Smith', 'Ann Smith', true],
    ['the commit name, case and blanks aside', ' ann smith ', 'Ann Smith', true],
    ['someone else', 'bob', 'Ann Smith', false],
    ['a server login for the user', 'asmith', 'Ann Smith', false],
    ['no commit name', 'Ann Smith', null, false],
  ])('%s', (_name, owner, user, own) => {
    const l = lock('1', 'a.psd', owner);
    expect(isOwnLock(l, user)).toBe(own);
    expect(lockedByOther(l, user)).toBe(!own);
    expect(lockTag(l, user)).toBe(own ? '🔒 Locked by you' : `⚠️ Locked by ${owner}`);
  });

  it('names the owner in the table', () => {
    expect(lockOwnerText(lock('1', 'a', null), 'Ann')).toBe('You (local / unassigned)');
    expect(lockOwnerText(lock('1', 'a', 'Ann'), 'Ann')).toBe('Ann (you)');
    expect(lockOwnerText(lock('1', 'a', 'bob'), 'Ann')).toBe('bob');
  });
});

describe('texts', () => {
  it('filters by path, owner or id, case aside', () => {
    const locks = [lock('11', 'art/Hero.psd', 'bob'), lock('12', 'snd/a.wav', null), lock('7', 'x.bin', 'Ann')];
    const ids = (f: string) => filterLocks(locks, f).map((l) => l.id);
    expect(ids('')).toEqual(['11', '12', '7']);
    expect(ids(' hero ')).toEqual(['11']);
    expect(ids('ANN')).toEqual(['7']);
    expect(ids('1')).toEqual(['11', '12']);
    expect(ids('nobody')).toEqual([]);
  });

  it('shows dates, version badges', () => {
    expect(lockDate('2024-05-01T10:20:30Z')).toBe('2024-05-01 10:20:30');
    expect(lockDate('2024-05-01T10:20:30.123456+02:00')).toBe('2024-05-01 10:20:30');
    expect(versionBadge('git-lfs/3.3.0 (GitHub; linux amd64; go 1.19.8)')).toBe('git-lfs/3.3.0');
  });
});

/** A dialog state over fake back-end answers; `calls` records each command with its arguments. */
function harness(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: string[] = [];
  let changed = 0;
  const answer = async (command: string, args: Record<string, unknown>) => {
    calls.push(`${command} ${JSON.stringify(args)}`);
    const f = answers[command];
    if (!f) throw new Error(`no answer for ${command}`);
    return f(args);
  };
  const invoke = ((command: string, args: Record<string, unknown>) => answer(command, args)) as unknown as Invoke;
  const run = (async (command: string, args: Record<string, unknown>, options?: RunOptions) => {
    try {
      return { ok: true, value: await answer(command, args) } as Ran<unknown>;
    } catch (e) {
      options?.showError?.((e as Error).message);
      return { ok: false, error: (e as Error).message, stopped: false } as Ran<unknown>;
    }
  }) as unknown as Run;
  const state = new LfsDialogState({ invoke, run, repoPath: '/r', changed: () => changed++ });
  return { state, calls, changes: () => changed };
}

const fail = (text: string) => () => {
  throw new Error(text);
};

describe('the dialog', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('loads the version, the locks and the tracks', async () => {
    const tracks: LfsTrack[] = [{ pattern: '*.psd', lockable: true, source: '.gitattributes' }];
    const { state, calls } = harness({
      lfs_version: () => 'git-lfs/3.3.0',
      lfs_list_locks: () => [lock('1', 'a.psd', 'bob')],
      lfs_list_tracks: () => tracks,
    });
    await state.load();
    expect(state.loading).toBe(false);
    expect(state.version).toBe('git-lfs/3.3.0');
    expect(state.locks.map((l) => l.id)).toEqual(['1']);
    expect(state.isTracked('*.psd')).toBe(true);
    expect(state.isTracked('*.bin')).toBe(false);
    expect(calls).toContain('lfs_list_locks {"path":"/r","remote":null}');
  });

  it('without Git LFS says so and loads nothing else', async () => {
    const { state, calls } = harness({ lfs_version: fail("git: 'lfs' is not a git command.") });
    await state.load();
    expect(state.error).toBe("Git LFS is not available: git: 'lfs' is not a git command.");
    expect(state.version).toBeNull();
    expect(state.locks).toEqual([]);
    expect(calls).toHaveLength(1);
  });

  it('keeps the lists when a listing fails', async () => {
    const { state } = harness({
      lfs_version: () => 'git-lfs/3.3.0',
      lfs_list_locks: fail('no server'),
      lfs_list_tracks: () => [],
    });
    state.locks = [lock('9', 'old.psd', null)];
    await state.load();
    expect(state.error).toBe('Failed to list LFS locks: no server');
    expect(state.locks.map((l) => l.id)).toEqual(['9']);
  });

  it('tracks a preset with its lockable flag, flashes, reloads and reports the change', async () => {
    let tracked: LfsTrack[] = [];
    const { state, calls, changes } = harness({
      lfs_track_pattern: (a) => {
        tracked = [{ pattern: a.pattern as string, lockable: a.lockable as boolean, source: '.gitattributes' }];
        return 'Tracking "*.psd"';
      },
      lfs_list_tracks: () => tracked,
    });
    state.trackPattern = 'ignored.bin';
    await state.track('*.psd', true);
    expect(calls[0]).toBe('lfs_track_pattern {"pattern":"*.psd","lockable":true}');
    expect(state.success).toBe('Tracking *.psd [lockable]');
    expect(state.isTracked('*.psd')).toBe(true);
    expect(changes()).toBe(1);
    // The form's own pattern, trimmed, with the check box.
    state.trackPattern = '  *.bin ';
    await state.track();
    expect(calls[2]).toBe('lfs_track_pattern {"pattern":"*.bin","lockable":false}');
    expect(state.success).toBe('Tracking *.bin');
  });

  it('a second flash stays its full time', async () => {
    const { state } = harness({ lfs_track_pattern: () => '', lfs_list_tracks: () => [] });
    await state.track('*.a', false);
    vi.advanceTimersByTime(FLASH_MS - 1000);
    await state.track('*.b', false);
    vi.advanceTimersByTime(FLASH_MS - 1);
    expect(state.success).toBe('Tracking *.b');
    vi.advanceTimersByTime(1);
    expect(state.success).toBe('');
  });

  it('locks, unlocks and force-unlocks, each failure with its own text', async () => {
    const { state, calls, changes } = harness({
      lfs_lock_file: (a) => (a.filePath === 'held.psd' ? fail('Locking held.psd failed: already created lock')() : lock('3', 'a.psd', 'me')),
      lfs_unlock_file: (a) => (a.force ? 'Unlocked Lock 5' : fail('lock is owned by bob')()),
      lfs_list_locks: () => [],
    });
    state.lockPath = ' a.psd ';
    await state.lock();
    expect(calls[0]).toBe('lfs_lock_file {"filePath":"a.psd","remote":null}');
    expect(state.success).toBe('Successfully locked a.psd');
    expect(state.lockPath).toBe('');

    state.lockPath = 'held.psd';
    await state.lock();
    expect(state.error).toBe('Failed to lock file: Locking held.psd failed: already created lock');
    expect(state.lockPath).toBe('held.psd');

    const theirs = lock('5', 'b.psd', 'bob');
    await state.unlock(theirs, false);
    expect(state.error).toBe('Failed to unlock file: lock is owned by bob');
    state.forceTarget = theirs;
    await state.confirmForce();
    expect(state.forceTarget).toBeNull();
    expect(calls.at(-2)).toBe('lfs_unlock_file {"filePath":"b.psd","id":"5","force":true,"remote":null}');
    expect(state.success).toBe('Unlocked b.psd');
    expect(state.error).toBe('');
    expect(state.unlockingId).toBeNull();
    expect(changes()).toBe(2);
  });

  it('prunes: the dry run report, the empty answer, the failure', async () => {
    let answer: () => unknown = () => ' prune: 1 local object, 0 retained \n';
    const { state, calls } = harness({ lfs_prune_cache: () => answer() });
    await state.prune(true);
    expect(calls[0]).toBe('lfs_prune_cache {"path":"/r","dryRun":true,"verbose":true}');
    expect(state.pruneLog).toBe('prune: 1 local object, 0 retained');
    expect(state.success).toBe('');

    answer = () => '';
    state.pruneConfirm = true;
    await state.prune(false);
    expect(state.pruneConfirm).toBe(false);
    expect(state.pruneLog).toBe('(No unreferenced LFS objects were pruned)');
    expect(state.success).toBe('Cache pruned successfully');

    answer = fail('Prune error: disk');
    await state.prune(false);
    expect(state.error).toBe('Prune failed: Prune error: disk');
    expect(state.pruneLog).toBe('Pruning Git LFS cache objects...\n\nError: Prune error: disk');
    expect(state.pruning).toBe(false);
  });
});
