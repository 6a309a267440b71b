import { describe, expect, it } from 'vitest';
import { ActivityLog } from '../lib/activity.svelte';
import type { Invoke } from '../lib/commands';
import type { MainView } from '../lib/types';
import { EMPTY_PATCH_FILE, NOTHING_TO_EXPORT, PatchActions, patchFileName, threeWayQuestion, type PatchHost } from './patches';
import { Runner } from './state/runner';

/**
 * A host over a recording back end: `results` answers commands, `fail` makes
 * them reject; `save` and `pick` answer the dialogs, `answer` the question.
 */
function fakeHost({
  results = {} as Record<string, unknown>,
  fail = {} as Record<string, string>,
  save = '/out/x.patch' as string | null,
  pick = '/in/fix.patch' as string | null,
  answer = true,
} = {}) {
  const calls: string[] = [];
  const dialogs: string[] = [];
  const state = { busy: false, errorText: '', view: 'history' as MainView };
  const log = new ActivityLog(() => 0);
  const invoke = (async (command: string, args: Record<string, unknown>) => {
    calls.push(`${command} ${JSON.stringify(args)}`);
    if (command in fail) throw fail[command];
    return command in results ? results[command] : null;
  }) as unknown as Invoke;
  const runner = new Runner({
    invoke,
    log,
    repoPath: () => '/r',
    get busy() {
      return state.busy;
    },
    set busy(value: boolean) {
      state.busy = value;
    },
    showError: (text) => (state.errorText = text),
    async refresh(scope) {
      calls.push(`refresh ${scope}`);
    },
  });
  const host: PatchHost = {
    repoPath: () => '/r',
    get busy() {
      return state.busy;
    },
    invoke,
    run: (command, args, options) => runner.run(command, args, options),
    showError: (text) => (state.errorText = text),
    async alert(text) {
      dialogs.push(`alert ${text}`);
    },
    async confirm(text) {
      dialogs.push(`confirm ${text}`);
      return answer;
    },
    async saveFile(options) {
      dialogs.push(`save ${JSON.stringify(options)}`);
      return save;
    },
    async pickFile(options) {
      dialogs.push(`pick ${JSON.stringify(options)}`);
      return pick;
    },
    setView: (view) => (state.view = view),
  };
  return { calls, dialogs, state, log, actions: new PatchActions(host) };
}

const FROM = 'f'.repeat(40);
const TO = '0123456789'.repeat(4);
// git's bytes as the back end hands them over: Base64 of a patch of a Latin-1
// file, whose byte \xe9 is no UTF-8 and must reach the file and git unchanged.
const PATCH = btoa('diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-caf\xe9\n+caf\xe9 cr\xe8me\n');
const save = (title: string, defaultPath: string) =>
  `save ${JSON.stringify({ title, defaultPath, filters: [{ name: 'Patch File', extensions: ['patch', 'diff'] }] })}`;

describe('patch export', () => {
  it.each([
    ['a commit', (a: PatchActions) => a.exportCommit(TO), 'format_commit_patch', { commitId: TO }, 'Export Commit Patch', '01234567.patch'],
    [
      'a comparison, in the shown direction',
      (a: PatchActions) => a.exportComparison(FROM, TO),
      'format_comparison_patch',
      { fromId: FROM, toId: TO },
      'Export Comparison Patch',
      'diff-fffffff..0123456.patch',
    ],
    ['the working tree', (a: PatchActions) => a.exportWorkdir(), 'format_workdir_patch', { stagedOnly: false }, 'Export Working Tree Patch', 'workdir.patch'],
    ['the staged changes', (a: PatchActions) => a.exportWorkdir(true), 'format_workdir_patch', { stagedOnly: true }, 'Export Staged Patch', 'staged.patch'],
  ] as const)('%s: proposes its file name and writes git\'s bytes whole', async (_name, start, command, args, title, file) => {
    const t = fakeHost({ results: { [command]: PATCH } });
    await start(t.actions);
    expect(t.dialogs).toEqual([save(title, file)]);
    expect(t.calls).toEqual([
      `${command} ${JSON.stringify({ path: '/r', ...args })}`,
      `write_file_base64 ${JSON.stringify({ path: '/out/x.patch', content: PATCH })}`,
    ]);
    expect(t.state.errorText).toBe('');
    expect(t.log.entries).toEqual([]);
  });

  it('writes nothing when the save is cancelled, the export fails or the working tree is clean', async () => {
    const cancelled = fakeHost({ results: { format_commit_patch: PATCH }, save: null });
    await cancelled.actions.exportCommit(TO);
    expect(cancelled.calls.map((c) => c.split(' ')[0])).toEqual(['format_commit_patch']);

    const refused = fakeHost({ fail: { format_commit_patch: 'commit id must not start with "-"' } });
    await refused.actions.exportCommit('-o/tmp');
    expect(refused.state.errorText).toBe('commit id must not start with "-"');
    expect(refused.dialogs).toEqual([]);

    const clean = fakeHost({ results: { format_workdir_patch: '' } });
    await clean.actions.exportWorkdir();
    expect(clean.dialogs).toEqual([`alert ${NOTHING_TO_EXPORT}`]);
    expect(clean.calls.map((c) => c.split(' ')[0])).toEqual(['format_workdir_patch']);

    const unwritable = fakeHost({ results: { format_workdir_patch: PATCH }, fail: { write_file_base64: 'Permission denied (os error 13)' } });
    await unwritable.actions.exportWorkdir();
    expect(unwritable.state.errorText).toBe('Permission denied (os error 13)');
  });
});

describe('applying a patch file', () => {
  const pick = `pick ${JSON.stringify({
    title: 'Select Patch or Diff File to Apply',
    filters: [{ name: 'Patch / Diff Files', extensions: ['patch', 'diff'] }],
  })}`;

  it('checks first; a clean patch applies with its log entry and shows the working tree', async () => {
    const t = fakeHost({ results: { read_file_base64: PATCH, apply_patch: '' } });
    await t.actions.applyFile();
    expect(t.dialogs).toEqual([pick]);
    expect(t.calls).toEqual([
      `read_file_base64 ${JSON.stringify({ path: '/in/fix.patch' })}`,
      `check_patch ${JSON.stringify({ path: '/r', patchContent: PATCH })}`,
      `apply_patch ${JSON.stringify({ patchContent: PATCH, threeWay: false, path: '/r' })}`,
      'refresh status',
      'refresh repository',
    ]);
    expect(t.log.entries[0]).toMatchObject({
      title: 'Apply patch: fix.patch',
      command: 'git apply fix.patch',
      category: 'git',
      status: 'completed',
      output: 'Patch applied successfully.',
    });
    expect(t.state.view).toBe('changes');
    expect(t.state.busy).toBe(false);
  });

  it('offers a three-way apply for a patch that is not clean; declining applies nothing', async () => {
    const reason = 'error: patch failed: a.txt:3\nerror: a.txt: patch does not apply';
    const declined = fakeHost({ results: { read_file_base64: PATCH }, fail: { check_patch: reason }, answer: false });
    await declined.actions.applyFile();
    expect(declined.dialogs).toEqual([pick, `confirm ${threeWayQuestion(reason)}`]);
    expect(declined.calls.some((c) => c.startsWith('apply_patch'))).toBe(false);
    expect(declined.log.entries).toEqual([]);

    const accepted = fakeHost({ results: { read_file_base64: PATCH }, fail: { check_patch: reason } });
    await accepted.actions.applyFile();
    expect(accepted.calls).toContain(`apply_patch ${JSON.stringify({ patchContent: PATCH, threeWay: true, path: '/r' })}`);
    expect(accepted.log.entries[0]).toMatchObject({ command: 'git apply --3way fix.patch', status: 'completed' });
  });

  it('a three-way apply that fails shows git\'s text, fails its entry and still reads the working tree again', async () => {
    const t = fakeHost({
      results: { read_file_base64: PATCH },
      fail: { check_patch: 'does not apply', apply_patch: 'error: repository lacks the necessary blob to perform 3-way merge.' },
    });
    await t.actions.applyFile();
    expect(t.state.errorText).toBe('error: repository lacks the necessary blob to perform 3-way merge.');
    expect(t.log.entries[0].status).toBe('failed');
    expect(t.calls.slice(-2)).toEqual(['refresh status', 'refresh repository']);
    expect(t.state.view).toBe('history');
  });

  it('stops on a cancelled pick, an empty file, an unreadable file and while busy', async () => {
    const cancelled = fakeHost({ pick: null });
    await cancelled.actions.applyFile();
    expect(cancelled.calls).toEqual([]);

    for (const blank of ['', btoa(' \n\t\r\n')]) {
      const empty = fakeHost({ results: { read_file_base64: blank } });
      await empty.actions.applyFile();
      expect(empty.dialogs.at(-1)).toBe(`alert ${EMPTY_PATCH_FILE}`);
      expect(empty.calls.map((c) => c.split(' ')[0])).toEqual(['read_file_base64']);
    }

    const unreadable = fakeHost({ fail: { read_file_base64: 'Permission denied (os error 13)' } });
    await unreadable.actions.applyFile();
    expect(unreadable.state.errorText).toBe('Permission denied (os error 13)');

    const busy = fakeHost();
    busy.state.busy = true;
    await busy.actions.applyFile();
    expect(busy.dialogs).toEqual([]);
  });

  it.each([
    ['/tmp/fix.patch', 'fix.patch'],
    ['C:\\tmp\\fix.patch', 'fix.patch'],
    ['dir/', 'patch'],
    ['plain.diff', 'plain.diff'],
  ])('names %j as %j in its log entry', (file, name) => {
    expect(patchFileName(file)).toBe(name);
  });
});
