// The commit graph view on a 1,000-commit history: paging to the end, range
// and toggle selection, keyboard movement, a refresh after an outside commit,
// column widths that outlive a reload, and a fast scroll that never shows a
// blank line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot, startApp, withTimeout } from './support/app.mjs';
import { git, linearRepo, openGraph, scrollGraphTo, selection, shownRows, waitFor } from './support/graph.mjs';

const { By, Key } = webdriver;
let app;
let repo;

before(async () => {
  app = await startApp();
  repo = linearRepo(path.join(app.dir, 'repos', 'thousand'), 1000);
  await app.driver.manage().window().setRect({ width: 1100, height: 700 });
  await openGraph(app.driver, repo);
});

after(async () => {
  if (app) await app.stop();
});

const row = (index) => app.driver.findElement(By.css(`.graph-row[data-index="${index}"]`));
const rowShown = (index) => waitFor(app.driver, `return !!document.querySelector('.graph-row[data-index="${index}"]')`, `row ${index}`);
const shiftClick = async (element) =>
  app.driver.actions().keyDown(Key.SHIFT).click(element).keyUp(Key.SHIFT).perform();
const press = (key) => app.driver.actions().sendKeys(key).perform();

test('scrolling to the end loads the last page', async () => {
  const first = await shownRows(app.driver);
  assert.deepEqual(first[0], [0, 'commit 1000']);
  await scrollGraphTo(app.driver, 'end');
  await rowShown(999);
  const last = await shownRows(app.driver);
  assert.deepEqual(last.at(-1), [999, 'commit 1']);
  // Every row between the first and the last shown is there.
  assert.deepEqual(
    last.map(([i]) => i),
    Array.from({ length: last.length }, (_, k) => last[0][0] + k),
  );
  await screenshot(app.driver, 'graph-scroll-end');
});

test('Shift-click 999 rows below selects 1,000 commits; Ctrl-click removes one', async () => {
  await scrollGraphTo(app.driver, 0);
  await rowShown(0);
  await (await row(0)).click();
  await waitFor(app.driver, "return document.querySelector('.status').dataset.selected !== ''", 'the selection');
  await scrollGraphTo(app.driver, 'end');
  await rowShown(999);
  await shiftClick(await row(999));
  await waitFor(app.driver, "return document.querySelector('.status').dataset.count === '1000'", '1000 selected');
  await app.driver.actions().keyDown(Key.CONTROL).click(await row(998)).keyUp(Key.CONTROL).perform();
  await waitFor(app.driver, "return document.querySelector('.status').dataset.count === '999'", '999 selected');
  assert.equal((await selection(app.driver)).text, '999 selected');
  await screenshot(app.driver, 'graph-range-selection');
});

test('arrow keys move the selection and keep it in view; Escape clears it', async () => {
  await scrollGraphTo(app.driver, 0);
  await rowShown(0);
  await (await row(3)).click();
  await waitFor(app.driver, "return document.querySelector('.status').textContent.trim() !== '999 selected'", 'a single selection');
  const viewport = await app.driver.executeScript("return document.querySelector('.graph-scroll').clientHeight");
  const steps = Math.ceil(viewport / 28) + 5;
  for (let k = 0; k < steps; k++) await press(Key.ARROW_DOWN);
  const target = 3 + steps;
  const selected = await waitFor(
    app.driver,
    `const r = document.querySelector('.graph-row.selected'); return r && r.dataset.index === '${target}' && r.dataset.index;`,
    `row ${target} selected`,
  );
  assert.equal(selected, `${target}`);
  const place = await app.driver.executeScript(
    `const area = document.querySelector('.graph-scroll').getBoundingClientRect();
     const r = document.querySelector('.graph-row.selected').getBoundingClientRect();
     return { inside: r.top >= area.top && r.bottom <= area.bottom, scrolled: document.querySelector('.graph-scroll').scrollTop };`,
  );
  assert.deepEqual(place.inside, true);
  assert.ok(place.scrolled > 0);
  await press(Key.ARROW_UP);
  await waitFor(app.driver, `return document.querySelector('.graph-row.selected')?.dataset.index === '${target - 1}'`, 'one row up');
  await screenshot(app.driver, 'graph-keyboard');
  await press(Key.ESCAPE);
  await waitFor(app.driver, "return document.querySelector('.status').dataset.selected === ''", 'no selection');
  assert.equal(await app.driver.executeScript("return document.querySelectorAll('.graph-row.selected').length"), 0);
});

test('after an outside commit the old rows stay until the new page arrives', async () => {
  await scrollGraphTo(app.driver, 0);
  await rowShown(0);
  fs.writeFileSync(path.join(repo, 'counter.txt'), 'outside\n');
  git(repo, ['commit', '-q', '-am', 'commit from outside'], 1_700_000_000 + 2000 * 60);
  // Record the number of rows after every change of the list.
  await app.driver.executeScript(
    `window.__rowCounts = [];
     new MutationObserver(() => window.__rowCounts.push(document.querySelectorAll('.graph-row').length))
       .observe(document.querySelector('.graph-spacer'), { childList: true, subtree: true });`,
  );
  await app.driver.findElement(By.css('button.reload')).click();
  await waitFor(app.driver, "return document.querySelector('.graph-row[data-index=\"0\"] .summary')?.textContent === 'commit from outside'", 'the new commit');
  const counts = await app.driver.executeScript('return window.__rowCounts');
  assert.ok(counts.length > 0 && Math.min(...counts) > 0, `rows on screen during the refresh: ${counts}`);
  assert.deepEqual((await shownRows(app.driver)).slice(0, 2), [
    [0, 'commit from outside'],
    [1, 'commit 1000'],
  ]);
});

test('Shift-click 1,000 rows below refuses with a message', async () => {
  await (await row(0)).click();
  await waitFor(app.driver, "return document.querySelector('.status').dataset.selected !== ''", 'the selection');
  await scrollGraphTo(app.driver, 'end');
  await rowShown(1000);
  await shiftClick(await row(1000));
  const text = await waitFor(app.driver, "return document.querySelector('.page-error')?.textContent", 'the error line');
  assert.equal(text, 'Range selection is limited to 1000 commits.');
  assert.equal((await selection(app.driver)).count, 0);
  await screenshot(app.driver, 'graph-range-refused');
});

test('column widths survive a reload of the page', async () => {
  const handle = await app.driver.findElement(By.css('[aria-label="Resize author column"]'));
  await app.driver.actions().move({ origin: handle }).press().move({ origin: handle, x: -60 }).release().perform();
  const stored = await app.driver.executeScript("return JSON.parse(localStorage.getItem('graphColumns')).authorW");
  assert.equal(stored, 220);
  await openGraph(app.driver, repo);
  const grid = await app.driver.executeScript("return document.querySelector('.graph-header').style.gridTemplateColumns");
  assert.match(grid, /minmax\(110px, 220px\) minmax\(150px, 160px\)/);
  await screenshot(app.driver, 'graph-columns');
});

test('a fast scroll shows a row or its placeholder on every line of every frame', async () => {
  await openGraph(app.driver, repo);
  await app.driver.manage().setTimeouts({ script: 60_000 });
  // 60 frames, 20 rows further each (a flick of the wheel), down through
  // pages never shown yet; each frame counts its lines by what they show.
  const frames = await withTimeout(
    app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const scroller = document.querySelector('.graph-scroll');
      const frames = [];
      const line = (i) =>
        document.querySelector('.graph-row[data-index="' + i + '"]') ? 'row'
        : document.querySelector('.row-placeholder[data-index="' + i + '"]') ? 'waiting' : 'blank';
      const step = () => {
        scroller.scrollTop += 20 * 28;
        requestAnimationFrame(() => {
          const first = Math.floor(scroller.scrollTop / 28);
          const last = Math.min(Math.ceil((scroller.scrollTop + scroller.clientHeight) / 28), 1000);
          const count = { row: 0, waiting: 0, blank: 0 };
          for (let i = first; i <= last; i++) count[line(i)]++;
          frames.push(count);
          if (frames.length < 60 && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight) step();
          else done(frames);
        });
      };
      scroller.scrollTop = 0;
      requestAnimationFrame(step);`),
    70_000,
    'the fast scroll',
  );
  const sum = (key) => frames.reduce((n, f) => n + f[key], 0);
  const framesWith = (key) => frames.filter((f) => f[key] > 0).length;
  console.log(
    `fast scroll: ${frames.length} frames; lines shown ${sum('row')}, waiting ${sum('waiting')} ` +
      `(in ${framesWith('waiting')} frames), blank ${sum('blank')} (in ${framesWith('blank')} frames)`,
  );
  await screenshot(app.driver, 'graph-fast-scroll');
  assert.equal(sum('blank'), 0, `no blank lines: ${JSON.stringify(frames)}`);
  assert.ok(frames.length >= 40, `the scroll went through the history: ${frames.length} frames`);
});
