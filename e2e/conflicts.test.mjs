// The conflict editor on real merges, each result checked with git: a side per
// block then the merge commit, "both" and a block edited by hand, the whole
// file saved with markers left, and the merge tool configured in git.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { namedWaitFor as waitFor, shots as shotsOf, startDark, startOn } from './support/screens.mjs';
import { clickRow, git, setIdentity, showChanges, writeFile } from './support/changes.mjs';
import { countUnanswered, prepareRoot, removeRoot, setInput, waitAnswered, waitForValue } from './support/page.mjs';

const BASE = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india'];
const withLines = (changes) => BASE.map((l, i) => changes[i] ?? l).join('\n') + '\n';

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { conf: { 'c.txt': withLines({}), 'f.txt': withLines({}), 'g.txt': withLines({}), 'h.txt': withLines({}), 'm.txt': withLines({}) } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'conf')], active: path.join(dir, 'repos', 'conf') }) },
  });
  repo = path.join(root, 'repos', 'conf');
  setIdentity(repo);
  app = await startOn(root, 'conf');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

/** Makes `file` conflict in two blocks (lines 2 and 8) through a real merge of branch "side". */
function conflictIn(file) {
  git(repo, 'checkout', '-q', '-B', 'side', 'main');
  writeFile(repo, file, withLines({ 1: 'bravo-theirs', 7: 'hotel-theirs' }));
  git(repo, 'commit', '-qam', `side edits ${file}`);
  git(repo, 'checkout', '-q', 'main');
  writeFile(repo, file, withLines({ 1: 'bravo-ours', 7: 'hotel-ours' }));
  git(repo, 'commit', '-qam', `main edits ${file}`);
  assert.throws(() => git(repo, 'merge', 'side'));
}

async function openConflict(file) {
  await showChanges(app.driver);
  await waitFor(
    app.driver,
    "return [...document.querySelectorAll('.working-tree .group[data-staged=\"false\"] .file-btn')].some((b) => b.dataset.path === arguments[0])",
    `the conflicted ${file}`,
    15_000,
    file,
  );
  await countUnanswered(app.driver);
  await clickRow(app.driver, false, file);
  await waitBlocks(2);
  await expectNoError();
}

/**
 * The editor reads the file itself, and nothing else that opening a
 * conflicted file asks for may fail beside it: once every answer is in, no
 * error shows.
 */
async function expectNoError() {
  await waitAnswered(app.driver, 'to opening the conflicted file');
  const errors = await app.driver.executeScript(
    "return [...document.querySelectorAll('.working-tree .error, .error-bar')].map((e) => e.textContent.trim());",
  );
  assert.deepEqual(errors, []);
}

const waitBlocks = (n) =>
  waitFor(app.driver, `return document.querySelectorAll('.conflict-view .block').length === ${n} && !!document.querySelector('.conflict-view .bar .text')`, `${n} conflict blocks`);

/** Clicks a button of block `index` by its text. */
function blockButton(index, text) {
  return app.driver.executeScript(
    `const [i, text] = arguments;
     const block = document.querySelectorAll('.conflict-view .block')[i];
     const b = [...block.querySelectorAll('button')].find((x) => x.textContent.trim() === text);
     b.click();`,
    index,
    text,
  );
}

function barButton(text) {
  return app.driver.executeScript(
    `const b = [...document.querySelectorAll('.conflict-view .bar button')].find((x) => x.textContent.trim().startsWith(arguments[0]));
     b.click();`,
    text,
  );
}

const barText = () => app.driver.executeScript("return document.querySelector('.conflict-view .bar .text')?.textContent.trim()");

const shots = (name) => shotsOf(app.driver, name);

test('theirs on the second block, ours on the first, stage and commit: both parents, exactly the chosen sides', async () => {
  conflictIn('f.txt');
  await openConflict('f.txt');
  assert.equal(
    await barText(),
    '2 conflicts remaining — pick a side per block, edit a block by hand, or edit the whole file.',
  );
  const sides = await app.driver.executeScript(
    "return [...document.querySelectorAll('.conflict-view .block .side')].map((s) => s.textContent.replace(/\\s+/g, ' ').trim());",
  );
  assert.deepEqual(sides, [
    'Ours (current branch) bravo-ours',
    'Theirs (incoming) bravo-theirs',
    'Ours (current branch) hotel-ours',
    'Theirs (incoming) hotel-theirs',
  ]);
  await shots('conflict-editor');
  await blockButton(1, 'Take theirs');
  await waitBlocks(1);
  assert.match(await barText(), /^1 conflict remaining — /);
  await blockButton(0, 'Take ours');
  await waitFor(app.driver, "return document.querySelector('.conflict-view .bar .text')?.textContent.includes('All conflicts resolved.')", 'all resolved');
  assert.equal(fs.readFileSync(path.join(repo, 'f.txt'), 'utf8'), withLines({ 1: 'bravo-ours', 7: 'hotel-theirs' }));
  await shots('conflict-editor-resolved');
  await barButton('Stage file');
  await waitFor(app.driver, "return !document.querySelector('.conflict-view')", 'the editor closes after staging');
  assert.equal(git(repo, 'diff', '--name-only', '--diff-filter=U').trim(), '');

  await commitMerge();
  assert.equal(git(repo, 'show', 'HEAD:f.txt'), withLines({ 1: 'bravo-ours', 7: 'hotel-theirs' }));
  // git's "# Conflicts:" lines are comments of the prepared message, never part of the commit.
  assert.equal(git(repo, 'log', '-1', '--format=%B').trim(), "Merge branch 'side'");
});

/** Commits the merge with the message the composer proposes; waits until HEAD is the merge of main and side. */
async function commitMerge() {
  const main = git(repo, 'rev-parse', 'HEAD').trim();
  await waitFor(app.driver, "return document.querySelector('.commit-composer .summary')?.value !== ''", 'the merge message');
  await app.driver.executeScript("document.querySelector('.commit-composer .submit').click();");
  const parents = () => git(repo, 'log', '-1', '--format=%P').trim().split(' ');
  const want = [main, git(repo, 'rev-parse', 'side').trim()];
  assert.deepEqual(await waitForValue(parents, want, 15_000), want);
}

test('with another comment character configured, its comment lines stay out of the merge commit too', async () => {
  git(repo, 'config', 'core.commentChar', ';');
  try {
    conflictIn('c.txt');
    assert.match(fs.readFileSync(path.join(repo, '.git', 'MERGE_MSG'), 'utf8'), /^; Conflicts:$/m);
    await openConflict('c.txt');
    await blockButton(1, 'Take theirs');
    await waitBlocks(1);
    await blockButton(0, 'Take ours');
    await waitFor(app.driver, "return document.querySelector('.conflict-view .bar .text')?.textContent.includes('All conflicts resolved.')", 'all resolved');
    await barButton('Stage file');
    await waitFor(app.driver, "return !document.querySelector('.conflict-view')", 'the editor closes after staging');
    await commitMerge();
    assert.equal(git(repo, 'log', '-1', '--format=%B').trim(), "Merge branch 'side'");
  } finally {
    git(repo, 'config', '--unset', 'core.commentChar');
  }
});

test('"both" on one block and a hand edit of the other', async () => {
  conflictIn('g.txt');
  await openConflict('g.txt');
  await blockButton(0, 'Take both');
  await waitBlocks(1);
  await blockButton(0, 'Edit…');
  await waitFor(app.driver, "return document.querySelector('.conflict-view textarea.block-editor')?.value === 'hotel-ours\\nhotel-theirs'", 'the block editor with both sides');
  await setInput(app.driver, '.conflict-view textarea.block-editor', 'hotel-mine\nhotel-more');
  await blockButton(0, 'Save block');
  await waitFor(app.driver, "return document.querySelector('.conflict-view .bar .text')?.textContent.includes('All conflicts resolved.')", 'all resolved');
  const lines = BASE.slice();
  lines.splice(1, 1, 'bravo-ours', 'bravo-theirs');
  lines.splice(8, 1, 'hotel-mine', 'hotel-more');
  assert.equal(fs.readFileSync(path.join(repo, 'g.txt'), 'utf8'), lines.join('\n') + '\n');
  git(repo, 'merge', '--abort');
});

test('saving the whole file with markers left shows the blocks again; Ctrl+S saves it', async () => {
  conflictIn('h.txt');
  await openConflict('h.txt');
  await barButton('Edit whole file');
  await waitFor(app.driver, "return document.querySelector('.conflict-view textarea.raw')?.value.includes('<<<<<<<')", 'the raw file');
  const raw = await app.driver.executeScript("return document.querySelector('.conflict-view textarea.raw').value");
  // Settle the first block by hand, leave the second one's markers in.
  const edited = raw.replace(/<<<<<<<[^\n]*\nbravo-ours\n=======\nbravo-theirs\n>>>>>>>[^\n]*\n/, 'bravo-fixed\n');
  assert.notEqual(edited, raw);
  await setInput(app.driver, '.conflict-view textarea.raw', edited);
  const reached = await app.driver.executeScript(`
    const t = document.querySelector('.conflict-view textarea.raw');
    t.focus();
    let seen = false;
    const spy = (e) => { seen = !e.defaultPrevented; };
    window.addEventListener('keydown', spy);
    t.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
    window.removeEventListener('keydown', spy);
    return seen;`);
  assert.equal(reached, false, 'Ctrl+S stops at the editor with its default cancelled');
  await waitBlocks(1);
  assert.match(fs.readFileSync(path.join(repo, 'h.txt'), 'utf8'), /^alpha\nbravo-fixed\n[\s\S]*<<<<<<< /);
  git(repo, 'merge', '--abort');
});

test('the merge tool button starts the merge tool configured in git', async () => {
  const log = path.join(root, 'tool-args.log');
  const stub = path.join(root, 'stub-tool.sh');
  fs.writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\ncp "$3" "$4"\n`, { mode: 0o755 });
  git(repo, 'config', 'merge.tool', 'stub');
  git(repo, 'config', 'mergetool.stub.cmd', `'${stub}' "$BASE" "$LOCAL" "$REMOTE" "$MERGED"`);
  git(repo, 'config', 'mergetool.keepBackup', 'false');
  // git reads the trust setting of a configured tool per tool.
  git(repo, 'config', 'mergetool.stub.trustExitCode', 'true');
  conflictIn('m.txt');
  await openConflict('m.txt');
  await barButton('Merge Tool');
  await waitFor(app.driver, "return !document.querySelector('.conflict-view') || document.querySelector('.conflict-view .bar .text')?.textContent.includes('All conflicts resolved.')", 'the tool to finish');
  const args = fs.readFileSync(log, 'utf8').trim().split('\n');
  assert.equal(args.length, 4);
  assert.equal(args[3], 'm.txt');
  assert.match(args[2], /m_REMOTE_/);
  assert.equal(fs.readFileSync(path.join(repo, 'm.txt'), 'utf8'), withLines({ 1: 'bravo-theirs', 7: 'hotel-theirs' }));
  assert.equal(git(repo, 'diff', '--name-only', '--diff-filter=U').trim(), '');
  git(repo, 'merge', '--abort');
});

test('a file both sides added opens in the conflict editor with no error beside it, as a file both sides changed does', async () => {
  git(repo, 'checkout', '-q', '-B', 'side-added', 'main');
  writeFile(repo, 'added.txt', 'theirs\n');
  git(repo, 'add', 'added.txt');
  git(repo, 'commit', '-qm', 'side adds added.txt');
  git(repo, 'checkout', '-q', 'main');
  writeFile(repo, 'added.txt', 'ours\n');
  git(repo, 'add', 'added.txt');
  git(repo, 'commit', '-qm', 'main adds added.txt');
  assert.throws(() => git(repo, 'merge', 'side-added'));
  assert.equal(git(repo, 'status', '--porcelain', 'added.txt'), 'AA added.txt\n');
  await showChanges(app.driver);
  await waitFor(
    app.driver,
    "return [...document.querySelectorAll('.working-tree .group[data-staged=\"false\"] .file-btn')].some((b) => b.dataset.path === 'added.txt')",
    'the conflicted added.txt',
  );
  await countUnanswered(app.driver);
  await clickRow(app.driver, false, 'added.txt');
  await waitBlocks(1);
  await expectNoError();
  git(repo, 'merge', '--abort');
});

test('dark appearance of the conflict editor', async () => {
  await app.stop({ keep: true });
  app = null;
  app = await startDark(root, 'conf');
  git(repo, 'config', '--unset', 'merge.tool');
  git(repo, 'branch', '-D', 'side');
  writeFile(repo, 'n.txt', withLines({}));
  git(repo, 'add', 'n.txt');
  git(repo, 'commit', '-qm', 'n');
  conflictIn('n.txt');
  await openConflict('n.txt');
  await blockButton(1, 'Edit…');
  await shots('dark-conflict-editor');
});
