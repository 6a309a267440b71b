// The conflict editor's state and steps for one conflicted working-tree file:
// the file as plain runs and conflict blocks, taking a side, editing one block
// or the whole file, the external merge tool and staging. The component only
// reads this state and calls these steps.
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { ConflictSegment } from '../lib/types';

export type { ConflictSegment };

export type ConflictChoice = 'ours' | 'theirs' | 'both';

/** The number the back end knows a block by: the conflict blocks before position `index`. */
export function conflictBlockNumber(segments: ConflictSegment[], index: number): number {
  let n = 0;
  for (let i = 0; i < index && i < segments.length; i++) if (segments[i].isConflict) n++;
  return n;
}

export function remainingConflicts(segments: ConflictSegment[]): number {
  return segments.filter((s) => s.isConflict).length;
}

/** The bar's sentence while blocks remain. */
export function remainingText(remaining: number): string {
  const noun = remaining === 1 ? 'conflict' : 'conflicts';
  return `${remaining} ${noun} remaining — pick a side per block, edit a block by hand, or edit the whole file.`;
}

/** The text a block edit starts from: our lines, then theirs. */
export function blockEditText(segment: ConflictSegment): string {
  return [...segment.ours, ...segment.theirs].join('\n');
}

/** Rows of the block editor: one per line plus one, at least 3. */
export function blockEditorRows(text: string): number {
  return Math.max(3, text.split('\n').length + 1);
}

/** True for Ctrl+S / Meta+S (save the file) — Ctrl+Enter / Meta+Enter is `isSaveBlockKey`. */
export function isSaveFileKey(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return (e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S');
}

export function isSaveBlockKey(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  return (e.ctrlKey || e.metaKey) && e.key === 'Enter';
}

export class ConflictEditorState {
  segments = $state.raw<ConflictSegment[]>([]);
  errorText = $state('');
  loading = $state(true);
  blockEdit = $state<{ index: number; text: string } | null>(null);
  wholeFileText = $state<string | null>(null);
  saving = $state(false);
  /** The external merge tool is open. */
  toolRunning = $state(false);

  #load = 0;

  constructor(
    private readonly invoke: Invoke,
    readonly repoPath: string,
    readonly file: string,
  ) {}

  get remaining(): number {
    return remainingConflicts(this.segments);
  }

  private get args() {
    return { path: this.repoPath, file: this.file };
  }

  /** Reads the segments; a later load wins over an earlier one. */
  async load(): Promise<void> {
    const load = ++this.#load;
    try {
      const segments = (await this.invoke('conflict_segments', this.args)) as ConflictSegment[];
      if (load !== this.#load) return;
      this.segments = Array.isArray(segments) ? segments : [];
      this.errorText = '';
    } catch (e) {
      if (load === this.#load) this.errorText = errorText(e);
    } finally {
      if (load === this.#load) this.loading = false;
    }
  }

  async takeSide(index: number, choice: ConflictChoice): Promise<void> {
    try {
      await this.invoke('resolve_conflict', { ...this.args, block: conflictBlockNumber(this.segments, index), choice });
    } catch (e) {
      this.errorText = errorText(e);
      return;
    }
    if (this.blockEdit?.index === index) this.blockEdit = null;
    await this.load();
  }

  /** Opens the editor of one block; an edit of another block is replaced. */
  editBlock(index: number): void {
    const segment = this.segments[index];
    if (!segment?.isConflict) return;
    this.blockEdit = { index, text: blockEditText(segment) };
  }

  cancelBlock(): void {
    this.blockEdit = null;
  }

  /** Saves the open block edit; a failure keeps the edit open with its text. */
  async saveBlock(): Promise<void> {
    const edit = this.blockEdit;
    if (!edit || this.saving) return;
    this.saving = true;
    try {
      const block = conflictBlockNumber(this.segments, edit.index);
      await this.invoke('resolve_conflict_custom', { ...this.args, block, text: edit.text });
      this.blockEdit = null;
      await this.load();
    } catch (e) {
      this.errorText = errorText(e);
    } finally {
      this.saving = false;
    }
  }

  async editWholeFile(): Promise<void> {
    try {
      const text = await this.invoke('read_workdir_file', this.args);
      this.wholeFileText = typeof text === 'string' ? text : '';
      this.blockEdit = null;
    } catch (e) {
      this.errorText = errorText(e);
    }
  }

  cancelWholeFile(): void {
    this.wholeFileText = null;
  }

  /** Writes the whole file back; a failure keeps the text for another try. */
  async saveWholeFile(): Promise<void> {
    const content = this.wholeFileText;
    if (content === null || this.saving) return;
    this.saving = true;
    try {
      await this.invoke('write_workdir_file', { ...this.args, content });
      this.wholeFileText = null;
      await this.load();
    } catch (e) {
      this.errorText = errorText(e);
    } finally {
      this.saving = false;
    }
  }

  /** Runs the merge tool configured in git; it answers once the tool has been closed. */
  async mergeTool(): Promise<void> {
    if (this.toolRunning) return;
    this.toolRunning = true;
    try {
      await this.invoke('launch_merge_tool', this.args);
      await this.load();
    } catch (e) {
      this.errorText = errorText(e);
    } finally {
      this.toolRunning = false;
    }
  }

  /** Stages the file, which marks it resolved; true on success. */
  async stage(): Promise<boolean> {
    try {
      await this.invoke('stage_file', this.args);
      return true;
    } catch (e) {
      this.errorText = errorText(e);
      return false;
    }
  }
}
