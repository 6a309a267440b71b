// The toolbar against local bare remotes, checked with git after each step:
// fetch with its progress line and log entry, the ahead and behind badges, the
// incoming banner, a diverged fast-forward pull joined by rebasing, a push
// without upstream, a detached HEAD, and the external programs started with an
// awkward folder name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { click, makeBareRepo, prepareRoot, removeRoot, waitFor } from './support/page.mjs';

const IDENTITY = ['-c', 'user.name=Other', '-c', 'user.email=other@example.com'];
// A folder name that no shell word survives unquoted.
const AWKWARD = `it's "q" $HOME & co`;

let app;
let root;
let remote;
let work;
let other;
let stubRecords;

const git = (cwd, ...args) => execFileSync('git', ['-C', cwd, ...args], { encoding: 'utf8', stdio: 'pipe' }).trim();
const count = (range) => Number(git(work, 'rev-list', '--count', range));

/** Commits `n` new files in the second clone and pushes them to the remote. */
function pushFromOther(n, tag) {
  for (let i = 0; i < n; i++) {
    fs.writeFileSync(path.join(other, `${tag}-${i}.txt`), `${tag} ${i}\n`);
    git(other, 'add', '-A');
    git(other, ...IDENTITY, 'commit', '-q', '-m', `other ${tag} ${i}`);
  }
  git(other, 'push', '-q', 'origin', 'main');
}

/** A stub program that writes its folder and arguments, NUL-separated, to <records>/<name>. */
function writeStub(bin, name) {
  const file = path.join(bin, name);
  fs.writeFileSync(
    file,
    `#!/bin/sh\nout="${path.join(stubRecords, name)}"\n` +
      `{ printf '%s\\0' "$(pwd -P)"; for a in "$@"; do printf '%s\\0' "$a"; done; } > "$out.tmp"\n/bin/mv "$out.tmp" "$out"\n`,
  );
  fs.chmodSync(file, 0o755);
}

async function stubRecord(name) {
  const file = path.join(stubRecords, name);
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(file), `${name} was not started`);
  return fs.readFileSync(file, 'utf8').split('\0').slice(0, -1);
}

/** The activity log entries as the drawer lists them, newest first. */
function logEntries(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('.log-panel .entry')].map((e) => ({
      title: e.title,
      what: e.querySelector('.what').textContent.trim(),
      running: e.classList.contains('running'),
      failed: e.classList.contains('error'),
    }));`);
}

/** Waits for a finished log entry whose line is `what`; returns it. */
function finishedEntry(driver, what) {
  return waitFor(
    driver,
    `return [...document.querySelectorAll('.log-panel .entry')]
       .map((e) => ({ what: e.querySelector('.what').textContent.trim(), running: e.classList.contains('running'), failed: e.classList.contains('error') }))
       .find((e) => e.what === arguments[0] && !e.running);`,
    `the log entry ${what}`,
    30_000,
    what,
  );
}

/** The toolbar's badges and the Pull button's state. */
function toolbar(driver) {
  return driver.executeScript(`
    const badge = (c) => document.querySelector('.main-toolbar .tb-badge.' + c)?.textContent.trim() ?? null;
    const pull = document.querySelector('.main-toolbar .tb-button.pull');
    const idle = ![...document.querySelectorAll('.main-toolbar .tb-button')].some((b) => b.classList.contains('working'));
    return { pull: badge('pull'), push: badge('push'), pullDisabled: pull.disabled, pullTitle: pull.title, idle };`);
}

/** Waits until the toolbar shows these badge counts (null: no badge). */
function badges(driver, pull, push) {
  return waitFor(
    driver,
    `const badge = (c) => document.querySelector('.main-toolbar .tb-badge.' + c)?.textContent.trim() ?? null;
     return badge('pull') === arguments[0] && badge('push') === arguments[1];`,
    `badges pull ${pull} push ${push}`,
    20_000,
    pull === null ? null : String(pull),
    push === null ? null : String(push),
  );
}

/**
 * Clicks a toolbar button once it takes clicks: the operation before (its
 * refresh included) may still hold the toolbar after what it changed shows.
 */
async function clickToolbarButton(driver, label) {
  const find = `[...document.querySelectorAll('.main-toolbar .tb-button')].find((b) => b.querySelector('.label').textContent.trim().startsWith(arguments[0]))`;
  await waitFor(
    driver,
    `return !${find}.disabled && ![...document.querySelectorAll('.main-toolbar .tb-button')].some((b) => b.classList.contains('working'))`,
    `${label} ready`,
    30_000,
    label,
  );
  await driver.executeScript(`${find}.click();`, label);
}

before(async () => {
  root = prepareRoot({ config: { 'settings.json': { autoFetch: false, editor: 'my-editor --new-window' } } });
  remote = makeBareRepo(path.join(root, 'remote.git'));
  work = path.join(root, 'repos', AWKWARD);
  other = path.join(root, 'other');
  execFileSync('git', ['clone', '-q', remote, work], { stdio: 'pipe' });
  execFileSync('git', ['clone', '-q', remote, other], { stdio: 'pipe' });
  git(work, 'config', 'user.name', 'Worker');
  git(work, 'config', 'user.email', 'worker@example.com');
  fs.writeFileSync(
    path.join(root, 'config', 'com.tarnwick.app', 'tabs.json'),
    JSON.stringify({ tabs: [work], active: work }),
  );
  const bin = path.join(root, 'stub-bin');
  stubRecords = path.join(root, 'stub-records');
  fs.mkdirSync(bin);
  fs.mkdirSync(stubRecords);
  writeStub(bin, 'my-editor');
  writeStub(bin, 'x-terminal-emulator');
  app = await startApp({ dir: root, env: { PATH: `${bin}:${process.env.PATH}` } });
  await waitForPage(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await waitFor(app.driver, "return document.querySelector('.graph-view .graph-row')", 'the repository');
  await click(app.driver, '.main-toolbar .log-button');
  await waitFor(app.driver, "return document.querySelector('.log-panel')", 'the log drawer');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

test('Fetch streams its progress, logs its entry and moves the remote-tracking branch', async () => {
  const { driver } = app;
  pushFromOther(2, 'first');
  await driver.executeScript(`
    window.__progress = [];
    new MutationObserver(() => {
      const line = document.querySelector('.progress-line');
      if (line && !window.__progress.includes(line.textContent)) window.__progress.push(line.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  await clickToolbarButton(driver, 'Fetch');
  const entry = await finishedEntry(driver, '$ git fetch --all --prune');
  assert.equal(entry.failed, false);
  assert.equal(git(work, 'rev-parse', 'origin/main'), git(remote, 'rev-parse', 'main'));
  const progress = await driver.executeScript('return window.__progress');
  assert.ok(progress.length > 0, 'no progress line was shown');
  await badges(driver, count('main..origin/main'), null);
  assert.equal(count('main..origin/main'), 2);
});

test('the badges equal the counts git gives both ways', async () => {
  const { driver } = app;
  fs.writeFileSync(path.join(work, 'local.txt'), 'local\n');
  git(work, 'add', '-A');
  git(work, 'commit', '-q', '-m', 'local work');
  await badges(driver, count('main..origin/main'), count('origin/main..main'));
  assert.deepEqual([count('main..origin/main'), count('origin/main..main')], [2, 1]);
  await screenshot(driver, 'toolbar-badges');
});

test('the incoming banner hides when dismissed and comes back when more commits arrive', async () => {
  const { driver } = app;
  const bannerText = () => driver.executeScript("return document.querySelector('.incoming-banner')?.textContent ?? null");
  await waitFor(driver, "return document.querySelector('.incoming-banner')", 'the banner');
  assert.match(await bannerText(), /2 incoming commits\s+from\s+origin\/main\s+available to pull\./);
  await click(driver, '.incoming-banner .dismiss');
  await waitFor(driver, "return !document.querySelector('.incoming-banner')", 'the banner hidden');

  pushFromOther(1, 'second');
  await clickToolbarButton(driver, 'Fetch');
  await badges(driver, 3, 1);
  await waitFor(driver, "return document.querySelector('.incoming-banner')", 'the banner back');
  assert.match(await bannerText(), /3 incoming commits/);
});

test('a diverged fast-forward pull asks, and "Rebase local commits" puts the local commit on top', async () => {
  const { driver } = app;
  await clickToolbarButton(driver, 'Pull');
  await waitFor(driver, "return document.querySelector('.diverged-dialog')", 'the diverged dialog');
  const ffEntry = await finishedEntry(driver, '$ git pull --ff-only');
  assert.equal(ffEntry.failed, false);
  assert.equal(await driver.executeScript("return document.querySelector('.error-bar')"), null);
  // The status line says that nothing was pulled: no success mark.
  const ticker = await driver.executeScript(`
    const t = document.querySelector('.app-status-bar .ticker');
    return { mark: t.querySelector('.dot').className, text: t.querySelector('.ticker-title').textContent };`);
  assert.match(ticker.mark, /\bdot-stopped\b/);
  assert.equal(ticker.text, 'Pull into main: Fetched, not pulled: the branch has diverged — choose rebase or merge');
  assert.notEqual(count('main..origin/main'), 0);
  await waitFor(driver, "return document.querySelector('.diverged-dialog').getAnimations().length === 0", 'the dialog shown');
  await screenshot(driver, 'toolbar-diverged');
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await screenshot(driver, 'toolbar-diverged-900x600');
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await driver.executeScript(
    "[...document.querySelectorAll('.diverged-dialog button')].find((b) => b.textContent.trim() === 'Rebase local commits').click()",
  );
  const rebase = await finishedEntry(driver, '$ git pull --rebase');
  assert.equal(rebase.failed, false);
  assert.deepEqual(git(work, 'log', '--format=%s', '-5').split('\n'), [
    'local work',
    'other second 0',
    'other first 1',
    'other first 0',
    'initial',
  ]);
  assert.deepEqual([count('main..origin/main'), count('origin/main..main')], [0, 1]);
  await badges(driver, null, 1);
});

test('Push of a branch without upstream logs "git push -u origin <head>" and the remote has it', async () => {
  const { driver } = app;
  git(work, 'switch', '-q', '-c', 'topic');
  // The branch's own references are read: Pull says it has no upstream.
  await waitFor(
    driver,
    `return document.querySelector('.main-toolbar .tb-button.pull')?.title === '"topic" has no upstream branch — push to publish it first'`,
    'the new branch without upstream',
  );
  await clickToolbarButton(driver, 'Push');
  const entry = await finishedEntry(driver, '$ git push -u origin topic');
  assert.equal(entry.failed, false);
  assert.equal(git(remote, 'rev-parse', 'topic'), git(work, 'rev-parse', 'topic'));
  assert.equal(git(work, 'rev-parse', '--abbrev-ref', 'topic@{upstream}'), 'origin/topic');
  await screenshot(driver, 'toolbar-activity-drawer');
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await screenshot(driver, 'toolbar-activity-drawer-900x600');
  await driver.manage().window().setRect({ width: 1280, height: 800 });
});

test('a detached HEAD disables Pull with its title', async () => {
  const { driver } = app;
  git(work, 'switch', '-q', '--detach', 'HEAD~1');
  // Pull may already be disabled for the branch before (no upstream): wait for the detached title itself.
  await waitFor(
    driver,
    "const b = document.querySelector('.main-toolbar .tb-button.pull'); return b?.disabled && b.title === 'Nothing to pull: HEAD is detached'",
    'Pull disabled for the detached HEAD',
  );
  const state = await toolbar(driver);
  assert.equal(state.pullTitle, 'Nothing to pull: HEAD is detached');
  git(work, 'switch', '-q', 'main');
});

test('Open in Terminal and the configured editor get the awkward folder unchanged', async () => {
  const { driver } = app;
  await click(driver, '.main-toolbar button[title="Open in VS Code"]');
  assert.deepEqual((await stubRecord('my-editor')).slice(1), ['--new-window', work]);
  await click(driver, '.main-toolbar button[title="Open in Terminal"]');
  assert.deepEqual(await stubRecord('x-terminal-emulator'), [fs.realpathSync(work)]);
  assert.equal(await driver.executeScript("return document.querySelector('.error-bar')"), null);
});

test('a rejected push shows git\'s reason and hint', async () => {
  const { driver } = app;
  git(work, 'switch', '-q', 'main');
  pushFromOther(1, 'rejected');
  fs.writeFileSync(path.join(work, 'local-only.txt'), 'mine\n');
  git(work, 'add', 'local-only.txt');
  git(work, 'commit', '-q', '-m', 'local only');
  const remoteMain = git(remote, 'rev-parse', 'main');
  await waitFor(driver, "return !document.querySelector('.main-toolbar .tb-button.push')?.disabled", 'Push enabled');
  await clickToolbarButton(driver, 'Push');
  const shown = await waitFor(driver, "return document.querySelector('.error-bar .text')?.textContent", 'the push refusal', 30_000);
  assert.match(shown, /^Push rejected: main -> main \((fetch first|non-fast-forward)\)\. Updates were rejected because /);
  assert.equal(git(remote, 'rev-parse', 'main'), remoteMain);
  await screenshot(driver, 'toolbar-push-rejected');
  await click(driver, '.error-bar button[title="Dismiss"]');
});

test('a terminal that cannot start says how to choose one', async () => {
  const { driver } = app;
  fs.rmSync(path.join(root, 'stub-bin', 'x-terminal-emulator'));
  await click(driver, '.main-toolbar button[title="Open in Terminal"]');
  const failed = await waitFor(driver, "return document.querySelector('.error-bar')?.title", 'the terminal failure');
  assert.match(failed, /^Failed to open terminal: .*\. Set the TERMINAL environment variable to the command that starts your terminal/);
  await click(driver, '.error-bar button[title="Dismiss"]');
});
