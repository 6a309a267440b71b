// The commit graph view draws a history with merges and more lanes than
// colours: dots in their lane colours, the HEAD ring, and reference badges.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { inPage, screenshot, startApp } from './support/app.mjs';
import { mergesRepo, openGraph } from './support/graph.mjs';

const COLOURS = ['#4e79a7', '#f28e2b', '#59a14f', '#e15759', '#b07aa1', '#76b7b2', '#d4a017', '#ff9da7', '#9c755f', '#86bcb6'];

let app;
let repo;

before(async () => {
  app = await startApp();
  repo = mergesRepo(path.join(app.dir, 'repos', 'merges'));
  await app.driver.manage().window().setRect({ width: 1200, height: 900 });
  await openGraph(app.driver, repo);
});

after(async () => {
  if (app) await app.stop();
});

const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const near = (a, b) => channels(a).every((v, i) => Math.abs(v - channels(b)[i]) <= 16);

const call = (command, args) =>
  inPage(
    app.driver,
    `const [command, args, done] = arguments;
     window.webkit.messageHandlers.tarnwick.postMessage({ command, args }).then(done, (e) => done({ error: String(e) }));`,
    command,
    args,
  );

test('lanes, edges and dots are drawn in their colours, with a ring around HEAD', async () => {
  const { ok: summary } = await call('build_graph', { path: repo });
  assert.ok(summary.laneCount > COLOURS.length, `${summary.laneCount} lanes`);
  const { ok: page } = await call('graph_page', { path: repo, start: 0, count: 40 });
  // The colour of the canvas pixel at each row's dot, and just right of the
  // HEAD row's dot where its ring runs.
  const probe = await inPage(
    app.driver,
    `const [rows, done] = arguments;
     const canvas = document.querySelector('.graph-canvas');
     const ctx = canvas.getContext('2d');
     const r = canvas.width / canvas.getBoundingClientRect().width;
     const area = document.querySelector('.graph-scroll');
     const hex = (x, y) => '#' + [...ctx.getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data.slice(0, 3)]
       .map((v) => v.toString(16).padStart(2, '0')).join('');
     const laneX = (lane) => 12 + Math.min(lane, 15) * 14;
     const y = (i) => i * 28 - area.scrollTop + 14;
     const head = document.querySelector('.graph-row.is-head');
     const headIndex = Number(head.dataset.index);
     const headRow = rows.find((row) => row.index === headIndex);
     done({
       width: canvas.style.width,
       dots: rows.filter((row) => y(row.index) < area.clientHeight).map((row) => [row.lane, hex(laneX(row.lane), y(row.index))]),
       ring: [headRow.lane, hex(laneX(headRow.lane) + 7.5, y(headIndex))],
     });`,
    page.rows,
  );
  await screenshot(app.driver, 'graph-lanes');
  assert.equal(probe.width, `${24 + Math.min(summary.laneCount, 16) * 14}px`);
  assert.ok(probe.dots.length > 20);
  for (const [lane, colour] of probe.dots) assert.equal(colour, COLOURS[lane % 10], `dot of lane ${lane}`);
  // The ring is one anti-aliased line: allow its edge to blend a little.
  assert.ok(near(probe.ring[1], COLOURS[probe.ring[0] % 10]), `ring ${probe.ring[1]}`);
});

test('reference badges: checked-out branch in sync with its remote, tags, a branch ahead of its remote', async () => {
  const badges = await app.driver.executeScript(
    `return [...document.querySelectorAll('.graph-row')].flatMap((row) =>
       [...row.querySelectorAll('.badge')].map((b) => ({
         row: row.querySelector('.summary').textContent,
         head: row.classList.contains('is-head'),
         kind: ['localBranch', 'remoteBranch', 'tag'].find((k) => b.classList.contains(k)),
         checkedOut: b.classList.contains('head'),
         text: b.textContent.trim(),
         title: b.title,
       })));`,
  );
  const byText = Object.fromEntries(badges.map((b) => [b.text, b]));
  assert.deepEqual(byText.main, {
    row: 'Merge feature-10',
    head: true,
    kind: 'localBranch',
    checkedOut: true,
    text: 'main',
    title: 'main — tracks origin/main, in sync — checked out',
  });
  assert.equal(byText['origin/main'], undefined);
  assert.equal(byText['v1.0'].row, 'Merge feature-10');
  assert.equal(byText['feature-11'].title, 'feature-11 — tracks origin/feature-11, 1 ahead');
  assert.equal(byText['origin/feature-11'].row, 'feature-11: step 2');
  assert.equal(byText['feature-12'].kind, 'localBranch');
  const bold = await app.driver.executeScript(
    `return [...document.querySelectorAll('.graph-row .summary')].filter((s) => getComputedStyle(s).fontWeight === '700').map((s) => s.textContent);`,
  );
  assert.deepEqual(bold, ['Merge feature-10']);
});
