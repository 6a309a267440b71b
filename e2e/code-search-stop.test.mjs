// The code search on a history git takes a long while to search, watched
// through the process list: typing on stops the search git is running, the
// Stop button ends it, the repository answers other commands meanwhile, and
// closing the window leaves no git search behind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot } from './support/app.mjs';
import { bigBlobsRepo } from './support/graph.mjs';
import { clickRow, readDetails } from './support/history.mjs';
import { clickText, prepareRoot, removeRoot, setInput, waitForValue } from './support/page.mjs';
import { namedWaitFor as waitFor, startOn } from './support/screens.mjs';

let app;
let root;
let repo;

before(async () => {
  const tab = (dir) => path.join(dir, 'repos', 'slow');
  root = prepareRoot({ config: { 'tabs.json': (dir) => ({ tabs: [tab(dir)], active: tab(dir) }) } });
  repo = bigBlobsRepo(tab(root), 300, 6, 1024);
  app = await startOn(root, 'slow');
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

/** The `-S` arguments of the git searches running in the fixture repository, sorted. */
function codeSearches() {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let args;
    try {
      args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
    } catch {
      continue;  // ended meanwhile
    }
    if (path.basename(args[0]) !== 'git' || !args.includes('log')) continue;
    if (!args.some((a) => a === repo || a.startsWith(`${repo}/`))) continue;
    found.push(...args.filter((a) => a.startsWith('-S')));
  }
  return found.sort();
}

async function expectSearches(want, what) {
  assert.deepEqual(await waitForValue(codeSearches, want, 20_000), want, what);
}

const searching = () => app.driver.executeScript("return !!document.querySelector('.history-bar .searching')");

test('typing on stops the running code search, Stop ends it, and the repository answers meanwhile', async () => {
  await app.driver.executeScript("document.querySelector('.history-bar .mode-btn').click();");
  await clickText(app.driver, '.search-mode-menu .mode-item', 'Code Changes');
  await setInput(app.driver, '.history-bar .search-input', 'zzq1');
  await expectSearches(['-Szzq1'], 'the first search runs');
  assert.equal(await searching(), true, 'the bar shows the search running');
  await screenshot(app.driver, 'code-search-running');

  // Git searches with the repository free: a commit's details show meanwhile.
  await clickRow(app.driver, 'commit 295');
  await waitFor(app.driver, "return document.querySelector('.change-set.commit .summary')?.textContent === 'commit 295'", 'the details during the search', 15_000);
  assert.equal((await readDetails(app.driver)).summary, 'commit 295');
  assert.deepEqual(codeSearches(), ['-Szzq1'], 'the search went on meanwhile');

  await setInput(app.driver, '.history-bar .search-input', 'zzq12');
  await expectSearches(['-Szzq12'], 'the newer query replaced the older search');

  await app.driver.executeScript("document.querySelector('.history-bar .search-stop').click();");
  await expectSearches([], 'Stop ended the search');
  assert.equal(await searching(), false, 'the bar no longer shows a search running');
  assert.equal(await app.driver.executeScript("return document.querySelector('.error-bar')?.textContent ?? ''"), '', 'no error shows');
});

test('closing the window during a code search leaves no git search running', async () => {
  await setInput(app.driver, '.history-bar .search-input', 'zzq3');
  await expectSearches(['-Szzq3'], 'the search runs');
  const started = Date.now();
  const closing = app;
  app = null;
  await closing.stop({ keep: true });
  console.log(`closing the window during a search took ${Date.now() - started} ms`);
  await expectSearches([], 'no search outlives the window');
});
