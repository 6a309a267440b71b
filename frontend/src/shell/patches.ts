// Patch files: exporting a commit, a comparison of two commits or the working
// tree's changes to a file the user picks, and applying a patch file, checked
// first and, when it does not apply cleanly, three-way after the user agreed.
//
// Nothing is written before the user chose a file: an export that fails, has
// nothing in it or whose save dialog was cancelled leaves the disk as it was.
//
// A patch is git's bytes, which need not be UTF-8 (the lines of a Latin-1
// file): it goes from git to the file, and from the file to git, as Base64
// text the page passes on unchanged.
import { base64IsBlank, type Base64 } from '../lib/base64';
import type { Invoke } from '../lib/commands';
import { errorText } from '../lib/errors';
import type { Run } from '../lib/run';
import type { FileFilter, PickOptions, SaveOptions } from '../lib/shell';
import type { MainView } from '../lib/types';

/** What the patch actions need of the shell. */
export interface PatchHost {
  /** The active repository, or null. */
  repoPath(): string | null;
  readonly busy: boolean;
  invoke: Invoke;
  run: Run;
  showError(text: string): void;
  /** A simple notice box. */
  alert(text: string): Promise<unknown>;
  confirm(text: string): Promise<boolean>;
  saveFile(options: SaveOptions): Promise<string | null>;
  pickFile(options: PickOptions): Promise<string | string[] | null>;
  setView(view: MainView): void;
}

export const EXPORT_FILTERS: FileFilter[] = [{ name: 'Patch File', extensions: ['patch', 'diff'] }];
export const APPLY_FILTERS: FileFilter[] = [{ name: 'Patch / Diff Files', extensions: ['patch', 'diff'] }];
export const NOTHING_TO_EXPORT = 'No changes to export.';
export const EMPTY_PATCH_FILE = 'Selected patch file is empty.';

/** The last component of a file path (split at "/" and "\"), or "patch" when it has none. */
export function patchFileName(file: string): string {
  return file.split(/[/\\]/).pop() || 'patch';
}

/** The question asked before a patch that failed its check is applied three-way. */
export function threeWayQuestion(reason: string): string {
  return `Patch does not apply cleanly:\n${reason}\n\nWould you like to try applying with a 3-way merge (--3way)?`;
}

export class PatchActions {
  constructor(private readonly host: PatchHost) {}

  /** Saves the patch of one commit ("export-patch" of a commit's menu). */
  exportCommit(commitId: string): Promise<void> {
    return this.#export(
      (path) => this.host.invoke('format_commit_patch', { path, commitId }),
      'Export Commit Patch',
      `${commitId.slice(0, 8)}.patch`,
    );
  }

  /** Saves the patch from `fromId` to `toId`, in the direction the comparison shows. */
  exportComparison(fromId: string, toId: string): Promise<void> {
    return this.#export(
      (path) => this.host.invoke('format_comparison_patch', { path, fromId, toId }),
      'Export Comparison Patch',
      `diff-${fromId.slice(0, 7)}..${toId.slice(0, 7)}.patch`,
    );
  }

  /** Saves the staged changes, or every change of tracked files against HEAD. */
  exportWorkdir(stagedOnly = false): Promise<void> {
    return this.#export(
      (path) => this.host.invoke('format_workdir_patch', { path, stagedOnly }),
      stagedOnly ? 'Export Staged Patch' : 'Export Working Tree Patch',
      stagedOnly ? 'staged.patch' : 'workdir.patch',
      true,
    );
  }

  async #export(
    format: (path: string) => Promise<Base64>,
    title: string,
    defaultPath: string,
    emptyIsNothing = false,
  ): Promise<void> {
    const path = this.host.repoPath();
    if (path === null) return;
    try {
      const patch = await format(path);
      if (emptyIsNothing && base64IsBlank(patch)) {
        await this.host.alert(NOTHING_TO_EXPORT);
        return;
      }
      const file = await this.host.saveFile({ title, defaultPath, filters: EXPORT_FILTERS });
      if (typeof file !== 'string' || file === '') return;
      await this.host.invoke('write_file_base64', { path: file, content: patch });
    } catch (e) {
      this.host.showError(errorText(e));
    }
  }

  /** Asks for a patch file and applies it to the active repository's working tree. */
  async applyFile(): Promise<void> {
    if (this.host.repoPath() === null || this.host.busy) return;
    let file: string;
    let patchContent: Base64;
    let clean = true;
    try {
      const chosen = await this.host.pickFile({
        title: 'Select Patch or Diff File to Apply',
        filters: APPLY_FILTERS,
      });
      if (typeof chosen !== 'string' || chosen === '') return;
      file = chosen;
      patchContent = await this.host.invoke('read_file_base64', { path: file });
    } catch (e) {
      this.host.showError(errorText(e));
      return;
    }
    if (base64IsBlank(patchContent)) {
      await this.host.alert(EMPTY_PATCH_FILE);
      return;
    }
    // The repository may have changed while the dialog was open.
    const path = this.host.repoPath();
    if (path === null || this.host.busy) return;
    try {
      await this.host.invoke('check_patch', { path, patchContent });
    } catch (e) {
      if (!(await this.host.confirm(threeWayQuestion(errorText(e))))) return;
      clean = false;
    }
    if (this.host.repoPath() !== path) return;
    const name = patchFileName(file);
    await this.host.run(
      'apply_patch',
      { patchContent, threeWay: !clean },
      {
        title: `Apply patch: ${name}`,
        line: clean ? `git apply ${name}` : `git apply --3way ${name}`,
        category: 'git',
        done: 'Patch applied successfully.',
        succeeded: () => this.host.setView('changes'),
      },
    );
  }
}
