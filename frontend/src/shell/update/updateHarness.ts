// Development entry: the update card alone, in a panel of the settings
// dialog's width, over an updater scripted by the query: ?check= "none" (up to
// date), "offer" or "fail"; ?install= "hang" (stays at 40 %), "ok" or "fail".
// A restart is written into the page's `data-outcome` attribute.
import { mount } from 'svelte';
import '../../styles/fonts';
import '../../styles/theme.css';
import { appVersion } from '../../lib/shell';
import type { UpdateOffer, UpdateProgressEvent } from '../../lib/types';
import UpdateCard from './UpdateCard.svelte';
import type { UpdateBackend } from './updateCard.svelte';

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');
const query = new URLSearchParams(window.location.search);

const offer: UpdateOffer = {
  version: '0.3.0',
  currentVersion: '0.2.0',
  date: '2026-12-01T10:00:00Z',
  notes: [
    'Faster commit graph on large histories.',
    'Remotes dialog: add, rename, prune and test remotes.',
    'Accounts: tokens stay in the desktop keyring.',
    'Fixes a crash when a submodule folder was removed by hand.',
    'Fixes the diff of files whose names hold a backslash.',
    'Many smaller fixes.',
  ].join('\n'),
};

const MB = 1048576;
const backend: UpdateBackend = {
  enabled: async () => true,
  appVersion,
  check: async () => {
    const mode = query.get('check') ?? 'none';
    if (mode === 'fail') throw 'Cannot check for updates: the update endpoint: Could not resolve host: updates.tarnwick.app.';
    return mode === 'offer' ? offer : null;
  },
  install: (_version: string, onprogress: (e: UpdateProgressEvent) => void) => {
    const mode = query.get('install') ?? 'ok';
    onprogress({ event: 'Started', contentLength: 30 * MB });
    onprogress({ event: 'Progress', chunkLength: 12 * MB });
    if (mode === 'hang') return new Promise<string>(() => {});
    if (mode === 'fail') {
      return Promise.reject(
        'The update was not installed: its signature does not verify: the signature does not match the file.',
      );
    }
    onprogress({ event: 'Progress', chunkLength: 18 * MB });
    onprogress({ event: 'Finished' });
    return Promise.resolve('0.3.0');
  },
  restart: async () => {
    document.body.setAttribute('data-outcome', 'restart');
    return null;
  },
};

// A panel like the settings dialog's: min(42rem, 94 %) wide on the modal colour.
target.style.cssText =
  'box-sizing: border-box; width: min(42rem, 94vw); margin: 2rem auto; padding: 1rem 1.25rem; ' +
  'background: var(--bg-modal); border: 1px solid var(--border-modal); border-radius: 8px; color: var(--text);';
export default mount(UpdateCard, { target, props: { backend } });
