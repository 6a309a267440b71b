// Patch files in the window: a commit exported from its row menu through the
// save dialog, a clean working tree that has nothing to export, and the
// exported file applied to a clone from the palette: cleanly, and three-way
// after the question when the clone changed the lines around it. Each result
// is checked with git; the dialogs are answered through the automation file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { dialogLog, pressKey, prepareRoot, removeRoot } from './support/page.mjs';
import { git, menuLabels, mouse, pickMenu, questions, rowOf } from './support/refs.mjs';
import { namedWaitFor, shots } from './support/screens.mjs';

const { By, Key } = webdriver;
const IDENTITY = ['-c', 'user.name=Ann Example', '-c', 'user.email=ann@example.com'];

let app;
const root = prepareRoot({
  config: {
    'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'work'), path.join(dir, 'repos', 'clone')], active: path.join(dir, 'repos', 'work') }),
  },
});
const work = path.join(root, 'repos', 'work');
const clone = path.join(root, 'repos', 'clone');
const out = path.join(root, 'out');
const saved = path.join(out, 'exported.patch');

// work: "base", then "edit a.txt" changing the third line of a.txt, whose
// last line is blank (a trimmed export would lose the newline git apply needs),
// and the line of latin1.txt, a file in Latin-1 (bytes that are no UTF-8 must
// reach the patch file and the clone as they are).
const LATIN1 = Buffer.from('caf\xe9\n', 'latin1');
const LATIN1_EDITED = Buffer.from('caf\xe9 cr\xe8me\n', 'latin1');
fs.mkdirSync(work, { recursive: true });
fs.mkdirSync(out, { recursive: true });
git(work, 'init', '-q', '-b', 'main');
fs.writeFileSync(path.join(work, 'a.txt'), '1\n2\n3\n4\n5\n6\n\n');
fs.writeFileSync(path.join(work, 'latin1.txt'), LATIN1);
git(work, 'add', '-A');
git(work, ...IDENTITY, 'commit', '-q', '-m', 'base');
execFileSync('git', ['clone', '-q', work, clone]);
fs.writeFileSync(path.join(work, 'a.txt'), '1\n2\nthree\n4\n5\n6\n\n');
fs.writeFileSync(path.join(work, 'latin1.txt'), LATIN1_EDITED);
git(work, ...IDENTITY, 'commit', '-q', '-am', 'edit a.txt');
const edit = git(work, 'rev-parse', 'HEAD');

after(async () => {
  if (app) await app.stop({ keep: true });
  await removeRoot(root);
});

/** Starts the program on the fixture's tabs and waits until the tab `shown` is shown. */
async function start(dark, shown) {
  app = await startApp({ dir: root, dark });
  await waitForPage(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
  await namedWaitFor(app.driver, 'return document.title.startsWith(arguments[0])', 'the repository tab', 30_000, shown);
}

/** Shows the tab of the repository named `name`. */
async function showTab(name) {
  await app.driver.executeScript(
    "[...document.querySelectorAll('.tab-bar .tab .tab-name')].find((b) => b.querySelector('.name').textContent.trim() === arguments[0]).click();",
    name,
  );
  await namedWaitFor(app.driver, 'return document.title.startsWith(arguments[0])', `the tab ${name}`, 20_000, name);
}

/** Runs the palette entry whose label starts with `label`. */
async function palette(label) {
  await pressKey(app.driver, 'k', { ctrl: true });
  await namedWaitFor(app.driver, "return !!document.querySelector('.palette-input')", 'the palette');
  const input = await app.driver.findElement(By.css('.palette-input'));
  await input.sendKeys(label);
  await namedWaitFor(
    app.driver,
    "return document.querySelector('.palette .command-row.active .label')?.textContent.startsWith(arguments[0])",
    `the palette entry ${label}`,
    10_000,
    label,
  );
  await input.sendKeys(Key.ENTER);
  await namedWaitFor(app.driver, "return !document.querySelector('.palette')", 'the closed palette');
}

/** Waits until `check` (run here, not in the page) holds. */
async function until(check, what, ms = 20_000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) if (check()) return;
  assert.fail(`waiting for ${what}`);
}

const dialogsOf = (op) => dialogLog(app.dialogs).filter((e) => e.op === op);
const logEntries = () =>
  app.driver.executeScript("return [...document.querySelectorAll('.log-panel .entry .what')].map((e) => e.textContent)");

async function showLog() {
  if (await app.driver.executeScript("return !!document.querySelector('.log-panel')")) return;
  await pressKey(app.driver, '`', { ctrl: true });
  await namedWaitFor(app.driver, "return !!document.querySelector('.log-panel')", 'the log drawer');
}

test('a commit exported from its row menu applies cleanly to a clone from the palette', async () => {
  await start(false, 'work');
  const { driver } = app;
  await namedWaitFor(driver, "return document.querySelectorAll('.graph-row').length >= 2", 'the graph');

  // Nothing changed in the working tree: nothing to save, no save dialog.
  fs.writeFileSync(app.dialogs, JSON.stringify({ save_file: saved }));
  await palette('Export working tree patch');
  await until(() => dialogsOf('message').some((e) => e.args.message === 'No changes to export.'), 'the notice');
  assert.equal(dialogsOf('save_file').length, 0);
  assert.equal(fs.existsSync(saved), false);

  // The row menu offers the export; the save dialog proposes the commit's name.
  await mouse(driver, await rowOf(driver, 'edit a.txt'), 'contextmenu');
  await namedWaitFor(driver, "return !!document.querySelector('.context-menu.row-menu')", 'the row menu');
  const labels = await menuLabels(driver);
  assert.deepEqual(labels.slice(-3), ['-', 'Export Patch…', 'Copy ▸']);
  await screenshot(driver, 'patches-row-menu');
  await pickMenu(driver, 'Export Patch…');
  await until(() => fs.existsSync(saved) && fs.statSync(saved).size > 0, 'the saved patch');
  const [asked] = dialogsOf('save_file');
  assert.deepEqual(asked.args, {
    title: 'Export Commit Patch',
    defaultPath: `${edit.slice(0, 8)}.patch`,
    filters: [{ name: 'Patch File', extensions: ['patch', 'diff'] }],
  });
  // The file holds git's patch byte for byte.
  assert.deepEqual(fs.readFileSync(saved), execFileSync('git', ['-C', work, 'format-patch', '-1', '--stdout', edit]));

  // The comparison panel exports in the direction it shows.
  const base = git(work, 'rev-parse', 'HEAD^');
  const compared = path.join(out, 'compared.patch');
  fs.writeFileSync(app.dialogs, JSON.stringify({ save_file: compared }));
  await mouse(driver, await rowOf(driver, 'base'), 'contextmenu');
  await pickMenu(driver, 'Compare with HEAD');
  await namedWaitFor(driver, "return !!document.querySelector('button.export[title=\"Export diff as patch file\"]')", 'the comparison panel');
  await driver.executeScript("document.querySelector('button.export[title=\"Export diff as patch file\"]').click();");
  await until(() => fs.existsSync(compared), 'the saved comparison');
  assert.deepEqual(dialogsOf('save_file').at(-1).args, {
    title: 'Export Comparison Patch',
    defaultPath: `diff-${edit.slice(0, 7)}..${base.slice(0, 7)}.patch`,
    filters: [{ name: 'Patch File', extensions: ['patch', 'diff'] }],
  });
  assert.deepEqual(fs.readFileSync(compared), execFileSync('git', ['-C', work, 'diff', '--binary', `${edit}..${base}`]));
  await shots(driver, 'patches-compare');

  // Applied in the clone: checked, clean, logged, and the working tree shows.
  await showTab('clone');
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_file: saved, confirm: false }));
  await palette('Apply patch / diff file');
  await namedWaitFor(driver, "return !!document.querySelector('.view-switch button.active[title^=\"Working Tree\"]')", 'the working tree view');
  assert.equal(fs.readFileSync(path.join(clone, 'a.txt'), 'utf8'), '1\n2\nthree\n4\n5\n6\n\n');
  assert.deepEqual(fs.readFileSync(path.join(clone, 'latin1.txt')), LATIN1_EDITED);
  assert.equal(git(clone, 'status', '--porcelain'), ' M a.txt\n M latin1.txt');
  assert.ok(!questions(app.dialogs).some((q) => q.startsWith('Patch does not apply cleanly')));
  await showLog();
  assert.ok((await logEntries()).includes('$ git apply exported.patch'));
  await namedWaitFor(driver, "return [...document.querySelectorAll('.file-row, .tree-row, [data-path]')].some((e) => e.textContent.includes('a.txt'))", 'a.txt in the working tree');
  await shots(driver, 'patches-applied');

  // Advanced mode's button exports the working tree's changes as git diffs them.
  const workdirPatch = path.join(out, 'workdir.patch');
  fs.writeFileSync(app.dialogs, JSON.stringify({ save_file: workdirPatch }));
  await palette('Working Tree: Switch to Advanced Mode');
  const button = 'button[title="Export all working tree changes to patch file"]';
  await namedWaitFor(driver, 'return !!document.querySelector(arguments[0])', 'the export button', 15_000, button);
  await driver.executeScript('document.querySelector(arguments[0]).click();', button);
  await until(() => fs.existsSync(workdirPatch), 'the saved working tree patch');
  assert.equal(dialogsOf('save_file').at(-1).args.defaultPath, 'workdir.patch');
  assert.deepEqual(fs.readFileSync(workdirPatch), execFileSync('git', ['-C', clone, 'diff', '--binary', 'HEAD']));
  await palette('Working Tree: Switch to Simple Mode');
  await app.stop({ keep: true });
  app = null;
});

test('a patch that no longer applies cleanly is applied three-way after the question, as git does', async () => {
  // The clone changed a line of the patch's context: it no longer applies as
  // it is, while a merge keeps both changes.
  git(clone, 'checkout', '-q', '--', 'a.txt', 'latin1.txt');
  fs.writeFileSync(path.join(clone, 'a.txt'), '1\n2\n3\n4\n5\nsix\n\n');
  git(clone, ...IDENTITY, 'commit', '-q', '-am', 'clone edit');
  const byGit = `${clone}-by-git`;
  execFileSync('git', ['clone', '-q', clone, byGit]);
  execFileSync('git', ['-C', byGit, 'apply', '--3way', saved], { stdio: 'pipe' });

  // The clone's tab was the active one when the window closed.
  await start(true, 'clone');
  const { driver } = app;
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_file: saved, confirm: true }));
  await palette('Apply patch / diff file');
  await namedWaitFor(driver, "return !!document.querySelector('.view-switch button.active[title^=\"Working Tree\"]')", 'the working tree view');
  const question = questions(app.dialogs).find((q) => q.startsWith('Patch does not apply cleanly:'));
  assert.ok(question, 'the three-way question');
  assert.match(question, /patch does not apply/);
  assert.match(question, /Would you like to try applying with a 3-way merge \(--3way\)\?$/);
  assert.equal(fs.readFileSync(path.join(clone, 'a.txt'), 'utf8'), fs.readFileSync(path.join(byGit, 'a.txt'), 'utf8'));
  assert.equal(git(clone, 'ls-files', '-s'), git(byGit, 'ls-files', '-s'));
  await showLog();
  assert.ok((await logEntries()).includes('$ git apply --3way exported.patch'));
  await shots(driver, 'patches-three-way-dark');
  fs.rmSync(byGit, { recursive: true, force: true });
});
