// Helpers of the diff viewer's end-to-end tests: opening the viewer's own page
// on a repository, running git in a fixture, and writing small PNG images.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { inPage, withTimeout } from './app.mjs';

export const git = (dir, ...args) =>
  execFileSync('git', ['-C', dir, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

export function write(dir, name, content) {
  fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
  fs.writeFileSync(path.join(dir, name), content);
}

/**
 * Opens diff-harness.html on `files` of `repo` and waits until every viewer
 * shows its diff (or an error). `extra` adds query parameters (staged, commit).
 */
export async function openDiff(driver, repo, files, extra = {}) {
  const query = new URLSearchParams({ repo, ...extra });
  for (const f of files) query.append('file', f);
  await withTimeout(driver.get(`app://localhost/diff-harness.html?${query}`), 20_000, 'loading the diff page');
  await waitForDiffs(driver, 20_000);
}

export async function waitForDiffs(driver, ms) {
  await withTimeout(
    driver.wait(
      () =>
        driver.executeScript(`
          const panes = [...document.querySelectorAll('.viewer-pane')];
          return panes.length > 0 && panes.every((p) => p.dataset.shownAfter || p.querySelector('.error'));`),
      ms,
    ),
    ms + 5_000,
    'waiting for the diff viewers',
  );
  const errors = await driver.executeScript(
    "return [...document.querySelectorAll('.error')].map((e) => e.textContent)",
  );
  if (errors.length) throw new Error(`the page reports: ${errors.join('; ')}`);
}

/**
 * Clicks the working tree view's unstaged row of `file` and answers the
 * milliseconds until a diff row showing `text` has been painted (a task
 * queued from the frame that first has the row runs after its paint).
 */
export const timeFirstRows = (driver, file, text) =>
  inPage(
    driver,
    `const [file, text, done] = arguments;
     const row = [...document.querySelectorAll('.working-tree .group[data-staged="false"] .file-btn')]
       .find((b) => b.dataset.path === file);
     if (!row) return done(-1);
     const started = performance.now();
     row.click();
     const shown = () => [...document.querySelectorAll('.diff-pane .line .code')].some((c) => c.textContent.includes(text));
     const check = () => (shown() ? setTimeout(() => done(performance.now() - started), 0) : requestAnimationFrame(check));
     requestAnimationFrame(check);`,
    file,
    text,
  );

/** Waits two animation frames so that what follows sees a painted page. */
export const frames = (driver) =>
  inPage(driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// A minimal PNG writer: one solid colour, 8-bit RGB.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export function solidPng(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
