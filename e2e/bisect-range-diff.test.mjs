// Bisect and range-diff in the window, each checked against git: a session
// started from the graph's row menu and driven with the bar's Good/Bad to
// the planted bad commit, whose Jump selects it in the graph, then Finish &
// Reset; a session started from an older bad commit, which tests nothing yet
// and whose Mark Good on the tip git refuses (its text, no result); the same
// found by a script run from the bar's panel; the range diff dialog from the
// palette (the last rewrite of HEAD, as git pairs it) and on a rebased branch
// (the first modified entry selected with its diff).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { prepareRoot, pressKey, removeRoot, setInput } from './support/page.mjs';
import { namedWaitFor as waitFor, shots as shotsOf, startDark, startOn } from './support/screens.mjs';
import { git, mouse, pickMenu, rowOf } from './support/refs.mjs';

const COMMITS = 64;
const BAD_AT = 41;

let app;
let root;
let repo;

function commitFile(dir, file, text, message) {
  fs.writeFileSync(path.join(dir, file), text);
  git(dir, 'add', '-A');
  git(dir, 'commit', '-q', '-m', message);
}

/**
 * main: 64 commits "change N" writing N to "n"; "change 41" adds the file
 * "bug", which later commits keep. "before" and "topic" carry the same three
 * commits before and after a rework ("two" reworded, "three" changed).
 */
function bisectRepo(dir) {
  fs.mkdirSync(dir, { recursive: true });
  git(dir, 'init', '-q', '-b', 'main');
  git(dir, 'config', 'user.name', 'Ann Example');
  git(dir, 'config', 'user.email', 'ann@example.com');
  for (let i = 1; i <= COMMITS; i++) {
    if (i === BAD_AT) fs.writeFileSync(path.join(dir, 'bug'), 'broken\n');
    commitFile(dir, 'n', `${i}\n`, `change ${i}`);
  }
  git(dir, 'checkout', '-q', '-b', 'before');
  commitFile(dir, 'one.txt', 'one\n', 'one');
  commitFile(dir, 'two.txt', 'two\n', 'two');
  const lines = Array.from({ length: 10 }, (_, i) => `${i + 1}`);
  commitFile(dir, 'three.txt', `${lines.join('\n')}\n`, 'three');
  git(dir, 'checkout', '-q', '-b', 'topic', 'before~2');
  git(dir, 'cherry-pick', 'before~1');
  git(dir, 'commit', '-q', '--amend', '-m', 'two, reworded');
  lines[4] = 'five, changed';
  commitFile(dir, 'three.txt', `${lines.join('\n')}\n`, 'three');
  git(dir, 'checkout', '-q', 'main');
  return dir;
}

before(async () => {
  root = prepareRoot({
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'bisect')], active: path.join(dir, 'repos', 'bisect') }) },
  });
  repo = bisectRepo(path.join(root, 'repos', 'bisect'));
  app = await startOn(root, 'bisect');
  await waitFor(app.driver, "return document.querySelectorAll('.graph-row').length >= 6", 'the graph');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const planted = () => git(repo, 'rev-parse', `main~${COMMITS - BAD_AT}`);
const shown = (css) => app.driver.executeScript('return !!document.querySelector(arguments[0])', css);
const textOf = (css) => app.driver.executeScript("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null", css);

/** Scrolls the graph to its end and opens the row menu of "change 1", the root. */
async function rootRowMenu() {
  await app.driver.executeScript("const a = document.querySelector('.graph-scroll'); a.scrollTop = a.scrollHeight;");
  await mouse(app.driver, await rowOf(app.driver, 'change 1'), 'contextmenu');
  await waitFor(app.driver, "return !!document.querySelector('.context-menu.row-menu')", 'the row menu');
}

/** What git says of the session: the count of candidates left. */
function gitCount() {
  const good = git(repo, 'for-each-ref', '--format=%(objectname)', 'refs/bisect/good*').split('\n').filter(Boolean);
  return Number(git(repo, 'rev-list', '--count', 'refs/bisect/bad', '--not', ...good));
}

/** Starts a session on the root as good and HEAD as bad, then marks by the checked-out state until the result. */
async function bisectToResult({ shotsName = null } = {}) {
  await rootRowMenu();
  await pickMenu(app.driver, 'Bisect: Mark as known Good…');
  let testing = '';
  for (let step = 0; step < 12; step++) {
    const state = await waitFor(
      app.driver,
      `if (document.querySelector('.bisect-bar .first-bad-card')) return 'found';
       const code = document.querySelector('.bisect-bar .main-row code')?.textContent;
       return code && code !== arguments[0] && !document.querySelector('.bisect-bar button:disabled') ? code : null;`,
      'the bar on the next commit',
      30_000,
      testing,
    );
    if (state === 'found') return;
    testing = state;
    const head = git(repo, 'rev-parse', 'HEAD');
    assert.ok(head.startsWith(testing), 'the bar tests the checked-out commit');
    const n = gitCount();
    const steps = n < 2 ? 0 : Math.ceil(Math.log2(n));
    await waitFor(
      app.driver,
      "return document.querySelector('.bisect-bar .estimate')?.textContent === arguments[0]",
      'the estimate',
      10_000,
      `~${steps} ${steps === 1 ? 'step' : 'steps'} left (${n} revisions)`,
    );
    if (step === 1 && shotsName) await shotsOf(app.driver, shotsName);
    const bad = fs.existsSync(path.join(repo, 'bug'));
    await app.driver.executeScript(
      "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === arguments[0]).click();",
      bad ? 'Mark Bad' : 'Mark Good',
    );
  }
  assert.fail('the session did not end in a result');
}

test('a session from the graph driven with Good/Bad reaches the planted commit; Jump selects it; Finish resets', async () => {
  const headBefore = git(repo, 'rev-parse', 'HEAD');
  await bisectToResult({ shotsName: 'bisect-bar-session' });
  const id = planted();
  const card = await textOf('.bisect-bar .first-bad-card');
  const shortId = await textOf('.bisect-bar .first-bad-card code');
  assert.ok(id.startsWith(shortId), `${shortId} names ${id}`);
  assert.match(card, new RegExp(`^First Bad Commit Found ${shortId} change ${BAD_AT} by Ann Example`));
  assert.match(git(repo, 'bisect', 'log'), new RegExp(`first bad commit: \\[${id}\\]`));
  await shotsOf(app.driver, 'bisect-bar-result');

  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Jump to Commit').click();",
  );
  await waitFor(app.driver, "return document.querySelector('.graph-row.selected')?.dataset.id === arguments[0]", 'the first bad commit selected', 15_000, id);

  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Finish & Reset Bisect').click();",
  );
  await waitFor(app.driver, "return !document.querySelector('.bisect-bar')", 'the bar gone');
  assert.equal(git(repo, 'rev-parse', 'HEAD'), headBefore);
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
  assert.throws(() => git(repo, 'bisect', 'log'), /not bisecting/);
});

test('a session from an older bad commit tests nothing yet; Mark Good on the tip is git\'s refusal, not a result', async () => {
  await app.driver.executeScript("document.querySelector('.graph-scroll').scrollTop = 0;");
  await mouse(app.driver, await rowOf(app.driver, 'change 60'), 'contextmenu');
  await waitFor(app.driver, "return !!document.querySelector('.context-menu.row-menu')", 'the row menu');
  await pickMenu(app.driver, 'Bisect from here (Mark as Bad)…');
  // git waits for a good commit: HEAD is still the tip, and nothing is under test.
  await waitFor(app.driver, "return document.querySelector('.bisect-bar .main-row')?.textContent.includes('waiting for good commit')", 'the waiting bar');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
  assert.equal(await shown('.bisect-bar .main-row code'), false);
  assert.equal(await shown('.graph-row .bisect-badge.testing'), false);
  await shotsOf(app.driver, 'bisect-bar-waiting');
  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Mark Good').click();",
  );
  await waitFor(app.driver, "return document.querySelector('.bisect-bar .bisect-error')?.textContent.includes('Some good revs are not ancestors of the bad rev')", 'git\'s refusal');
  assert.equal(await shown('.bisect-bar .first-bad-card'), false);
  await shotsOf(app.driver, 'bisect-bar-refused');
  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Abort').click();",
  );
  await waitFor(app.driver, "return !document.querySelector('.bisect-bar')", 'the bar gone');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
});

test('Run Script lets git test each commit with the script and finds the planted commit', async () => {
  await rootRowMenu();
  await pickMenu(app.driver, 'Bisect: Mark as known Good…');
  await waitFor(app.driver, "return !!document.querySelector('.bisect-bar .main-row .estimate')", 'the session');
  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Run Script…').click();",
  );
  await waitFor(app.driver, "return !!document.querySelector('[role=dialog][aria-label=\"Automate Bisect with Script\"] input')", 'the script panel');
  assert.equal(await app.driver.executeScript("return document.querySelector('[role=dialog] input').value"), 'npm test');
  await setInput(app.driver, '[role=dialog] input', 'test ! -f bug');
  await app.driver.executeScript(
    "[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Run Automated Bisect').click();",
  );
  await waitFor(app.driver, "return document.querySelector('[role=dialog] .console')?.textContent.includes('is the first bad commit')", 'the script\'s output', 60_000);
  await waitFor(app.driver, "return !!document.querySelector('.bisect-bar .first-bad-card')", 'the result card');
  assert.ok(planted().startsWith(await textOf('.bisect-bar .first-bad-card code')));
  assert.match(await textOf('[role=dialog] .console'), new RegExp(`${planted()} is the first bad commit`));
  await shotsOf(app.driver, 'bisect-script-panel');
  await app.driver.executeScript(
    "[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '✕').click();",
  );
  await waitFor(app.driver, "return !document.querySelector('[role=dialog]')", 'the panel closed');
  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Finish & Reset Bisect').click();",
  );
  await waitFor(app.driver, "return !document.querySelector('.bisect-bar')", 'the bar gone');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
});

/** Opens the range diff dialog from the palette. */
async function openRangeDiff() {
  await pressKey(app.driver, 'k', { ctrl: true });
  await waitFor(app.driver, "return !!document.querySelector('.palette-input')", 'the palette');
  await setInput(app.driver, '.palette-input', 'range diff');
  await app.driver.executeScript(
    "[...document.querySelectorAll('.palette .command-row')].find((r) => r.textContent.includes('Range Diff: Compare commit ranges')).click();",
  );
  await waitFor(app.driver, "return !!document.querySelector('[role=dialog][aria-label=\"Range Diff\"]')", 'the range diff dialog');
}

async function compareRebased() {
  // The dialog compares as it opens, and takes no other compare meanwhile.
  await waitFor(app.driver, "return document.querySelector('[role=dialog] .query .compare')?.disabled === false", 'the first compare done');
  const inputs = '[role=dialog][aria-label="Range Diff"] .query input';
  await app.driver.executeScript(
    `const [a, b] = document.querySelectorAll(arguments[0]);
     for (const [el, v] of [[a, 'main..before'], [b, 'main..topic']]) { el.value = v; el.dispatchEvent(new Event('input', { bubbles: true })); }`,
    inputs,
  );
  await app.driver.executeScript("document.querySelector('[role=dialog] .query .compare').click();");
  // The entries shown before stay until the answer comes.
  await waitFor(
    app.driver,
    "return document.querySelectorAll('.entry-item').length === 3 && document.querySelector('.entry-item.selected .entry-summary')?.textContent === 'two'",
    'the entries',
  );
}

/** The status of each pair git's range-diff prints for the two ranges, in order. */
function gitPairs(range1, range2) {
  return git(repo, 'range-diff', '--no-color', range1, range2)
    .split('\n')
    .filter((l) => /^ {0,3}\S+\s+\S+\s+[!<=>]\s/.test(l))
    .map((l) => ({ '=': 'equal', '!': 'modified', '<': 'deleted', '>': 'added' })[l.trim().split(/\s+/)[2]]);
}

const entryStatuses = () =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('.entry-item')].map((e) => [...e.classList].find((c) => ['equal', 'modified', 'deleted', 'added'].includes(c)))",
  );

test('the range diff dialog: the last rewrite of HEAD from the palette, then the rebased branch with its first modified entry', async () => {
  // It compares at once what only the old HEAD had with what only the new
  // one has (the last reset of a session moved HEAD), as git pairs them.
  const last = gitPairs('HEAD..HEAD@{1}', 'HEAD@{1}..HEAD');
  assert.ok(last.length > 0);
  await openRangeDiff();
  await waitFor(app.driver, "return document.querySelectorAll('.entry-item').length === arguments[0]", 'the last rewrite\'s entries', 20_000, last.length);
  assert.equal(await shown('[role=dialog] .error-banner'), false);
  assert.deepEqual(await entryStatuses(), last);

  await compareRebased();
  assert.equal(await shown('[role=dialog] .error-banner'), false);
  const pairs = gitPairs('main..before', 'main..topic');
  assert.deepEqual(await entryStatuses(), pairs);
  assert.deepEqual(pairs, ['equal', 'modified', 'modified']);
  assert.equal(await textOf('.entry-item.selected .entry-summary'), 'two');
  const lines = await app.driver.executeScript("return [...document.querySelectorAll('.range-diff-text .diff-line')].map((l) => l.textContent)");
  assert.ok(lines.some((l) => l.includes('two, reworded')), 'the reworded subject shows in the diff');
  await shotsOf(app.driver, 'range-diff-dialog');

  await app.driver.executeScript("document.querySelectorAll('.entry-item')[2].click();");
  await waitFor(app.driver, "return [...document.querySelectorAll('.range-diff-text .diff-line')].some((l) => l.textContent.includes('five, changed'))", 'the second change');
  await pressKey(app.driver, 'Escape');
  await waitFor(app.driver, "return !document.querySelector('[role=dialog]')", 'the dialog closed');

  // git names the commits by abbreviated ids; Jump selects the whole commit in the graph.
  await openRangeDiff();
  await compareRebased();
  await app.driver.executeScript("document.querySelectorAll('.entry-item')[2].click();");
  await app.driver.executeScript("document.querySelector('[role=dialog] button[title=\"Jump to new commit in graph\"]').click();");
  await waitFor(app.driver, "return !document.querySelector('[role=dialog]')", 'the dialog closed by the jump');
  const topic = git(repo, 'rev-parse', 'topic');
  await waitFor(app.driver, "return document.querySelector('.graph-row.selected')?.dataset.id === arguments[0]", 'the new commit selected', 15_000, topic);
});

test('dark appearance of the bisect bar and the range diff dialog', async () => {
  await app.stop({ keep: true });
  app = null;
  app = await startDark(root, 'bisect');
  await waitFor(app.driver, "return document.querySelectorAll('.graph-row').length >= 6", 'the graph');
  await bisectToResult({ shotsName: 'dark-bisect-bar-session' });
  await shotsOf(app.driver, 'dark-bisect-bar-result');
  await app.driver.executeScript(
    "[...document.querySelectorAll('.bisect-bar button')].find((b) => b.textContent.trim() === 'Finish & Reset Bisect').click();",
  );
  await waitFor(app.driver, "return !document.querySelector('.bisect-bar')", 'the bar gone');
  await openRangeDiff();
  await compareRebased();
  await shotsOf(app.driver, 'dark-range-diff-dialog');
});
