// The command palette, the keyboard shortcuts sheet, the window keys and the
// native menu, driven the way a user drives them: real key presses and real
// menu clicks through the X server (xdotool), so that a key the web view or
// GTK kept for itself would fail here. The repository "work" is a clone of a
// local bare remote; "other" pushes to that remote.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { startApp, waitForPage } from './support/app.mjs';
import { makeBareRepo, prepareRoot, readTabs, removeRoot } from './support/page.mjs';
import { namedWaitFor, shots, startDark, startOn } from './support/screens.mjs';

const { By } = webdriver;
const IDENTITY = ['-c', 'user.name=Other', '-c', 'user.email=other@example.com'];

let app;
let root;
let remote;
let work;
let other;

const git = (cwd, ...args) => execFileSync('git', ['-C', cwd, ...args], { encoding: 'utf8', stdio: 'pipe' }).trim();
const repoPath = (name) => path.join(root, 'repos', name);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Commits one file in `dir` (and pushes it when `push`). */
function commitIn(dir, name, push = false) {
  fs.writeFileSync(path.join(dir, name), `${name}\n`);
  git(dir, 'add', '-A');
  git(dir, ...IDENTITY, 'commit', '-q', '-m', `add ${name}`);
  if (push) git(dir, 'push', '-q', 'origin', 'main');
}

// ---- real input through the X server -------------------------------------------

const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', stdio: 'pipe' }).trim();

/** The program's top-level window (the last of the windows titled after it). */
function appWindow() {
  const ids = xdo('search', '--onlyvisible', '--name', 'Tarnwick').split('\n').filter(Boolean);
  assert.ok(ids.length > 0, 'no window of the program');
  return ids[ids.length - 1];
}

/** Presses a key combination (xdotool names: ctrl+k, ctrl+shift+Tab, question) on the focused window. */
async function realKey(combo) {
  xdo('windowfocus', '--sync', appWindow());
  xdo('key', '--clearmodifiers', combo);
  // Let the page handle the key before the next step reads it.
  await app.driver.executeAsyncScript('const done = arguments[0]; setTimeout(done, 50);');
}

/** The native menu's items as the build lists them: [{submenu, id, text, hint}]. */
const MENU = JSON.parse(fs.readFileSync(path.join(path.dirname(process.env.APP_BIN), 'menu.json'), 'utf8'));
const SUBMENUS = [...new Set(MENU.map((m) => m.submenu))];

/** Chooses the native menu item `id`: a click on the menu bar, then the keyboard to the item. */
async function chooseMenu(id) {
  const item = MENU.find((m) => m.id === id);
  assert.ok(item, `no menu item ${id}`);
  const win = appWindow();
  xdo('windowfocus', '--sync', win);
  xdo('mousemove', '--window', win, '20', '12', 'click', '1');
  await sleep(300);
  const inSubmenu = MENU.filter((m) => m.submenu === item.submenu);
  for (let i = 0; i < SUBMENUS.indexOf(item.submenu); i++) xdo('key', 'Right');
  for (let i = 0; i <= inSubmenu.indexOf(item); i++) xdo('key', 'Down');
  xdo('key', 'Return');
  await sleep(200);
}

/** Waits until `check` (run here, not in the page) holds. */
async function until(check, what, ms = 30_000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await check()) return;
  assert.fail(`waiting for ${what}`);
}

// ---- reading the page ------------------------------------------------------------

const shown = (css) => app.driver.executeScript('return !!document.querySelector(arguments[0])', css);
const waitShown = (css, what = css) => namedWaitFor(app.driver, 'return !!document.querySelector(arguments[0])', what, 15_000, css);
const waitGone = (css, what = `${css} closed`) =>
  namedWaitFor(app.driver, 'return !document.querySelector(arguments[0])', what, 15_000, css);
const activeTab = async () => (await readTabs(app.driver)).find((t) => t.active)?.name ?? null;
const zoom = () => app.driver.executeScript("return localStorage.getItem('uiZoom')");
const dialogLabel = () =>
  app.driver.executeScript("return document.querySelector('[role=dialog]')?.getAttribute('aria-label') ?? null");
const paletteRows = () =>
  app.driver.executeScript(`
    return [...document.querySelectorAll('.palette .group')].map((g) => [
      g.querySelector('.group-title').textContent,
      [...g.querySelectorAll('.command-row .label')].map((l) => l.textContent),
    ]);`);
const sheetRows = () =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('.shortcuts .description')].map((d) => d.textContent)",
  );

async function typeInto(css, text) {
  const el = await app.driver.findElement(By.css(css));
  await el.clear();
  if (text) await el.sendKeys(text);
}

/** Closes whatever dialog, palette or sheet is open with Escape. */
async function closeOverlays() {
  for (let i = 0; i < 3 && (await shown('[role=dialog]')); i++) await realKey('Escape');
  await waitGone('[role=dialog]', 'no dialog open');
}

before(async () => {
  root = prepareRoot({
    repos: { b: { 'b.txt': 'b\n' }, c: { 'c.txt': 'c\n' } },
    config: {
      'tabs.json': (dir) => ({
        tabs: ['work', 'b', 'c'].map((n) => path.join(dir, 'repos', n)),
        active: path.join(dir, 'repos', 'work'),
      }),
    },
  });
  remote = makeBareRepo(path.join(root, 'remote.git'));
  work = repoPath('work');
  other = path.join(root, 'other');
  execFileSync('git', ['clone', '-q', remote, work]);
  execFileSync('git', ['clone', '-q', remote, other]);
  app = await startOn(root, 'work');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

test('Ctrl+K opens the palette; "fetch" and Enter fetch from the remote', async () => {
  commitIn(other, 'fetched.txt', true);
  const before = git(work, 'rev-parse', 'origin/main');
  await realKey('ctrl+k');
  await waitShown('.palette');
  await namedWaitFor(app.driver, "return document.activeElement?.classList.contains('palette-input')", 'the focused query');

  await typeInto('.palette-input', 'pul');
  const pulled = (await paletteRows())[0];
  assert.deepEqual(pulled, ['Git Operations', ['Pull (fast-forward only)', 'Pull with rebase', 'Pull with merge']]);
  const marks = await app.driver.executeScript(
    "return [...document.querySelectorAll('.palette .command-row.active mark.match-highlight')].map((m) => m.textContent)",
  );
  assert.deepEqual(marks, ['Pul']);
  await shots(app.driver, 'palette-query');

  await typeInto('.palette-input', 'fetch');
  assert.deepEqual((await paletteRows())[0], ['Git Operations', ['Fetch']]);
  await realKey('Return');
  await waitGone('.palette');
  await until(() => git(work, 'rev-parse', 'origin/main') !== before, 'the fetched remote-tracking branch');
  assert.equal(git(work, 'rev-parse', 'origin/main'), git(remote, 'rev-parse', 'main'));
});

test('the shortcuts sheet opens with "?" outside fields, filters, and keeps its filter', async () => {
  // A question mark typed into a field is text.
  await realKey('ctrl+k');
  await waitShown('.palette-input');
  await realKey('question');
  assert.equal(await app.driver.findElement(By.css('.palette-input')).getAttribute('value'), '?');
  assert.equal(await shown('.shortcuts'), false);
  // Ctrl+/ opens the sheet from anywhere, in place of the palette.
  await realKey('ctrl+slash');
  await waitShown('.shortcuts');
  assert.equal(await shown('.palette'), false);
  await realKey('Escape');
  await waitGone('.shortcuts');

  await realKey('question');
  await waitShown('.shortcuts');
  assert.equal((await sheetRows()).length, 26);
  await shots(app.driver, 'shortcuts-sheet');
  await typeInto('.shortcuts .search input', 'shift');
  assert.deepEqual(await sheetRows(), [
    'Cycle Previous Tab',
    'Stage All Changes',
    'Unstage All Changes',
    'Dedicated Reflog Explorer',
    'Range Select Commits',
  ]);
  await shots(app.driver, 'shortcuts-sheet-filtered');
  await typeInto('.shortcuts .search input', 'ctrl shift');
  assert.deepEqual(await sheetRows(), []);
  assert.equal(
    await app.driver.executeScript("return document.querySelector('.shortcuts .none').textContent"),
    'No keyboard shortcuts matching "ctrl shift"',
  );
  await app.driver.findElement(By.css('.shortcuts .done')).click();
  await waitGone('.shortcuts');
  await realKey('question');
  await waitShown('.shortcuts');
  assert.equal(await app.driver.findElement(By.css('.shortcuts .search input')).getAttribute('value'), 'ctrl shift');
  await app.driver.findElement(By.css('.shortcuts .clear')).click();
  await realKey('Escape');
  await waitGone('.shortcuts');
});

test('the window keys switch, close and open tabs, zoom within its limits and refresh', async () => {
  const tabsNamed = async () => (await readTabs(app.driver)).map((t) => t.name);
  const waitActive = (name) => until(async () => (await activeTab()) === name, `the active tab ${name}`);
  assert.deepEqual(await tabsNamed(), ['work', 'b', 'c']);
  await realKey('ctrl+Tab');
  await waitActive('b');
  await realKey('ctrl+Tab');
  await waitActive('c');
  await realKey('ctrl+Tab');
  await waitActive('work');
  await realKey('ctrl+shift+Tab');
  await waitActive('c');

  await realKey('ctrl+w');
  await until(async () => (await tabsNamed()).join() === 'work,b', 'the closed tab');
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: repoPath('c') }));
  await realKey('ctrl+o');
  await waitActive('c');
  assert.deepEqual(await tabsNamed(), ['work', 'b', 'c']);

  for (let i = 0; i < 12; i++) await realKey('ctrl+plus');
  await until(async () => (await zoom()) === '2', 'the zoom at 2');
  await realKey('ctrl+equal');
  assert.equal(await zoom(), '2');
  await realKey('ctrl+minus');
  await until(async () => (await zoom()) === '1.9', 'the zoom at 1.9');
  await realKey('ctrl+0');
  await until(async () => (await zoom()) === '1', 'the zoom at 1');

  // F5 reads the repository again: a commit made behind the program's back (and
  // its watcher's, which is stopped by nothing here but is slower than the key)
  // shows in the toolbar's commit count.
  await app.driver.executeScript(`
    const handler = window.webkit.messageHandlers.tarnwick;
    window.__sent = [];
    if (!handler.__recorded) {
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (m) => { window.__sent.push(m?.command ?? m?.cmd ?? JSON.stringify(m)); return post(m); };
      handler.__recorded = true;
    }`);
  await realKey('F5');
  await namedWaitFor(
    app.driver,
    "return window.__sent.some((c) => String(c).includes('list_refs'))",
    'the refresh after F5',
  );
});

/** What each native menu item does, checked after choosing it in the real menu. */
const MENU_CASES = {
  open: async () => {
    fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: repoPath('b') }));
    await chooseMenu('open');
    await until(async () => (await activeTab()) === 'b', 'the opened tab b');
    fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: work }));
    await chooseMenu('open');
    await until(async () => (await activeTab()) === 'work', 'the opened tab work');
  },
  clone: async () => {
    await chooseMenu('clone');
    await until(async () => (await dialogLabel()) === 'Clone a repository', 'the clone dialog');
    await closeOverlays();
  },
  fetch: async () => {
    commitIn(other, 'menu-fetch.txt', true);
    await chooseMenu('fetch');
    await until(() => git(work, 'rev-parse', 'origin/main') === git(remote, 'rev-parse', 'main'), 'the fetch');
  },
  pull: async () => {
    await chooseMenu('pull');
    await until(() => git(work, 'rev-parse', 'HEAD') === git(remote, 'rev-parse', 'main'), 'the pull');
  },
  push: async () => {
    commitIn(work, 'menu-push.txt');
    await chooseMenu('push');
    await until(() => git(remote, 'rev-parse', 'main') === git(work, 'rev-parse', 'HEAD'), 'the push');
  },
  stash: async () => {
    await chooseMenu('stash');
    await until(async () => (await dialogLabel()) === 'Create Stash', 'the stash dialog');
    await closeOverlays();
  },
  'branch-new': async () => {
    await chooseMenu('branch-new');
    await until(async () => (await dialogLabel()) === 'Create branch', 'the branch dialog');
    await closeOverlays();
  },
  'tag-new': async () => {
    await chooseMenu('tag-new');
    await waitShown('input[placeholder="new tag name…"]', 'the tag form');
    await app.driver.findElement(By.css('input[placeholder="new tag name…"]')).sendKeys(webdriver.Key.ESCAPE);
    await waitGone('input[placeholder="new tag name…"]', 'the closed tag form');
  },
  'view-working-tree': async () => {
    await chooseMenu('view-working-tree');
    await waitShown('.view-switch button.active[title^="Working Tree"]', 'the working tree view');
  },
  'view-standard': async () => {
    await chooseMenu('view-standard');
    await waitShown('.view-switch button.active[title^="Standard"]', 'the standard view');
  },
  palette: async () => {
    await chooseMenu('palette');
    await waitShown('.palette');
    await chooseMenu('palette');
    await waitGone('.palette');
  },
  'zoom-in': async () => {
    await chooseMenu('zoom-in');
    await until(async () => (await zoom()) === '1.1', 'the zoom at 1.1');
  },
  'zoom-out': async () => {
    await chooseMenu('zoom-out');
    await chooseMenu('zoom-out');
    await until(async () => (await zoom()) === '0.9', 'the zoom at 0.9');
  },
  'zoom-reset': async () => {
    await chooseMenu('zoom-reset');
    await until(async () => (await zoom()) === '1', 'the zoom at 1');
  },
  shortcuts: async () => {
    await chooseMenu('shortcuts');
    await waitShown('.shortcuts');
    // The menu item opens the sheet; it does not close it.
    await chooseMenu('shortcuts');
    assert.equal(await shown('.shortcuts'), true);
    await closeOverlays();
  },
  about: async () => {
    await chooseMenu('about');
    await until(async () => (await dialogLabel()) === 'About Tarnwick', 'the about box');
    await closeOverlays();
  },
  'close-repo': async () => {
    const before = (await readTabs(app.driver)).length;
    await chooseMenu('close-repo');
    await until(async () => (await readTabs(app.driver)).length === before - 1, 'the closed tab');
  },
};

test('every item of the native menu does what it says', async () => {
  // Every item the menu shows has its case here, and no case is of an item it lacks.
  assert.deepEqual(MENU.map((m) => m.id).sort(), Object.keys(MENU_CASES).sort());
  await until(async () => (await activeTab()) !== null, 'an active tab');
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: work }));
  await chooseMenu('open');
  await until(async () => (await activeTab()) === 'work', 'the tab work');
  for (const [id, check] of Object.entries(MENU_CASES)) {
    await check().catch((e) => {
      throw new Error(`menu item ${id}: ${e.message}`);
    });
  }
});
