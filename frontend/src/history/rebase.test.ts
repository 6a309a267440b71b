import { describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../lib/commands';
import {
  applyTypePrefix,
  canStart,
  dropIndexAt,
  dropTarget,
  joinMessage,
  moved,
  planOf,
  RebasePlan,
  squashProposal,
  stepSubject,
  subjectCounterClass,
  type RebaseDraftStep,
} from './rebase.svelte';

const step = (id: string, extra: Partial<RebaseDraftStep> = {}): RebaseDraftStep => ({
  action: 'pick',
  id,
  shortId: id.slice(0, 7),
  summary: `summary ${id}`,
  message: '',
  expanded: false,
  filled: false,
  ...extra,
});

describe('type prefixes', () => {
  it.each([
    ['WIP add login', 'fix', 'fix: WIP add login'],
    ['feat!: drop api', 'fix', 'fix: drop api'],
    ['feat(ui): x', 'fix', 'fix: x'],
    ['Fix: typo', 'docs', 'docs: typo'],
    ['Fixed login', 'fix', 'fix: Fixed login'],
    ['testing the parser', 'test', 'test: testing the parser'],
    ['custom(scope)!: thing', 'chore', 'chore: thing'],
    ['', 'feat', 'feat: '],
  ])('%j with the chip %s gives %j', (subject, chip, want) => {
    expect(applyTypePrefix(subject, chip)).toBe(want);
  });
});

describe('messages and counters', () => {
  it.each([
    ['subject', '', 'subject'],
    ['subject', '  \n ', 'subject'],
    ['subject', '\nbody\n', 'subject\n\nbody'],
  ])('%j + %j', (subject, body, want) => expect(joinMessage(subject, body)).toBe(want));

  it.each([
    ['x'.repeat(50), ''],
    ['x'.repeat(51), 'warning'],
    ['x'.repeat(72), 'warning'],
    ['x'.repeat(73), 'danger'],
  ])('a subject of %s characters', (subject, want) => expect(subjectCounterClass(subject)).toBe(want));

  it('shows the summary until a message is filled or typed; a cleared subject stays empty', () => {
    expect(stepSubject(step('a'))).toBe('summary a');
    expect(stepSubject(step('a', { message: 'one\n\ntwo', filled: true }))).toBe('one');
    expect(stepSubject(step('a', { message: '', filled: true }))).toBe('');
  });
});

describe('the message proposed for a squash', () => {
  const original = (id: string) => `msg ${id}`;
  it.each<[string, Partial<RebaseDraftStep>[], string]>([
    ['joins the commit before', [{}, { action: 'squash' }], 'msg a\n\nmsg b'],
    ['skips fixups and drops between', [{}, { action: 'fixup' }, { action: 'drop' }, { action: 'squash' }], 'msg a\n\nmsg d'],
    ['joins a chain of squashes', [{}, { action: 'squash' }, { action: 'squash' }], 'msg a\n\nmsg b\n\nmsg c'],
    ['takes a reworded message', [{ action: 'reword', message: 'new a' }, { action: 'squash' }], 'new a\n\nmsg b'],
    [
      'starts from an earlier squash\'s own message',
      [{}, { action: 'squash', expanded: true, message: 'joined ab' }, { action: 'squash' }],
      'joined ab\n\nmsg c',
    ],
  ])('%s', (_name, extras, want) => {
    const steps = extras.map((extra, i) => step('abcd'[i], extra));
    expect(squashProposal(steps, steps.length - 1, original)).toBe(want);
  });
});

describe('the plan sent', () => {
  it.each<[string, Partial<RebaseDraftStep>, string | null]>([
    ['a reword sends its message', { action: 'reword', message: 'new' }, 'new'],
    ['an open squash sends its message', { action: 'squash', expanded: true, message: 'both' }, 'both'],
    ['a closed squash sends null', { action: 'squash', expanded: false, message: 'both' }, null],
    ['an open pick with a blank message sends null', { action: 'pick', expanded: true, message: '  ' }, null],
    ['an open pick with a message sends it', { action: 'pick', expanded: true, message: 'm' }, 'm'],
    ['a fixup never sends one', { action: 'fixup', expanded: true, message: 'm' }, null],
  ])('%s', (_name, extra, message) => {
    expect(planOf([step('a', extra)])).toEqual([{ action: extra.action, id: 'a', message }]);
  });

  it.each<[string, RebaseDraftStep[], boolean, boolean]>([
    ['no steps', [], false, false],
    ['running', [step('a')], true, false],
    ['a blank reword', [step('a'), step('b', { action: 'reword', message: ' \n ' })], false, false],
    ['a filled reword', [step('a', { action: 'reword', message: 'x' })], false, true],
  ])('Start with %s', (_name, steps, running, want) => expect(canStart(steps, running)).toBe(want));
});

describe('reordering', () => {
  const rows = ['0', '1', '2', '3'];
  it.each<[string, number, number, number, string[]]>([
    ['row 0 onto the lower half of row 2', 0, 2, 0.75, ['1', '2', '0', '3']],
    ['row 0 onto the upper half of row 2', 0, 2, 0.25, ['1', '0', '2', '3']],
    ['row 3 onto the upper half of row 0', 3, 0, 0.25, ['3', '0', '1', '2']],
    ['row 1 onto its own lower half', 1, 1, 0.75, rows],
    ['row 1 onto the upper half of row 2', 1, 2, 0.25, rows],
  ])('%s', (_name, dragged, over, at, want) => {
    const to = dropTarget(dragged, dropIndexAt(over, at * 20, 20));
    expect(to === null ? rows : moved(rows, dragged, to)).toEqual(want);
  });

  it('moves a step with the arrows, not past the ends', () => {
    expect(moved(rows, 1, 0)).toEqual(['1', '0', '2', '3']);
    expect(moved(rows, 3, 4)).toBe(rows);
  });
});

describe('the dialog plan', () => {
  function backend(fail = new Set<string>()) {
    const calls: [string, Record<string, unknown>][] = [];
    const invoke = (async (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      if (fail.has(command)) throw new Error(`${command} refused`);
      if (command === 'rebase_todo') return [{ id: 'a1', shortId: 'a1', summary: 'first' }, { id: 'b2', shortId: 'b2', summary: 'second' }];
      if (command === 'commit_details') return { summary: `S ${args.id}`, body: args.id === 'b2' ? 'body' : '' };
      return '';
    }) as unknown as Invoke;
    return { invoke, calls };
  }

  it('fills a squash message with the joined commits\' messages, as git proposes, and sends it', async () => {
    const b = backend();
    const plan = new RebasePlan(b.invoke, '/r', 'a1');
    await plan.load();
    plan.setAction('b2', 'squash');
    await vi.waitFor(() => expect(plan.steps[1]).toMatchObject({ expanded: true, message: 'S a1\n\nS b2\n\nbody' }));
    plan.applyType('b2', 'fix');
    expect(await plan.start()).toBe(true);
    expect(b.calls.at(-1)).toEqual([
      'interactive_rebase',
      {
        path: '/r',
        from: 'a1',
        steps: [
          { action: 'pick', id: 'a1', message: null },
          { action: 'squash', id: 'b2', message: 'fix: S a1\n\nS b2\n\nbody' },
        ],
      },
    ]);
  });

  it('a reword whose subject and body are cleared, in either order, blocks the start', async () => {
    for (const order of [['subject', 'body'], ['body', 'subject']]) {
      const plan = new RebasePlan(backend().invoke, '/r', 'a1');
      await plan.load();
      plan.setAction('a1', 'reword');
      await Promise.resolve();
      await Promise.resolve();
      for (const field of order) field === 'subject' ? plan.setSubject('a1', '') : plan.setBody('a1', '');
      expect(stepSubject(plan.steps[0])).toBe('');
      expect(plan.startable).toBe(false);
    }
  });

  it('keeps the steps and shows the refusal when the rebase fails or the start is refused', async () => {
    const b = backend(new Set(['interactive_rebase']));
    const plan = new RebasePlan(b.invoke, '/r', 'a1');
    await plan.load();
    plan.setAction('a1', 'drop');
    expect(await plan.start()).toBe(false);
    expect(plan.errorText).toBe('interactive_rebase refused');
    expect(plan.steps.map((s) => s.action)).toEqual(['drop', 'pick']);
    expect(plan.running).toBe(false);

    const refused = new RebasePlan(backend(new Set(['rebase_todo'])).invoke, '/r', 'm');
    await refused.load();
    expect(refused.errorText).toBe('rebase_todo refused');
    expect(refused.startable).toBe(false);
  });
});
