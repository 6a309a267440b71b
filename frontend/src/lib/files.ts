// Opening and revealing files of a repository, and the clipboard.
import { traceFailure } from './failures';
import { joinRepoPath } from './paths';
import { ask, openPath, revealPath } from './shell';

/**
 * Opens a repository file with its default program. The window refuses files
 * that would run as programs (executables, launchers); that refusal, like any
 * other failure, goes back to the caller to show.
 */
export function openRepoFile(repoPath: string, inner: string): Promise<unknown> {
  return openPath(joinRepoPath(repoPath, inner));
}

/** Shows a repository file selected in the file manager; a failure goes back to the caller. */
export function revealRepoFile(repoPath: string, inner: string): Promise<unknown> {
  return revealPath(joinRepoPath(repoPath, inner));
}

/** Writes text to the clipboard; true when it was written, false when refused. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    // A refused clipboard is ignored wherever text is copied.
    traceFailure('copying to the clipboard', e);
    return false;
  }
}

/**
 * Writes text that is still being read (a command's answer) to the clipboard.
 * The web view accepts a clipboard write only while the click that asked for
 * it counts as the user's, so the write starts at once with the text to come;
 * without that form of write the text is written once it is there. True when
 * it was written.
 */
export async function copyTextLater(text: Promise<string>): Promise<boolean> {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (typeof ClipboardItem === 'undefined' || !clipboard?.write) return copyText(await text);
  try {
    const blob = text.then((t) => new Blob([t], { type: 'text/plain' }));
    await clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    return true;
  } catch (e) {
    traceFailure('copying to the clipboard', e);
    return false;
  }
}

/**
 * The web view's OK/Cancel box. The program turns `window.confirm` into a
 * native box that answers a promise; a plain boolean answer works too. With
 * `okLabel` the box's OK button carries that label and is marked dangerous.
 */
export async function confirmAction(text: string, okLabel?: string): Promise<boolean> {
  try {
    if (okLabel) return (await ask(text, undefined, okLabel)) === true;
    return (await (window.confirm(text) as unknown as boolean | Promise<boolean>)) === true;
  } catch (e) {
    traceFailure('asking for confirmation', e);
    return false;
  }
}
