// The commit details and blame on a generated 200,000-commit repository: the
// time from a click on a commit to its details and files, and from opening
// the blame of a 10,000-line file to its first rows. Prints the times
// (nothing here asserts a time). Runs when the fixture has been generated
// (scripts/bench-fixture 200000 2000) or HISTORY_LARGE_REPO names one; the
// fixture is cloned locally, and the 10,000-line file is committed to the
// clone in 20 steps of 500 lines.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage, withTimeout } from './support/app.mjs';
import { prepareRoot, removeRoot, waitFor } from './support/page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture =
  process.env.HISTORY_LARGE_REPO ?? path.join(here, '..', 'build', 'bench-fixtures', 'r-200000-2000-20');
const present = fs.existsSync(path.join(fixture, '.git'));
let app;
let root;
let repo;

const git = (...args) => execFileSync('git', ['-C', repo, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

before(async () => {
  if (!present) return;
  const clone = (dir) => path.join(dir, 'repos', 'large');
  root = prepareRoot({ config: { 'tabs.json': (dir) => ({ tabs: [clone(dir)], active: clone(dir) }) } });
  repo = clone(root);
  execFileSync('git', ['clone', '-q', fixture, repo]);
  const lines = [];
  for (let step = 0; step < 20; step++) {
    for (let i = 0; i < 500; i++) lines.push(`step ${step} line ${lines.length + 1}: some text of the big file`);
    fs.writeFileSync(path.join(repo, 'big.txt'), lines.join('\n') + '\n');
    git('add', 'big.txt');
    git('-c', 'user.name=Big', '-c', 'user.email=big@example.com', 'commit', '-q', '-m', `Big file, step ${step + 1}`);
  }
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
  await app.driver.manage().setTimeouts({ script: 120_000 });
  await waitFor(app.driver, "return document.querySelectorAll('.graph-row').length > 10", 'the first graph rows', 120_000);
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const inPage = (script, ...args) =>
  withTimeout(app.driver.executeAsyncScript(script, ...args), 130_000, 'running a script in the page');

/** Clicks the graph row with this index and resolves with the milliseconds until the details and files show. */
const clickToDetails = (index) =>
  inPage(
    `const [index, done] = arguments;
     const row = document.querySelector('.graph-row[data-index="' + index + '"]');
     if (!row) return done('no row ' + index + ' among ' + [...document.querySelectorAll('.graph-row')].map((r) => r.dataset.index).join(',') + ' ' + document.title);
     const summary = row.querySelector('.summary').textContent;
     const started = performance.now();
     row.click();
     const poll = () => {
       const p = document.querySelector('.change-set.commit');
       const shown = p && p.querySelector('.details-block .summary')?.textContent === summary && p.querySelector('.file-btn');
       if (!shown) return requestAnimationFrame(poll);
       const details = performance.now() - started;
       const diff = () => p.querySelector('.cs-toolbar') ? done([details, performance.now() - started]) : requestAnimationFrame(diff);
       diff();
     };
     poll();`,
    index,
  );

test('a commit of a 200,000-commit history shows its details; a 10,000-line blame shows its first rows', { skip: !present && `no fixture at ${fixture}` }, async () => {
  const runs = [];
  for (const index of [3, 14, 7, 19, 11]) {
    const run = await clickToDetails(index);
    assert.ok(Array.isArray(run), String(run));
    runs.push(run);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `click to details and files: median ${median(runs.map((r) => r[0])).toFixed(0)} ms ` +
      `(${runs.map((r) => r[0].toFixed(0)).join(', ')}); to the first file's diff: median ${median(runs.map((r) => r[1])).toFixed(0)} ms`,
  );
  await screenshot(app.driver, 'large-details');

  // Commits from the middle of the generated history: scroll there first.
  const middle = await inPage(
    `const done = arguments[0];
     const area = document.querySelector('.graph-scroll');
     area.scrollTop = area.scrollHeight / 2;
     const poll = () => {
       const rows = [...document.querySelectorAll('.graph-row')].map((r) => Number(r.dataset.index)).filter((i) => i > 1000);
       rows.length > 12 ? done(rows.sort((a, b) => a - b)) : requestAnimationFrame(poll);
     };
     poll();`,
  );
  const deep = [];
  for (const index of [middle[2], middle[8], middle[5], middle[11], middle[4]]) {
    const run = await clickToDetails(index);
    assert.ok(Array.isArray(run), String(run));
    deep.push(run);
  }
  console.log(
    `click to details and files around row ${middle[0]}: median ${median(deep.map((r) => r[0])).toFixed(0)} ms ` +
      `(${deep.map((r) => r[0].toFixed(0)).join(', ')}); to the first file's diff: median ${median(deep.map((r) => r[1])).toFixed(0)} ms`,
  );
  await app.driver.executeScript("document.querySelector('.graph-scroll').scrollTop = 0;");
  await waitFor(app.driver, "return !!document.querySelector('.graph-row[data-index=\"0\"]')", 'row 0 again', 60_000);

  // The newest commit added the last 500 lines of big.txt; open its blame.
  await inPage(
    `const done = arguments[0];
     document.querySelector('.graph-row[data-index="0"]').click();
     const poll = () => document.querySelector('.change-set.commit .cs-toolbar .file-name')?.getAttribute('title') === 'big.txt'
       ? done() : requestAnimationFrame(poll);
     poll();`,
  );
  const openBlame = () =>
    inPage(
      `const done = arguments[0];
       const button = [...document.querySelectorAll('.change-set.commit .cs-toolbar .insight')].find((b) => b.textContent.includes('Blame'));
       const started = performance.now();
       button.click();
       const poll = () => {
         if (!document.querySelector('.modal.file-history .blame-line')) return requestAnimationFrame(poll);
         const first = performance.now() - started;
         const rows = document.querySelectorAll('.modal.file-history .blame-line').length;
         document.querySelector('.modal.file-history .close').click();
         done([first, rows]);
       };
       poll();`,
    );
  const blames = [];
  for (let run = 0; run < 3; run++) blames.push(await openBlame());
  console.log(
    `open blame of big.txt (10,000 lines) to its first rows: ${blames.map((b) => b[0].toFixed(0)).join(', ')} ms; rows built: ${blames[0][1]}`,
  );
  assert.ok(blames.every((b) => b[1] < 400), 'only the rows in view are built');
  // The same command called straight through the bridge, without the dialog.
  const bare = [];
  for (let run = 0; run < 3; run++) {
    bare.push(
      await inPage(
        `const [path, done] = arguments;
         const started = performance.now();
         window.webkit.messageHandlers.tarnwick.postMessage({ command: 'blame_file', args: { path, file: 'big.txt' } }).then((reply) => {
           const answered = performance.now() - started;
           const lines = reply.okJson ? JSON.parse(reply.okJson) : reply.ok;
           done([answered, performance.now() - started, lines.length]);
         });`,
        repo,
      ),
    );
  }
  console.log(`blame_file through the bridge alone: answered ${bare.map((b) => b[0].toFixed(0)).join(', ')} ms; parsed ${bare.map((b) => b[1].toFixed(0)).join(', ')} ms`);
  const again = [];
  for (let run = 0; run < 3; run++) again.push(await openBlame());
  console.log(`open blame again, after those: ${again.map((b) => b[0].toFixed(0)).join(', ')} ms`);
  const started = performance.now();
  const porcelain = git('blame', '--porcelain', 'big.txt').match(/^[0-9a-f]{40} \d+ \d+/gm).length;
  console.log(`git blame --porcelain big.txt for comparison: ${(performance.now() - started).toFixed(0)} ms`);
  assert.equal(porcelain, 10_000);
});
