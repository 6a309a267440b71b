// The page shell from the home screen: start-up without reopening, opening a
// repository through the folder picker, a path that is no repository, the
// change dot after an edit outside the program, cloning with its progress
// line, and a failing clone in the activity log.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot, startApp, waitForPage, withTimeout } from './support/app.mjs';
import {
  click,
  clickText,
  dialogLog,
  makeBareRepo,
  prepareRoot,
  removeRoot,
  readTabs,
  setInput,
  waitFor,
} from './support/page.mjs';

const { Key } = webdriver;

let app;
let root;
const repo = (name) => path.join(root, 'repos', name);

before(async () => {
  root = prepareRoot({
    repos: { alpha: { 'README.md': '# alpha\n' }, beta: { 'b.txt': 'b\n' } },
    config: {
      'settings.json': { autoOpenLast: false },
      // Saved tabs that must not be reopened while autoOpenLast is off.
      'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'beta')], active: null }),
    },
  });
  fs.mkdirSync(path.join(root, 'plain'));
  makeBareRepo(path.join(root, 'remote', 'project.git'));
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const answerDialogs = (answers) => fs.writeFileSync(app.dialogs, JSON.stringify(answers));

test('with autoOpenLast off the home screen shows and no repository opens', async () => {
  const { driver } = app;
  await waitFor(driver, "return document.querySelector('.welcome')", 'the home screen');
  // Give start-up time to finish: the recent list answers after the settings.
  await waitFor(driver, "return document.querySelector('.welcome .empty, .welcome .recent')", 'the recent list');
  assert.deepEqual(await readTabs(driver), []);
  assert.equal(await driver.getTitle(), 'Tarnwick');
  assert.match(
    await driver.executeScript("return document.querySelector('.welcome .empty')?.textContent ?? ''"),
    /No repositories yet/,
  );
  await screenshot(driver, 'page-home-start');
});

test('opening a repository through the folder picker adds a tab titled with its name', async () => {
  const { driver } = app;
  answerDialogs({ pick_folder: repo('alpha') });
  await clickText(driver, '.welcome button', 'Open a repository');
  await waitFor(driver, "return document.querySelector('.tab.active')", 'the new tab');
  assert.deepEqual(await readTabs(driver), [{ name: 'alpha', active: true, dirty: false }]);
  await waitFor(driver, "return document.title === 'alpha — Tarnwick'", 'the window title');
  assert.deepEqual(
    dialogLog(app.dialogs).map((d) => [d.op, d.args.title]),
    [['pick_folder', 'Open a git repository']],
  );

  // The same command path from the keyboard: Ctrl+O asks again and opens beta.
  answerDialogs({ pick_folder: repo('beta') });
  await withTimeout(
    driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform(),
    10_000,
    'pressing Ctrl+O',
  );
  await waitFor(driver, "return document.title === 'beta — Tarnwick'", 'the second tab');
  assert.deepEqual(
    (await readTabs(driver)).map((t) => [t.name, t.active]),
    [
      ['alpha', false],
      ['beta', true],
    ],
  );
  await screenshot(driver, 'page-home-opened');
});

test('a path that is not a repository shows the error bar and adds no tab', async () => {
  const { driver } = app;
  answerDialogs({ pick_folder: path.join(root, 'plain') });
  await click(driver, '.tab-bar .plus');
  await clickText(driver, '.plus-menu button', 'Open repository');
  const text = await waitFor(
    driver,
    "return document.querySelector('.error-bar')?.getAttribute('title')",
    'the error bar',
  );
  assert.match(text, /not a git repository/);
  assert.deepEqual(
    (await readTabs(driver)).map((t) => t.name),
    ['alpha', 'beta'],
  );
  // The home screen shows, and the title follows it rather than keeping beta's.
  await waitFor(driver, "return !!document.querySelector('.welcome')", 'the home screen');
  assert.equal(await driver.getTitle(), 'Tarnwick');
  await screenshot(driver, 'page-home-not-a-repository');
  await click(driver, '.error-bar button[title="Dismiss"]');
  await waitFor(driver, "return !document.querySelector('.error-bar')", 'the dismissed error bar');
});

test('an edit made outside the program updates the change dot of its tab', async () => {
  const { driver } = app;
  await clickText(driver, '.tab .tab-name', 'alpha');
  await waitFor(driver, "return document.title === 'alpha — Tarnwick'", 'alpha again');
  assert.equal((await readTabs(driver)).find((t) => t.name === 'alpha').dirty, false);
  fs.writeFileSync(path.join(repo('alpha'), 'new-file.txt'), 'made outside\n');
  await waitFor(
    driver,
    "return [...document.querySelectorAll('.tab')].some((t) => t.textContent.includes('alpha') && t.querySelector('.dirty-dot'))",
    'the change dot',
  );
  // The other tab is watched too, also while it is not shown.
  fs.writeFileSync(path.join(repo('beta'), 'b.txt'), 'changed\n');
  await waitFor(
    driver,
    "return [...document.querySelectorAll('.tab')].every((t) => t.querySelector('.dirty-dot'))",
    'the change dot of the other tab',
  );
  await screenshot(driver, 'page-home-change-dot');
});

test('a clone of a local bare repository streams its progress line and opens the clone', async () => {
  const { driver } = app;
  await click(driver, '.tab-bar .home-tab');
  await waitFor(driver, "return document.querySelector('.welcome')", 'the home screen');
  // Record every progress event and every text the progress line shows.
  await driver.executeScript(`
    window.__progress = { events: [], shown: [] };
    window.addEventListener('tarnwick:event', (e) => {
      if (e.detail && e.detail.event === 'op-progress') window.__progress.events.push(e.detail.payload.line);
    });
    new MutationObserver(() => {
      const line = document.querySelector('.progress-line');
      if (line && line.textContent) window.__progress.shown.push(line.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  const clones = path.join(root, 'clones');
  fs.mkdirSync(clones);
  await setInput(driver, '.welcome .clone-url', `  ${path.join(root, 'remote', 'project.git')}  `);
  await setInput(driver, '.welcome .clone-dest', `${clones}/`);
  assert.equal(
    await driver.executeScript("return document.querySelector('.welcome .preview').textContent.trim()"),
    `Will clone into ${path.join(clones, 'project')}`,
  );
  await click(driver, '.welcome .clone-submit');
  await waitFor(driver, "return document.title === 'project — Tarnwick'", 'the cloned repository', 30_000);
  assert.ok(fs.existsSync(path.join(clones, 'project', 'src', 'app.txt')));
  const progress = await driver.executeScript('return window.__progress');
  assert.ok(progress.events.some((l) => /Cloning into/.test(l)), JSON.stringify(progress));
  assert.ok(progress.shown.length > 0, 'the progress line showed while cloning');
  assert.equal(await driver.executeScript("return !!document.querySelector('.progress-line')"), false);
  const entry = await driver.executeScript(
    "return document.querySelector('.app-status-bar .ticker-title')?.textContent ?? ''",
  );
  assert.equal(entry, `Clone ${path.join(root, 'remote', 'project.git')}`);
  await screenshot(driver, 'page-home-cloned');
});

test('a failing clone opens its activity log entry in red with its output', async () => {
  const { driver } = app;
  await click(driver, '.tab-bar .home-tab');
  await waitFor(driver, "return document.querySelector('.welcome')", 'the home screen');
  const missing = path.join(root, 'remote', 'missing.git');
  await setInput(driver, '.welcome .clone-url', missing);
  await setInput(driver, '.welcome .clone-dest', path.join(root, 'clones'));
  await click(driver, '.welcome .clone-submit');
  const detail = await waitFor(
    driver,
    "return document.querySelector('.log-panel .section-error')?.textContent",
    'the failed entry in the log drawer',
    30_000,
  );
  assert.match(detail, /does not exist/);
  const look = await driver.executeScript(`
    const row = document.querySelector('.log-panel .entry.selected');
    return { failed: row.classList.contains('error'), bar: getComputedStyle(row).borderLeftColor,
             title: document.querySelector('.log-panel .detail-title').textContent,
             status: document.querySelector('.log-panel .status-pill').textContent };`);
  assert.deepEqual(look, {
    failed: true,
    bar: 'rgb(229, 83, 75)',
    title: `Clone ${missing}`,
    status: 'FAILED',
  });
  assert.match(await driver.executeScript("return document.querySelector('.error-bar').title"), /does not exist/);
  await screenshot(driver, 'page-home-clone-failed');
});
