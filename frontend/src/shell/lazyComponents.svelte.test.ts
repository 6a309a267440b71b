import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { lazyComponent, prefetchComponent, RETRY_MS, type Loader } from './lazyComponents.svelte';

const Dummy = (() => undefined) as unknown as import('svelte').Component<Record<string, never>>;

describe('lazyComponent', () => {
  it('answers null until the code arrives, then the component, and wakes whoever asked', async () => {
    let arrive = () => {};
    let loads = 0;
    const load: Loader<Record<string, never>> = () => {
      loads++;
      return new Promise((resolve) => (arrive = () => resolve({ default: Dummy })));
    };
    const seen: unknown[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(lazyComponent(load));
      });
    });
    flushSync();
    expect(lazyComponent(load)).toBeNull();
    arrive();
    await Promise.resolve();
    await Promise.resolve();
    flushSync();
    expect(seen).toEqual([null, Dummy]);
    expect(loads).toBe(1);
    stop();
  });

  it('tries a failed load again on the next ask', async () => {
    let attempt = 0;
    const load: Loader<Record<string, never>> = () =>
      ++attempt === 1 ? Promise.reject(new Error('offline')) : Promise.resolve({ default: Dummy });
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(lazyComponent(load)).toBeNull();
      await new Promise((r) => setTimeout(r, 0));
      expect(lazyComponent(load)).toBeNull();
      await new Promise((r) => setTimeout(r, 0));
      expect(lazyComponent(load)).toBe(Dummy);
      expect(attempt).toBe(2);
    } finally {
      console.error = quiet;
    }
  });

  it('tries a failed load again by itself and wakes whoever asked', async () => {
    vi.useFakeTimers();
    let attempt = 0;
    const load: Loader<Record<string, never>> = () =>
      ++attempt === 1 ? Promise.reject(new Error('offline')) : Promise.resolve({ default: Dummy });
    const quiet = console.error;
    console.error = () => {};
    const seen: unknown[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(lazyComponent(load));
      });
    });
    try {
      flushSync();
      await vi.advanceTimersByTimeAsync(RETRY_MS);
      flushSync();
      expect(seen).toEqual([null, null, Dummy]);
      expect(attempt).toBe(2);
    } finally {
      stop();
      console.error = quiet;
      vi.useRealTimers();
    }
  });

  it('fetches ahead of the first ask', async () => {
    let loads = 0;
    const load: Loader<Record<string, never>> = async () => (loads++, { default: Dummy });
    prefetchComponent(load);
    await Promise.resolve();
    await Promise.resolve();
    expect([lazyComponent(load), loads]).toEqual([Dummy, 1]);
  });
});
