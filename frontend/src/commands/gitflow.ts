// The Git Flow dialog's rules: which form opens first, the names a form
// previews and sends, and its descriptive texts. The dialog's state
// (gitflow.svelte.ts) and component only read these.
import type { GitFlowConfig, GitFlowKind } from '../lib/types';

export type { GitFlowConfig, GitFlowKind };
export type GitFlowAction = 'start' | 'finish' | 'init';

export const FLOW_KINDS: readonly GitFlowKind[] = ['feature', 'release', 'hotfix'];

/** The six names a settings form edits. */
export type FlowNames = Omit<GitFlowConfig, 'initialized'>;

/** Each name's value when its field is left empty, also the field's placeholder. */
export const NAME_DEFAULTS: Readonly<FlowNames> = {
  masterBranch: 'main',
  developBranch: 'develop',
  featurePrefix: 'feature/',
  releasePrefix: 'release/',
  hotfixPrefix: 'hotfix/',
  versionTagPrefix: 'v',
};

/** The settings form's fields in order, with their labels. */
export const NAME_FIELDS: readonly { key: keyof FlowNames; label: string; required: boolean }[] = [
  { key: 'masterBranch', label: 'Production branch', required: true },
  { key: 'developBranch', label: 'Development branch', required: true },
  { key: 'featurePrefix', label: 'Feature prefix', required: true },
  { key: 'releasePrefix', label: 'Release prefix', required: true },
  { key: 'hotfixPrefix', label: 'Hotfix prefix', required: true },
  { key: 'versionTagPrefix', label: 'Version tag prefix', required: false },
];

const KEYS = NAME_FIELDS.map((f) => f.key);

function withDefaults(names: FlowNames, trim: boolean): FlowNames {
  const out = { ...NAME_DEFAULTS };
  for (const key of KEYS) {
    const value = trim ? names[key].trim() : names[key];
    if (value !== '') out[key] = value;
  }
  return out;
}

/** The settings fields for a loaded configuration: each empty value shows its default. */
export function fieldsFrom(config: GitFlowConfig): FlowNames {
  return withDefaults(config, false);
}

/** The configuration the settings form saves: its fields trimmed, an empty one replaced by its default. */
export function configFromFields(fields: FlowNames): GitFlowConfig {
  return { initialized: true, ...withDefaults(fields, true) };
}

export function prefixOf(config: GitFlowConfig, kind: GitFlowKind): string {
  return kind === 'feature' ? config.featurePrefix : kind === 'release' ? config.releasePrefix : config.hotfixPrefix;
}

/**
 * The branch a start creates or a finish acts on, named as the back end names
 * it: the kind's prefix and the trimmed name, a name typed with the prefix
 * taking it once. Empty without a configuration or a name.
 */
export function previewName(config: GitFlowConfig | null, kind: GitFlowKind, name: string): string {
  if (!config) return '';
  const prefix = prefixOf(config, kind);
  let short = name.trim();
  if (prefix !== '' && short.startsWith(prefix)) short = short.slice(prefix.length).trim();
  return short === '' ? '' : prefix + short;
}

export const capitalized = (kind: GitFlowKind) => kind[0].toUpperCase() + kind.slice(1);

/** The kind and name of a branch by the configured prefixes (feature first), or null. */
export function kindOfBranch(config: GitFlowConfig, branch: string): { kind: GitFlowKind; name: string } | null {
  for (const kind of FLOW_KINDS) {
    const prefix = prefixOf(config, kind);
    // An empty prefix would claim every branch.
    if (prefix !== '' && branch.startsWith(prefix)) return { kind, name: branch.slice(prefix.length) };
  }
  return null;
}

export interface FlowForm {
  action: GitFlowAction;
  kind: GitFlowKind;
  name: string;
}

/**
 * The form shown once the configuration is read: the settings of a
 * repository that does not use Git Flow yet; otherwise, when no name was
 * given, the checked-out branch's kind and name, on the finish form when that
 * was asked for.
 */
export function formAfterLoading(config: GitFlowConfig, initial: FlowForm, currentBranch: string | null): FlowForm {
  if (!config.initialized) return { ...initial, action: 'init' };
  if (currentBranch === null || initial.name !== '') return initial;
  const found = kindOfBranch(config, currentBranch);
  if (!found) return initial;
  return { action: initial.action, kind: found.kind, name: found.name };
}

/** The kind and name a local branch's "Git Flow: Finish branch…" opens with, by the usual prefixes. */
export function finishFormForBranch(shortName: string): { kind: GitFlowKind; name: string } {
  if (shortName.startsWith('release/')) return { kind: 'release', name: shortName.slice('release/'.length) };
  if (shortName.startsWith('hotfix/')) return { kind: 'hotfix', name: shortName.slice('hotfix/'.length) };
  if (shortName.startsWith('feature/')) return { kind: 'feature', name: shortName.slice('feature/'.length) };
  return { kind: 'feature', name: shortName };
}

/** A piece of a descriptive line; `code` pieces are branch names shown in code style. */
export type TextPiece = { text: string; code?: boolean };

const branchOr = (value: string | undefined, fallback: string) => (value ? value : fallback);

export function startDescription(config: GitFlowConfig | null, kind: GitFlowKind): TextPiece[] {
  const develop = branchOr(config?.developBranch, 'develop');
  const master = branchOr(config?.masterBranch, 'main');
  if (kind === 'feature') return [{ text: 'Starts a new feature branch branching off ' }, { text: develop, code: true }, { text: '.' }];
  if (kind === 'release') return [{ text: 'Starts a release preparation branch off ' }, { text: develop, code: true }, { text: '.' }];
  return [{ text: 'Starts a critical fix branch off production ' }, { text: master, code: true }, { text: '.' }];
}

/** What a finish will do; with `keepBranch` it says the branch stays. */
export function finishSummary(config: GitFlowConfig | null, kind: GitFlowKind, name: string, keepBranch: boolean): TextPiece[] {
  const develop = branchOr(config?.developBranch, 'develop');
  const master = branchOr(config?.masterBranch, 'main');
  if (kind === 'feature') {
    const branch = branchOr(previewName(config, kind, name), `${branchOr(config?.featurePrefix, 'feature/')}…`);
    return [
      { text: 'Merges ' },
      { text: branch, code: true },
      { text: ' into ' },
      { text: develop, code: true },
      { text: keepBranch ? ' and keeps the feature branch.' : ' and deletes the feature branch.' },
    ];
  }
  return [
    { text: 'Merges into ' },
    { text: master, code: true },
    { text: ', creates version tag, merges back into ' },
    { text: develop, code: true },
    { text: keepBranch ? ', and keeps the branch.' : ', and deletes the branch.' },
  ];
}

export function namePlaceholder(action: 'start' | 'finish', kind: GitFlowKind): string {
  if (action === 'finish') return kind === 'release' ? '1.2.0' : 'my-feature';
  return kind === 'feature' ? 'user-authentication' : kind === 'release' ? '1.2.0' : '1.1.1-security';
}

export function tagPlaceholder(name: string): string {
  return `Release ${name === '' ? 'version' : name}`;
}

/** The finish's arguments: the name and tag message trimmed, an empty message sent as none. */
export function finishArgs(kind: GitFlowKind, name: string, tagMessage: string, keepBranch: boolean) {
  const message = tagMessage.trim();
  return { kind, name: name.trim(), tagMessage: message === '' ? null : message, keepBranch };
}
