// The history side's panels on a fixture repository, each checked against
// git: commit details and signatures, the comparison, the stash panel, the
// graph search and the selection bar, file history and blame, and incoming
// commits with their pull.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { clickText, prepareRoot, removeRoot, setInput } from './support/page.mjs';
import { namedWaitFor as waitFor, shots as shotsOf, startDark } from './support/screens.mjs';
import { clickRow, git, historyRepo, makeSigningKey, readDetails, upstreamAhead } from './support/history.mjs';


let app;
let root;
let repo;
let remote;
let ids;

before(async () => {
  const tab = (dir) => path.join(dir, 'repos', 'hist');
  root = prepareRoot({ config: { 'tabs.json': (dir) => ({ tabs: [tab(dir)], active: tab(dir) }) } });
  // The program verifies signatures with this home's keys too.
  process.env.GNUPGHOME = path.join(root, 'gnupg');
  const key = makeSigningKey(process.env.GNUPGHOME);
  ({ repo, remote, ids } = historyRepo(root, key));
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('hist')", 'the repository tab', 30_000);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
});

after(async () => {
  if (app) await app.stop({ keep: true });
  // The key generation started an agent for the temporary GnuPG home.
  if (process.env.GNUPGHOME) execFileSync('gpgconf', ['--kill', 'all'], { stdio: 'ignore' });
  if (root) await removeRoot(root);
});

const lines = (text) => text.split('\n').filter(Boolean);

const shots = (name) => shotsOf(app.driver, name);

async function waitDetails(summary) {
  await waitFor(
    app.driver,
    `const p = document.querySelector('.change-set.commit');
     return p && p.querySelector('.summary')?.textContent === arguments[0] && !!p.querySelector('.cs-toolbar');`,
    `the details of ${summary}`,
    15_000,
    summary,
  );
  return readDetails(app.driver);
}

test('selecting a commit shows its message, author, date, parents and files with the first file\'s diff', async () => {
  await clickRow(app.driver, 'Add parser');
  const d = await waitDetails('Add parser');
  const id = ids.parser;
  assert.equal(d.id, id.slice(0, 8));
  assert.equal(d.body, git(repo, ['show', '-s', '--format=%b', id]).trimEnd());
  assert.equal(d.author, git(repo, ['show', '-s', '--format=%an', id]).trim());
  assert.ok(d.when.length > 0, 'the author date is in the title');
  assert.deepEqual(d.parents, lines(git(repo, ['show', '-s', '--format=%P', id])).join(' ').split(' '));
  const files = lines(git(repo, ['show', '--format=', '--name-only', id])).sort();
  assert.equal(d.listTitle, `Files (${files.length})`);
  assert.deepEqual(d.files, files);
  assert.ok(d.selected && d.diffFile === d.selected, 'the selected file\'s diff shows');
  await shots('details-panel');

  // Escape restores a maximised diff first and only then clears the selection.
  const escape = () =>
    app.driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));");
  await app.driver.executeScript("document.querySelector('.change-set.commit .max-btn').click();");
  await waitFor(app.driver, "return !!document.querySelector('.change-set.commit .max-btn.active') && !document.querySelector('.change-set.commit .details-block')", 'the maximised diff');
  await escape();
  await waitFor(app.driver, "return !document.querySelector('.change-set.commit .max-btn.active') && !!document.querySelector('.change-set.commit .details-block')", 'the restored panel');
  assert.equal(await app.driver.executeScript("return document.querySelectorAll('.graph-row.selected').length"), 1);
  await escape();
  await waitFor(app.driver, "return !document.querySelector('.change-set.commit')", 'the cleared selection');
});

test('a commit signed with a good key shows the verified badge; an unsigned one shows none', async () => {
  await clickRow(app.driver, 'Signed change');
  const signed = await waitDetails('Signed change');
  assert.equal(signed.badge, '✓ Verified');
  await waitFor(app.driver, "return !!document.querySelector('.change-set.commit .signature')", 'the signature line');
  assert.match((await readDetails(app.driver)).signature, /^Verified signature · Sig Ner <signer@example.com>$/);
  await screenshot(app.driver, 'details-signed');

  await clickRow(app.driver, 'Tidy readme');
  const plain = await waitDetails('Tidy readme');
  assert.equal(plain.badge, null);
  assert.equal(plain.signature, null);
});

/** Clears the search, types a query in a mode and waits for its results; returns the ids shown. */
async function search(mode, query) {
  const labels = { commits: 'Commits', code: 'Code Changes', path: 'File / Path', regex: 'Diff Regex' };
  // Clearing first hides the list, so the list that shows next answers this query.
  await app.driver.executeScript("document.querySelector('.history-bar .clear')?.click();");
  await waitFor(app.driver, "return !document.querySelector('.filtered-list')", 'the cleared results');
  await app.driver.executeScript("document.querySelector('.history-bar .mode-btn').click();");
  await clickText(app.driver, '.search-mode-menu .mode-item', labels[mode]);
  await setInput(app.driver, '.history-bar .search-input', query);
  await waitFor(app.driver, "return !!document.querySelector('.filtered-list')", `the results of ${query}`);
  return app.driver.executeScript(
    "return [...document.querySelectorAll('.filtered-list .result')].map((r) => r.dataset.id);",
  );
}

test('each search mode finds what git log finds', async () => {
  const cases = [
    ['commits', 'Tidy', ['log', '--all', '--exclude=refs/stash', '-i', '--grep=Tidy', '--format=%H']],
    ['commits', 'Bobbington', ['log', '--all', '--exclude=refs/stash', '--author=Bobbington', '--format=%H']],
    ['code', 'needle_code_xyz', ['log', '--all', '--exclude=refs/stash', '-S', 'needle_code_xyz', '--format=%H']],
    ['path', 'docs/notes.txt', ['log', '--all', '--exclude=refs/stash', '--format=%H', '--', 'docs/notes.txt']],
  ];
  for (const [mode, query, args] of cases) {
    const shown = await search(mode, query);
    assert.deepEqual([...shown].sort(), lines(git(repo, args)).sort(), `${mode} ${query}`);
    if (mode === 'code') {
      await screenshot(app.driver, 'search-code-results');
      await app.driver.executeScript(
        "document.querySelector(`.filtered-list .result[data-id='${arguments[0]}']`).click();",
        ids.parser,
      );
      const d = await waitDetails('Add parser');
      await waitFor(app.driver, "return document.querySelectorAll('.change-set.commit .file-btn.search-match').length > 0", 'the marked file');
      const marked = (await readDetails(app.driver)).marked;
      assert.deepEqual(marked, ['src/parser.txt']);
      await waitFor(
        app.driver,
        "return document.querySelector('.change-set.commit .cs-toolbar .file-name')?.getAttribute('title') === 'src/parser.txt'",
        'the matching file opened first',
      );
      assert.ok(d);
    }
  }
  await shots('search-results');
});

test('Escape in the search input clears it and scrolls the graph back to the selected commit', async () => {
  await search('commits', 'Initial');
  await app.driver.executeScript(
    "document.querySelector(`.filtered-list .result[data-id='${arguments[0]}']`).click();",
    ids.root,
  );
  await waitDetails('Initial layout');
  await app.driver.executeScript("const a = document.querySelector('.graph-scroll'); if (a) a.scrollTop = 0;");
  await app.driver.executeScript(
    `const input = document.querySelector('.history-bar .search-input');
     input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`,
  );
  await waitFor(
    app.driver,
    "return document.querySelector('.history-bar .search-input').value === '' && !document.querySelector('.filtered-list')",
    'the cleared search',
  );
  await waitFor(
    app.driver,
    `const row = document.querySelector('.graph-row.selected');
     const area = document.querySelector('.graph-scroll') ?? row?.parentElement;
     if (!row) return false;
     const r = row.getBoundingClientRect(), a = area.getBoundingClientRect();
     return r.top >= a.top && r.bottom <= a.bottom;`,
    'the selected row in view',
  );
  // The commit stays selected.
  assert.equal((await readDetails(app.driver)).summary, 'Initial layout');
});

test('a merge in the multi-selection disables the selection bar\'s actions', async () => {
  await clickRow(app.driver, 'Merge feature');
  await clickRow(app.driver, 'Tidy readme', { ctrl: true });
  await waitFor(app.driver, "return !!document.querySelector('.selection-bar')", 'the selection bar');
  const bar = await app.driver.executeScript(`
    const bar = document.querySelector('.selection-bar');
    return {
      count: bar.querySelector('.count').textContent,
      disabled: [...bar.querySelectorAll('.actions button')].map((b) => b.disabled),
      note: bar.querySelector('.note')?.textContent ?? null,
    };`);
  assert.deepEqual(bar, {
    count: '2 commits selected',
    disabled: [true, true, true, false],
    note: "Merge commits can't be cherry-picked, squashed, or reverted here.",
  });
  await screenshot(app.driver, 'selection-bar-merge');

  await clickRow(app.driver, 'Rename notes');
  await clickRow(app.driver, 'Add parser', { ctrl: true });
  await waitFor(
    app.driver,
    "return [...document.querySelectorAll('.selection-bar .actions button')].every((b) => !b.disabled)",
    'enabled actions without a merge',
  );
  await app.driver.executeScript("document.querySelector('.selection-bar .close').click();");
});

async function openStash(index) {
  await app.driver.executeScript(
    "document.querySelector('.sidebar .stash[data-index=\"' + arguments[0] + '\"]').click();",
    index,
  );
  await waitFor(app.driver, "return !!document.querySelector('.change-set.stash .file-btn')", 'the stash files');
}

const stashCount = () => lines(git(repo, ['stash', 'list'])).length;
const changed = () => lines(git(repo, ['status', '--porcelain'])).map((l) => l.slice(3)).sort();

test('the stash panel filters its files, Drop asks twice and pointer-leave cancels', async () => {
  await openStash(1);
  const want = lines(git(repo, ['stash', 'show', '--name-only', 'stash@{1}'])).sort();
  assert.equal(want.length, 5);
  const title = () => app.driver.executeScript("return document.querySelector('.change-set.stash .list-title').textContent");
  assert.equal(await title(), 'Files in stash (5)');
  await setInput(app.driver, '.change-set.stash .filter input', 'APP');
  await waitFor(app.driver, "return document.querySelector('.change-set.stash .list-title').textContent === 'Files in stash (2 / 5)'", 'the filtered title');
  await shots('stash-panel');
  await setInput(app.driver, '.change-set.stash .filter input', 'zzz');
  await waitFor(app.driver, `return document.querySelector('.change-set.stash .note')?.textContent === 'No files match "zzz".'`, 'the no-match text');

  await openStash(0);
  const drop = ".change-set.stash .action-btn.danger";
  await app.driver.executeScript(`document.querySelector('${drop}').click();`);
  assert.equal(await app.driver.executeScript(`return document.querySelector('${drop}').textContent`), 'Confirm Drop?');
  await app.driver.executeScript(`document.querySelector('${drop}').dispatchEvent(new PointerEvent('pointerleave'));`);
  await waitFor(app.driver, `return document.querySelector('${drop}').textContent === 'Drop'`, 'the cancelled drop');
  assert.equal(stashCount(), 2);
  await app.driver.executeScript(`document.querySelector('${drop}').click();`);
  await app.driver.executeScript(`document.querySelector('${drop}').click();`);
  await waitFor(app.driver, "return !document.querySelector('.change-set.stash')", 'the closed panel');
  assert.equal(stashCount(), 1);
  assert.match(git(repo, ['stash', 'list']), /five files/);
});

test('Apply and Pop do what git stash apply and pop do', async () => {
  const files = lines(git(repo, ['stash', 'show', '--name-only', 'stash@{0}'])).sort();
  await openStash(0);
  await clickText(app.driver, '.change-set.stash .action-btn', 'Apply');
  await waitFor(app.driver, "return !document.querySelector('.change-set.stash')", 'the panel closed after apply');
  assert.deepEqual(changed(), files);
  assert.equal(stashCount(), 1);
  git(repo, ['reset', '-q', '--hard']);

  await waitFor(app.driver, "return !!document.querySelector('.sidebar .stash')", 'the stash in the sidebar');
  await openStash(0);
  await clickText(app.driver, '.change-set.stash .action-btn', 'Pop');
  await waitFor(app.driver, "return !document.querySelector('.change-set.stash')", 'the panel closed after pop');
  assert.deepEqual(changed(), files);
  assert.equal(stashCount(), 0);
  git(repo, ['reset', '-q', '--hard']);
});

/** Selects the commit `summary` and, in its panel, the file `file`, waiting for that file's diff. */
async function pickFile(summary, file) {
  await clickRow(app.driver, summary);
  await waitDetails(summary);
  // The header shows before the commit's file list has arrived.
  const button = "document.querySelector(`.change-set.commit .file-btn[data-path='${arguments[0]}']`)";
  await waitFor(app.driver, `return !!${button};`, `the file ${file} in the list`, 15_000, file);
  await app.driver.executeScript(`${button}.click();`, file);
  await waitFor(
    app.driver,
    "return document.querySelector('.change-set.commit .cs-toolbar .file-name')?.getAttribute('title') === arguments[0]",
    `the diff of ${file}`,
    15_000,
    file,
  );
}

async function openInsight(summary, file, mode) {
  await pickFile(summary, file);
  await clickText(app.driver, '.change-set.commit .cs-toolbar .insight', mode === 'blame' ? 'Blame' : 'History');
  await waitFor(app.driver, "return !!document.querySelector('.modal.file-history')", 'the file history dialog');
}

const closeDialog = () => app.driver.executeScript("document.querySelector('.modal.file-history .close').click();");

test('file history of a renamed file and blame of a file with many authors match git', async () => {
  await openInsight('Tidy readme', 'docs/renamed.txt', 'history');
  await waitFor(app.driver, "return document.querySelectorAll('.modal.file-history .history-row').length > 0", 'the history rows');
  const history = await app.driver.executeScript(
    "return [...document.querySelectorAll('.modal.file-history .history-row')].map((r) => r.dataset.id);",
  );
  assert.deepEqual(history, lines(git(repo, ['log', '--follow', '--format=%H', '--', 'docs/renamed.txt'])));
  await closeDialog();

  await openInsight('Tidy readme', 'blame.txt', 'blame');
  await waitFor(app.driver, "return document.querySelectorAll('.modal.file-history .blame-line').length === 6", 'six blame lines');
  const shown = await app.driver.executeScript(
    "return [...document.querySelectorAll('.modal.file-history .blame-line')].map((r) => [Number(r.dataset.line), r.dataset.id]);",
  );
  const porcelain = git(repo, ['blame', '--porcelain', 'blame.txt']);
  const want = [...porcelain.matchAll(/^([0-9a-f]{40}) \d+ (\d+)/gm)].map((m) => [Number(m[2]), m[1]]);
  assert.deepEqual(shown, want);
  assert.ok(new Set(want.map((w) => w[1])).size >= 4, 'four authors changed the file');
  await shots('blame-view');
  await closeDialog();
});

test('a refresh of the repository keeps the commit shown and the file picked in it', async () => {
  await pickFile('Tidy readme', 'docs/renamed.txt');
  const shown = () =>
    app.driver.executeScript("return document.querySelector('.change-set.commit .cs-toolbar .file-name')?.getAttribute('title')");
  const badge = (name) =>
    `return [...document.querySelectorAll('.graph-row')].some((r) => r.textContent.includes(${JSON.stringify(name)}))`;
  // A tag made outside the program: the watcher reports it and the window re-reads the repository.
  git(repo, ['tag', 'refresh-probe']);
  await waitFor(app.driver, badge('refresh-probe'), 'the new tag in the graph');
  assert.equal(await shown(), 'docs/renamed.txt');
  git(repo, ['tag', '-d', 'refresh-probe']);
  await waitFor(app.driver, `${badge('refresh-probe').replace('return ', 'return !')}`, 'the tag gone from the graph');
  assert.equal(await shown(), 'docs/renamed.txt');
});

test('blame of a binary file shows the refusal; a 10,000-line blame builds only the rows in view', async () => {
  await openInsight('Initial layout', 'logo.bin', 'blame');
  await waitFor(
    app.driver,
    "return document.querySelector('.modal.file-history .error')?.textContent === 'cannot blame binary file logo.bin'",
    'the refusal text',
  );
  await closeDialog();

  await openInsight('Initial layout', 'big.txt', 'blame');
  await waitFor(app.driver, "return document.querySelectorAll('.modal.file-history .blame-line').length > 0", 'the first blame rows', 30_000);
  const built = await app.driver.executeScript("return document.querySelectorAll('.modal.file-history .blame-line').length");
  assert.ok(built < 400, `${built} rows built of 10,000`);
  await app.driver.executeScript("const l = document.querySelector('.modal.file-history .blame-rows'); l.scrollTop = l.scrollHeight;");
  await waitFor(app.driver, "return !!document.querySelector('.modal.file-history .blame-line[data-line=\"10000\"]')", 'the last line');
  await closeDialog();
});

test('incoming commits from the upstream show "Pull (2)" and pulling brings them in', async () => {
  const head = upstreamAhead(root, repo, remote);
  await app.driver.executeScript(
    "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F5', bubbles: true, cancelable: true }));",
  );
  await waitFor(app.driver, "return document.querySelector('.incoming')?.textContent.includes('2 incoming')", 'the incoming count');
  await app.driver.executeScript("document.querySelector('.incoming').click();");
  await waitFor(app.driver, "return document.querySelectorAll('.modal.incoming-commits .commit').length === 2", 'two incoming commits');
  const dialog = await app.driver.executeScript(`
    const d = document.querySelector('.modal.incoming-commits');
    return { pull: d.querySelector('.pull').textContent.trim(), rows: [...d.querySelectorAll('.line1')].map((l) => l.textContent.trim()) };`);
  assert.equal(dialog.pull, 'Pull (2)');
  assert.deepEqual(
    dialog.rows.map((r) => r.replace(/^\S+ /, '')),
    lines(git(repo, ['log', '--format=%s', 'HEAD..origin/main'])),
  );
  await screenshot(app.driver, 'incoming-commits');
  await app.driver.executeScript("document.querySelector('.modal.incoming-commits .pull').click();");
  await waitFor(app.driver, "return !document.querySelector('.modal.incoming-commits')", 'the closed dialog');
  for (let i = 0; i < 100 && git(repo, ['rev-parse', 'HEAD']).trim() !== head; i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(git(repo, ['rev-parse', 'HEAD']).trim(), head);
});

test('comparing two commits lists the files of git diff --name-status, and swapping reverses it', async () => {
  const [from, to] = [ids.root, ids.tidy];
  const query = new URLSearchParams({ path: repo, from, to, fromLabel: 'root' });
  await app.driver.get(`app://localhost/details-harness.html?${query}`);
  const read = () =>
    app.driver.executeScript(
      "return [...document.querySelectorAll('.change-set.compare .file-btn')].map((b) => [b.querySelector('.status').textContent, b.dataset.path]).sort((a, b) => a[1] < b[1] ? -1 : 1);",
    );
  const expected = (a, b) =>
    lines(git(repo, ['diff', '--name-status', a, b]))
      .map((l) => l.split('\t'))
      .map((p) => [p[0][0], p[p.length - 1]])
      .sort((x, y) => (x[1] < y[1] ? -1 : 1));
  await waitFor(app.driver, "return document.querySelectorAll('.change-set.compare .file-btn').length > 0", 'the compared files');
  assert.deepEqual(await read(), expected(from, to));
  assert.equal(
    await app.driver.executeScript("return document.querySelector('.change-set.compare .range').textContent"),
    `root..${to.slice(0, 8)}`,
  );
  await shots('comparison');
  await app.driver.executeScript("document.querySelector('.change-set.compare .swap').click();");
  await waitFor(
    app.driver,
    `return document.querySelector('.change-set.compare .range').textContent === arguments[0]`,
    'the swapped range',
    15_000,
    `${to.slice(0, 8)}..root`,
  );
  await waitFor(app.driver, "return document.querySelectorAll('.change-set.compare .file-btn').length > 0", 'the swapped files');
  assert.deepEqual(await read(), expected(to, from));
});

test('dark appearance: details, search results, blame and comparison', async () => {
  await app.stop({ keep: true });
  app = null;
  app = await startDark(root, 'hist');
  assert.equal(await app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
  await clickRow(app.driver, 'Add parser');
  await waitDetails('Add parser');
  await shots('dark-details-panel');
  await search('commits', 'an');
  await shots('dark-search-results');
  await app.driver.executeScript("document.querySelector('.history-bar .clear')?.click();");
  await openInsight('Tidy readme', 'blame.txt', 'blame');
  await waitFor(app.driver, "return document.querySelectorAll('.modal.file-history .blame-line').length === 6", 'six blame lines');
  await shots('dark-blame-view');
  await closeDialog();
  const query = new URLSearchParams({ path: repo, from: ids.root, to: ids.tidy, fromLabel: 'root' });
  await app.driver.get(`app://localhost/details-harness.html?${query}`);
  await waitFor(app.driver, "return document.querySelectorAll('.change-set.compare .file-btn').length > 0", 'the compared files');
  await shots('dark-comparison');
});
