// The user's settings (read from and saved to the back end), the page zoom
// and the panel layout (both kept in local storage).
import { traceFailure } from '../../lib/failures';
import { readStorage, writeStorage } from '../../lib/storage';
import type { Settings } from '../../lib/types';
import { DEFAULT_LAYOUT, readLayout, writeLayout, type Layout } from '../layout';
import type { ShellBackend } from './backend';

/** A zoom factor rounded to one decimal and kept within 0.5..2.0. */
export function clampZoom(factor: number): number {
  const rounded = Math.round(factor * 10) / 10;
  return Math.min(2, Math.max(0.5, rounded));
}

export class Preferences {
  /** Null until `get_settings` answers; every setting then takes its default. */
  settings = $state.raw<Settings | null>(null);
  uiZoom = $state(1);
  layout = $state<Layout>({ ...DEFAULT_LAYOUT });

  constructor(private readonly backend: ShellBackend) {
    this.layout = readLayout();
  }

  /** Reads the settings; a failure leaves them null (the defaults apply). */
  async load(): Promise<void> {
    try {
      this.settings = await this.backend.invoke('get_settings');
    } catch (e) {
      traceFailure('reading the settings', e);
      this.settings = null;
    }
  }

  /**
   * Replaces the settings and saves them. A refused save (an invalid custom
   * API address, a write that failed) puts the settings on disk back in
   * place, unless a later save has replaced them meanwhile, and rejects with
   * the back end's text: what the window shows is what is on disk.
   */
  async save(settings: Settings): Promise<void> {
    const previous = this.settings;
    this.settings = settings;
    try {
      await this.backend.invoke('save_settings', { settings });
    } catch (e) {
      if (this.settings === settings) this.settings = previous;
      throw e;
    }
  }

  /** Applies what the page draws from the settings: the diff font size. */
  apply(): void {
    const size = this.settings?.diffFontSize;
    const root = typeof document !== 'undefined' ? document.documentElement : null;
    if (root) root.style.setProperty('--diff-font-size', size ? `${size}px` : '');
  }

  // ---- zoom ----------------------------------------------------------------

  setUiZoom(factor: number): void {
    const z = clampZoom(factor);
    this.uiZoom = z;
    this.backend.setZoom(z).catch((e) => traceFailure('setting the zoom factor', e));
    writeStorage('uiZoom', String(z));
  }

  zoomBy(delta: number): void {
    this.setUiZoom(this.uiZoom + delta);
  }

  /** The zoom stored by the last run; "1", missing or unreadable values change nothing. */
  restoreZoom(): void {
    const stored = Number(readStorage('uiZoom') ?? '1');
    if (Number.isFinite(stored) && stored !== 0 && stored !== 1) this.setUiZoom(stored);
  }

  // ---- layout --------------------------------------------------------------

  setLayout(changes: Partial<Layout>, save = false): void {
    this.layout = { ...this.layout, ...changes };
    if (save) writeLayout(this.layout);
  }

  saveLayout(): void {
    writeLayout(this.layout);
  }
}
