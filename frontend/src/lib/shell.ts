// The operations of the window the page may use: pickers and the save dialog,
// native message boxes, opening URLs and paths with their default programs,
// revealing a path in the file manager, the window title, the zoom factor and
// the program's version. Each rejects with an error text.
import { callBridge } from './ipc';

function shell<T = null>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return callBridge<T>('tarnwickShell', { op, args });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface PickOptions {
  title?: string;
  defaultPath?: string;
  multiple?: boolean;
  filters?: FileFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** A chosen folder (a list with `multiple`), or null when cancelled. */
export const pickFolder = (options: PickOptions = {}) => shell<string | string[] | null>('pick_folder', { ...options });
/** A chosen file (a list with `multiple`), or null when cancelled. */
export const pickFile = (options: PickOptions = {}) => shell<string | string[] | null>('pick_file', { ...options });
/** The path to save to, or null when cancelled. */
export const saveFile = (options: SaveOptions = {}) => shell<string | null>('save_file', { ...options });
/** A native notice box; resolves when it is closed. */
export const message = (text: string, title?: string) => shell('message', { kind: 'alert', message: text, title });
/** A native OK/Cancel box; resolves with the answer. `okLabel` replaces OK with a button marked dangerous. */
export const ask = (text: string, title?: string, okLabel?: string) =>
  shell<boolean>('message', { kind: 'confirm', message: text, title, okLabel });
/** Opens an http, https, mailto or tel URL with the default program. */
export const openUrl = (url: string) => shell('open_url', { url });
/** Opens a local path with its default program. */
export const openPath = (path: string) => shell('open_path', { path });
/** Shows a local path selected in the file manager. */
export const revealPath = (path: string) => shell('reveal_path', { path });
export const setTitle = (title: string) => shell('set_title', { title });
export const setZoom = (factor: number) => shell('set_zoom', { factor });
export const appVersion = () => shell<string>('app_version');
