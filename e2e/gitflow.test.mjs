// The Git Flow dialog on a repository that does not use Git Flow yet: opened
// from the command palette it initialises the names (checked with git),
// starts a feature, and the branch's own menu finishes it into the
// development branch; a finish that conflicts shows git's text in the dialog
// and leaves the merge for the user. Each form is saved at both sizes, light
// and dark.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setIdentity, writeFile } from './support/changes.mjs';
import { prepareRoot, pressKey, removeRoot, setInput } from './support/page.mjs';
import { git, mouse, pickMenu, waitRef } from './support/refs.mjs';
import { namedWaitFor as waitFor, shots, startDark, startOn } from './support/screens.mjs';

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { flow: { 'README.md': '# flow\n', 'app.txt': 'one\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'flow')], active: path.join(dir, 'repos', 'flow') }) },
  });
  repo = path.join(root, 'repos', 'flow');
  setIdentity(repo);
  app = await startOn(root, 'flow');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const lines = (text) => text.split('\n').filter(Boolean);
const branches = () => lines(git(repo, 'branch', '--format=%(refname:short)'));
const current = () => git(repo, 'symbolic-ref', '--short', 'HEAD');
const DIALOG = '.modal.gitflow-dialog';

/** Runs a palette entry by typing its label. */
async function fromPalette(label) {
  await pressKey(app.driver, 'k', { ctrl: true });
  await waitFor(app.driver, "return !!document.querySelector('.palette-input')", 'the palette');
  await setInput(app.driver, '.palette-input', label);
  await waitFor(
    app.driver,
    "return [...document.querySelectorAll('.palette .command-row')].some((r) => r.textContent.includes(arguments[0]))",
    `the palette entry ${label}`,
    15_000,
    label,
  );
  await app.driver.executeScript(
    "[...document.querySelectorAll('.palette .command-row')].find((r) => r.textContent.includes(arguments[0])).click();",
    label,
  );
}

/** The open dialog as the user reads it: active tab, kind, name, the descriptive lines and the submit button. */
function readDialog() {
  return app.driver.executeScript(`
    const d = document.querySelector('${DIALOG}');
    if (!d) return null;
    return {
      tabs: [...d.querySelectorAll('.tabs button')].map((b) => (b.classList.contains('active') ? '*' : '') + b.textContent.trim()),
      kind: d.querySelector('.kinds button.active')?.textContent.trim() ?? null,
      name: d.querySelector('input[placeholder]:not([type=checkbox])')?.value ?? null,
      notes: [...d.querySelectorAll('.note')].map((n) => n.textContent.trim()),
      error: d.querySelector('.error-banner')?.textContent.trim() ?? null,
      submit: d.querySelector('button[type=submit]')?.textContent.trim() ?? null,
    };`);
}

const waitLoaded = () =>
  waitFor(app.driver, `return !!document.querySelector('${DIALOG} .tabs')`, 'the Git Flow configuration to load');

async function submit(what) {
  await app.driver.executeScript(`document.querySelector('${DIALOG} button[type=submit]').click();`);
  await waitFor(app.driver, `const b = document.querySelector('${DIALOG} button[type=submit]'); return !b || !/…$/.test(b.textContent.trim());`, what);
}

test('initialise from the palette, start a feature, and finish it from its branch menu', async () => {
  await fromPalette('Git Flow: Configure');
  await waitLoaded();
  let d = await readDialog();
  assert.deepEqual(d.tabs, ['*Initialize']);
  assert.equal(d.submit, 'Initialize Git Flow');
  assert.deepEqual(
    await app.driver.executeScript(`return [...document.querySelectorAll('${DIALOG} .grid input')].map((i) => i.value);`),
    ['main', 'develop', 'feature/', 'release/', 'hotfix/', 'v'],
  );
  await shots(app.driver, 'gitflow-initialize');

  await submit('the initialisation');
  d = await readDialog();
  assert.deepEqual(d.tabs, ['*Start Branch', 'Finish Branch', 'Settings']);
  assert.deepEqual(d.notes, ['Starts a new feature branch branching off develop.']);
  assert.deepEqual(lines(git(repo, 'config', '--local', '--get-regexp', '^gitflow\\.')), [
    'gitflow.branch.master main',
    'gitflow.branch.develop develop',
    'gitflow.prefix.feature feature/',
    'gitflow.prefix.release release/',
    'gitflow.prefix.hotfix hotfix/',
    'gitflow.prefix.versiontag v',
  ]);
  assert.equal(git(repo, 'rev-parse', 'develop'), git(repo, 'rev-parse', 'main'));
  assert.equal(current(), 'main');

  await setInput(app.driver, `${DIALOG} input[placeholder="user-authentication"]`, ' login ');
  await waitFor(app.driver, `return document.querySelector('${DIALOG} button[type=submit]').textContent.trim() === 'Start Feature' && !document.querySelector('${DIALOG} button[type=submit]').disabled`, 'the start button');
  d = await readDialog();
  assert.equal(d.notes[1], 'Creates: feature/login');
  await shots(app.driver, 'gitflow-start');
  await app.driver.executeScript(`document.querySelector('${DIALOG} button[type=submit]').click();`);
  await waitFor(app.driver, `return !document.querySelector('${DIALOG}')`, 'the dialog to close after the start');
  assert.equal(current(), 'feature/login');
  await waitRef(app.driver, 'refs/heads/feature/login');

  writeFile(repo, 'login.txt', 'login\n');
  git(repo, 'add', 'login.txt');
  git(repo, 'commit', '-qm', 'Add login');
  const work = git(repo, 'rev-parse', 'HEAD');
  const developBefore = git(repo, 'rev-parse', 'develop');

  await mouse(app.driver, '.repo-sidebar .ref[data-ref="refs/heads/feature/login"]', 'contextmenu');
  await pickMenu(app.driver, 'Git Flow: Finish branch…');
  await waitLoaded();
  d = await readDialog();
  assert.deepEqual([d.tabs[1], d.kind, d.name, d.submit], ['*Finish Branch', 'Feature', 'login', 'Finish Feature']);
  assert.equal(d.notes[0], 'Merges feature/login into develop and deletes the feature branch.');
  await shots(app.driver, 'gitflow-finish');

  await app.driver.executeScript(`document.querySelector('${DIALOG} button[type=submit]').click();`);
  await waitFor(app.driver, `return !document.querySelector('${DIALOG}')`, 'the dialog to close after the finish');
  assert.equal(current(), 'develop');
  assert.equal(git(repo, 'log', '-1', '--format=%P', 'develop'), `${developBefore} ${work}`);
  assert.equal(git(repo, 'log', '-1', '--format=%s', 'develop'), "Merge branch 'feature/login' into develop");
  assert.deepEqual(branches(), ['develop', 'main']);
  await waitRef(app.driver, 'refs/heads/feature/login', false);
});

test('a finish that conflicts shows git\'s text and leaves the merge in progress', async () => {
  git(repo, 'checkout', '-q', '-b', 'feature/clash');
  writeFile(repo, 'app.txt', 'feature side\n');
  git(repo, 'commit', '-qam', 'feature edit');
  git(repo, 'checkout', '-q', 'develop');
  writeFile(repo, 'app.txt', 'develop side\n');
  git(repo, 'commit', '-qam', 'develop edit');
  const develop = git(repo, 'rev-parse', 'develop');
  git(repo, 'checkout', '-q', 'feature/clash');
  await waitFor(app.driver, "return !!document.querySelector('.repo-sidebar .ref.is-head[data-ref=\"refs/heads/feature/clash\"]')", 'the clash branch checked out');

  await fromPalette('Git Flow: Finish Current');
  await waitLoaded();
  const d0 = await readDialog();
  assert.deepEqual([d0.kind, d0.name], ['Feature', 'clash']);
  await submit('the failing finish');
  const d = await readDialog();
  assert.match(d.error, /CONFLICT \(content\): Merge conflict in app\.txt/);
  assert.equal(d.name, 'clash');
  await shots(app.driver, 'gitflow-finish-conflict');
  assert.equal(current(), 'develop');
  assert.equal(git(repo, 'rev-parse', 'HEAD'), develop);
  assert.ok(lines(git(repo, 'status', '--porcelain')).includes('UU app.txt'));
  assert.ok(branches().includes('feature/clash'));
  await pressKey(app.driver, 'Escape');
  await waitFor(app.driver, `return !document.querySelector('${DIALOG}')`, 'Escape to close the dialog');
  git(repo, 'merge', '--abort');
});

test('dark appearance of the three forms', async () => {
  await app.stop({ keep: true });
  app = null;
  app = await startDark(root, 'flow');
  await fromPalette('Git Flow: Configure');
  await waitLoaded();
  await shots(app.driver, 'dark-gitflow-settings');
  await app.driver.executeScript(`[...document.querySelectorAll('${DIALOG} .tabs button')].find((b) => b.textContent.includes('Start')).click();`);
  await app.driver.executeScript(`[...document.querySelectorAll('${DIALOG} .kinds button')].find((b) => b.textContent === 'Hotfix').click();`);
  await setInput(app.driver, `${DIALOG} input[placeholder="1.1.1-security"]`, '1.0.1');
  await shots(app.driver, 'dark-gitflow-start');
  await app.driver.executeScript(`[...document.querySelectorAll('${DIALOG} .tabs button')].find((b) => b.textContent.includes('Finish')).click();`);
  await app.driver.executeScript(`[...document.querySelectorAll('${DIALOG} .kinds button')].find((b) => b.textContent === 'Release').click();`);
  await shots(app.driver, 'dark-gitflow-finish');
});
