// What the commit, comparison and stash panels compute from the records they
// read: the file list items and titles, the filter, the change summary, the
// body clamp and the two signature displays. Everything here is pure.
import { deltaLetter, type FileTreeItem } from '../changes/fileTree';
import { menuItem, menuSep, type MenuEntry } from '../lib/menu';
import { joinRepoPath } from '../lib/paths';
import type { ChangedFile, CommitDetails, SignatureInfo } from '../lib/types';

export type PanelKind = 'commit' | 'compare' | 'stash' | 'pullRequest';

export type { ChangedFile, CommitDetails, SignatureInfo } from '../lib/types';

/** The labels of the file menu's entries. */
interface FileMenuLabels {
  open: string;
  reveal: string;
  copy: string;
  copyFull: string;
  /** The file history and blame entries; absent: the menu has none. */
  history?: string;
  blame?: string;
}

const FILE_MENU: FileMenuLabels = {
  open: 'Open',
  reveal: 'Reveal in File Manager',
  copy: 'Copy path',
  copyFull: 'Copy full path',
};

interface PanelSpec {
  minHeight: number;
  maxHeight: number;
  restoreTitle: string;
  loadingText: string;
  emptyText: string;
  fileMenu: FileMenuLabels;
}

export const PANELS: Record<PanelKind, PanelSpec> = {
  commit: {
    minHeight: 60,
    maxHeight: 450,
    restoreTitle: 'Restore commit details (Esc)',
    loadingText: '',
    emptyText: '',
    fileMenu: FILE_MENU,
  },
  compare: {
    minHeight: 60,
    maxHeight: 450,
    restoreTitle: 'Restore comparison details (Esc)',
    loadingText: 'Comparing commits…',
    emptyText: 'No changes between these commits.',
    fileMenu: FILE_MENU,
  },
  stash: {
    minHeight: 60,
    maxHeight: 600,
    restoreTitle: 'Restore stash details (Esc)',
    loadingText: 'Loading stash files…',
    emptyText: 'No changed files in this stash.',
    fileMenu: FILE_MENU,
  },
  pullRequest: {
    minHeight: 60,
    maxHeight: 450,
    restoreTitle: 'Restore split view (Esc)',
    loadingText: 'Loading diff...',
    emptyText: 'No changed files found in this pull request.',
    fileMenu: {
      open: 'Open File',
      reveal: 'Reveal in File Manager',
      copy: 'Copy Relative Path',
      copyFull: 'Copy Full Path',
      history: 'View File History',
      blame: 'View Blame',
    },
  },
};

/** What the file menu's entries do with the file's path. */
export interface FileMenuActions {
  /** Opens the working-tree file with its default program. */
  open(path: string): unknown;
  /** Shows the working-tree file in the file manager. */
  reveal(path: string): unknown;
  copy(text: string): unknown;
  /** Opens the file history or blame view; without it the menu offers neither. */
  insight?: (path: string, mode: 'history' | 'blame') => unknown;
}

/** The menu of one file of the list (`path` inside the repository at `repoPath`). */
export function fileMenuEntries(kind: PanelKind, repoPath: string, path: string, actions: FileMenuActions): MenuEntry[] {
  const labels = PANELS[kind].fileMenu;
  const entries = [
    menuItem(labels.open, () => actions.open(path)),
    menuItem(labels.reveal, () => actions.reveal(path)),
    menuItem(labels.copy, () => actions.copy(path)),
    menuItem(labels.copyFull, () => actions.copy(joinRepoPath(repoPath, path))),
  ];
  const insight = actions.insight;
  if (insight && labels.history && labels.blame) {
    entries.push(
      menuSep,
      menuItem(labels.history, () => insight(path, 'history')),
      menuItem(labels.blame, () => insight(path, 'blame')),
    );
  }
  return entries;
}

/** The file list's height before any drag, and after a double click on the splitter. */
export const DEFAULT_LIST_HEIGHT = 130;

/** The file tree's items; only the commit panel tags submodules and LFS files (which are never "binary"). */
export function treeItems(files: ChangedFile[], kind: PanelKind): FileTreeItem[] {
  return files.map((f) => {
    const tagged = kind === 'commit';
    const tag = tagged && f.isSubmodule ? 'submodule' : tagged && f.isLfs ? 'LFS' : undefined;
    return {
      path: f.path,
      oldPath: f.oldPath,
      status: f.status,
      statusLabel: deltaLetter(f.status),
      isBinary: tagged && f.isLfs ? false : f.isBinary,
      additions: f.additions,
      deletions: f.deletions,
      tag,
      payload: f,
    };
  });
}

export function listTitle(kind: PanelKind, shown: number, total: number): string {
  if (kind === 'commit') return `Files (${total})`;
  if (kind === 'compare') return `Files changed (${total})`;
  if (kind === 'pullRequest') return `Files Changed (${total})`;
  return shown < total ? `Files in stash (${shown} / ${total})` : `Files in stash (${shown})`;
}

/** The files whose path or old path holds the trimmed filter, ignoring case; all for an empty filter. */
export function filterFiles(files: ChangedFile[], filter: string): ChangedFile[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return files;
  return files.filter(
    (f) => f.path.toLowerCase().includes(needle) || (f.oldPath ?? '').toLowerCase().includes(needle),
  );
}

/** The text of an empty list: the filter's no-match text while a filter hides every file. */
export function emptyListText(kind: PanelKind, filter: string, total: number): string {
  if (kind === 'stash' && total > 0 && filter.trim()) return `No files match "${filter.trim()}".`;
  return PANELS[kind].emptyText;
}

/** The file selected when a list arrives: the first marked one when any is marked, else the first. */
export function firstFile(files: ChangedFile[], highlight: string[] | null = null): string | null {
  if (files.length === 0) return null;
  if (highlight && highlight.length > 0) {
    const marked = new Set(highlight);
    const hit = files.find((f) => marked.has(f.path));
    if (hit) return hit.path;
  }
  return files[0].path;
}

export interface ChangeSummary {
  countText: string;
  additions: number;
  deletions: number;
}

export function changeSummary(files: ChangedFile[]): ChangeSummary {
  let additions = 0;
  let deletions = 0;
  for (const f of files) {
    additions += f.additions;
    deletions += f.deletions;
  }
  const n = files.length;
  return { countText: `${n} ${n === 1 ? 'file' : 'files'} · `, additions, deletions };
}

/** A long body (more than 2 lines once trimmed, or more than 140 characters) shows clamped. */
export function isLongBody(body: string): boolean {
  return body.trim().split('\n').length > 2 || body.length > 140;
}

export function clampListHeight(kind: PanelKind, height: number): number {
  const { minHeight, maxHeight } = PANELS[kind];
  return Math.min(maxHeight, Math.max(minHeight, height));
}

/** The last path component. */
export function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

const shortId = (id: string, n = 8) => id.slice(0, n);
export { shortId };

export interface SignatureBadge {
  status: string;
  icon: string;
  label: string;
  title: string;
}

const BADGE_TITLES: Record<string, string> = {
  good: 'Cryptographically verified signature',
  bad: 'Invalid cryptographic signature',
  revoked: 'Signature key has been revoked',
  expired: 'Signature key is expired',
  expired_key: 'Signature key is expired',
  unknown: 'Signed with untrusted or unknown key',
};

/**
 * The badge next to the author, from the signature inside `commit_details`
 * (its own status words); none when unsigned.
 */
export function signatureBadge(sig: SignatureInfo | null): SignatureBadge | null {
  if (!sig || sig.status === 'none') return null;
  const [icon, label] = sig.status === 'good' ? ['✓', 'Verified'] : sig.status === 'bad' ? ['✕', 'Invalid'] : ['?', 'Unverified'];
  const lines = [BADGE_TITLES[sig.status] ?? `Signature status: ${sig.status}`];
  if (sig.signer) lines.push(`Signer: ${sig.signer}`);
  if (sig.key) lines.push(`Key ID: ${sig.key}`);
  return { status: sig.status, icon, label, title: lines.join('\n') };
}

export interface SignatureLine {
  tone: 'good' | 'bad' | 'warn';
  label: string;
  signer: string | null;
  title: string;
}

const LINE_LABELS: Record<string, string> = {
  good: 'Verified signature',
  'good-untrusted': 'Good signature, key not trusted',
  bad: 'BAD signature',
  expired: 'Signature expired',
  'expired-key': 'Signing key expired',
  revoked: 'Signing key revoked',
  unverifiable: "Signed — can't verify (key not available)",
};

/** The line under the author, from the `commit_signature` answer (its own status words); none when unsigned. */
export function signatureLine(sig: SignatureInfo | null): SignatureLine | null {
  if (!sig || !sig.isSigned) return null;
  const tone = sig.status === 'good' ? 'good' : sig.status === 'bad' || sig.status === 'revoked' ? 'bad' : 'warn';
  return {
    tone,
    label: LINE_LABELS[sig.status] ?? sig.status,
    signer: sig.signer,
    title: [sig.signer, sig.key].filter(Boolean).join('\n'),
  };
}

/** The committer line shows when the committer's name or e-mail differs from the author's. */
export function committerDiffers(d: CommitDetails): boolean {
  return d.committerName !== d.authorName || d.committerEmail !== d.authorEmail;
}

export interface CompareSides {
  from: string;
  to: string;
  fromText: string;
  toText: string;
}

/**
 * The shown direction of a comparison. Each label stays with its own id, also
 * when swapped; an id without a label shows its first 8 characters.
 */
export function compareSides(
  fromId: string,
  toId: string,
  fromLabel: string | undefined,
  toLabel: string | undefined,
  swapped: boolean,
): CompareSides {
  const textOf = (id: string) => (id === fromId && fromLabel) || (id === toId && toLabel) || shortId(id);
  const [from, to] = swapped ? [toId, fromId] : [fromId, toId];
  return { from, to, fromText: textOf(from), toText: textOf(to) };
}

/** The share of the panel's body the file list takes at most before the user sized it. */
export const LIST_SHARE = 0.3;

/**
 * The file list's height as shown. A height the user dragged to stands.
 * Before that the list is no taller than its rows (a commit of one file
 * leaves the rest to the diff) nor than a share of the panel's body, so that
 * the diff keeps its lines in a short window; never below the least height.
 * Unmeasured sizes (0) leave the chosen height as it is.
 */
export function shownListHeight(
  kind: PanelKind,
  chosen: number,
  sized: boolean,
  contentHeight: number,
  bodyHeight: number,
): number {
  if (sized) return chosen;
  let height = chosen;
  if (contentHeight > 0) height = Math.min(height, contentHeight);
  if (bodyHeight > 0) height = Math.min(height, Math.floor(bodyHeight * LIST_SHARE));
  return Math.max(height, Math.min(PANELS[kind].minHeight, chosen));
}
