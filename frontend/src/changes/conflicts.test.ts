import { describe, expect, it } from 'vitest';
import type { Invoke } from '../lib/commands';
import {
  blockEditorRows,
  conflictBlockNumber,
  ConflictEditorState,
  isSaveFileKey,
  remainingText,
  type ConflictSegment,
} from './conflicts.svelte';

const plain = (...lines: string[]): ConflictSegment => ({ isConflict: false, lines, ours: [], theirs: [] });
const block = (ours: string[], theirs: string[]): ConflictSegment => ({ isConflict: true, lines: [], ours, theirs });

describe('conflict blocks', () => {
  const file = [plain('a'), block(['o1'], ['t1']), plain('b'), block(['o2'], []), block([], ['t3'])];

  it.each([
    [1, 0],
    [3, 1],
    [4, 2],
    [2, 1],
  ])('the segment at %i is block %i', (index, want) => {
    expect(conflictBlockNumber(file, index)).toBe(want);
  });

  it.each([
    [1, '1 conflict remaining — pick a side per block, edit a block by hand, or edit the whole file.'],
    [2, '2 conflicts remaining — pick a side per block, edit a block by hand, or edit the whole file.'],
  ])('the bar for %i', (n, want) => expect(remainingText(n)).toBe(want));

  it.each([
    ['', 3],
    ['a\nb', 3],
    ['a\nb\nc\nd', 5],
  ])('the block editor for %j has %i rows', (text, rows) => expect(blockEditorRows(text)).toBe(rows));

  it.each([
    [{ key: 's', ctrlKey: true, metaKey: false }, true],
    [{ key: 'S', ctrlKey: false, metaKey: true }, true],
    [{ key: 's', ctrlKey: false, metaKey: false }, false],
    [{ key: 'Enter', ctrlKey: true, metaKey: false }, false],
  ])('save-file key %j → %s', (e, want) => expect(isSaveFileKey(e)).toBe(want));
});

/** A back end holding one file's segments; `fail` names commands that fail. */
function fakeBackend(segments: ConflictSegment[], fail: Set<string> = new Set()) {
  const calls: [string, Record<string, unknown>][] = [];
  let current = segments;
  const invoke = (async (command: string, args: Record<string, unknown>) => {
    calls.push([command, args]);
    if (fail.has(command)) throw new Error(`${command} refused`);
    if (command === 'conflict_segments') return current;
    if (command === 'resolve_conflict' || command === 'resolve_conflict_custom') {
      let n = -1;
      current = current.map((s) => (s.isConflict && ++n === args.block ? plain('settled') : s));
    }
    if (command === 'read_workdir_file') return 'whole';
    return null;
  }) as unknown as Invoke;
  return { invoke, calls };
}

describe('the conflict editor', () => {
  const file = () => [plain('x'), block(['o1'], ['t1']), plain('y'), block(['o2'], ['t2'])];

  it('sends the block number of the segment and reloads', async () => {
    const b = fakeBackend(file());
    const editor = new ConflictEditorState(b.invoke, '/r', 'f.txt');
    await editor.load();
    expect(editor.remaining).toBe(2);
    await editor.takeSide(3, 'theirs');
    expect(b.calls[1]).toEqual(['resolve_conflict', { path: '/r', file: 'f.txt', block: 1, choice: 'theirs' }]);
    expect(editor.remaining).toBe(1);
    await editor.takeSide(1, 'ours');
    expect(b.calls[3][1]).toMatchObject({ block: 0, choice: 'ours' });
    expect(editor.remaining).toBe(0);
  });

  it('edits one block at a time and saves its text', async () => {
    const b = fakeBackend(file());
    const editor = new ConflictEditorState(b.invoke, '/r', 'f.txt');
    await editor.load();
    editor.editBlock(1);
    editor.editBlock(3);
    expect(editor.blockEdit).toEqual({ index: 3, text: 'o2\nt2' });
    editor.blockEdit!.text = 'mine';
    await editor.saveBlock();
    expect(b.calls.at(-2)).toEqual(['resolve_conflict_custom', { path: '/r', file: 'f.txt', block: 1, text: 'mine' }]);
    expect(editor.blockEdit).toBeNull();
    expect(editor.remaining).toBe(1);
  });

  it.each([
    ['a block save', 'resolve_conflict_custom'],
    ['a file save', 'write_workdir_file'],
  ])('a failed %s keeps the edit, the text and the segments', async (_name, command) => {
    const b = fakeBackend(file(), new Set([command]));
    const editor = new ConflictEditorState(b.invoke, '/r', 'f.txt');
    await editor.load();
    const before = editor.segments;
    if (command === 'write_workdir_file') {
      await editor.editWholeFile();
      editor.wholeFileText = 'edited';
      await editor.saveWholeFile();
      expect(editor.wholeFileText).toBe('edited');
    } else {
      editor.editBlock(1);
      editor.blockEdit!.text = 'edited';
      await editor.saveBlock();
      expect(editor.blockEdit).toEqual({ index: 1, text: 'edited' });
    }
    expect(editor.errorText).toBe(`${command} refused`);
    expect(editor.segments).toBe(before);
    expect(editor.saving).toBe(false);
  });

  it('reloads after the merge tool closes and reports its failure', async () => {
    const b = fakeBackend(file());
    const editor = new ConflictEditorState(b.invoke, '/r', 'f.txt');
    await editor.load();
    await editor.mergeTool();
    expect(b.calls.slice(1).map((c) => c[0])).toEqual(['launch_merge_tool', 'conflict_segments']);
    expect(b.calls[1][1]).toEqual({ path: '/r', file: 'f.txt' });

    const failing = fakeBackend(file(), new Set(['launch_merge_tool', 'stage_file']));
    const other = new ConflictEditorState(failing.invoke, '/r', 'f.txt');
    await other.mergeTool();
    expect(other.errorText).toBe('launch_merge_tool refused');
    expect(await other.stage()).toBe(false);
  });
});
