import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';

// The page is served by the program itself from app://localhost, so every
// reference stays relative and nothing is inlined as a data: URL (the policy
// allows scripts and styles from the page's own origin only).
export default defineConfig({
  base: './',
  // svelteTesting: component tests resolve Svelte's browser build and clean up after each test.
  plugins: [svelte(), svelteTesting()],
  build: {
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
    // diff-harness.html shows the diff viewer alone for the end-to-end tests;
    // graph-harness.html the commit graph view; details-harness.html the
    // comparison panel; rebase-harness.html the interactive rebase dialog;
    // update-harness.html the update card over a scripted updater.
    rolldownOptions: {
      input: {
        index: 'index.html',
        'diff-harness': 'diff-harness.html',
        'graph-harness': 'graph-harness.html',
        'details-harness': 'details-harness.html',
        'rebase-harness': 'rebase-harness.html',
        'update-harness': 'update-harness.html',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});
