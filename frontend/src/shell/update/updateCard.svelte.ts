// The update card's state: the manual check, the download and install of an
// offered release with its progress, and the restart into it. The states move
// idle or any end state -> checking -> uptodate | available | error, and
// available -> downloading -> installed | error; Retry checks again.
import { errorText } from '../../lib/errors';
import { traceFailure } from '../../lib/failures';
import { appVersion } from '../../lib/shell';
import { checkForUpdateOffer, downloadAndInstall, restartApp, updatesEnabled } from '../../lib/updater';
import type { UpdateOffer, UpdateProgressEvent } from '../../lib/types';

export type UpdateState = 'idle' | 'checking' | 'uptodate' | 'available' | 'downloading' | 'installed' | 'error';

export interface UpdateProgress {
  downloaded: number;
  total: number;
  /** 0 to 100. */
  percent: number;
}

/** What the card needs from the window and the back end; tests hand it a fake. */
export interface UpdateBackend {
  enabled(): Promise<boolean>;
  appVersion(): Promise<string>;
  check(): Promise<UpdateOffer | null>;
  install(version: string, onprogress: (event: UpdateProgressEvent) => void): Promise<string>;
  restart(): Promise<unknown>;
}

/** The progress after one report of the download. */
export function nextProgress(p: UpdateProgress, e: UpdateProgressEvent): UpdateProgress {
  switch (e.event) {
    case 'Started': {
      const total = e.contentLength > 0 ? e.contentLength : 0;
      return { downloaded: 0, total, percent: 0 };
    }
    case 'Progress': {
      const downloaded = p.downloaded + e.chunkLength;
      const percent = p.total > 0 ? Math.min(100, Math.round((downloaded / p.total) * 100)) : 0;
      return { downloaded, total: p.total, percent };
    }
    case 'Finished':
      return { downloaded: p.total, total: p.total, percent: 100 };
  }
}

/** Bytes as megabytes with one decimal. */
export const megabytes = (bytes: number): string => (bytes / 1048576).toFixed(1);

/** The date part of a release time (the text before "T"), or null without one. */
export const releaseDay = (date: string | null): string | null => (date ? date.split('T')[0] : null);

export class UpdateCardState {
  /** Null until known; false in a build that its package manager updates. */
  enabled = $state<boolean | null>(null);
  /** "v" + the program's version once the window reported it. */
  versionLabel = $state('v0.2.0');
  state = $state<UpdateState>('idle');
  checking = $state(false);
  offer = $state<UpdateOffer | null>(null);
  error = $state('');
  progress = $state<UpdateProgress>({ downloaded: 0, total: 0, percent: 0 });

  constructor(private readonly backend: UpdateBackend) {}

  /** Asks whether this build updates itself and the program's version (a failure keeps the defaults). */
  async load(): Promise<void> {
    const [enabled, version] = await Promise.allSettled([this.backend.enabled(), this.backend.appVersion()]);
    this.enabled = enabled.status === 'fulfilled' ? enabled.value : false;
    if (version.status === 'fulfilled') this.versionLabel = `v${version.value}`;
  }

  get canCheck(): boolean {
    return !this.checking && this.state !== 'downloading';
  }

  /** "Check for Updates" and "Retry". */
  async check(): Promise<void> {
    if (!this.canCheck) return;
    this.checking = true;
    this.state = 'checking';
    this.error = '';
    this.offer = null;
    try {
      const offer = await this.backend.check();
      this.offer = offer;
      this.state = offer ? 'available' : 'uptodate';
    } catch (e) {
      this.state = 'error';
      this.error = errorText(e);
    } finally {
      this.checking = false;
    }
  }

  /** "Download & Install": nothing without an offered release. */
  async install(): Promise<void> {
    const offer = this.offer;
    if (!offer || this.state === 'downloading') return;
    this.state = 'downloading';
    this.error = '';
    this.progress = { downloaded: 0, total: 0, percent: 0 };
    try {
      await this.backend.install(offer.version, (event) => {
        this.progress = nextProgress(this.progress, event);
      });
      this.state = 'installed';
    } catch (e) {
      this.state = 'error';
      this.error = errorText(e);
    }
  }

  /** "Restart Tarnwick": a failure leaves the card as it is. */
  async restart(): Promise<void> {
    try {
      await this.backend.restart();
    } catch (e) {
      traceFailure('restarting after the update', e);
    }
  }
}

/** The real window: the back end's updater and the window's version. */
export const windowUpdateBackend: UpdateBackend = {
  enabled: updatesEnabled,
  appVersion,
  check: checkForUpdateOffer,
  install: downloadAndInstall,
  restart: restartApp,
};
