// A 100,000-line diff opens and scrolls without the page locking up: the
// viewer builds only the rows near the visible part, and every row stays
// reachable. The times are printed for a person to read; nothing asserts on
// them.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { inPage, screenshot, startApp } from './support/app.mjs';
import { frames, openDiff, write } from './support/diff.mjs';

const { By } = webdriver;

const LINES = 50_000; // every line rewritten: 50,000 deletions and 50,000 additions
const text = (value) =>
  Array.from({ length: LINES }, (_, i) => `row ${i + 1}: the quick brown fox ${value} over the lazy dog`).join('\n');

let app;
let repo;

before(async () => {
  app = await startApp({ repos: { big: { 'big.txt': `${text('jumps')}\n` } } });
  repo = path.join(app.dir, 'repos', 'big');
  write(repo, 'big.txt', `${text('leaps')}\n`);
});

after(async () => {
  if (app) await app.stop();
});

// Scrolls the diff to a fraction of its height and answers how long the page
// took to paint there, with the line numbers of the rows then in view.
const scrollTo = (fraction) =>
  inPage(
    app.driver,
    `const [fraction, done] = arguments;
     const s = document.querySelector('.diff-scroll');
     const started = performance.now();
     s.scrollTop = fraction * (s.scrollHeight - s.clientHeight);
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const v = s.getBoundingClientRect();
       const numbers = [...document.querySelectorAll('.line')]
         .filter((l) => { const r = l.getBoundingClientRect(); return r.top >= v.top + 30 && r.bottom <= v.bottom; })
         .map((l) => Number(l.querySelector('.ln').textContent || l.querySelectorAll('.ln')[1]?.textContent || 0));
       done({ ms: performance.now() - started, numbers, rows: document.querySelectorAll('.line').length });
     }));`,
    fraction,
  );

test('a 100,000-line diff opens and every part of it can be scrolled to', async (t) => {
  const { driver } = app;
  await openDiff(driver, repo, ['big.txt']);
  const timing = await driver.executeScript(
    "const p = document.querySelector('.viewer-pane'); return { answered: +p.dataset.answeredAfter, shown: +p.dataset.shownAfter };",
  );
  t.diagnostic(`diff answered after ${timing.answered.toFixed(0)} ms, first rows shown after ${timing.shown.toFixed(0)} ms`);
  const lines = await driver.executeScript("return document.querySelectorAll('.line').length");
  assert.ok(lines > 0 && lines < 1000, `${lines} rows in the page`);
  await screenshot(driver, 'diff-large-top');

  for (const [fraction, expected] of [
    [0.25, 25_000],
    [0.5, 50_000],
    [0.75, 25_000],
    [1, 50_000],
  ]) {
    const at = await scrollTo(fraction);
    t.diagnostic(`scrolled to ${fraction * 100} % and painted in ${at.ms.toFixed(0)} ms (${at.rows} rows built)`);
    assert.ok(at.numbers.length > 10, `rows in view at ${fraction}`);
    // Deletions come first (old numbers 1..50,000), then the additions (new numbers 1..50,000).
    const near = at.numbers.some((n) => Math.abs(n - expected) < 2_000);
    assert.ok(near, `rows near ${expected} at ${fraction}: ${at.numbers.slice(0, 3)}…`);
  }
  await screenshot(driver, 'diff-large-bottom');
  const last = await scrollTo(1);
  assert.ok(last.numbers.includes(LINES), 'the last line is reachable');

  // The page keeps answering: split mode on the same diff, then back to the top.
  const started = Date.now();
  await driver.findElement(By.css('button[title="Side-by-side split diff view"]')).click();
  await driver.wait(async () => (await driver.findElements(By.css('.split-row'))).length > 0, 20_000);
  t.diagnostic(`split mode shown ${Date.now() - started} ms after the click`);
  const split = await scrollTo(0.5);
  assert.ok(split.numbers.length > 10);
  await frames(driver);
  await screenshot(driver, 'diff-large-split');
  await driver.findElement(By.css('button[title="Unified diff view"]')).click();
});
