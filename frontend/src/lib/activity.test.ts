import { describe, expect, it } from 'vitest';
import { ActivityLog, MAX_ACTIVITY_ENTRIES, type ActivityEntry } from './activity.svelte';
import { describeRepoCommand } from './describe';

/** A log whose monotonic clock the test moves by hand. */
function logWithClock() {
  let now = 1000;
  const log = new ActivityLog(() => now);
  return { log, advance: (ms: number) => (now += ms) };
}

describe('ActivityLog', () => {
  it('keeps the 300 newest entries, newest first', () => {
    const { log } = logWithClock();
    for (let i = 0; i <= MAX_ACTIVITY_ENTRIES; i++) log.startCommand({ title: `op ${i}` });
    expect(log.entries).toHaveLength(300);
    expect(log.entries[0].title).toBe('op 300');
    expect(log.entries.at(-1)?.title).toBe('op 1');
    expect(log.latestEntry?.title).toBe('op 300');
  });

  it('completes with the trimmed output, absent when blank, and a duration of at least 1 ms', () => {
    const { log, advance } = logWithClock();
    const blank = log.startCommand({ title: 'blank', command: 'git fetch' });
    advance(0.2);
    blank.complete('  \n');
    const full = log.startCommand({ title: 'full' });
    advance(41.6);
    full.complete('\n done \n');
    const [f, b] = log.entries;
    expect(b).toMatchObject({ status: 'completed', level: 'success', durationMs: 1, category: 'git' });
    expect(b.output).toBeUndefined();
    expect(f).toMatchObject({ output: 'done', durationMs: 42 });
  });

  it.each([
    // openDrawer argument, start option, drawer open before -> drawer after, unread after
    [undefined, undefined, false, true, 0],
    [false, undefined, false, false, 1],
    [false, undefined, true, true, 0],
    [undefined, false, false, false, 1],
    [true, false, false, true, 0],
  ])('fail(openDrawer=%j) with openDrawerOnError=%j, drawer open=%j', (arg, option, openBefore, openAfter, unread) => {
    const { log } = logWithClock();
    if (openBefore) log.openDrawer();
    log.startCommand({ title: 'other' });
    const h = log.startCommand({ title: 'push', openDrawerOnError: option });
    log.selectEntry(log.entries[1].id);
    h.fail('rejected', ' partial \n', arg);
    expect(log.drawerOpen).toBe(openAfter);
    expect(log.unreadErrorCount).toBe(unread);
    expect(log.selectedEntryId).toBe(h.entry.id);
    expect(log.entries[0]).toMatchObject({ status: 'failed', level: 'error', error: 'rejected', output: 'partial' });
  });

  it('opening the drawer in any way clears the unread count; clearing empties everything', () => {
    const { log } = logWithClock();
    log.logError('a', new Error('boom'), { openDrawer: false });
    log.logError('b', 'bang', { openDrawer: false });
    expect(log.unreadErrorCount).toBe(2);
    expect(log.entries[0]).toMatchObject({ error: 'bang', category: 'error', status: 'failed' });
    expect(log.entries[1].error).toBe('boom');
    log.toggleDrawer();
    expect(log.unreadErrorCount).toBe(0);
    log.clearLogs();
    expect([log.entries.length, log.selectedEntryId, log.unreadErrorCount]).toEqual([0, null, 0]);
  });
});

describe('describeRepoCommand', () => {
  it.each([
    ['create_branch', { name: 'x', target: null }, 'Create branch x', 'git branch x', 'branch'],
    ['create_branch', { name: 'x', target: 'abc' }, 'Create branch x', 'git branch x abc', 'branch'],
    ['push_branch', { name: 'main', force: true }, 'Force push branch main', 'git push --force-with-lease main', 'sync'],
    ['delete_remote_branch', { remote: 'origin', name: 'old' }, 'Delete remote branch origin/old', 'git push origin --delete old', 'branch'],
    ['rename_branch', { name: 'a', newName: 'b' }, 'Rename branch a to b', 'git branch -m a b', 'branch'],
    ['add_submodule', { url: 'u', submodule: 'p' }, 'add submodule', 'git add-submodule', 'git'],
    [
      'stash_save',
      { includeUntracked: false, message: null, keepIndex: false, paths: ['a b', 'c'] },
      'Stash 2 files',
      'git stash push -- "a b" c',
      'stash',
    ],
    ['stash_save', {}, 'Stash changes', 'git stash push -u', 'stash'],
    ['stash_save', { paths: ['', 'one'] }, 'Stash 1 file', 'git stash push -u -- one', 'stash'],
    [
      'stash_save',
      { message: 'wip "x"', keepIndex: true },
      'Stash: wip "x"',
      'git stash push -u --keep-index -m "wip \\"x\\""',
      'stash',
    ],
  ])('%s %j', (command, args, title, commandStr, category) => {
    expect(describeRepoCommand(command, args)).toEqual({ title, commandStr, category });
  });
});
