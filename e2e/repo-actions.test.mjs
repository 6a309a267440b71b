// Stash, worktree and submodule actions of the window, each checked with git:
// a stash of one chosen path, a stash with untracked files and keep-index next
// to git's own, pop and drop; a worktree on a new branch opened in its tab,
// lock, unlock and a forced removal; submodule update and sync.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot } from './support/app.mjs';
import { namedWaitFor as waitFor, startOn } from './support/screens.mjs';
import { git, rightClickRow, setIdentity, showChanges, writeFile } from './support/changes.mjs';
import { APP_CONFIG, clickText, dialogLog, prepareRoot, readTabs, removeRoot, setInput } from './support/page.mjs';

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { acts: { 'a.txt': 'a\n', 'b.txt': 'b\n', 'c.txt': 'c\n' }, lib: { 'lib.txt': 'lib\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'acts')], active: path.join(dir, 'repos', 'acts') }) },
  });
  repo = path.join(root, 'repos', 'acts');
  setIdentity(repo);
  // Submodules from a local folder need the file transport, for the test's git and the program's.
  fs.mkdirSync(path.join(root, 'home'), { recursive: true });
  fs.writeFileSync(path.join(root, 'home', '.gitconfig'), '[protocol "file"]\n\tallow = always\n');
  process.env.HOME = path.join(root, 'home');
  app = await startOn(root, 'acts');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const lines = (text) => text.split('\n').filter(Boolean);
const stashCount = () => lines(git(repo, 'stash', 'list')).length;

async function submitStash() {
  await waitFor(app.driver, "return !!document.querySelector('.stash-dialog')", 'the stash dialog');
  await app.driver.executeScript("document.querySelector('.stash-dialog button[type=submit]').click();");
  await waitFor(app.driver, "return !document.querySelector('.stash-dialog')", 'the stash dialog to close');
}

test('a stash of one chosen path stashes only that path; pop brings it back', async () => {
  writeFile(repo, 'a.txt', 'a changed\n');
  writeFile(repo, 'b.txt', 'b changed\n');
  await showChanges(app.driver);
  await waitFor(app.driver, "return document.querySelectorAll('.working-tree .group[data-staged=\"false\"] .file-btn').length === 2", 'two changes');
  await rightClickRow(app.driver, false, 'a.txt');
  await clickText(app.driver, '.context-menu button', 'Stash file…');
  await waitFor(app.driver, "return document.querySelector('.stash-dialog .paths-title')?.textContent === 'Files to stash (1)'", 'one path');
  await screenshot(app.driver, 'stash-dialog');
  await submitStash();
  // Listed only once the whole stash is done (see the next test).
  await waitFor(app.driver, "return document.querySelectorAll('.sidebar .stash').length === 1", 'the stash row');
  assert.deepEqual(lines(git(repo, 'stash', 'show', '--name-only', 'stash@{0}')), ['a.txt']);
  assert.deepEqual(lines(git(repo, 'status', '--porcelain')), [' M b.txt']);

  await app.driver.executeScript("document.querySelector('.sidebar .stash').click();");
  await waitFor(app.driver, "return !!document.querySelector('.change-set.stash .action-btn[title=\"Pop this stash\"]')", 'the stash panel');
  await app.driver.executeScript("document.querySelector('.change-set.stash .action-btn[title=\"Pop this stash\"]').click();");
  await waitFor(app.driver, "return !document.querySelector('.change-set.stash')", 'the panel to close');
  assert.equal(stashCount(), 0);
  assert.deepEqual(lines(git(repo, 'status', '--porcelain')).sort(), [' M a.txt', ' M b.txt']);
  git(repo, 'checkout', '--', '.');
});

test('a stash with untracked files and keep-index does what git stash push -u --keep-index does; drop removes it', async () => {
  const twin = path.join(root, 'twin');
  execFileSync('git', ['clone', '-q', repo, twin]);
  setIdentity(twin);
  for (const dir of [repo, twin]) {
    // The sidebar shows its Stashes group (and its "Create new stash…") once a stash exists.
    writeFile(dir, 'c.txt', 'seed\n');
    git(dir, 'stash', 'push', '-q', '-m', 'seed', '--', 'c.txt');
    writeFile(dir, 'a.txt', 'a staged\n');
    git(dir, 'add', 'a.txt');
    writeFile(dir, 'a.txt', 'a staged\na unstaged\n');
    writeFile(dir, 'b.txt', 'b unstaged\n');
    writeFile(dir, 'new.txt', 'untracked\n');
  }
  git(twin, 'stash', 'push', '-u', '--keep-index');

  await app.driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }));");
  await waitFor(app.driver, "return !!document.querySelector('.sidebar button[title=\"Create new stash…\"]')", 'the stash group');
  await app.driver.executeScript("document.querySelector('.sidebar button[title=\"Create new stash…\"]').click();");
  await waitFor(app.driver, "return !!document.querySelector('.stash-dialog')", 'the stash dialog');
  assert.equal(await app.driver.executeScript("return !!document.querySelector('.stash-dialog .paths')"), false);
  // Untracked is on by default; keep-index is the second option.
  await app.driver.executeScript("document.querySelectorAll('.stash-dialog input[type=checkbox]')[1].click();");
  await submitStash();
  // git adds the entry before it resets the index and the work tree; the
  // sidebar lists the entries under the repository's lock, so it shows the
  // new one only once the whole stash is done.
  await waitFor(app.driver, "return document.querySelectorAll('.sidebar .stash').length === 2", 'the stash rows');

  const state = (dir) => ({
    status: lines(git(dir, 'status', '--porcelain')),
    index: git(dir, 'diff', '--cached'),
    worktree: git(dir, 'diff'),
    stashed: git(dir, 'stash', 'show', '-p', '--include-untracked', 'stash@{0}'),
  });
  assert.deepEqual(state(repo), state(twin));
  assert.ok(fs.existsSync(path.join(repo, 'new.txt')) === false);

  await app.driver.executeScript("document.querySelector('.sidebar .stash[data-index=\"0\"]').click();");
  const drop = '.change-set.stash .action-btn.danger';
  await waitFor(app.driver, `return !!document.querySelector('${drop}')`, 'the stash panel');
  await app.driver.executeScript(`document.querySelector('${drop}').click(); document.querySelector('${drop}').click();`);
  await waitFor(app.driver, "return !document.querySelector('.change-set.stash')", 'the panel to close');
  assert.deepEqual(lines(git(repo, 'stash', 'list')).map((l) => l.replace(/^stash@\{0\}: On main: /, '')), ['seed']);
  git(repo, 'stash', 'drop', '-q');
  git(repo, 'reset', '-q', '--hard');
});

const worktreeRow = (name) =>
  `[...document.querySelectorAll('.sidebar .worktree-ref')].find((r) => r.querySelector('.label').textContent === ${JSON.stringify(name)})`;
const isLocked = (name) => `!!${worktreeRow(name)}?.querySelector('.worktree-badge.locked')`;

/** Right-clicks the sidebar entry `rowScript` finds and clicks its menu item `label`. */
async function rowMenu(rowScript, label) {
  await app.driver.executeScript(`
    const row = ${rowScript};
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5 }));`);
  await waitFor(app.driver, `return [...document.querySelectorAll('.context-menu button')].some((b) => b.textContent.trim() === arguments[0])`, `the menu item ${label}`, 5_000, label);
  await app.driver.executeScript(
    "[...document.querySelectorAll('.context-menu button')].find((b) => b.textContent.trim() === arguments[0]).click();",
    label,
  );
}

test('a worktree added on a new branch under a relative path opens its tab', async () => {
  await app.driver.executeScript("document.querySelector('.sidebar button[title=\"Add worktree…\"]').click();");
  await waitFor(app.driver, "return !!document.querySelector('.add-worktree-dialog')", 'the add worktree dialog');
  assert.equal(
    await app.driver.executeScript("return document.querySelector('.add-worktree-dialog input[required]').placeholder"),
    'e.g. /path/to/worktree or ../worktree',
  );
  // The only branch is checked out here, and git refuses it for a second worktree: none is offered.
  assert.deepEqual(
    await app.driver.executeScript(
      "return [!!document.querySelector('.add-worktree-dialog input[value=existing]'), document.querySelector('.add-worktree-dialog input[value=new]').checked]",
    ),
    [false, true],
  );
  assert.equal(
    await app.driver.executeScript("return document.activeElement === document.querySelector('.add-worktree-dialog input[required]')"),
    true,
    'the path field has the focus',
  );
  await setInput(app.driver, '.add-worktree-dialog input[required]', '../wt-topic');
  await app.driver.executeScript("document.querySelector('.add-worktree-dialog input[value=new]').click();");
  await setInput(app.driver, '.add-worktree-dialog input[aria-label="New branch"]', 'main');
  await waitFor(app.driver, "return document.querySelector('.add-worktree-dialog .field-error')?.textContent === 'Branch already exists'", 'the duplicate refusal');
  await setInput(app.driver, '.add-worktree-dialog input[aria-label="New branch"]', 'topic');
  await screenshot(app.driver, 'add-worktree-dialog');
  await app.driver.executeScript("document.querySelector('.add-worktree-dialog button[type=submit]').click();");
  await waitFor(app.driver, "return document.title.startsWith('wt-topic')", 'the worktree tab', 30_000);
  const wt = path.join(root, 'repos', 'wt-topic');
  assert.equal(git(wt, 'branch', '--show-current').trim(), 'topic');
  const tabs = await readTabs(app.driver);
  assert.deepEqual(tabs.map((t) => [t.name, t.active]), [['acts', false], ['wt-topic', true]]);
  await app.driver.executeScript("document.querySelector('.tab-bar .tab .tab-name').click();");
  await waitFor(app.driver, "return document.title.startsWith('acts')", 'back on the repository');
});

test('lock with a reason, unlock, and a forced removal of a locked worktree after its questions', async () => {
  const wt = path.join(root, 'repos', 'wt-topic');
  const porcelain = () => git(repo, 'worktree', 'list', '--porcelain');
  await waitFor(app.driver, `return !!${worktreeRow('wt-topic')}`, 'the worktree row');
  await rowMenu(worktreeRow('wt-topic'), 'Lock Worktree…');
  await waitFor(app.driver, "return !!document.querySelector('.prompt-dialog input')", 'the lock prompt');
  assert.equal(
    await app.driver.executeScript("return document.querySelector('.prompt-dialog label').textContent.trim()"),
    'Enter lock reason for "wt-topic" (optional):',
  );
  await setInput(app.driver, '.prompt-dialog input', '  testing  ');
  await app.driver.executeScript("document.querySelector('.prompt-dialog button[type=submit]').click();");
  await waitFor(app.driver, `return ${isLocked('wt-topic')}`, 'the locked row');
  assert.match(porcelain(), new RegExp(`worktree ${wt}\\n[\\s\\S]*?locked testing\\n`));

  await rowMenu(worktreeRow('wt-topic'), 'Unlock Worktree');
  await waitFor(app.driver, `return !${isLocked('wt-topic')}`, 'the unlocked row');
  assert.doesNotMatch(porcelain(), /locked/);

  git(repo, 'worktree', 'lock', wt);
  fs.writeFileSync(app.dialogs, JSON.stringify({ confirm: true }));
  // The list shows the lock taken behind the window's back after a reload.
  await app.driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }));");
  await waitFor(app.driver, `return ${isLocked('wt-topic')}`, 'the locked row again');
  const recent = () => fs.readFileSync(path.join(root, 'config', APP_CONFIG, 'recent-repos.json'), 'utf8');
  assert.ok(recent().includes(wt), 'the worktree was opened, so it is a recent repository');
  await rowMenu(worktreeRow('wt-topic'), 'Remove Worktree…');
  await waitFor(app.driver, `return !${worktreeRow('wt-topic')}`, 'the removed row');
  assert.equal(fs.existsSync(wt), false);
  // Its tab and its recent entry went with it.
  await waitFor(app.driver, "return document.querySelectorAll('.tab-bar .tab').length === 1", 'one tab left');
  assert.deepEqual((await readTabs(app.driver)).map((t) => [t.name, t.active]), [['acts', true]]);
  assert.ok(!recent().includes(wt), 'the removed worktree is no recent repository');
  const asked = dialogLog(app.dialogs).map((e) => e.args.message);
  assert.equal(asked[0], `Are you sure you want to remove worktree "wt-topic"?\nPath: ${wt}`);
  assert.match(asked[1], /^Could not remove worktree:\n.*locked.*\n\nForce remove this worktree\?$/s);
});

test('submodule update checks the submodule out; sync writes the new URL', async () => {
  const lib = path.join(root, 'repos', 'lib');
  git(repo, 'submodule', 'add', '-q', lib, 'vendor/lib');
  git(repo, 'commit', '-qm', 'Add lib');
  git(repo, 'submodule', 'deinit', '-q', '-f', 'vendor/lib');
  assert.match(git(repo, 'submodule', 'status'), /^-/);
  await app.driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }));");
  await waitFor(app.driver, "return document.querySelectorAll('.sidebar .submodule-ref').length === 1", 'the submodule row');
  await rowMenu("document.querySelector('.sidebar .submodule-ref')", 'Update submodule');
  await waitFor(app.driver, "return !document.querySelector('.busy-bar.active')", 'the update', 30_000);
  for (let i = 0; i < 50 && git(repo, 'submodule', 'status').startsWith('-'); i++) await new Promise((r) => setTimeout(r, 200));
  assert.match(git(repo, 'submodule', 'status'), /^ [0-9a-f]{40} vendor\/lib/);
  assert.equal(fs.readFileSync(path.join(repo, 'vendor', 'lib', 'lib.txt'), 'utf8'), 'lib\n');

  const moved = path.join(root, 'lib-moved');
  fs.cpSync(lib, moved, { recursive: true });
  git(repo, 'config', '-f', '.gitmodules', 'submodule.vendor/lib.url', moved);
  await waitFor(app.driver, "return !document.querySelector('.busy-bar.active')", 'the window idle', 30_000);
  await rowMenu("document.querySelector('.sidebar .submodule-ref')", 'Sync submodule URLs');
  // The sync runs with the window busy: it is done once that ends.
  await waitFor(app.driver, "return !document.querySelector('.busy-bar.active')", 'the sync', 30_000);
  assert.equal(git(repo, 'config', 'submodule.vendor/lib.url').trim(), moved);
  assert.equal(git(path.join(repo, 'vendor', 'lib'), 'remote', 'get-url', 'origin').trim(), moved);
});
