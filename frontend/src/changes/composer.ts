// The commit composer's rules: the stored draft, the summary counter, the
// conventional-commit prefix chips and the sign-off trailer.
import type { IdentityInfo } from '../lib/types';

export const DRAFT_PREFIX = 'commitDraft:';

export const CONVENTIONAL_TYPES: { type: string; title: string }[] = [
  { type: 'feat', title: 'New feature' },
  { type: 'fix', title: 'Bug fix' },
  { type: 'refactor', title: 'Code refactoring' },
  { type: 'docs', title: 'Documentation changes' },
  { type: 'chore', title: 'Build, tooling, or chore' },
  { type: 'test', title: 'Tests and assertions' },
  { type: 'perf', title: 'Performance improvements' },
];

// A known type counts as a prefix only as a whole word: it must be followed by
// a scope, "!", ":", white space or the end ("Fixed login" has no prefix).
const PREFIX =
  /^(feat|fix|refactor|chore|test|docs|perf|ci|build|style|revert)(?=[(!:\s]|$)(\([^)]+\))?!?:?\s*|^[a-z]+(\([^)]+\))?!:\s*/i;

/** Splits a message into its first line and the rest without leading line breaks. */
export function splitMessage(text: string | null | undefined): { subject: string; description: string } {
  if (!text) return { subject: '', description: '' };
  const nl = text.indexOf('\n');
  if (nl < 0) return { subject: text, description: '' };
  return { subject: text.slice(0, nl), description: text.slice(nl + 1).replace(/^\n+/, '') };
}

export interface MessageFields {
  subject: string;
  description: string;
}

/**
 * The fields after the last commit's message arrives for a ticked Amend
 * option, or null to leave them be. The answer can come seconds after the
 * tick: it is dropped when the box was unticked or ticked again meanwhile
 * (`latest` false), and it never replaces what the user typed after the tick.
 */
export function amendFill(o: {
  ticked: boolean;
  latest: boolean;
  atTick: MessageFields;
  now: MessageFields;
  last: { summary: string; body: string | null };
}): MessageFields | null {
  if (!o.ticked || !o.latest) return null;
  if (o.now.subject !== o.atTick.subject || o.now.description !== o.atTick.description) return null;
  return { subject: o.last.summary, description: o.last.body ?? '' };
}

/** The stored form of an unsent message: null when there is nothing worth keeping. */
export function draftText(subject: string, description: string): string | null {
  const text = description.trim() === '' ? subject : `${subject}\n\n${description}`;
  return text.trim() === '' ? null : text;
}

export function counterClass(summary: string): '' | 'warn' | 'danger' {
  if (summary.length > 72) return 'danger';
  if (summary.length > 50) return 'warn';
  return '';
}

/** The conventional prefix at the start of the summary, or null. */
export function matchPrefix(summary: string): string | null {
  const m = PREFIX.exec(summary);
  return m && m[0] !== '' ? m[0] : null;
}

function prefixType(prefix: string): string {
  return (/^[a-z]+/i.exec(prefix.trim())?.[0] ?? '').toLowerCase();
}

/** A chip is active when the summary's prefix names exactly its type. */
export function isTypeActive(summary: string, type: string): boolean {
  const prefix = matchPrefix(summary);
  return prefix !== null && prefixType(prefix) === type;
}

/** The summary after a click on the chip of `type`. */
export function toggleType(summary: string, type: string): string {
  const prefix = matchPrefix(summary);
  if (prefix !== null) {
    const rest = summary.slice(prefix.length).replace(/^\s+/, '');
    return prefixType(prefix) === type ? rest : `${type}: ${rest}`;
  }
  return summary.trim() === '' ? `${type}: ` : `${type}: ${summary}`;
}

/** The "Signed-off-by" line of an identity, or null without a name and an e-mail. */
export function signOffTrailer(identity: IdentityInfo | null): string | null {
  if (!identity?.name || !identity?.email) return null;
  return `Signed-off-by: ${identity.name} <${identity.email}>`;
}

/** The message to commit: trimmed summary, then a blank line and the description (with the trailer once). */
export function buildMessage(summary: string, description: string, trailer: string | null): string {
  let body = description.trim();
  if (trailer && !body.includes(trailer)) body = body ? `${body}\n\n${trailer}` : trailer;
  const subject = summary.trim();
  return body ? `${subject}\n\n${body}` : subject;
}

export function submitLabel(o: { committing: boolean; merging: boolean; amend: boolean; stagedCount: number }): string {
  if (o.committing) return 'Committing…';
  if (o.merging) return 'Commit merge';
  if (o.amend) return 'Amend commit';
  return o.stagedCount === 1 ? 'Commit 1 file' : `Commit ${o.stagedCount} files`;
}

export function canSubmit(o: {
  committing: boolean;
  summary: string;
  identity: IdentityInfo | null;
  stagedCount: number;
  amend: boolean;
  merging: boolean;
}): boolean {
  if (o.committing || o.summary.trim() === '') return false;
  if (o.identity && o.identity.source === 'none') return false;
  return o.stagedCount > 0 || o.amend || o.merging;
}
