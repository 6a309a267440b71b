import { describe, expect, it } from 'vitest';
import type { ActivityEntry } from '../lib/activity.svelte';
import { copyAllText, shownEntry, visibleEntries } from './activityView';
import { errorBarView } from './errorBar';

describe('log drawer and error bar views', () => {
  const entry = (id: string, fields: Partial<ActivityEntry>): ActivityEntry => ({
    id,
    timestamp: 0,
    level: 'success',
    category: 'git',
    title: id,
    status: 'completed',
    ...fields,
  });
  const entries = [
    entry('pull', { category: 'sync', command: 'git pull --ff-only', output: 'Already up to date.' }),
    entry('bad', { status: 'failed', level: 'error', error: 'fatal: Remote Rejected', repoPath: '/r/app' }),
    entry('note', { level: 'info' }),
  ];

  it.each([
    ['all', '', ['pull', 'bad', 'note']],
    ['errors', '', ['bad']],
    ['sync', '', ['pull']],
    ['commands', '', ['pull']],
    ['all', '  REJECTED ', ['bad']],
    ['all', '/r/app', ['bad']],
    ['errors', 'up to date', []],
  ] as const)('filter %s with search %j', (filter, search, ids) => {
    expect(visibleEntries(entries, filter, search).map((e) => e.id)).toEqual(ids);
  });

  it('shows the selected entry even when the filter hides it, else the first visible one', () => {
    const visible = visibleEntries(entries, 'errors', '');
    expect(shownEntry(entries, 'pull', visible)?.id).toBe('pull');
    expect(shownEntry(entries, 'gone', visible)?.id).toBe('bad');
    expect(shownEntry([], null, [])).toBeNull();
  });

  it('copies every visible entry with its fields', () => {
    const text = copyAllText([entries[0], entries[1]]);
    const [first, second] = text.split('\n\n---\n\n');
    expect(first).toMatch(/^\[.+\] \[COMPLETED\] pull\nCommand: git pull --ff-only\nOutput:\nAlready up to date\.$/);
    expect(second).toMatch(/^\[.+\] \[FAILED\] bad\nRepo: \/r\/app\nError:\nfatal: Remote Rejected$/);
  });

  it.each([
    ['one line', { line: 'one line', offerStash: false, multiLine: false }],
    [
      '\n  error: your local changes would be overwritten  \nPlease commit your changes or stash them before you switch.\n',
      { line: 'error: your local changes would be overwritten', offerStash: true, multiLine: true },
    ],
    ['cannot pull with rebase: You have Unstaged Changes.', { offerStash: true, multiLine: false }],
    ['  \n ', { line: '  \n ', multiLine: false }],
    [
      "To /srv/r.git\n ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs to '/srv/r.git'\n" +
        'hint: Updates were rejected because the remote contains work that you do\nhint: not have locally. This is usually caused by another repository pushing\n',
      {
        line: 'Push rejected: main -> main (fetch first). Updates were rejected because the remote contains work that you do not have locally.',
        multiLine: true,
      },
    ],
    [
      'To /srv/r.git\n ! [rejected]        main -> main (non-fast-forward)\nerror: failed to push some refs',
      { line: 'Push rejected: main -> main (non-fast-forward)' },
    ],
    [
      'Checkout would overwrite local changes to a.txt; commit or stash them, then try again',
      { line: 'Checkout would overwrite local changes to a.txt; commit or stash them, then try again', offerStash: true },
    ],
    // The line that says what happened, not git's commentary on the way.
    [
      'Auto-merging README.md\nCONFLICT (content): Merge conflict in README.md\nAutomatic merge failed; fix conflicts and then commit the result.',
      { line: 'CONFLICT (content): Merge conflict in README.md', multiLine: true },
    ],
    [
      'Auto-merging a\nCONFLICT (content): Merge conflict in a\nAuto-merging b\nCONFLICT (modify/delete): b deleted in HEAD\nCONFLICT (content): Merge conflict in c',
      { line: 'CONFLICT (content): Merge conflict in a (and 2 more conflicts)' },
    ],
    [
      'hint: You have divergent branches and need to specify how to reconcile them.\nfatal: Not possible to fast-forward, aborting.',
      { line: 'fatal: Not possible to fast-forward, aborting.' },
    ],
    [
      'warning: redirecting to https://forge.test/x.git/\nremote: Enumerating objects: 5\nThe requested URL returned error: 502',
      { line: 'The requested URL returned error: 502' },
    ],
    ['Auto-merging a\nhint: only commentary', { line: 'Auto-merging a' }],
    [`${'y'.repeat(10_000)}\nsecond`, { line: `${'y'.repeat(299)}…`, title: `${'y'.repeat(299)}…\nsecond` }],
  ])('error bar for %j', (text, want) => {
    expect(errorBarView(text)).toMatchObject(want);
  });
});
