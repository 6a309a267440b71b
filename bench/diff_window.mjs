// How long the window takes to show the first rows of a 100,000-line diff
// (every line of a 50,000-line file rewritten) after the file is selected in
// the working tree view: from the click until a row with its text has been
// painted. The goal is under one second. The first selection of a session
// is printed apart from the median of later ones (the page's code is cold
// then). Run by scripts/bench under its own Xvfb, with APP_BIN naming the
// built program:
//   APP_BIN=build/tarnwick xvfb-run -a node bench/diff_window.mjs
import path from 'node:path';
import { startApp, waitForPage } from '../e2e/support/app.mjs';
import { setIdentity, showChanges, waitRows, writeFile } from '../e2e/support/changes.mjs';
import { timeFirstRows } from '../e2e/support/diff.mjs';
import { prepareRoot, removeRoot, waitFor } from '../e2e/support/page.mjs';

const LINES = 50_000;
const ROUNDS = 5;
const GOAL_SECONDS = 1;
const text = (word) =>
  Array.from({ length: LINES }, (_, i) => `row ${i + 1}: the quick brown fox ${word} over the lazy dog`).join('\n') + '\n';

function report(name, ours) {
  const cell = (v) => v.toFixed(4).padStart(9);
  console.log(`${name.padEnd(48)} ours ${cell(ours)} s   goal ${cell(GOAL_SECONDS)} s   ratio ${(ours / GOAL_SECONDS).toFixed(3).padStart(6)}`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const root = prepareRoot({
  repos: { work: { 'big.txt': text('jumps'), 'small.txt': 'small\n' } },
  config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'work')], active: path.join(dir, 'repos', 'work') }) },
});
const repo = path.join(root, 'repos', 'work');
setIdentity(repo);
let app;
try {
  app = await startApp({ dir: root, quiet: true });
  const { driver } = app;
  await waitForPage(driver);
  await waitFor(driver, "return document.title.startsWith('work')", 'the repository tab');
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  writeFile(repo, 'big.txt', text('leaps'));
  writeFile(repo, 'small.txt', 'changed\n');
  await showChanges(driver);
  await waitRows(driver, [], ['big.txt', 'small.txt']);
  // Let the status reads that the change on disk started settle first.
  await new Promise((resolve) => setTimeout(resolve, 3000));

  const seconds = async () => {
    const ms = await timeFirstRows(driver, 'big.txt', 'row 1: ');
    if (ms < 0) throw new Error('the working tree view does not list big.txt');
    return ms / 1000;
  };
  const first = await seconds();
  const later = [];
  for (let i = 0; i < ROUNDS; i++) {
    await timeFirstRows(driver, 'small.txt', 'changed');
    later.push(await seconds());
  }
  report('first diff rows in the window, 100,000 lines', median(later));
  report('  (first selection of the session)', first);
  console.log(`  all selections: ${[first, ...later].map((s) => s.toFixed(3)).join(' ')} s`);
} finally {
  if (app) await app.stop({ keep: true });
  await removeRoot(root);
}
