// The commit graph view on a generated 300,000-commit repository: the first
// rows, the last row, and a sweep through the whole history and back. Prints
// how long each took (nothing here asserts a time). Runs when the fixture has
// been generated (scripts/bench-fixture 300000 2000) or GRAPH_LARGE_REPO names
// a repository; it only reads the repository.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { screenshot, startApp, withTimeout } from './support/app.mjs';
import { openGraph } from './support/graph.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo =
  process.env.GRAPH_LARGE_REPO ?? path.join(here, '..', 'build', 'bench-fixtures', 'r-300000-2000-20');
const present = fs.existsSync(path.join(repo, '.git'));
let app;

before(async () => {
  if (!present) return;
  app = await startApp();
  await app.driver.manage().window().setRect({ width: 1200, height: 800 });
  // Pages of this history take the back end a while; the sweep below waits
  // for many of them.
  await app.driver.manage().setTimeouts({ script: 180_000 });
});

const inPage = (script, ...args) =>
  withTimeout(app.driver.executeAsyncScript(script, ...args), 200_000, 'running a script in the page');

after(async () => {
  if (app) await app.stop();
});

test('a 300,000-commit history opens, reaches its last row and stays responsive', { skip: !present && `no fixture at ${repo}` }, async () => {
  const firstRows = await openGraph(app.driver, repo);
  const rowCount = await app.driver.executeScript(
    "return Math.round(document.querySelector('.graph-spacer').getBoundingClientRect().height / 28)",
  );
  assert.ok(rowCount >= 300_000, `${rowCount} rows`);
  await screenshot(app.driver, 'graph-large-top');

  // Jump to the end (as a drag of the scroll bar does) and wait for the last row.
  const lastRow = await inPage(
    `const [last, done] = arguments;
     const area = document.querySelector('.graph-scroll');
     const started = performance.now();
     area.scrollTop = area.scrollHeight;
     const poll = () => document.querySelector('.graph-row[data-index="' + last + '"]')
       ? done(performance.now() - started) : requestAnimationFrame(poll);
     poll();`,
    rowCount - 1,
  );
  await screenshot(app.driver, 'graph-large-end');

  // Sweep from the end to the top in 30 jumps, one per frame, then back down,
  // and measure the longest time between two frames; then wait for row 0.
  const sweep = await inPage(
    `const done = arguments[0];
     const area = document.querySelector('.graph-scroll');
     const max = area.scrollHeight - area.clientHeight;
     const steps = 30;
     let k = 0, previous = performance.now(), longest = 0;
     const step = () => {
       const now = performance.now();
       longest = Math.max(longest, now - previous);
       previous = now;
       if (k > 2 * steps) {
         area.scrollTop = 0;
         const back = () => document.querySelector('.graph-row[data-index="0"]')
           ? done({ longest, rows: document.querySelectorAll('.graph-row').length }) : requestAnimationFrame(back);
         return requestAnimationFrame(back);
       }
       const t = k <= steps ? 1 - k / steps : (k - steps) / steps;
       area.scrollTop = Math.round(max * t);
       k++;
       requestAnimationFrame(step);
     };
     requestAnimationFrame(step);`,
  );
  assert.ok(sweep.rows > 0);
  console.log(
    `${rowCount} commits: first rows after ${firstRows} ms (page load included), last row ${Math.round(lastRow)} ms after the jump; ` +
      `longest frame during the sweep ${Math.round(sweep.longest)} ms`,
  );
});
