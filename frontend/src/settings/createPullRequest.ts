// The create pull request dialog's rules: where its branches start, when it
// can be sent and what it sends. The component only shows them.
import type { CreatePullRequestArgs } from '../lib/types';

export interface CreatePullRequestForm {
  source: string;
  target: string;
  title: string;
  body: string;
  draft: boolean;
}

/** The target a branch's upstream suggests: its last "/" part ("origin/dev" → "dev"), else "main". */
export function defaultTargetOf(upstream: string | null | undefined): string {
  if (!upstream) return 'main';
  const last = upstream.split('/').pop();
  return last ? last : 'main';
}

/** The form as the dialog opens. */
export function initialForm(branches: readonly string[], current: string | null, defaultTarget: string): CreatePullRequestForm {
  const source = current ? current : (branches[0] ?? '');
  let target: string;
  if (branches.includes(defaultTarget)) target = defaultTarget;
  else if (branches.includes('master')) target = 'master';
  else target = branches.find((b) => b !== source) ?? 'main';
  return { source, target, title: '', body: '', draft: false };
}

/** The options of a branch selector: the branches, and the chosen value when it is none of them. */
export function branchOptions(branches: readonly string[], value: string): string[] {
  return value !== '' && !branches.includes(value) ? [...branches, value] : [...branches];
}

/** Whether the submit button is on. */
export function canCreate(form: CreatePullRequestForm, creating: boolean): boolean {
  return !creating && form.title.trim() !== '' && form.source !== '' && form.target !== '';
}

/** What a submit sends, or the text that stops it before anything is sent. */
export function createRequest(form: CreatePullRequestForm): { args: CreatePullRequestArgs } | { problem: string } {
  if (form.source === form.target) return { problem: 'Source and target branch cannot be the same.' };
  return {
    args: {
      title: form.title.trim(),
      body: form.body.trim(),
      sourceBranch: form.source,
      targetBranch: form.target,
      draft: form.draft,
    },
  };
}
