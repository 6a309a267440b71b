// The interactive rebase dialog's plan: one step per commit in replay order,
// its action and message, reordering by arrows or dragging, and the plan sent
// to the back end. The dialog component only shows this state and calls it.
import { matchPrefix, splitMessage } from '../changes/composer';
import type { Invoke, RebasePlanStep } from '../lib/commands';
import { conflictStop, errorText } from '../lib/errors';
import { traceFailure } from '../lib/failures';
import type { CommitDetails, CommitSummary } from '../lib/types';

export const REBASE_ACTIONS = ['pick', 'reword', 'edit', 'squash', 'fixup', 'drop'] as const;
export type RebaseAction = (typeof REBASE_ACTIONS)[number];

/** The type chips of the message editor, in order. */
export const TYPE_CHIPS = ['feat', 'fix', 'refactor', 'chore', 'test', 'docs', 'perf'];

export interface RebaseDraftStep {
  action: RebaseAction;
  id: string;
  shortId: string;
  summary: string;
  message: string;
  expanded: boolean;
  /** The message was filled from the commit or typed: a blank one then stays blank on screen. */
  filled: boolean;
}

/** One step as the back end takes it. */
export type RebaseStep = RebasePlanStep & { message: string | null };

export function stepOf(commit: CommitSummary): RebaseDraftStep {
  return {
    action: 'pick',
    id: commit.id,
    shortId: commit.shortId,
    summary: commit.summary,
    message: '',
    expanded: false,
    filled: false,
  };
}

/**
 * The subject shown for a step: its message's first line, or the listed
 * summary until a message was filled or typed (a subject the user cleared
 * stays empty instead of showing the summary again).
 */
export function stepSubject(step: RebaseDraftStep): string {
  return splitMessage(step.message === '' && !step.filled ? step.summary : step.message).subject;
}

export function stepBody(step: RebaseDraftStep): string {
  return splitMessage(step.message).description;
}

/** A message from a subject and a body: the body follows a blank line unless it is blank. */
export function joinMessage(subject: string, body: string): string {
  const trimmed = body.trim();
  return trimmed === '' ? subject : `${subject}\n\n${trimmed}`;
}

/**
 * The subject after a type chip: a type prefix already there is replaced, else
 * the chip's prefix goes in front. A type word counts as a prefix only as a
 * whole word, so "Fixed login" keeps its letters.
 */
export function applyTypePrefix(subject: string, type: string): string {
  const prefix = matchPrefix(subject);
  const rest = prefix === null ? subject : subject.slice(prefix.length);
  return `${type}: ${rest}`;
}

/** The counter's class: warning from 51 to 72 characters, danger above. */
export function subjectCounterClass(subject: string): '' | 'warning' | 'danger' {
  if (subject.length > 72) return 'danger';
  if (subject.length > 50) return 'warning';
  return '';
}

/** The message a commit's details give: summary, a blank line and the body when there is one. */
export function detailsMessage(details: Pick<CommitDetails, 'summary' | 'body'>): string {
  return details.body && details.body.trim() !== '' ? `${details.summary}\n\n${details.body}` : details.summary;
}

/** True when the plan sends the step's own message instead of keeping the commit's. */
function sendsMessage(s: RebaseDraftStep): boolean {
  return s.action === 'reword' || ((s.action === 'pick' || s.action === 'squash') && s.expanded && s.message.trim() !== '');
}

/** The step list as the back end takes it. */
export function planOf(steps: RebaseDraftStep[]): RebaseStep[] {
  return steps.map((s) => ({ action: s.action, id: s.id, message: sendsMessage(s) ? s.message : null }));
}

/**
 * The steps whose messages a squash at `index` joins, oldest first: the kept
 * commit it goes into and the squashes between (fixups and drops add none),
 * ending with the squash itself. A squash before it with a message of its own
 * already holds everything before it.
 */
export function squashSources(steps: RebaseDraftStep[], index: number): RebaseDraftStep[] {
  const sources = [steps[index]];
  for (let i = index - 1; i >= 0; i--) {
    const s = steps[i];
    if (s.action === 'fixup' || s.action === 'drop') continue;
    sources.unshift(s);
    if (s.action !== 'squash' || sendsMessage(s)) break;
  }
  return sources;
}

/**
 * The message git proposes for a squash: each joined message in order, a
 * blank line apart. `original` gives a commit's own message; a step that sends
 * a message of its own contributes that instead (the squash itself always
 * contributes its commit's message).
 */
export function squashProposal(steps: RebaseDraftStep[], index: number, original: (id: string) => string): string {
  const sources = squashSources(steps, index);
  return sources
    .map((s, i) => (i < sources.length - 1 && sendsMessage(s) ? s.message : original(s.id)).trim())
    .filter((m) => m !== '')
    .join('\n\n');
}

export function canStart(steps: RebaseDraftStep[], running: boolean): boolean {
  return !running && steps.length > 0 && !steps.some((s) => s.action === 'reword' && s.message.trim() === '');
}

/** The list after moving the step at `from` to `to` (positions in the list after the move). */
export function moved<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || from >= list.length || to < 0 || to >= list.length) return list;
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

/** The drop index over row `index`: that row in its upper half, the one after it in the lower half. */
export function dropIndexAt(index: number, offsetY: number, height: number): number {
  return offsetY < height / 2 ? index : index + 1;
}

/** Where a dragged row lands for a drop index, or null when nothing moves. */
export function dropTarget(dragged: number, drop: number): number | null {
  const to = drop > dragged ? drop - 1 : drop;
  return to === dragged ? null : to;
}

export class RebasePlan {
  steps = $state<RebaseDraftStep[]>([]);
  loading = $state(true);
  running = $state(false);
  errorText = $state('');
  /** The note of a rebase that stopped at a conflict; the plan then cannot start again. */
  stopped = $state('');
  dragIndex = $state<number | null>(null);
  dropIndex = $state<number | null>(null);

  constructor(
    private readonly invoke: Invoke,
    readonly repoPath: string,
    readonly fromId: string,
  ) {}

  get startable(): boolean {
    return !this.stopped && canStart(this.steps, this.running);
  }

  get pausesAtEdit(): boolean {
    return this.steps.some((s) => s.action === 'edit');
  }

  async load(): Promise<void> {
    this.loading = true;
    try {
      const commits = await this.invoke('rebase_todo', { path: this.repoPath, from: this.fromId });
      this.steps = (commits ?? []).map(stepOf);
    } catch (e) {
      this.errorText = errorText(e);
      this.steps = [];
    } finally {
      this.loading = false;
    }
  }

  private step(id: string): RebaseDraftStep | undefined {
    return this.steps.find((s) => s.id === id);
  }

  /** Commit messages read so far, by id. */
  private readonly originals = new Map<string, string>();

  /** A commit's own message; the listed summary stands in when reading it fails. */
  private async original(id: string): Promise<string> {
    const known = this.originals.get(id);
    if (known !== undefined) return known;
    let text: string;
    try {
      text = detailsMessage(await this.invoke('commit_details', { path: this.repoPath, id }));
    } catch (e) {
      // Filling never fails visibly: the listed summary is the message.
      traceFailure(`reading the message of ${id}`, e);
      text = this.step(id)?.summary ?? '';
    }
    this.originals.set(id, text);
    return text;
  }

  /**
   * Fills an empty message: from the commit, or for a squash with the
   * messages it joins, as git proposes them.
   */
  async fillMessage(id: string): Promise<void> {
    const at = this.steps.findIndex((s) => s.id === id);
    if (at < 0) return;
    let text: string;
    if (this.steps[at].action === 'squash') {
      const sources = squashSources(this.steps, at);
      await Promise.all(sources.map((s) => this.original(s.id)));
      const index = this.steps.findIndex((s) => s.id === id);
      text = index < 0 ? '' : squashProposal(this.steps, index, (c) => this.originals.get(c) ?? '');
    } else {
      text = await this.original(id);
    }
    const step = this.step(id);
    if (step && (!step.filled || this.untouched(step))) {
      step.message = text;
      step.filled = true;
    }
  }

  /** The step's message is its commit's own, as filled and not edited since. */
  private untouched(step: RebaseDraftStep): boolean {
    return step.filled && this.originals.get(step.id) === step.message;
  }

  setAction(id: string, action: RebaseAction): void {
    const step = this.step(id);
    if (!step) return;
    step.action = action;
    if (action === 'reword' || action === 'squash') {
      step.expanded = true;
      // A squash's unedited own message gives way to the joined one.
      if (!step.filled || (action === 'squash' && this.untouched(step))) void this.fillMessage(id);
    } else if (action !== 'pick') {
      step.expanded = false;
    }
  }

  toggleEditor(id: string): void {
    const step = this.step(id);
    if (!step) return;
    step.expanded = !step.expanded;
    if (step.expanded && !step.filled) void this.fillMessage(id);
  }

  setSubject(id: string, subject: string): void {
    const step = this.step(id);
    if (!step) return;
    step.message = joinMessage(subject, stepBody(step));
    step.filled = true;
  }

  setBody(id: string, body: string): void {
    const step = this.step(id);
    if (!step) return;
    step.message = joinMessage(stepSubject(step), body);
    step.filled = true;
  }

  applyType(id: string, type: string): void {
    const step = this.step(id);
    if (step) this.setSubject(id, applyTypePrefix(stepSubject(step), type));
  }

  /** Swaps the step at `index` with its neighbour above (-1) or below (+1). */
  shift(index: number, by: -1 | 1): void {
    this.steps = moved(this.steps, index, index + by);
  }

  dragStart(index: number): void {
    this.dragIndex = index;
    this.dropIndex = null;
  }

  dragOver(index: number, offsetY: number, height: number): void {
    if (this.dragIndex !== null) this.dropIndex = dropIndexAt(index, offsetY, height);
  }

  drop(): void {
    const dragged = this.dragIndex;
    const drop = this.dropIndex;
    this.dragEnd();
    if (dragged === null || drop === null) return;
    const to = dropTarget(dragged, drop);
    if (to !== null) this.steps = moved(this.steps, dragged, to);
  }

  dragEnd(): void {
    this.dragIndex = null;
    this.dropIndex = null;
  }

  /**
   * Runs the plan; true when the rebase went through or paused at an edit. A
   * stop at a conflict answers false with its note in `stopped`, git's output
   * left to the activity log.
   */
  async start(): Promise<boolean> {
    if (!this.startable) return false;
    this.running = true;
    this.errorText = '';
    try {
      await this.invoke('interactive_rebase', { path: this.repoPath, from: this.fromId, steps: planOf(this.steps) });
      return true;
    } catch (e) {
      const text = errorText(e);
      const stop = conflictStop(text);
      if (stop) this.stopped = stop;
      else this.errorText = text;
      return false;
    } finally {
      this.running = false;
    }
  }
}
