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
import { dialogLog, makeBareRepo, prepareRoot, readTabs, removeRoot } from './support/page.mjs';
import { namedWaitFor, shots } from './support/screens.mjs';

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
  if (push) git(dir, 'pull', '-q', '--rebase', 'origin', 'main');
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
  // As with the buttons below, an item is chosen once the window is idle: a
  // pull still reading the repository again after git moved HEAD refuses the
  // next fetch, pull or push, as it should.
  await namedWaitFor(app.driver, "return !document.querySelector('.busy-bar.active')", `the window idle before ${id}`, 30_000);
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
  // A tag and a stash, so that the sidebar shows their groups.
  git(work, 'tag', 'v1');
  fs.writeFileSync(path.join(work, 'stashed.txt'), 'stashed\n');
  git(work, ...IDENTITY, 'stash', 'push', '-q', '-u', '-m', 'fixture');
  // The external programs the toolbar starts are stubs that note their start.
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin);
  for (const name of ['x-terminal-emulator', 'code', 'cursor']) {
    fs.writeFileSync(path.join(bin, name), `#!/bin/sh\n: > "${path.join(root, 'started-')}${name}"\n`);
    fs.chmodSync(path.join(bin, name), 0o755);
  }
  app = await startApp({ dir: root, env: { PATH: `${bin}:${process.env.PATH}` } });
  await waitForPage(app.driver);
  await namedWaitFor(app.driver, "return document.title.startsWith('work')", 'the repository tab', 30_000);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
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
  assert.deepEqual(pulled, [
    'Git Operations',
    ['Pull (fast-forward only)', 'Pull with rebase', 'Pull with merge', 'Pull Request: Create Pull / Merge Request…'],
  ]);
  const marks = await app.driver.executeScript(
    "return [...document.querySelectorAll('.palette .command-row.active mark.match-highlight')].map((m) => m.textContent)",
  );
  assert.deepEqual(marks, ['Pul']);
  await shots(app.driver, 'palette-query');

  await typeInto('.palette-input', 'fetch');
  // The exact label first; the letters f-e-t-c-h also run through the Git LFS entry's label.
  assert.deepEqual((await paletteRows())[0], ['Git Operations', ['Fetch', 'Git LFS: Manage Locks, Tracked Patterns, and Cache…']]);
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

  // F5 is the page's refresh, not the web view's reload: the page stays loaded
  // and its handler cancelled the key's default.
  await app.driver.executeScript(`
    window.__loaded = true;
    window.__f5 = null;
    window.addEventListener('keydown', (e) => { if (e.key === 'F5') window.__f5 = e.defaultPrevented; });`);
  await realKey('F5');
  await namedWaitFor(app.driver, 'return window.__f5 !== null', 'the F5 key in the page');
  assert.deepEqual(await app.driver.executeScript('return [window.__f5, window.__loaded]'), [true, true]);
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
  lfs: async () => {
    await chooseMenu('lfs');
    await until(async () => (await dialogLabel()) === 'Git LFS Management', 'the Git LFS dialog');
    await closeOverlays();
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
  settings: async () => {
    await chooseMenu('settings');
    await until(async () => (await dialogLabel()) === 'Settings', 'the settings dialog');
    await waitShown('.settings-dialog .tab.active', 'the active settings tab');
    assert.equal(await app.driver.executeScript("return document.querySelector('.settings-dialog .tab.active').textContent.trim()"), 'General');
    await closeOverlays();
  },
  accounts: async () => {
    await chooseMenu('accounts');
    await until(async () => (await dialogLabel()) === 'Settings', 'the settings dialog');
    assert.equal(await app.driver.executeScript("return document.querySelector('.settings-dialog .tab.active').textContent.trim()"), 'Accounts');
    await closeOverlays();
  },
  about: async () => {
    await chooseMenu('about');
    await until(async () => (await dialogLabel()) === 'About Tarnwick', 'the about box');
    await closeOverlays();
  },
  remotes: async () => {
    await chooseMenu('remotes');
    await until(async () => (await dialogLabel()) === 'Manage Remotes', 'the remotes dialog');
    await closeOverlays();
  },
  identity: async () => {
    await chooseMenu('identity');
    await until(async () => (await dialogLabel()) === 'Identity & Accounts', 'the identity dialog');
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

/** Clicks the element `css` (the first one whose text contains `text`, when given). */
async function clickOn(css, text = '') {
  const found = await app.driver.executeScript(
    `const [css, text] = arguments;
     const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text));
     if (el) el.click();
     return !!el;`,
    css,
    text,
  );
  assert.ok(found, `no ${css} ${text}`);
}

const opensDialog = (label) => async () => {
  await until(async () => (await dialogLabel()) === label, `the dialog ${label}`);
  await closeOverlays();
};
const started = (name) => () => until(() => fs.existsSync(path.join(root, `started-${name}`)), `${name} started`);
const viewIs = (title) => () => waitShown(`.view-switch button.active[title^="${title}"]`, `the view ${title}`);
const drawerToggles = async () => {
  await waitShown('.log-panel', 'the log drawer');
  await clickOn('.app-status-bar .logs');
  await waitGone('.log-panel', 'the closed log drawer');
};

/**
 * Every button of the toolbar, the status bar and the sidebar: [where, css,
 * text, what it does]. "hidden" buttons lead to features still to come and
 * must not show.
 */
const BUTTONS = [
  ['toolbar', '.main-toolbar button[title="Fetch from all remotes"]', '', async () => {
    await until(() => git(work, 'rev-parse', 'origin/main') === git(remote, 'rev-parse', 'main'), 'the fetch');
  }, () => commitIn(other, 'button-fetch.txt', true)],
  ['toolbar', '.main-toolbar .tb-button.pull', '', async () => {
    await until(() => git(work, 'rev-parse', 'HEAD') === git(remote, 'rev-parse', 'main'), 'the pull');
  }, async () => {
    commitIn(other, 'button-pull.txt', true);
    git(work, 'fetch', '-q');
    await clickOn('.app-status-bar .logs');
    await clickOn('.app-status-bar .logs');
  }],
  ['toolbar', '.main-toolbar .tb-caret', '', async () => {
    await waitShown('.tb-menu', 'the pull options');
    await clickOn('.main-toolbar .tb-caret');
    await waitGone('.tb-menu', 'the closed pull options');
  }],
  ['toolbar', '.main-toolbar button[title="Push the current branch"]', '', async () => {
    await until(() => git(remote, 'rev-parse', 'main') === git(work, 'rev-parse', 'HEAD'), 'the push');
  }, () => commitIn(work, 'button-push.txt')],
  ['toolbar', '.main-toolbar button[title="Stash changes…"]', '', opensDialog('Create Stash')],
  ['toolbar', '.main-toolbar button[title="Create a branch at HEAD"]', '', opensDialog('Create branch')],
  ['toolbar', '.main-toolbar button[title^="Reflog Explorer"]', '', opensDialog('Reflog Explorer')],
  ['toolbar', '.main-toolbar .view-switch button', 'Working Tree', viewIs('Working Tree')],
  ['toolbar', '.main-toolbar .view-switch button', 'Standard', viewIs('Standard')],
  ['toolbar', '.main-toolbar button[title="Open in Terminal"]', '', started('x-terminal-emulator')],
  ['toolbar', '.main-toolbar button[title="Open in VS Code"]', '', started('code')],
  ['toolbar', '.main-toolbar button[title="Open in Cursor"]', '', started('cursor')],
  ['toolbar', '.main-toolbar button[title="Open in File Manager"]', '', async () => {
    // Without a file manager on this machine the failure is shown, never swallowed.
    await namedWaitFor(
      app.driver,
      "return /file manager/i.test(document.querySelector('.error-bar')?.textContent ?? '') || 'none'",
      'the file manager started or its failure shown',
    );
  }],
  ['toolbar', '.main-toolbar button[title="Command palette (Ctrl+K)"]', '', async () => {
    await waitShown('.palette');
    await clickOn('.main-toolbar button[title="Command palette (Ctrl+K)"]');
    await waitGone('.palette');
  }],
  ['toolbar', '.main-toolbar .log-button', '', async () => {
    await waitShown('.log-panel', 'the log drawer');
    await clickOn('.main-toolbar .log-button');
    await waitGone('.log-panel', 'the closed log drawer');
  }],
  ['toolbar', '.main-toolbar button[title="Settings"]', '', async () => {
    await until(async () => (await dialogLabel()) === 'Settings', 'the settings dialog');
    await closeOverlays();
  }],
  ['status bar', '.app-status-bar .logs', '', drawerToggles],
  ['status bar', '.app-status-bar .ticker', '', drawerToggles],
  ['status bar', '.app-status-bar .key', 'Ctrl+K', async () => {
    await waitShown('.palette');
    await closeOverlays();
  }],
  ['status bar', '.app-status-bar .key', '?', async () => {
    await waitShown('.shortcuts');
    await closeOverlays();
  }],
  ['sidebar', '.repo-sidebar button[title^="Working Tree View"]', '', viewIs('Working Tree')],
  ['sidebar', '.repo-sidebar button[title^="Standard View"]', '', viewIs('Standard')],
  ['sidebar', '.repo-sidebar button.add[title="Create branch at HEAD"]', '', opensDialog('Create branch')],
  ['sidebar', '.repo-sidebar button.add[title="Create tag at HEAD"]', '', async () => {
    await waitShown('input[placeholder="new tag name…"]', 'the tag form');
    await app.driver.findElement(By.css('input[placeholder="new tag name…"]')).sendKeys(webdriver.Key.ESCAPE);
    await waitGone('input[placeholder="new tag name…"]', 'the closed tag form');
  }],
  ['sidebar', '.repo-sidebar button.add[title="Create new stash…"]', '', opensDialog('Create Stash')],
  ['sidebar', '.repo-sidebar button.add[title="Add worktree…"]', '', opensDialog('Add Worktree')],
  ['sidebar', '.repo-sidebar button.add[title="Prune stale worktrees"]', '', async () => {
    await namedWaitFor(app.driver, "return !document.querySelector('.busy-bar.active')", 'the prune done');
  }],
  ['sidebar', '.repo-sidebar button.add[title="Manage remotes"]', '', opensDialog('Manage Remotes')],
  ['sidebar', '.repo-sidebar button.add[title="Manage identity & accounts"]', '', opensDialog('Identity & Accounts')],
  ['sidebar', '.repo-sidebar button.card', '', opensDialog('Identity & Accounts')],
  ['sidebar', '.repo-sidebar button.group-toggle', 'Tags', async () => {
    const expanded = () =>
      app.driver.executeScript(
        "return [...document.querySelectorAll('.repo-sidebar button.group-toggle')].find((b) => b.textContent.includes('Tags')).getAttribute('aria-expanded')",
      );
    await until(async () => (await expanded()) === 'false', 'the collapsed Tags group');
    await clickOn('.repo-sidebar button.group-toggle', 'Tags');
    await until(async () => (await expanded()) === 'true', 'the expanded Tags group');
  }],
];

test('every button of the toolbar, the status bar and the sidebar opens, runs or is hidden', async () => {
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: work }));
  await chooseMenu('open');
  await until(async () => (await activeTab()) === 'work', 'the tab work');
  for (const [where, css, text, effect, prepare] of BUTTONS) {
    const what = `${where}: ${css} ${text}`.trim();
    if (effect === 'hidden') {
      const present = await app.driver.executeScript('return !!document.querySelector(arguments[0])', css);
      assert.equal(present, false, `${what} should be hidden`);
      continue;
    }
    await prepare?.();
    // A button is clicked once the window is idle and it is enabled.
    await namedWaitFor(
      app.driver,
      `const [css, text] = arguments;
       const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text));
       return !document.querySelector('.busy-bar.active') && el && !el.disabled;`,
      `${what} enabled`,
      15_000,
      css,
      text,
    );
    await clickOn(css, text);
    await effect().catch((e) => {
      throw new Error(`${what}: ${e.message}`);
    });
  }
});

test('a command run from the palette is listed first after a restart; the dark appearance', async () => {
  await app.stop({ keep: true });
  app = await startApp({ dir: root, dark: true });
  await waitForPage(app.driver);
  await namedWaitFor(app.driver, "return document.title.includes(' — ')", 'a repository tab', 30_000);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });

  await realKey('ctrl+k');
  await waitShown('.palette');
  const [recent] = await paletteRows();
  assert.deepEqual(recent, ['Recently Used', ['Fetch']]);
  await typeInto('.palette-input', 'pul');
  await shots(app.driver, 'palette-query-dark');
  await realKey('Escape');
  await waitGone('.palette');
  await realKey('question');
  await waitShown('.shortcuts');
  await shots(app.driver, 'shortcuts-sheet-dark');
  await realKey('Escape');
  await waitGone('.shortcuts');
});
