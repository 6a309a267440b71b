import { describe, expect, it } from 'vitest';
import { render, fireEvent } from '@testing-library/svelte';
import type { Run, RunOptions } from '../lib/run';
import type { BisectStatus, CommitSummary } from '../lib/types';
import { BisectBarState, DEFAULT_SCRIPT, estimateText, RUNNING_TEXT } from './bisect.svelte';
import BisectBar from './BisectBar.svelte';

const commit = (id: string, summary: string): CommitSummary => ({
  id,
  shortId: id.slice(0, 7),
  summary,
  authorName: 'Ada',
  authorEmail: 'ada@example.com',
  time: 0,
  parentIds: [],
});

const status = (extra: Partial<BisectStatus> = {}): BisectStatus => ({
  active: true,
  currentCommit: commit('c'.repeat(40), 'change 32'),
  badCommit: 'b'.repeat(40),
  goodCommits: ['a'.repeat(40)],
  stepsRemaining: 5,
  commitsRemaining: 23,
  log: [],
  firstBadCommit: null,
  ...extra,
});

/** A run that records each call and answers from `answers` (a text: that failure). */
function fakeRun(answers: Record<string, unknown> = {}) {
  const calls: string[] = [];
  const run = (async (command: string, args: object, options: RunOptions = {}) => {
    calls.push(`${command} ${JSON.stringify(args)}`);
    const answer = answers[command];
    if (typeof answer === 'string') {
      options.showError?.(answer);
      return { ok: false, error: answer, stopped: false };
    }
    return { ok: true, value: answer ?? null };
  }) as unknown as Run;
  return { run, calls };
}

describe('the estimate', () => {
  it.each<[number | null, number | null, string | null]>([
    [5, 23, '~5 steps left (23 revisions)'],
    [1, 2, '~1 step left (2 revisions)'],
    [0, 1, '~0 steps left (1 revisions)'],
    [3, null, '~3 steps left '],
    [null, null, null],
  ])('%s steps, %s commits', (stepsRemaining, commitsRemaining, text) => {
    expect(estimateText({ stepsRemaining, commitsRemaining })).toBe(text);
  });
});

describe('bar steps', () => {
  it('marks with the decision and keeps git\'s message; a failure shows in the error line', async () => {
    const { run, calls } = fakeRun({ bisect_step: { status: status(), message: 'Bisecting: 11 revisions left' } });
    const bar = new BisectBarState(() => run);
    await bar.mark('skip');
    expect(calls).toEqual(['bisect_step {"decision":"skip"}']);
    expect([bar.message, bar.error, bar.busy]).toEqual(['Bisecting: 11 revisions left', '', false]);

    const failing = fakeRun({ bisect_reset: 'git bisect reset failed: nope\n' });
    const other = new BisectBarState(() => failing.run);
    await other.reset();
    expect(failing.calls).toEqual(['bisect_reset {}']);
    expect(other.error).toBe('git bisect reset failed: nope\n');
  });

  it('runs the trimmed script only when there is one, and shows its output or its error', async () => {
    const { run, calls } = fakeRun({ bisect_run: { status: status(), message: 'abc is the first bad commit' } });
    const bar = new BisectBarState(() => run);
    expect(bar.script).toBe(DEFAULT_SCRIPT);
    bar.script = '   ';
    expect(bar.canRunScript).toBe(false);
    await bar.runScript();
    expect(calls).toEqual([]);
    bar.script = '  make check ';
    const running = bar.runScript();
    expect(bar.console).toBe(RUNNING_TEXT);
    expect(bar.busy).toBe(true);
    await running;
    expect(calls).toEqual(['bisect_run {"script":"make check"}']);
    expect(bar.console).toBe('abc is the first bad commit');

    const failing = fakeRun({ bisect_run: 'failed to run git bisect script: gone' });
    const other = new BisectBarState(() => failing.run);
    await other.runScript();
    expect(other.console).toBe('Error running script: failed to run git bisect script: gone');
    expect(other.error).toBe('failed to run git bisect script: gone');
  });
});

describe('the bar', () => {
  it('shows the commit under test with its estimate, and the marks run', async () => {
    const { run, calls } = fakeRun({ bisect_step: { status: status(), message: '' } });
    const { container, getByText } = render(BisectBar, { status: status(), run });
    expect(container.querySelector('.main-row')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'BISECT Testing: ccccccc change 32 ~5 steps left (23 revisions) Mark Good Mark Bad Skip Run Script… Abort',
    );
    await fireEvent.click(getByText('Mark Bad'));
    expect(calls).toEqual(['bisect_step {"decision":"bad"}']);
  });

  it('shows the first bad commit with Jump and Finish instead of the marks', async () => {
    const jumps: string[] = [];
    const { run, calls } = fakeRun();
    const found = commit('f'.repeat(40), 'change 41');
    const { container, getByText } = render(BisectBar, {
      status: status({ firstBadCommit: found, stepsRemaining: 0, commitsRemaining: 1 }),
      run,
      onjump: (id: string) => jumps.push(id),
    });
    expect(container.querySelector('.main-row')).toBeNull();
    expect(container.querySelector('.first-bad-card')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      'First Bad Commit Found fffffff change 41 by Ada Jump to Commit Finish & Reset Bisect',
    );
    await fireEvent.click(getByText('Jump to Commit'));
    expect(jumps).toEqual(['f'.repeat(40)]);
    await fireEvent.click(getByText('Finish & Reset Bisect'));
    expect(calls).toEqual(['bisect_reset {}']);
  });

  // git checks out a commit to test only once it knows a bad and a good one,
  // and none once a good commit reaches the bad one (a mark git refused):
  // until then HEAD is where the session started, and nothing is under test.
  it.each<[string, Partial<BisectStatus>, string]>([
    [
      'after a start with an older bad commit',
      {
        currentCommit: commit('d'.repeat(40), 'the tip'),
        goodCommits: [],
        stepsRemaining: null,
        commitsRemaining: null,
        log: ["git bisect start 'bbb'", '# status: waiting for good commit(s), bad commit known'],
      },
      'BISECT Bisect session in progress — waiting for good commit(s), bad commit known',
    ],
    [
      'after git refused to take the tip as good',
      {
        currentCommit: commit('d'.repeat(40), 'the tip'),
        goodCommits: ['d'.repeat(40)],
        stepsRemaining: 0,
        commitsRemaining: 0,
        log: ["git bisect start 'bbb'", '# status: waiting for good commit(s), bad commit known', 'git bisect good ddd'],
      },
      'BISECT Bisect session in progress ~0 steps left (0 revisions)',
    ],
  ])('tests no commit %s', (_name, extra, shown) => {
    const { run } = fakeRun();
    const { container } = render(BisectBar, { status: status(extra), run });
    expect(container.querySelector('.main-row')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      `${shown} Mark Good Mark Bad Skip Run Script… Abort`,
    );
  });
});
