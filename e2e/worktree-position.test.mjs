// The working tree view where answers come late or the pane is narrow: a hunk
// staged in a 2,500-hunk diff leaves the next hunk in view, split view sides
// share a narrow pane, and the Amend option's late answer never replaces what
// was typed after the tick.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { inPage, screenshot, startApp, waitForPage } from './support/app.mjs';
import { clickRow, git, setIdentity, showChanges, waitSelection, writeFile } from './support/changes.mjs';
import { clickText, prepareRoot, removeRoot, setInput, waitFor, waitForValue } from './support/page.mjs';

const HUNKS = 2500;
// Blocks of eight lines with the first one changed: seven unchanged lines keep
// every change in a hunk of its own.
const block = (k, changed) =>
  [changed ? `changed line of block ${k}` : `first line of block ${k}`, ...Array.from({ length: 7 }, (_, i) => `block ${k} line ${i + 2}`)];
const manyText = (changed) => Array.from({ length: HUNKS }, (_, k) => block(k, changed)).flat().join('\n') + '\n';
const wide = (tag) => Array.from({ length: 12 }, (_, i) => `${tag} ${i} `.padEnd(320, 'abcdefghij')).join('\n') + '\n';

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { pos: { 'many.txt': manyText(false), 'wide.txt': wide('old') } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'pos')], active: path.join(dir, 'repos', 'pos') }) },
  });
  repo = path.join(root, 'repos', 'pos');
  setIdentity(repo);
  writeFile(repo, 'notes.txt', 'notes\n');
  git(repo, 'add', 'notes.txt');
  git(repo, 'commit', '-q', '-m', 'Explain the parser', '-m', 'It reads the grammar first.');
  writeFile(repo, 'many.txt', manyText(true));
  writeFile(repo, 'wide.txt', wide('new'));
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('pos')", 'the repository tab', 30_000);
  await showChanges(app.driver);
  await app.driver.executeScript(
    "const m = document.querySelector('.working-tree .mode'); if (m && !m.classList.contains('on')) m.click();",
  );
  await waitFor(app.driver, "return !!document.querySelector('.commit-composer .amend')", 'the Advanced mode');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const frames = () =>
  inPage(app.driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

/** Shows an unstaged file's diff in a display mode and waits for its rows (`rowCss`). */
async function showFile(file, mode, rowCss) {
  const { driver } = app;
  await clickRow(driver, false, file);
  await waitSelection(driver, file, false);
  await clickText(driver, '.diff-pane .mode-group button', mode);
  await waitFor(driver, 'return document.querySelectorAll(arguments[0]).length > 0', `the ${mode} rows of ${file}`, 15_000, `.diff-pane ${rowCss}`);
}

/** Whether a hunk header with this full header text is drawn inside the diff's scroll area. */
const HEADER_IN_VIEW = `
  const scroller = document.querySelector('.diff-pane .diff-scroll');
  if (!scroller) return false;
  const box = scroller.getBoundingClientRect();
  const header = [...scroller.querySelectorAll('.hunk-header')].find((h) => h.title === arguments[0]);
  if (!header) return false;
  const r = header.getBoundingClientRect();
  return r.top >= box.top && r.bottom <= box.bottom;`;

test('staging a hunk deep in a 2,500-hunk diff leaves the next hunk where it was', async () => {
  const { driver } = app;
  await showFile('many.txt', 'Unified', '.hunk-header');
  await driver.executeScript(
    "const s = document.querySelector('.diff-pane .diff-scroll'); s.scrollTop = s.scrollHeight * 0.6;",
  );
  await frames();
  // The first hunk whose header shows, and the one after it.
  const picked = await driver.executeScript(`
    const scroller = document.querySelector('.diff-pane .diff-scroll');
    const box = scroller.getBoundingClientRect();
    const headers = [...scroller.querySelectorAll('.hunk-header')]
      .map((h) => ({ title: h.title, top: h.getBoundingClientRect().top }))
      .sort((a, b) => a.top - b.top);
    const i = headers.findIndex((h) => h.top >= box.top);
    return i >= 0 && headers[i + 1] ? { acted: headers[i].title, next: headers[i + 1].title } : null;`);
  assert.ok(picked, 'two hunk headers in view');
  await driver.executeScript(
    `const header = [...document.querySelectorAll('.diff-pane .hunk-header')].find((h) => h.title === arguments[0]);
     [...header.querySelectorAll('.hunk-actions button')].find((b) => b.textContent.includes('Stage hunk')).click();`,
    picked.acted,
  );
  const stagedHunks = () => git(repo, 'diff', '--cached').split('\n').filter((l) => l.startsWith('@@')).length;
  assert.equal(await waitForValue(stagedHunks, 1, 15_000), 1, 'one staged hunk');
  await waitFor(
    driver,
    `const gone = ![...document.querySelectorAll('.diff-pane .hunk-header')].some((h) => h.title === arguments[1]);
     return gone && (() => {${HEADER_IN_VIEW}})();`,
    'the next hunk in view after staging',
    20_000,
    picked.next,
    picked.acted,
  );
  const staged = git(repo, 'diff', '--cached');
  assert.ok(staged.includes(picked.acted), `the staged hunk is the one acted on: ${picked.acted}`);
  await screenshot(driver, 'worktree-hunk-staged-in-place');
  git(repo, 'reset', '-q');
});

test('split view sides each take half of a narrow pane and scroll their long lines', async () => {
  const { driver } = app;
  await showFile('wide.txt', 'Split', '.split-row');
  await frames();
  const read = () =>
    driver.executeScript(`
      const box = document.querySelector('.diff-pane .diff-scroll').getBoundingClientRect();
      const row = [...document.querySelectorAll('.diff-pane .split-row')].find((r) => r.children[1].classList.contains('addition'));
      const oldCell = row.children[0].getBoundingClientRect();
      const newCell = row.children[1].getBoundingClientRect();
      const code = row.children[1].querySelector('.code').getBoundingClientRect();
      return { box: [box.left, box.right], old: [oldCell.left, oldCell.right], new: [newCell.left, newCell.right], code: code.left };`);
  const before = await read();
  const half = (before.box[1] - before.box[0]) / 2;
  assert.ok(before.new[1] <= before.box[1] + 1 && before.new[0] < before.box[1], `the new side shows: ${JSON.stringify(before)}`);
  assert.ok(Math.abs(before.new[1] - before.new[0] - half) < 20, `each side is half the pane: ${JSON.stringify(before)}`);
  await screenshot(driver, 'worktree-split-narrow');
  // The new side's own bar moves its lines and leaves the old side alone.
  await driver.executeScript(
    "const bar = document.querySelectorAll('.diff .side-bar')[1]; bar.scrollLeft = 200; bar.dispatchEvent(new Event('scroll'));",
  );
  await frames();
  const after = await read();
  assert.ok(before.code - after.code > 150, `the new side scrolled: ${before.code} -> ${after.code}`);
  assert.deepEqual(after.old, before.old);
  await clickText(driver, '.diff-pane .mode-group button', 'Unified');
});

/**
 * Holds the answer of `recent_commits` until `release` is called in the page;
 * `window.__lastMessageRead` turns true once `commit_details` has answered and
 * the page has handled it.
 */
async function holdRecentCommits() {
  const held = await app.driver.executeScript(`
    const handler = window.webkit.messageHandlers.tarnwick;
    const post = handler.postMessage.bind(handler);
    let release;
    const gate = new Promise((r) => (release = r));
    window.__releaseRecentCommits = release;
    window.__lastMessageRead = false;
    handler.postMessage = (m) => {
      if (m && m.command === 'recent_commits') return gate.then(() => post(m));
      if (m && m.command === 'commit_details')
        return post(m).then((reply) => {
          setTimeout(() => (window.__lastMessageRead = true), 0);
          return reply;
        });
      return post(m);
    };
    window.__restoreBridge = () => delete handler.postMessage;
    return window.webkit.messageHandlers.tarnwick.postMessage !== post;`);
  assert.ok(held, 'the late answer is in place');
}

for (const [what, typed, want] of [
  ['typing before the late answer keeps the text', 'Typed while waiting', 'Typed while waiting'],
  ['without typing the late answer fills the message', null, 'Explain the parser'],
]) {
  test(`Amend: ${what}`, async () => {
    const { driver } = app;
    await setInput(driver, '.commit-composer .summary', '');
    await setInput(driver, '.commit-composer .description', '');
    await holdRecentCommits();
    try {
      await driver.executeScript("document.querySelector('.commit-composer .amend').click();");
      if (typed !== null) await setInput(driver, '.commit-composer .summary', typed);
      await driver.executeScript('window.__releaseRecentCommits();');
      await waitFor(driver, 'return window.__lastMessageRead === true', 'the last commit read');
      await frames();
      const fields = () =>
        driver.executeScript(
          "return [document.querySelector('.commit-composer .summary').value, document.querySelector('.commit-composer .description').value];",
        );
      const [summary, description] = await fields();
      assert.equal(summary, want);
      assert.equal(description, typed === null ? 'It reads the grammar first.' : '');
      // Unticking gives back what was there before the fill, and keeps what was typed.
      await driver.executeScript("document.querySelector('.commit-composer .amend').click();");
      await frames();
      assert.deepEqual(await fields(), [typed ?? '', '']);
    } finally {
      await driver.executeScript(`
        window.__releaseRecentCommits?.();
        window.__restoreBridge?.();
        const box = document.querySelector('.commit-composer .amend');
        if (box?.checked) box.click();`);
    }
  });
}
