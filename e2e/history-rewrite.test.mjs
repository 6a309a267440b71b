// Rewriting and recovering history, each result checked with git: the
// interactive rebase dialog (reorder, squash with a new message or with the one
// proposed, reword, drop; a blank reword; the root and merge refusals) and the
// reflog explorer (a hard reset undone by a branch at the lost commit, the
// reset filter, the keys).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { waitForPage } from './support/app.mjs';
import { namedWaitFor as waitFor, shots as shotsOf, startDark, startOn } from './support/screens.mjs';
import { git, setIdentity, writeFile } from './support/changes.mjs';
import { prepareRoot, pressKey, removeRoot, setInput } from './support/page.mjs';
import { mouse, pickMenu, rowOf } from './support/refs.mjs';

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { hist: { 'base.txt': 'base\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'hist')], active: path.join(dir, 'repos', 'hist') }) },
  });
  repo = path.join(root, 'repos', 'hist');
  setIdentity(repo);
  app = await startOn(root, 'hist');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const rev = (r) => git(repo, 'rev-parse', r).trim();

function commitFile(name, message = name) {
  writeFile(repo, name, `${name}\n`);
  git(repo, 'add', name);
  git(repo, 'commit', '-qm', message);
  return rev('HEAD');
}

const shots = (name) => shotsOf(app.driver, name);

async function openRebase(from) {
  const query = new URLSearchParams({ path: repo, from });
  await app.driver.get(`app://localhost/rebase-harness.html?${query}`);
  await waitFor(app.driver, "return !!document.querySelector('.rebase-dialog') && !document.querySelector('.rebase-dialog .note')", 'the rebase dialog');
}

/** The row of commit `summary`: sets its action, or clicks one of its buttons. */
function rowAction(summary, action) {
  return app.driver.executeScript(
    `const [summary, action] = arguments;
     const row = [...document.querySelectorAll('.rebase-dialog .row')].find((r) => r.querySelector('.summary').textContent === summary);
     const select = row.querySelector('select');
     select.value = action;
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    summary,
    action,
  );
}

function rowButton(summary, title) {
  return app.driver.executeScript(
    `const [summary, title] = arguments;
     const row = [...document.querySelectorAll('.rebase-dialog .row')].find((r) => r.querySelector('.summary').textContent === summary);
     row.querySelector('button[title="' + title + '"]').click();`,
    summary,
    title,
  );
}

const order = () =>
  app.driver.executeScript("return [...document.querySelectorAll('.rebase-dialog .row .summary')].map((s) => s.textContent)");
const startDisabled = () => app.driver.executeScript("return document.querySelector('.rebase-dialog .start').disabled");

/** The editor under the row of `summary`. */
const editorOf = (summary) =>
  `[...document.querySelectorAll('.rebase-dialog .row')].find((r) => r.querySelector('.summary').textContent === ${JSON.stringify(summary)}).nextElementSibling`;

async function setEditor(summary, field, value) {
  await app.driver.executeScript(
    `const el = ${editorOf(summary)}.querySelector(arguments[0]);
     el.value = arguments[1];
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    field,
    value,
  );
}

test('interactive rebase: reorder two, squash two with a new message, reword one, drop one', async () => {
  git(repo, 'checkout', '-q', '-b', 'topic');
  const c1 = commitFile('one.txt', 'Commit one');
  commitFile('two.txt', 'Commit two');
  commitFile('three.txt', 'Commit three');
  commitFile('four.txt', 'Commit four');
  commitFile('five.txt', 'Commit five\n\nFive body.');
  await openRebase(c1);
  assert.deepEqual(await order(), ['Commit one', 'Commit two', 'Commit three', 'Commit four', 'Commit five']);

  await rowAction('Commit one', 'reword');
  await waitFor(app.driver, `return ${editorOf('Commit one')}?.querySelector('.subject')?.value === 'Commit one'`, 'the reword editor');
  await setEditor('Commit one', '.subject', '');
  await setEditor('Commit one', 'textarea.body', '');
  assert.equal(await startDisabled(), true, 'a blank reword disables Start');
  await setEditor('Commit one', '.subject', 'Fixed login');
  await app.driver.executeScript(`[...${editorOf('Commit one')}.querySelectorAll('.chip')].find((c) => c.textContent === 'fix').click();`);
  assert.equal(
    await app.driver.executeScript(`return ${editorOf('Commit one')}.querySelector('.subject').value`),
    'fix: Fixed login',
    'a type word needs a word boundary to count as a prefix',
  );
  await setEditor('Commit one', 'textarea.body', 'Reworded body.');
  assert.equal(await startDisabled(), false);

  await rowButton('Commit three', 'Move up');
  assert.deepEqual(await order(), ['Commit one', 'Commit three', 'Commit two', 'Commit four', 'Commit five']);
  await rowAction('Commit two', 'drop');
  await rowAction('Commit five', 'squash');
  // The editor proposes both messages, the joined commit's first, as git does.
  await waitFor(
    app.driver,
    `const e = ${editorOf('Commit five')};
     return e?.querySelector('.subject')?.value === 'Commit four' && e.querySelector('textarea.body').value === 'Commit five\\n\\nFive body.';`,
    'the squash editor with both messages',
  );
  await setEditor('Commit five', '.subject', 'Four and five together');
  await setEditor('Commit five', 'textarea.body', '');
  await shots('rebase-dialog');

  // The dialog owns the arrow keys: the page's dispatcher takes them, so a
  // listener after it finds them handled.
  const unhandled = await app.driver.executeScript(`
    let unhandled = 0;
    const spy = (e) => { if (!e.defaultPrevented) unhandled++; };
    window.addEventListener('keydown', spy);
    document.querySelector('.rebase-dialog .row').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true }));
    window.removeEventListener('keydown', spy);
    return unhandled;`);
  assert.equal(unhandled, 0);

  await app.driver.executeScript("document.querySelector('.rebase-dialog .start').click();");
  await waitFor(app.driver, "return document.body.dataset.outcome === 'done' || !!document.querySelector('.rebase-dialog .error')", 'the rebase');
  assert.equal(await app.driver.executeScript('return document.body.dataset.outcome'), 'done');
  const log = git(repo, 'log', '--format=%s|%b', `${c1}^..HEAD`, '--reverse').trim().split('\n').filter(Boolean);
  assert.deepEqual(log, ['fix: Fixed login|Reworded body.', 'Commit three|', 'Four and five together|']);
  assert.deepEqual(git(repo, 'ls-tree', '--name-only', 'HEAD').trim().split('\n').sort(), [
    'base.txt',
    'five.txt',
    'four.txt',
    'one.txt',
    'three.txt',
  ]);
  assert.equal(git(repo, 'rev-list', '--count', 'HEAD').trim(), '4');
});

test('a squash whose proposed message is left as it is keeps both commits\' messages', async () => {
  git(repo, 'checkout', '-q', '-b', 'pair', 'main');
  const first = commitFile('p1.txt', 'Pair one\n\nOne body.');
  commitFile('p2.txt', 'Pair two\n\nTwo body.');
  await openRebase(first);
  await rowAction('Pair two', 'squash');
  await waitFor(
    app.driver,
    `const e = ${editorOf('Pair two')};
     return e?.querySelector('.subject')?.value === 'Pair one' && e.querySelector('textarea.body').value.endsWith('Two body.');`,
    'the squash editor with both messages',
  );
  await app.driver.executeScript("document.querySelector('.rebase-dialog .start').click();");
  await waitFor(app.driver, "return document.body.dataset.outcome === 'done' || !!document.querySelector('.rebase-dialog .error')", 'the rebase');
  assert.equal(await app.driver.executeScript('return document.body.dataset.outcome'), 'done');
  assert.equal(git(repo, 'rev-list', '--count', 'main..HEAD').trim(), '1');
  assert.equal(git(repo, 'log', '-1', '--format=%B').trim(), 'Pair one\n\nOne body.\n\nPair two\n\nTwo body.');
  git(repo, 'checkout', '-q', 'topic');
});

test('a rebase stopped at a conflict shows a short note, not git\'s output, and closing hands over', async () => {
  git(repo, 'checkout', '-q', '-b', 'clashes', 'main');
  writeFile(repo, 'x.txt', 'zero\n');
  git(repo, 'add', 'x.txt');
  git(repo, 'commit', '-qm', 'clash base');
  const first = (() => {
    writeFile(repo, 'x.txt', 'one\n');
    git(repo, 'commit', '-qam', 'clash one');
    return rev('HEAD');
  })();
  writeFile(repo, 'x.txt', 'two\n');
  git(repo, 'commit', '-qam', 'clash two');
  await openRebase(first);
  await rowButton('clash two', 'Move up');
  await app.driver.executeScript("document.querySelector('.rebase-dialog .start').click();");
  const note = await waitFor(app.driver, "return document.querySelector('.rebase-dialog .stopped')?.textContent", 'the stop note', 30_000);
  assert.match(note, /^Stopped at [0-9a-f]{7,8} \(clash two\)(: conflicts in x\.txt)?\. Resolve, stage, then Continue \(or Abort\)\.$/);
  assert.equal(await app.driver.executeScript("return document.querySelector('.rebase-dialog .error')"), null);
  assert.equal(await startDisabled(), true);
  await shots('rebase-dialog-stopped');
  await app.driver.executeScript("[...document.querySelectorAll('.rebase-dialog footer button')].find((b) => b.textContent === 'Close').click();");
  await waitFor(app.driver, "return document.body.dataset.outcome === 'done'", 'the dialog handing over');
  git(repo, 'rebase', '--abort');
  git(repo, 'checkout', '-q', 'topic');
});

test('a root or merge start shows the refusal and cannot start', async () => {
  await openRebase(rev('main'));
  await app.driver.executeScript("document.querySelector('.rebase-dialog .start').click();");
  await waitFor(app.driver, "return document.querySelector('.rebase-dialog .error')?.textContent === 'cannot rebase the root commit yet'", 'the root refusal');

  git(repo, 'checkout', '-q', '-b', 'merged', 'main');
  commitFile('m1.txt');
  git(repo, 'checkout', '-q', 'topic');
  git(repo, 'merge', '-q', '--no-ff', '-m', 'Merge merged', 'merged');
  await openRebase(rev('HEAD'));
  await waitFor(app.driver, "return document.querySelector('.rebase-dialog .error')?.textContent === 'cannot start an interactive rebase at a merge commit'", 'the merge refusal');
  assert.equal(await app.driver.executeScript("return document.querySelectorAll('.rebase-dialog .row').length"), 0);
  assert.equal(await startDisabled(), true);
});

/** Back to the window on the fixture. */
async function showWindow() {
  await app.driver.get('app://localhost/index.html');
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('hist')", 'the repository tab', 30_000);
}

const rowsShown = () =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('.reflog-explorer .movement-row')].map((r) => [r.querySelector('.selector').textContent, r.querySelector('.message').textContent, r.classList.contains('selected')])",
  );

test('reflog: a hard reset is shown, a branch at the lost commit brings it back, the filter keeps positions', async () => {
  git(repo, 'checkout', '-q', '-B', 'work', 'main');
  for (let i = 1; i <= 3; i++) commitFile(`r${i}.txt`, `Work ${i}`);
  const lost = commitFile('lost.txt', 'Precious work');
  git(repo, 'reset', '-q', '--hard', 'HEAD~1');
  for (let i = 4; i <= 6; i++) commitFile(`r${i}.txt`, `Work ${i}`);
  git(repo, 'reset', '-q', '--hard', 'HEAD~2');
  await showWindow();
  await pressKey(app.driver, 'H', { ctrl: true, shift: true });
  await waitFor(app.driver, "return document.querySelectorAll('.reflog-explorer .movement-row').length > 0", 'the reflog');

  const subjects = git(repo, 'reflog', '--format=%gs', '-n', '150').trim().split('\n');
  const shown = await rowsShown();
  assert.deepEqual(shown.map((r) => r[1]), subjects);
  assert.match(shown[0][1], /^reset: moving to HEAD~2$/);
  assert.equal(shown[0][2], true, 'the newest movement is selected');

  // The arrow keys move the selection, even from the search box.
  await pressKey(app.driver, 'ArrowDown');
  await waitFor(app.driver, "return document.querySelectorAll('.reflog-explorer .movement-row')[1].classList.contains('selected')", 'the second row selected');

  // The filter keeps each row's own position.
  await app.driver.executeScript("[...document.querySelectorAll('.reflog-explorer .chip')].find((c) => c.textContent === 'Reset').click();");
  const resets = subjects.map((s, i) => [s, i]).filter(([s]) => s.startsWith('reset:')).map(([, i]) => `HEAD@{${i}}`);
  assert.ok(resets[1] !== 'HEAD@{1}', `the older reset sits deeper: ${resets}`);
  await waitFor(app.driver, `return document.querySelectorAll('.reflog-explorer .movement-row').length === ${resets.length}`, 'the reset rows');
  assert.deepEqual((await rowsShown()).map((r) => r[0]), resets);
  assert.equal(await app.driver.executeScript("return document.querySelector('.reflog-explorer .counter').textContent"), `${resets.length} movements`);

  // The lost commit's row: its own commit movement, found by the search.
  await app.driver.executeScript("[...document.querySelectorAll('.reflog-explorer .chip')].find((c) => c.textContent === 'All Actions').click();");
  await setInput(app.driver, '.reflog-explorer .search input', 'Precious');
  await waitFor(app.driver, "return document.querySelectorAll('.reflog-explorer .movement-row').length === 1", 'the lost commit');
  await app.driver.executeScript("document.querySelector('.reflog-explorer .movement-row').click();");
  await waitFor(app.driver, "return document.querySelector('.reflog-explorer .card h3')?.textContent === 'Precious work' && document.querySelectorAll('.reflog-explorer .file-chip').length === 1", 'the lost commit card');
  await app.driver.executeScript("[...document.querySelectorAll('.reflog-explorer .recoveries button')].find((b) => b.textContent.includes('Create Branch Here')).click();");
  await waitFor(app.driver, "return document.querySelector('#reflog-branch')?.value === arguments[0]", 'the proposed name', 5_000, `rescue-${lost.slice(0, 7)}`);
  await setInput(app.driver, '#reflog-branch', 'rescued');
  await app.driver.executeScript("document.querySelector('.reflog-explorer .branch-form input[type=checkbox]').click();");
  await shots('reflog-explorer');
  await app.driver.executeScript("document.querySelector('.reflog-explorer .branch-form button[type=submit]').click();");
  await waitFor(app.driver, "return document.querySelector('.reflog-explorer .feedback-banner')?.textContent.includes('created at')", 'the feedback');
  assert.equal(
    await app.driver.executeScript("return document.querySelector('.reflog-explorer .feedback-banner span').textContent"),
    `Branch "rescued" created at ${lost.slice(0, 7)}.`,
  );
  assert.deepEqual(git(repo, 'branch', '--contains', lost, '--format=%(refname:short)').trim().split('\n'), ['rescued']);
  assert.equal(git(repo, 'branch', '--show-current').trim(), 'work');

  // Escape closes the explorer even while typing in its search box.
  await app.driver.executeScript(`
    const input = document.querySelector('.reflog-explorer .search input');
    input.focus();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`);
  await waitFor(app.driver, "return !document.querySelector('.reflog-explorer')", 'the explorer to close');
});

test('the graph row menu opens the dialog on the window for the commits from that row up to HEAD', async () => {
  await showWindow();
  await pressKey(app.driver, '2', { ctrl: true });
  await mouse(app.driver, await rowOf(app.driver, 'Work 2'), 'contextmenu');
  await pickMenu(app.driver, 'Interactive rebase from here…');
  await waitFor(app.driver, "return document.querySelectorAll('.rebase-dialog .row').length > 0", 'the dialog rows');
  const from = git(repo, 'log', '-1', '--format=%H', '--grep=^Work 2$', 'HEAD').trim();
  const want = git(repo, 'log', '--reverse', '--format=%s', `${from}^..HEAD`).trim().split('\n');
  assert.deepEqual(await order(), want);
  await app.driver.executeScript("[...document.querySelectorAll('.rebase-dialog footer button')].find((b) => b.textContent === 'Cancel').click();");
  await waitFor(app.driver, "return !document.querySelector('.rebase-dialog')", 'the dialog to close');
});

test('dark appearance of the rebase dialog and the reflog explorer', async () => {
  await app.stop({ keep: true });
  app = null;
  app = await startDark(root, 'hist');
  await pressKey(app.driver, 'H', { ctrl: true, shift: true });
  await waitFor(app.driver, "return document.querySelectorAll('.reflog-explorer .file-chip').length > 0 || !!document.querySelector('.reflog-explorer .files .note')", 'the reflog');
  await shots('dark-reflog-explorer');
  git(repo, 'checkout', '-q', 'rescued');
  await openRebase(rev('HEAD~3'));
  await rowAction(await app.driver.executeScript("return document.querySelectorAll('.rebase-dialog .row .summary')[1].textContent"), 'reword');
  await rowAction(await app.driver.executeScript("return document.querySelectorAll('.rebase-dialog .row .summary')[2].textContent"), 'drop');
  await waitFor(app.driver, "return !!document.querySelector('.rebase-dialog .editor .subject')?.value", 'the reword editor');
  await shots('dark-rebase-dialog');
});
