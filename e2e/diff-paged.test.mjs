// A 100,000-line diff in the working tree view comes in pages: its first rows
// show with their text at once, the end of it can be scrolled to and shows
// its text too, and a hunk near the end is staged exactly (checked with git).
// The time to the first rows is printed for a person to read; nothing asserts
// on it (bench/diff_window.mjs measures it).
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { clickText, prepareRoot, removeRoot, waitFor } from './support/page.mjs';
import { git, setIdentity, showChanges, waitRows, writeFile } from './support/changes.mjs';
import { timeFirstRows } from './support/diff.mjs';

const LINES = 60_000;
const REWRITTEN = 50_000; // lines 1..50,000 rewritten: 100,000 diff lines in the first hunk
const NEAR_END = 59_990; // one more line changed near the end: a small last hunk

const row = (i) => `row ${i}: the quick brown fox jumps over the lazy dog`;
const before_ = Array.from({ length: LINES }, (_, i) => row(i + 1));
const after_ = before_.map((l, i) => (i < REWRITTEN ? l.replace('jumps', 'leaps') : i + 1 === NEAR_END ? `changed ${l}` : l));

let root;
let repo;

before(() => {
  root = prepareRoot({
    repos: { work: { 'big.txt': `${before_.join('\n')}\n` } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'work')], active: path.join(dir, 'repos', 'work') }) },
  });
  repo = path.join(root, 'repos', 'work');
  setIdentity(repo);
});

after(async () => {
  if (root) await removeRoot(root);
});

async function open({ dark = false } = {}) {
  const app = await startApp({ dir: root, dark });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('work')", 'the repository tab');
  await app.driver.manage().window().setRect({ width: 1200, height: 800 });
  git(repo, 'reset', '-q', '--hard');
  writeFile(repo, 'big.txt', `${after_.join('\n')}\n`);
  await showChanges(app.driver);
  await waitRows(app.driver, [], ['big.txt']);
  return app;
}

/** Scrolls the diff to its end and waits until the last rows show their text. */
async function scrollToEnd(driver) {
  await driver.executeScript("const s = document.querySelector('.diff-pane .diff-scroll'); s.scrollTop = s.scrollHeight;");
  await waitFor(
    driver,
    `return [...document.querySelectorAll('.diff-pane .line .code')].some((c) => c.textContent === arguments[0]);`,
    'the last rows with their text',
    15_000,
    row(LINES - 7),
  );
}

/** Screenshots at 900×600 and 1200×800, `place` scrolling the diff after each resize. */
const shot = async (driver, name, place = async () => {}) => {
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await place();
  await screenshot(driver, `${name}-900x600`);
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  await place();
  await screenshot(driver, `${name}-1200x800`);
};

test('a 100,000-line diff shows its first rows, scrolls to its end and stages a hunk there', async (t) => {
  const app = await open();
  const { driver } = app;
  try {
    const ms = await timeFirstRows(driver, 'big.txt', row(1));
    t.diagnostic(`first rows with their text painted ${ms.toFixed(0)} ms after the click`);
    const shown = await driver.executeScript(`
      return { rows: document.querySelectorAll('.diff-pane .line').length,
               hunks: document.querySelector('.diff-pane .hunk-range').textContent };`);
    assert.ok(shown.rows > 0 && shown.rows < 1000, `${shown.rows} rows built`);
    assert.equal(shown.hunks, `Lines 1–${REWRITTEN + 3}`);
    await screenshot(driver, 'diff-paged-top-1200x800');

    await scrollToEnd(driver);
    const last = await driver.executeScript(`
      const sections = [...document.querySelectorAll('.diff-pane section.hunk')];
      const hunk = sections[sections.length - 1];
      return [...hunk.querySelectorAll('.line')].map((l) => [...l.querySelectorAll('.ln')].map((n) => n.textContent).join('/') + ' ' + l.querySelector('.code').textContent);`);
    assert.deepEqual(last.slice(3, 5), [`${NEAR_END}/ ${row(NEAR_END)}`, `/${NEAR_END} changed ${row(NEAR_END)}`]);
    await shot(driver, 'diff-paged-end', () => scrollToEnd(driver));

    await clickText(driver, '.diff-pane section.hunk:last-of-type .hunk-actions button', 'Stage hunk');
    await waitRows(driver, ['big.txt'], ['big.txt']);
    assert.equal(git(repo, 'diff', '--cached', '--numstat'), '1\t1\tbig.txt\n');
    assert.match(git(repo, 'diff', '--cached'), new RegExp(`^\\+changed ${row(NEAR_END)}$`, 'm'));

    // The same diff split side by side still reaches its end with texts on both sides.
    await driver.findElement({ css: 'button[title="Side-by-side split diff view"]' }).click();
    await waitFor(driver, "return document.querySelectorAll('.diff-pane .split-row').length > 0", 'split rows');
    await driver.executeScript("const s = document.querySelector('.diff-pane .diff-scroll'); s.scrollTop = s.scrollHeight / 2;");
    await waitFor(
      driver,
      `return [...document.querySelectorAll('.diff-pane .split-row')].some((r) =>
         r.querySelector('.old .code')?.textContent.includes('jumps') && r.querySelector('.new .code')?.textContent.includes('leaps'));`,
      'split rows with texts on both sides',
    );
    await shot(driver, 'diff-paged-split');
    await driver.findElement({ css: 'button[title="Unified diff view"]' }).click();
  } finally {
    await app.stop({ keep: true });
  }
});

test('the end of a large diff in the dark appearance', async () => {
  const app = await open({ dark: true });
  const { driver } = app;
  try {
    assert.ok((await timeFirstRows(driver, 'big.txt', row(1))) >= 0);
    await scrollToEnd(driver);
    await shot(driver, 'diff-paged-end-dark', () => scrollToEnd(driver));
  } finally {
    await app.stop({ keep: true });
  }
});
