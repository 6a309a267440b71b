// The one modal dialog and the one popup menu the window shows at a time. Each
// is a single value naming what is open and with which arguments, never a flag
// per dialog: opening one replaces the other, and closing clears the value.
import type { InsightMode } from '../../insight/insight';
import type { OpenMenu } from '../../lib/menu';
import type { PopupAnchor } from '../../lib/popup';
import type { GitFlowKind } from '../../lib/types';
import type { SettingsTab } from '../../settings/settingsDialog.svelte';

export type { SettingsTab };

export interface BranchDialogForm {
  mode: 'create' | 'rename';
  target: string | null;
  targetSummary?: string;
  from?: string;
}

/** The one-line prompt: its texts, its check and what confirming does. */
export interface PromptSpec {
  title: string;
  message: string;
  initialValue?: string;
  placeholder?: string;
  confirmLabel?: string;
  required?: boolean;
  /** A message for input that cannot be confirmed, else null. */
  validation?: (value: string) => string | null;
  onconfirm: (value: string) => void;
}

/** The open modal dialog and its arguments. */
// Each kind is mounted through its entry in ../dialogs.ts.
export type Dialog =
  | { kind: 'clone' }
  | { kind: 'about'; version: string }
  | { kind: 'settings'; tab: SettingsTab }
  | { kind: 'addSubmodule' }
  | { kind: 'reflog' }
  | { kind: 'rangeDiff'; range1: string; range2: string }
  | { kind: 'rebase'; fromId: string }
  | { kind: 'stash'; paths?: string[] }
  /** `branch`: the branch whose menu opened it, chosen at first. */
  | { kind: 'addWorktree'; branch?: string }
  | { kind: 'prompt'; prompt: PromptSpec }
  /** `source`: the branch whose menu opened it (else the HEAD branch is proposed). */
  | { kind: 'createPullRequest'; source: string | null }
  | { kind: 'branch'; form: BranchDialogForm }
  | { kind: 'diverged' }
  | { kind: 'incoming' }
  | { kind: 'remotes' }
  | { kind: 'identity' }
  | { kind: 'lfs' }
  | { kind: 'fileHistory'; file: string; mode: InsightMode }
  | { kind: 'gitflow'; action: 'start' | 'finish' | 'init'; flowKind: GitFlowKind; name: string };

export type DialogKind = Dialog['kind'];
/** The dialog value of one kind. */
export type DialogOf<K extends DialogKind> = Extract<Dialog, { kind: K }>;
/** The kinds that take no arguments. */
export type PlainDialogKind = { [K in DialogKind]: { kind: K } extends DialogOf<K> ? K : never }[DialogKind];

/** The open popup menu and where it stands. */
export type Menu =
  /** Its entries were built for the tab it opened on (the target, a path). */
  | ({ kind: 'tab' } & OpenMenu<string>)
  | { kind: 'plus'; x: number; y: number }
  | ({ kind: 'ref' } & PopupAnchor)
  | { kind: 'pullOptions' };

export type MenuKind = Menu['kind'];
export type MenuOf<K extends MenuKind> = Extract<Menu, { kind: K }>;

export class Overlays {
  dialog = $state.raw<Dialog | null>(null);
  menu = $state.raw<Menu | null>(null);

  /** Opens `dialog` in place of whatever dialog was open. */
  open(dialog: Dialog): void {
    this.dialog = dialog;
  }

  /** Closes the open dialog; with `kind`, only when that kind is the one open. */
  close(kind?: DialogKind): void {
    if (kind === undefined || this.dialog?.kind === kind) this.dialog = null;
  }

  /** Opens a dialog without arguments, or closes it when it is the one open. */
  toggle(kind: PlainDialogKind): void {
    if (this.dialog?.kind === kind) this.dialog = null;
    else this.dialog = { kind };
  }

  /** The open dialog when it is of `kind`, else null. */
  opened<K extends DialogKind>(kind: K): DialogOf<K> | null {
    const d = this.dialog;
    return d && d.kind === kind ? (d as DialogOf<K>) : null;
  }

  openMenu(menu: Menu): void {
    this.menu = menu;
  }

  /** Opens `menu`, or closes it when a menu of the same kind is open. */
  toggleMenu(menu: Menu): void {
    this.menu = this.menu?.kind === menu.kind ? null : menu;
  }

  /** The open menu when it is of `kind`, else null. */
  openedMenu<K extends MenuKind>(kind: K): MenuOf<K> | null {
    const m = this.menu;
    return m && m.kind === kind ? (m as MenuOf<K>) : null;
  }

  /** Closes the popup menu; with `kind`, only when that kind is the one open. */
  closeMenu(kind?: MenuKind): void {
    if (kind === undefined || this.menu?.kind === kind) this.menu = null;
  }
}
