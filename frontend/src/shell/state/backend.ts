// What the shell's stores need from the window and the back end; tests hand
// them a fake with the same shape.
import type { Invoke } from '../../lib/commands';
import { invoke } from '../../lib/ipc';
import { appVersion, pickFolder, setTitle, setZoom } from '../../lib/shell';
import { checkForUpdateOffer, type UpdateInfo } from '../../lib/updater';

export interface ShellBackend {
  invoke: Invoke;
  pickFolder(options: { title: string }): Promise<string | string[] | null>;
  setTitle(title: string): Promise<unknown>;
  setZoom(factor: number): Promise<unknown>;
  appVersion(): Promise<string>;
  checkForUpdate(): Promise<UpdateInfo | null>;
}

export const windowBackend: ShellBackend = {
  invoke,
  pickFolder: (options) => pickFolder(options),
  setTitle,
  setZoom,
  appVersion,
  checkForUpdate: checkForUpdateOffer,
};
