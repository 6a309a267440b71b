// The rules of the page's small dialogs: what the stash dialog submits, when
// the add worktree dialog and the prompt may confirm, and what they send.
import { branchNameRules } from './branchName';

export interface StashSubmission {
  message: string | null;
  includeUntracked: boolean;
  keepIndex: boolean;
  paths: string[] | null;
}

/** A blank message is sent as null, an empty path list as null. */
export function stashSubmission(
  message: string,
  includeUntracked: boolean,
  keepIndex: boolean,
  paths: string[] | null,
): StashSubmission {
  const text = message.trim();
  return {
    message: text === '' ? null : text,
    includeUntracked,
    keepIndex,
    paths: paths && paths.length > 0 ? paths : null,
  };
}

export interface AddWorktreeForm {
  path: string;
  mode: 'existing' | 'new';
  branch: string;
  newBranch: string;
}

/**
 * The branches a new worktree can take: git refuses one that a worktree (this
 * one included) already has checked out.
 */
export function freeBranches(localBranches: string[], checkedOut: (string | null)[]): string[] {
  const taken = new Set(checkedOut.filter((b): b is string => !!b));
  return localBranches.filter((b) => !taken.has(b));
}

/**
 * The form as the dialog opens: an existing branch when one is free (`branch`
 * when it is, else the first free one), else a new branch.
 */
export function initialWorktreeForm(
  localBranches: string[],
  checkedOut: (string | null)[],
  branch?: string,
): AddWorktreeForm {
  const free = freeBranches(localBranches, checkedOut);
  const chosen = branch && free.includes(branch) ? branch : (free[0] ?? '');
  return { path: '', mode: free.length > 0 ? 'existing' : 'new', branch: chosen, newBranch: '' };
}

/** The message under the new branch field, or null. */
export function newBranchProblem(form: AddWorktreeForm, localBranches: string[]): string | null {
  return form.mode === 'new' ? branchNameRules(form.newBranch, localBranches) : null;
}

export function canAddWorktree(form: AddWorktreeForm, localBranches: string[], adding: boolean): boolean {
  if (adding || form.path.trim() === '') return false;
  if (form.mode === 'existing') return form.branch !== '';
  return form.newBranch.trim() !== '' && newBranchProblem(form, localBranches) === null;
}

/** The arguments of `add_worktree` besides the repository path. */
export function addWorktreeArgs(form: AddWorktreeForm): {
  worktreePath: string;
  branch: string | null;
  newBranch: string | null;
} {
  return {
    worktreePath: form.path.trim(),
    branch: form.mode === 'existing' ? form.branch : null,
    newBranch: form.mode === 'new' ? form.newBranch.trim() : null,
  };
}

/** The prompt confirms when a required value is not blank and the check has nothing to say. */
export function canConfirmPrompt(
  value: string,
  required: boolean,
  validation?: (value: string) => string | null,
): boolean {
  if (required && value.trim() === '') return false;
  return !validation || validation(value) === null;
}
