// The working tree view on a fixture repository: staging by file, hunk and
// line, discards after their confirmations, ignore entries and the list keys,
// each checked against git.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { click, clickText, dialogLog, prepareRoot, pressKey, removeRoot, waitFor } from './support/page.mjs';
import {
  clickRow,
  git,
  rightClickRow,
  selection,
  setIdentity,
  showChanges,
  waitRows,
  waitSelection,
  writeFile,
} from './support/changes.mjs';

const lines = Array.from({ length: 30 }, (_, i) => `line ${i + 1}`);
let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { work: { 'a.txt': lines.join('\n') + '\n', 'b.txt': 'b\n', 'keep/c.txt': 'c\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'work')], active: path.join(dir, 'repos', 'work') }) },
  });
  repo = path.join(root, 'repos', 'work');
  setIdentity(repo);
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('work')", 'the repository tab');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

/** Puts the fixture back to HEAD plus the given working-tree files, then shows the view. */
async function reset(files = {}) {
  git(repo, 'reset', '-q', '--hard');
  git(repo, 'clean', '-qfdx');
  for (const [name, text] of Object.entries(files)) writeFile(repo, name, text);
  await showChanges(app.driver);
}

const twoHunks = () => {
  const l = [...lines];
  l[1] = 'LINE TWO';
  l[26] = 'LINE TWENTY-SEVEN';
  return l.join('\n') + '\n';
};

test('a file is staged with "+" and unstaged with "−"', async () => {
  const { driver } = app;
  await reset({ 'b.txt': 'b changed\n' });
  await waitRows(driver, [], ['b.txt']);
  await clickRow(driver, false, 'b.txt', '.action-btn');
  await waitRows(driver, ['b.txt'], []);
  assert.equal(git(repo, 'diff', '--cached', '--name-only'), 'b.txt\n');
  await screenshot(driver, 'changes-staged-file');
  await clickRow(driver, true, 'b.txt', '.action-btn');
  await waitRows(driver, [], ['b.txt']);
  assert.equal(git(repo, 'diff', '--cached', '--name-only'), '');
});

test('"Stage hunk" stages only that hunk and keeps the file shown on its side', async () => {
  const { driver } = app;
  await reset({ 'a.txt': twoHunks() });
  await clickRow(driver, false, 'a.txt');
  await waitSelection(driver, 'a.txt', false);
  await waitFor(driver, "return document.querySelectorAll('.diff-pane .hunk-actions').length === 2", 'two hunks');
  await clickText(driver, '.diff-pane .hunk-actions button', 'Stage hunk');
  await waitRows(driver, ['a.txt'], ['a.txt']);
  const cached = git(repo, 'diff', '--cached');
  assert.match(cached, /^\+LINE TWO$/m);
  assert.doesNotMatch(cached, /TWENTY-SEVEN/);
  await waitSelection(driver, 'a.txt', false);
  await screenshot(driver, 'changes-staged-hunk');
});

test('one selected line is staged alone, and staging the rest whole moves the selection to the staged side', async () => {
  const { driver } = app;
  await reset({ 'a.txt': twoHunks() });
  await clickRow(driver, false, 'a.txt');
  await waitSelection(driver, 'a.txt', false);
  await waitFor(driver, "return document.querySelectorAll('.diff-pane .line.addition').length === 2", 'the diff lines');
  await driver.executeScript("document.querySelector('.diff-pane .line.addition').click();");
  await clickText(driver, '.diff-pane .hunk-actions button', 'Stage 1 line');
  await waitRows(driver, ['a.txt'], ['a.txt']);
  const cached = git(repo, 'diff', '--cached', '-U0');
  assert.deepEqual(
    cached.split('\n').filter((l) => /^[+-][^+-]/.test(l)),
    ['+LINE TWO'],
  );
  await screenshot(driver, 'changes-staged-line');

  await waitSelection(driver, 'a.txt', false);
  await clickText(driver, '.diff-pane .file-header button', 'Stage');
  await waitRows(driver, ['a.txt'], []);
  await waitSelection(driver, 'a.txt', true);
  assert.equal(git(repo, 'diff', '--name-only'), '');
});

test('Space and the arrow keys act on the list in tree order', async () => {
  const { driver } = app;
  await reset({ 'b.txt': 'b2\n', 'keep/c.txt': 'c2\n', 'new.txt': 'n\n' });
  await waitRows(driver, [], ['b.txt', 'keep/c.txt', 'new.txt']);
  // Tree order: the folder first, then the files.
  await pressKey(driver, 'ArrowDown');
  await waitSelection(driver, 'keep/c.txt', false).catch(async (e) => {
    throw new Error(`${e.message}; selected: ${JSON.stringify(await selection(driver))}`);
  });
  await pressKey(driver, 'ArrowDown');
  await waitSelection(driver, 'b.txt', false);
  await pressKey(driver, 'ArrowUp');
  await waitSelection(driver, 'keep/c.txt', false);
  await driver.executeScript(
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', code: 'Space', bubbles: true, cancelable: true }));",
  );
  await waitRows(driver, ['keep/c.txt'], ['b.txt', 'new.txt']);
  assert.equal(git(repo, 'diff', '--cached', '--name-only'), 'keep/c.txt\n');

  await screenshot(driver, 'changes-keys');
});

test('while a modal dialog is open the list keys do nothing; after it closes they act again', async () => {
  const { driver } = app;
  await reset({ 'b.txt': 'b5\n', 'keep/c.txt': 'c5\n' });
  await waitRows(driver, [], ['b.txt', 'keep/c.txt']);
  await pressKey(driver, 'ArrowDown');
  await waitSelection(driver, 'keep/c.txt', false);
  const before = git(repo, 'status', '--porcelain');

  await click(driver, '.tab-bar .plus');
  await clickText(driver, '.plus-menu button', 'Clone repository');
  await waitFor(driver, "return !!document.querySelector('.modal.clone-dialog')", 'the clone dialog');
  await pressKey(driver, 'ArrowDown');
  await pressKey(driver, ' ');
  assert.deepEqual(await selection(driver), { path: 'keep/c.txt', staged: false });
  await screenshot(driver, 'changes-keys-under-dialog');

  await pressKey(driver, 'Escape');
  await waitFor(driver, "return !document.querySelector('.modal')", 'the closed dialog');
  await pressKey(driver, 'ArrowDown');
  await waitSelection(driver, 'b.txt', false);
  // By now a stage started by the Space above would have reached git.
  await waitRows(driver, [], ['b.txt', 'keep/c.txt']);
  assert.equal(git(repo, 'status', '--porcelain'), before);
  assert.equal(git(repo, 'diff', '--cached', '--name-only'), '');
});

test('"Ignore *.log" and an exact-file entry append one escaped line each and the files leave the list', async () => {
  const { driver } = app;
  await reset({ 'debug.log': 'x\n', 'star*.tmp': 's\n', 'b.txt': 'b3\n' });
  await waitRows(driver, [], ['b.txt', 'debug.log', 'star*.tmp']);
  await rightClickRow(driver, false, 'debug.log');
  await waitFor(driver, "return !!document.querySelector('.context-menu')", 'the context menu');
  await screenshot(driver, 'changes-context-menu');
  await clickText(driver, '.context-menu [role="menuitem"]', 'Ignore *.log');
  await waitRows(driver, [], ['.gitignore', 'b.txt', 'star*.tmp']);
  await rightClickRow(driver, false, 'star*.tmp');
  await clickText(driver, '.context-menu [role="menuitem"]', 'Ignore /star*.tmp');
  await waitRows(driver, [], ['.gitignore', 'b.txt']);
  assert.equal(fs.readFileSync(path.join(repo, '.gitignore'), 'utf8'), '*.log\n/star\\*.tmp\n');
});

test('a file and then everything are discarded after their confirmations', async () => {
  const { driver } = app;
  await reset({ 'b.txt': 'b4\n', 'a.txt': 'a4\n', 'junk.txt': 'j\n' });
  fs.writeFileSync(app.dialogs, JSON.stringify({ confirm: true }));
  await waitRows(driver, [], ['a.txt', 'b.txt', 'junk.txt']);
  if (!(await driver.executeScript("return !!document.querySelector('.working-tree .discard-all')"))) {
    await driver.executeScript("document.querySelector('.working-tree .mode').click();");
  }
  await waitFor(driver, "return !!document.querySelector('.working-tree .discard-all')", 'Advanced mode');
  await clickRow(driver, false, 'b.txt', '.action-btn.secondary');
  await waitRows(driver, [], ['a.txt', 'junk.txt']);
  assert.equal(fs.readFileSync(path.join(repo, 'b.txt'), 'utf8'), 'b\n');
  await screenshot(driver, 'changes-discarded-file');
  await driver.executeScript("document.querySelector('.working-tree .discard-all').click();");
  await waitRows(driver, [], []);
  assert.equal(git(repo, 'status', '--porcelain'), '');
  const asked = dialogLog(app.dialogs).map((e) => e.args.message);
  assert.ok(asked.includes('Discard changes to b.txt? This cannot be undone.'));
  assert.ok(asked.includes('Discard ALL unstaged changes and delete untracked files? This cannot be undone.'));
  await screenshot(driver, 'changes-discarded-all');
});
