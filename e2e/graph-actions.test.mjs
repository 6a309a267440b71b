// The commit graph's menus in the window: cherry-pick, revert, resets that
// leave what git's own reset leaves, a declined hard reset, squashing a
// selection, a conflicting merge and its abort, copying a reference, and the
// drop menu after dragging a badge; each result checked with git.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot } from './support/app.mjs';
import { removeRoot, waitFor } from './support/page.mjs';
import { answer, drag, git, graphRepo, menuLabels, mouse, pickMenu, questions, rowOf, startOnFixture } from './support/refs.mjs';

const { Key } = webdriver;

let app;
let root;
let repo;

before(async () => {
  ({ app, root, fixture: repo } = await startOnFixture('graph', graphRepo));
  await waitFor(app.driver, "return document.querySelectorAll('.graph-row').length >= 6", 'the graph');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const head = () => git(repo, 'rev-parse', 'HEAD');

/** Waits until HEAD is no longer `before` (the page's action ended) and the graph shows it. */
async function waitHeadMoved(before) {
  await waitFor(app.driver, `return document.querySelector('.graph-row.is-head')?.dataset.id !== arguments[0]`, 'the graph to show the new HEAD', 20_000, before);
  assert.notEqual(head(), before);
}

async function showHistory() {
  await app.driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: '2', ctrlKey: true, bubbles: true }));");
  await waitFor(app.driver, "return document.querySelectorAll('.graph-row').length > 0", 'the graph');
}

async function rowMenu(summary) {
  await mouse(app.driver, await rowOf(app.driver, summary), 'contextmenu');
  await waitFor(app.driver, "return !!document.querySelector('.context-menu.row-menu')", 'the row menu');
}

test('cherry-pick and revert from a row menu', async () => {
  const { driver } = app;
  const before = head();
  await rowMenu('side change');
  assert.deepEqual(await menuLabels(driver), [
    (await driver.executeScript("return document.querySelector('.context-menu .menu-head').textContent")),
    '-',
    'Create branch here…',
    'Create tag here…',
    '-',
    'Merge "side" into "main"',
    'Cherry-pick onto HEAD',
    'Revert this commit',
    'Checkout commit (detached)',
    'Compare with HEAD',
    'Interactive rebase from here…',
    '-',
    'Bisect from here (Mark as Bad)…',
    'Bisect: Mark as known Good…',
    '-',
    'Reset "main" to here ▸',
    '-',
    'Export Patch…',
    'Copy ▸',
  ]);
  await screenshot(driver, 'graph-row-menu');
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await rowMenu('side change');
  await driver.executeScript(
    "[...document.querySelectorAll('.context-menu .submenu-parent')].find((p) => p.textContent.includes('Reset')).dispatchEvent(new MouseEvent('mouseenter'));",
  );
  await screenshot(driver, 'graph-row-menu-900');
  await driver.executeScript('document.body.click();');
  await driver.manage().window().setRect({ width: 1280, height: 900 });

  await rowMenu('side change');
  await pickMenu(driver, 'Cherry-pick onto HEAD');
  await waitHeadMoved(before);
  assert.equal(git(repo, 'log', '-1', '--format=%s'), 'side change');
  assert.equal(git(repo, 'rev-parse', 'HEAD~1'), before);
  assert.equal(fs.readFileSync(path.join(repo, 'side.txt'), 'utf8'), 'side\n');

  const picked = head();
  // The cherry-picked commit is the HEAD row now; revert it.
  await mouse(driver, '.graph-row.is-head', 'contextmenu');
  await pickMenu(driver, 'Revert this commit');
  await waitHeadMoved(picked);
  assert.equal(git(repo, 'log', '-1', '--format=%s'), 'Revert "side change"');
  assert.equal(fs.existsSync(path.join(repo, 'side.txt')), false);
  assert.equal(git(repo, 'status', '--porcelain'), '');
});

test('a declined hard reset invokes nothing and the window still acts afterwards', async () => {
  const { driver } = app;
  const before = head();
  fs.writeFileSync(path.join(repo, 'c1.txt'), 'uncommitted\n');
  answer(app.dialogs, false);
  await rowMenu('c1');
  await pickMenu(driver, 'Reset "main" to here > Hard — discard all changes');
  await waitFor(driver, 'return true', 'a moment');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(questions(app.dialogs).at(-1), 'Hard reset discards ALL uncommitted changes. Reset anyway?');
  assert.equal(head(), before);
  assert.equal(fs.readFileSync(path.join(repo, 'c1.txt'), 'utf8'), 'uncommitted\n');
  assert.equal(await driver.executeScript("return document.querySelector('.busy-bar').classList.contains('active')"), false);
  // The window is not left busy: the next action runs.
  await rowMenu('c2');
  await pickMenu(driver, 'Reset "main" to here > Soft — keep changes staged');
  await waitHeadMoved(before);
  assert.equal(git(repo, 'log', '-1', '--format=%s'), 'c2');
  git(repo, 'reset', '-q', '--hard', before);
  git(repo, 'clean', '-qfd');
  // The next test right-clicks rows: not while the window redraws them for this reset.
  await waitFor(driver, `return document.querySelector('.graph-row.is-head')?.dataset.id === arguments[0]`, 'the graph back at the start', 20_000, before);
});

test('reset soft, mixed and hard leave HEAD, index and files as git reset does', async () => {
  const { driver } = app;
  for (const mode of ['soft', 'mixed', 'hard']) {
    const start = head();
    // A staged and an unstaged change on top of HEAD.
    fs.writeFileSync(path.join(repo, 'c2.txt'), 'staged\n');
    git(repo, 'add', 'c2.txt');
    fs.writeFileSync(path.join(repo, 'base.txt'), 'edited\n');
    const copy = `${repo}-${mode}`;
    fs.cpSync(repo, copy, { recursive: true });
    const target = git(repo, 'rev-parse', 'HEAD~3');
    git(copy, 'reset', '-q', `--${mode}`, target);

    answer(app.dialogs, true);
    const summary = git(repo, 'log', '-1', '--format=%s', target);
    await rowMenu(summary);
    await pickMenu(driver, `Reset "main" to here > ${{ soft: 'Soft — keep changes staged', mixed: 'Mixed — keep changes unstaged', hard: 'Hard — discard all changes' }[mode]}`);
    await waitHeadMoved(start);
    assert.equal(head(), target, mode);
    assert.equal(git(repo, 'status', '--porcelain'), git(copy, 'status', '--porcelain'), mode);
    assert.equal(git(repo, 'diff', '--cached'), git(copy, 'diff', '--cached'), mode);
    assert.equal(git(repo, 'diff'), git(copy, 'diff'), mode);
    fs.rmSync(copy, { recursive: true, force: true });
    git(repo, 'reset', '-q', '--hard', start);
    git(repo, 'clean', '-qfd');
    await waitFor(driver, `return document.querySelector('.graph-row.is-head')?.dataset.id === arguments[0]`, 'the graph back at the start', 20_000, start);
  }
});

test('three selected commits are squashed into one commit with their combined message', async () => {
  const { driver } = app;
  const before = head();
  const count = Number(git(repo, 'rev-list', '--count', 'HEAD'));
  await mouse(driver, await rowOf(driver, 'c1'), 'click');
  await mouse(driver, await rowOf(driver, 'c2'), 'click', { ctrl: true });
  await mouse(driver, await rowOf(driver, 'c3'), 'click', { ctrl: true });
  await waitFor(driver, "return document.querySelectorAll('.graph-row.selected').length === 3", 'three selected rows');
  answer(app.dialogs, true);
  await mouse(driver, await rowOf(driver, 'c2'), 'contextmenu');
  await waitFor(driver, "return !!document.querySelector('.context-menu.selection-menu')", 'the selection menu');
  assert.deepEqual(await menuLabels(driver), [
    '3 commits selected',
    'Cherry-pick 3 commits onto HEAD',
    'Squash into one commit',
    'Revert 3 commits',
    '-',
    'Copy SHAs',
    'Copy summaries',
  ]);
  await screenshot(driver, 'graph-selection-menu');
  await pickMenu(driver, 'Squash into one commit');
  await waitHeadMoved(before);
  assert.equal(questions(app.dialogs).at(-1), 'Squash 3 commits into one? Their messages are combined; history from the oldest selected commit up to HEAD is rewritten.');
  assert.equal(Number(git(repo, 'rev-list', '--count', 'HEAD')), count - 2);
  // The squashed commit takes the oldest one's place; the later commits follow it.
  assert.deepEqual(git(repo, 'log', '--format=%s').split('\n'), ['Revert "side change"', 'side change', 'c1', 'base']);
  const message = git(repo, 'log', '-1', '--format=%B', 'HEAD~2');
  for (const part of ['c1', 'c2', 'c3']) assert.match(message, new RegExp(`^${part}$`, 'm'));
  assert.equal(git(repo, 'diff', before, 'HEAD'), '');
  assert.equal(await driver.executeScript("return document.querySelectorAll('.graph-row.selected').length"), 0);
});

test('a conflicting merge shows the banner and the working tree; Abort restores the state before', async () => {
  const { driver } = app;
  const before = head();
  answer(app.dialogs, true);
  await rowMenu('clash change');
  await pickMenu(driver, 'Merge "clash" into "main"');
  await waitFor(driver, "return !!document.querySelector('.merge-banner') && !!document.querySelector('.working-tree')", 'the banner and the working tree', 20_000);
  assert.equal(questions(app.dialogs).at(-1), 'Merge clash into main?');
  assert.match(git(repo, 'status', '--porcelain'), /^UU base\.txt$/m);
  await screenshot(driver, 'graph-merge-conflict');
  await driver.executeScript("[...document.querySelectorAll('.merge-banner button')].find((b) => b.textContent.includes('Abort')).click();");
  await waitFor(driver, "return !document.querySelector('.merge-banner')", 'the banner to go', 20_000);
  assert.equal(git(repo, 'status', '--porcelain'), '');
  assert.equal(head(), before);
});

/** Pastes the window's clipboard into a field of its own and answers the text. */
async function pasted() {
  const { driver } = app;
  await driver.executeScript(
    "const t = document.createElement('textarea'); t.id = 'paste-probe'; t.style.position = 'fixed'; t.style.top = '0'; document.body.append(t); t.focus();",
  );
  await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
  const text = await waitFor(driver, "return document.getElementById('paste-probe').value", 'the pasted text');
  await driver.executeScript("document.getElementById('paste-probe').remove();");
  return text;
}

test('Copy → Reference puts "<sha8> (<summary>, <UTC date>)" on the clipboard; Full message the whole message', async () => {
  const { driver } = app;
  await showHistory();
  const [id, time] = git(repo, 'log', '-1', '--format=%H %ct', 'side').split(' ');
  await mouse(driver, `.graph-row[data-id="${id}"]`, 'contextmenu');
  await pickMenu(driver, 'Copy > Reference (sha, summary, date)', { pointer: true });
  assert.equal(await driver.executeScript("return document.querySelector('.page-error')?.textContent ?? ''"), '');
  const date = new Date(Number(time) * 1000).toISOString().slice(0, 10);
  assert.equal(await pasted(), `${id.slice(0, 8)} (side change, ${date})`);

  // The squashed commit's message has a body: it waits for the back end's answer.
  const squashed = git(repo, 'rev-parse', 'HEAD~2');
  await mouse(driver, `.graph-row[data-id="${squashed}"]`, 'contextmenu');
  await pickMenu(driver, 'Copy > Full message', { pointer: true });
  const message = git(repo, 'log', '-1', '--format=%B', squashed).trimEnd();
  // The text arrives after the back end answered: paste until it is there.
  let text = '';
  for (let i = 0; i < 20 && text !== message; i++) text = await pasted();
  assert.equal(await driver.executeScript("return document.querySelector('.page-error')?.textContent ?? ''"), '');
  assert.equal(text, message);
});

test('dragging a branch badge onto a row opens the drop menu; rebase onto it replays the branch as git rebase does', async () => {
  const { driver } = app;
  await showHistory();
  const target = git(repo, 'rev-parse', 'main');
  const badge = '.graph-row .badge[data-ref="refs/heads/side"]';
  await waitFor(driver, `return !!document.querySelector('${badge}')`, 'the side badge');
  await drag(driver, badge, '.graph-row.is-head');
  await waitFor(driver, "return !!document.querySelector('.context-menu.drop-menu')", 'the drop menu');
  assert.deepEqual(await menuLabels(driver), [
    `Branch: side → ${target.slice(0, 8)}`,
    'Merge "side" into "main"',
    'Rebase "side" onto "main"',
    'Fast-forward "main" to "side"',
    '-',
    'Reset "side" to here ▸',
    `Compare "side" with ${target.slice(0, 8)}`,
  ]);
  await screenshot(driver, 'graph-drop-menu');
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await screenshot(driver, 'graph-drop-menu-900');
  await driver.manage().window().setRect({ width: 1280, height: 900 });

  // What git's own rebase makes of the same repository.
  const copy = `${repo}-rebased`;
  fs.cpSync(repo, copy, { recursive: true });
  git(copy, 'checkout', '-q', 'side');
  git(copy, 'rebase', '-q', 'main');

  answer(app.dialogs, true);
  await pickMenu(driver, 'Rebase "side" onto "main"');
  // The branch is checked out first, then rebased: wait for git to show the rebase.
  const want = git(copy, 'rev-parse', 'side^{tree}');
  for (let i = 0; i < 100 && git(repo, 'rev-parse', 'side^{tree}') !== want; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(questions(app.dialogs).at(-1), 'Rebase side onto main?');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'side');
  assert.equal(git(repo, 'rev-parse', 'side^{tree}'), want);
  assert.equal(git(repo, 'log', '--format=%s', 'side'), git(copy, 'log', '--format=%s', 'side'));
  assert.equal(git(repo, 'merge-base', '--is-ancestor', target, 'side'), '');
  assert.equal(git(repo, 'status', '--porcelain'), '');
  fs.rmSync(copy, { recursive: true, force: true });
});
