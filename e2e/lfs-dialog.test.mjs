// The Git LFS dialog on a repository whose locks live on the tests' own lock
// server (tests/support/lfs-lock-server.mjs on 127.0.0.1, set as lfs.url):
// tracking a preset pattern writes its .gitattributes line; a lock taken in
// the dialog shows as the user's own beside another user's; releasing it and
// force-releasing the other leave the server without locks. Each checked with
// git and git-lfs.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { namedWaitFor as waitFor, shots, startDark, startOn } from './support/screens.mjs';
import { git, setIdentity, showChanges, writeFile } from './support/changes.mjs';
import { clickText, pressKey, prepareRoot, removeRoot, setInput } from './support/page.mjs';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'support', 'lfs-lock-server.mjs');

let app;
let root;
let repo;
let server;

/** Starts the lock server; answers its URL for lfs.url. */
function startLockServer(user) {
  server = spawn(process.execPath, [SERVER, '--user', user], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(`http://127.0.0.1:${m[1]}/lfs`);
    });
    server.on('exit', (code) => reject(new Error(`the lock server ended (${code})`)));
  });
}

/** The server's locks as [path, owner] pairs, read with git-lfs. */
const serverLocks = () =>
  JSON.parse(git(repo, 'lfs', 'locks', '--json')).map((l) => [l.path, l.owner?.name ?? null]);

before(async () => {
  root = prepareRoot({
    repos: { art: { 'readme.txt': 'art assets\n', 'hero.psd': 'hero\n', 'villain.psd': 'villain\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'art')], active: path.join(dir, 'repos', 'art') }) },
  });
  repo = path.join(root, 'repos', 'art');
  setIdentity(repo);
  git(repo, 'lfs', 'install', '--local');
  git(repo, 'config', 'lfs.url', await startLockServer('Ann Example'));
  // Another user holds the villain.
  git(repo, '-c', 'http.extraHeader=X-Lfs-User: Bob Builder', 'lfs', 'lock', 'villain.psd');
  app = await startOn(root, 'art');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  server?.stdin.end();
  if (root) await removeRoot(root);
});

async function openDialog() {
  await pressKey(app.driver, 'k', { ctrl: true });
  await waitFor(app.driver, "return !!document.querySelector('.palette-input')", 'the palette');
  await setInput(app.driver, '.palette-input', 'Git LFS');
  await clickText(app.driver, '.palette .command-row', 'Git LFS: Manage Locks');
  await waitFor(app.driver, "return !!document.querySelector('.lfs-dialog .badge.version')", 'the dialog with the version');
  await waitFor(app.driver, "return !document.querySelector('.lfs-dialog .body .note')", 'the first load');
}

const text = (css) => app.driver.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
const tab = (label) => clickText(app.driver, '.lfs-dialog .tab', label);
const lockRows = () =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('.lfs-dialog .lock-row')].map((r) => [...r.cells].slice(0, 2).map((c) => c.textContent.trim()))",
  );

test('tracks a preset pattern as lockable', async () => {
  await openDialog();
  assert.match(await text('.lfs-dialog .badge.version'), /^git-lfs\/\d/);
  await tab('Tracked Patterns');
  await waitFor(app.driver, "return !!document.querySelector('.lfs-dialog .preset-chip')", 'the presets');
  await clickText(app.driver, '.lfs-dialog .preset-chip', '*.psd');
  await waitFor(app.driver, "return document.querySelector('.lfs-dialog .banner.success')?.textContent.includes('Tracking *.psd [lockable]')", 'the success banner');
  await waitFor(app.driver, "return !!document.querySelector('.lfs-dialog .preset-chip.tracked:disabled')", 'the tracked chip');
  assert.match(
    fs.readFileSync(path.join(repo, '.gitattributes'), 'utf8'),
    /^\*\.psd filter=lfs diff=lfs merge=lfs -text lockable$/m,
  );
  assert.equal(await text('.lfs-dialog .track-row td code'), '*.psd');
  await shots(app.driver, 'lfs-dialog-tracks');
});

test('shows the user\'s lock beside another user\'s and releases both', async () => {
  await tab('Locks');
  await waitFor(app.driver, "return document.querySelectorAll('.lfs-dialog .lock-row').length === 1", "the other user's lock");
  await setInput(app.driver, '.lfs-dialog input[aria-label="File path to lock"]', 'hero.psd');
  await clickText(app.driver, '.lfs-dialog button', 'Lock Asset');
  await waitFor(app.driver, "return document.querySelector('.lfs-dialog .banner.success')?.textContent.includes('Successfully locked hero.psd')", 'the lock');
  await waitFor(app.driver, "return document.querySelectorAll('.lfs-dialog .lock-row').length === 2", 'two locks');
  assert.deepEqual(await lockRows(), [
    ['villain.psd', 'Bob Builder'],
    ['hero.psd', 'Ann Example (you)'],
  ]);
  assert.deepEqual(serverLocks(), [
    ['villain.psd', 'Bob Builder'],
    ['hero.psd', 'Ann Example'],
  ]);
  await shots(app.driver, 'lfs-dialog-locks');

  // The user's own lock goes without force.
  await app.driver.executeScript(
    "[...document.querySelectorAll('.lfs-dialog .lock-row')].find((r) => r.textContent.includes('hero.psd')).querySelector('button[title=\"Unlock this asset\"]').click()",
  );
  await waitFor(app.driver, "return document.querySelector('.lfs-dialog .banner.success')?.textContent.includes('Unlocked hero.psd')", 'the release');
  await waitFor(app.driver, "return document.querySelectorAll('.lfs-dialog .lock-row').length === 1", 'one lock left');
  assert.deepEqual(serverLocks(), [['villain.psd', 'Bob Builder']]);

  // The other user's needs force, after the confirmation.
  await clickText(app.driver, '.lfs-dialog .lock-row button', 'Force');
  await waitFor(app.driver, "return !!document.querySelector('.lfs-dialog [role=alertdialog]')", 'the force confirmation');
  assert.match(await text('.lfs-dialog [role=alertdialog] .warning'), /created by Bob Builder\./);
  await shots(app.driver, 'lfs-dialog-force');
  await clickText(app.driver, '.lfs-dialog [role=alertdialog] button', 'Force Unlock');
  await waitFor(app.driver, "return document.querySelector('.lfs-dialog .empty')?.textContent.includes('No active Git LFS locks found on server.')", 'no locks');
  assert.deepEqual(serverLocks(), []);
});

test('the working tree marks locked files, the user\'s own and another user\'s', async () => {
  git(repo, '-c', 'http.extraHeader=X-Lfs-User: Bob Builder', 'lfs', 'lock', 'villain.psd');
  git(repo, 'lfs', 'lock', 'hero.psd');
  writeFile(repo, 'hero.psd', 'hero, edited\n');
  writeFile(repo, 'villain.psd', 'villain, edited\n');
  await app.stop({ keep: true });
  app = await startOn(root, 'art');
  await showChanges(app.driver);
  const tags = () =>
    app.driver.executeScript(
      "return [...document.querySelectorAll('.working-tree .group[data-staged=\"false\"] .tag')].map((t) => t.textContent.trim()).sort()",
    );
  await waitFor(app.driver, "return document.querySelectorAll('.working-tree .tag').length === 2", 'two lock marks');
  assert.deepEqual(await tags(), ['⚠️ Locked by Bob Builder', '🔒 Locked by you']);
  await shots(app.driver, 'lfs-working-tree-locks');
  git(repo, 'checkout', '--', 'hero.psd', 'villain.psd');
});

test('the dialog in the dark appearance', async () => {
  await app.stop({ keep: true });
  app = await startDark(root, 'art');
  await openDialog();
  await waitFor(app.driver, "return document.querySelectorAll('.lfs-dialog .lock-row').length === 2", 'two locks');
  await shots(app.driver, 'dark-lfs-dialog-locks');
  await tab('Tracked Patterns');
  await waitFor(app.driver, "return !!document.querySelector('.lfs-dialog .track-row')", 'the tracked pattern');
  await shots(app.driver, 'dark-lfs-dialog-tracks');
  await tab('Cache & Storage');
  await clickText(app.driver, '.lfs-dialog button', 'Dry Run Report');
  await waitFor(app.driver, "return !document.querySelector('.lfs-dialog .log')?.textContent.startsWith('Running')", 'the dry run');
  await shots(app.driver, 'dark-lfs-dialog-cache');
});
