import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateOffer, UpdateProgressEvent } from '../../lib/types';
import UpdateCard from './UpdateCard.svelte';
import { nextProgress, type UpdateBackend, type UpdateProgress } from './updateCard.svelte';

afterEach(cleanup);

const offer = (extra: Partial<UpdateOffer> = {}): UpdateOffer => ({
  version: '0.3.0',
  currentVersion: '0.2.0',
  date: '2026-12-01T10:00:00Z',
  notes: 'Faster graph.\nFixes.',
  ...extra,
});

/** A promise the test settles when it chooses. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeBackend(over: Partial<UpdateBackend> = {}) {
  const backend: UpdateBackend = {
    enabled: async () => true,
    appVersion: async () => '0.2.0',
    check: vi.fn(async () => null),
    install: vi.fn(async () => '0.3.0'),
    restart: vi.fn(async () => null),
    ...over,
  };
  return backend;
}

async function mount(backend: UpdateBackend) {
  const view = render(UpdateCard, { backend });
  await screen.findByRole('button', { name: /Check for Updates/ });
  return view;
}

const checkButton = () => screen.getByRole('button', { name: /Check for Updates|Checking…/ });

describe('update card', () => {
  it('shows nothing in a build its package manager updates', async () => {
    const backend = fakeBackend({ enabled: async () => false });
    const { container } = render(UpdateCard, { backend });
    await new Promise((r) => setTimeout(r, 0));
    expect(container.textContent?.trim()).toBe('');
  });

  it('checking, then up to date with the version the window reports', async () => {
    const answer = deferred<UpdateOffer | null>();
    const backend = fakeBackend({ appVersion: async () => '0.2.1', check: vi.fn(() => answer.promise) });
    const { container } = await mount(backend);
    await fireEvent.click(checkButton());
    // While checking: the label, a spinning icon, a disabled button and no card.
    expect(checkButton().textContent).toContain('Checking…');
    expect((checkButton() as HTMLButtonElement).disabled).toBe(true);
    expect(container.querySelector('.spinning')).not.toBeNull();
    expect(container.querySelector('.update-card')).toBeNull();
    answer.resolve(null);
    await screen.findByText('Tarnwick is up to date (v0.2.1).');
    expect((checkButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['with a date and notes', offer(), '2026-12-01', true],
    ['without either', offer({ date: null, notes: null }), null, false],
  ])('an offered release %s', async (_name, offered, day, notes) => {
    const { container } = await mount(fakeBackend({ check: vi.fn(async () => offered) }));
    await fireEvent.click(checkButton());
    await screen.findByText('v0.3.0 Available');
    screen.getByRole('button', { name: /Download & Install/ });
    if (day) screen.getByText(day);
    expect(screen.queryByText('Release Notes:') !== null).toBe(notes);
    if (notes) expect(container.querySelector('pre.notes')?.textContent).toBe('Faster graph.\nFixes.');
  });

  it('downloads with progress, then offers the restart (a failed restart leaves the card)', async () => {
    let report: (e: UpdateProgressEvent) => void = () => {};
    const done = deferred<string>();
    const restart = vi.fn(async () => Promise.reject('cannot start'));
    const install = vi.fn((version: string, onprogress: (e: UpdateProgressEvent) => void) => {
      report = onprogress;
      return done.promise;
    });
    const { container } = await mount(fakeBackend({ check: vi.fn(async () => offer()), install, restart }));
    await fireEvent.click(checkButton());
    await fireEvent.click(await screen.findByRole('button', { name: /Download & Install/ }));
    expect(install).toHaveBeenCalledWith('0.3.0', expect.any(Function));
    await screen.findByText('Downloading update… 0%');
    expect((checkButton() as HTMLButtonElement).disabled).toBe(true);
    report({ event: 'Started', contentLength: 2 * 1048576 });
    report({ event: 'Progress', chunkLength: 1048576 });
    await screen.findByText('Downloading update… 50%');
    screen.getByText('1.0 MB / 2.0 MB');
    expect((container.querySelector('.fill') as HTMLElement).style.width).toBe('50%');
    report({ event: 'Finished' });
    done.resolve('0.3.0');
    await screen.findByText('Update downloaded successfully! Restart to apply.');
    await fireEvent.click(screen.getByRole('button', { name: 'Restart Tarnwick' }));
    expect(restart).toHaveBeenCalledTimes(1);
    await new Promise((r) => setTimeout(r, 0));
    screen.getByText('Update downloaded successfully! Restart to apply.');
  });

  it.each([
    ['a failed check', { check: vi.fn(async () => Promise.reject('Cannot check for updates: offline.')) }, false],
    [
      'a refused install',
      { install: vi.fn(async () => Promise.reject('The update was not installed: its signature does not verify.')) },
      true,
    ],
  ])('%s shows its text with a Retry that checks again', async (_name, over, installs) => {
    const check = (over as Partial<UpdateBackend>).check ?? vi.fn(async () => offer());
    const backend = fakeBackend({ ...over, check });
    await mount(backend);
    await fireEvent.click(checkButton());
    if (installs) await fireEvent.click(await screen.findByRole('button', { name: /Download & Install/ }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(installs ? 'its signature does not verify' : 'offline');
    backend.check = vi.fn(async () => null);
    await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByText('Tarnwick is up to date (v0.2.0).');
  });
});

describe('download progress', () => {
  const start: UpdateProgress = { downloaded: 0, total: 0, percent: 0 };
  const run = (events: UpdateProgressEvent[]) => events.reduce(nextProgress, start);
  it.each<[string, UpdateProgressEvent[], UpdateProgress]>([
    ['started', [{ event: 'Started', contentLength: 1000 }], { downloaded: 0, total: 1000, percent: 0 }],
    [
      'rounded percent',
      [
        { event: 'Started', contentLength: 3 },
        { event: 'Progress', chunkLength: 1 },
      ],
      { downloaded: 1, total: 3, percent: 33 },
    ],
    [
      'never above 100',
      [
        { event: 'Started', contentLength: 10 },
        { event: 'Progress', chunkLength: 15 },
      ],
      { downloaded: 15, total: 10, percent: 100 },
    ],
    [
      'no length: 0 % until finished',
      [
        { event: 'Started', contentLength: 0 },
        { event: 'Progress', chunkLength: 500 },
      ],
      { downloaded: 500, total: 0, percent: 0 },
    ],
    [
      'finished',
      [
        { event: 'Started', contentLength: 0 },
        { event: 'Progress', chunkLength: 500 },
        { event: 'Finished' },
      ],
      { downloaded: 0, total: 0, percent: 100 },
    ],
  ])('%s', (_name, events, expected) => {
    expect(run(events)).toEqual(expected);
  });
});
