// The General tab's form: what it starts from and what Save makes of it. The
// form holds texts as typed; numbers are read from them only on Save.
import type { Settings } from '../lib/types';

export interface GeneralForm {
  cloneDir: string;
  fontSize: string;
  autoOpenLast: boolean;
  autoFetch: boolean;
  interval: string;
  editor: string;
  advancedWorkingTree: boolean;
  autoCheckUpdates: boolean;
}

export const FONT_SIZE_MIN = 8;
export const FONT_SIZE_MAX = 32;
export const INTERVAL_MIN = 1;
export const INTERVAL_MAX = 60;
export const DEFAULT_INTERVAL = 3;

/** The form as the dialog opens on `settings`. */
export function generalForm(settings: Settings): GeneralForm {
  return {
    cloneDir: settings.defaultCloneDir ?? '',
    fontSize: settings.diffFontSize == null ? '' : String(settings.diffFontSize),
    autoOpenLast: settings.autoOpenLast,
    autoFetch: settings.autoFetch ?? true,
    interval: String(settings.autoFetchIntervalMinutes ?? DEFAULT_INTERVAL),
    editor: settings.editor ?? '',
    advancedWorkingTree: settings.advancedWorkingTree ?? false,
    autoCheckUpdates: settings.autoCheckUpdates ?? true,
  };
}

/** The decimal integer at the start of `text` after leading blanks ("12px" is 12), or null. */
export function leadingInteger(text: string): number | null {
  const m = /^\s*(\d+)/.exec(text);
  return m ? Number(m[1]) : null;
}

/** The diff font size the text asks for, or null (the stylesheet's default) outside 8..32. */
export function fontSizeOf(text: string): number | null {
  const n = leadingInteger(text);
  return n !== null && n >= FONT_SIZE_MIN && n <= FONT_SIZE_MAX ? n : null;
}

/** The fetch interval the text asks for; 3 when there is none or it lies outside 1..60. */
export function intervalOf(text: string): number {
  const n = leadingInteger(text);
  return n !== null && n >= INTERVAL_MIN && n <= INTERVAL_MAX ? n : DEFAULT_INTERVAL;
}

const textOrNull = (text: string) => text.trim() || null;

/**
 * `settings` with the General tab's eight fields taken from the form; the
 * accounts, identities and custom hosts stay as they are in `settings`, so
 * changes made on the other tabs meanwhile are kept.
 */
export function savedGeneral(settings: Settings, form: GeneralForm): Settings {
  return {
    ...settings,
    defaultCloneDir: textOrNull(form.cloneDir),
    diffFontSize: fontSizeOf(form.fontSize),
    autoOpenLast: form.autoOpenLast,
    autoFetch: form.autoFetch,
    // Kept while auto-fetch is off too, for when it is turned on again.
    autoFetchIntervalMinutes: intervalOf(form.interval),
    editor: textOrNull(form.editor),
    advancedWorkingTree: form.advancedWorkingTree,
    autoCheckUpdates: form.autoCheckUpdates,
  };
}
