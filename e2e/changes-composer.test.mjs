// Committing from the composer on a fixture repository: the message as git
// stores it, Amend, sign-off, and the draft across a restart.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { prepareRoot, removeRoot, setInput, waitFor } from './support/page.mjs';
import { clickRow, git, setIdentity, showChanges, waitRows, writeFile } from './support/changes.mjs';

let app;
let root;
let repo;
const draftKey = () => `commitDraft:${repo}`;

async function start() {
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('work')", 'the repository tab');
  await showChanges(app.driver);
}

before(async () => {
  root = prepareRoot({
    repos: { work: { 'a.txt': 'a\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'work')], active: path.join(dir, 'repos', 'work') }) },
  });
  repo = path.join(root, 'repos', 'work');
  setIdentity(repo);
  await start();
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

async function stageChange(text) {
  writeFile(repo, 'a.txt', text);
  await showChanges(app.driver);
  await waitRows(app.driver, [], ['a.txt']);
  await clickRow(app.driver, false, 'a.txt', '.action-btn:not(.secondary)');
  await waitRows(app.driver, ['a.txt'], []);
}

const fields = (driver) =>
  driver.executeScript(`return [document.querySelector('.commit-composer .summary').value,
                                document.querySelector('.commit-composer .description').value];`);

async function submitAndWait(driver, before) {
  await waitFor(driver, "return !document.querySelector('.commit-composer .submit').disabled", 'an enabled button');
  await driver.executeScript("document.querySelector('.commit-composer .submit').click();");
  const deadline = Date.now() + 15_000;
  while (git(repo, 'rev-parse', 'HEAD') === before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  await waitFor(driver, "return document.querySelector('.commit-composer .summary').value === ''", 'cleared fields');
}

test('the draft survives a restart, the commit stores summary, blank line, description, and everything is cleared', async () => {
  await stageChange('a1\n');
  await setInput(app.driver, '.commit-composer .summary', 'Add the first change');
  await setInput(app.driver, '.commit-composer .description', 'Why it matters.\nSecond line.');
  assert.equal(
    await app.driver.executeScript('return localStorage.getItem(arguments[0]);', draftKey()),
    'Add the first change\n\nWhy it matters.\nSecond line.',
  );
  await app.stop({ keep: true });
  await start();
  assert.deepEqual(await fields(app.driver), ['Add the first change', 'Why it matters.\nSecond line.']);
  await screenshot(app.driver, 'changes-composer-draft');

  const head = git(repo, 'rev-parse', 'HEAD');
  await submitAndWait(app.driver, head);
  assert.equal(git(repo, 'log', '-1', '--format=%B'), 'Add the first change\n\nWhy it matters.\nSecond line.\n\n');
  assert.equal(git(repo, 'rev-parse', 'HEAD~1'), head);
  assert.deepEqual(await fields(app.driver), ['', '']);
  assert.equal(await app.driver.executeScript('return localStorage.getItem(arguments[0]);', draftKey()), null);
  await screenshot(app.driver, 'changes-composer-committed');
});

test('Amend loads the HEAD message and rewrites HEAD; sign-off adds its trailer once; Amend is off afterwards', async () => {
  const { driver } = app;
  if (!(await driver.executeScript("return !!document.querySelector('.commit-composer .amend')"))) {
    await driver.executeScript("document.querySelector('.working-tree .mode').click();");
  }
  await waitFor(driver, "return !!document.querySelector('.commit-composer .amend')", 'Advanced mode');
  const parent = git(repo, 'rev-parse', 'HEAD~1');
  const head = git(repo, 'rev-parse', 'HEAD');
  await driver.executeScript("document.querySelector('.commit-composer .amend').click();");
  await waitFor(driver, "return document.querySelector('.commit-composer .summary').value === 'Add the first change'", 'the HEAD message');
  assert.deepEqual(await fields(driver), ['Add the first change', 'Why it matters.\nSecond line.']);
  const trailer = 'Signed-off-by: Ann Example <ann@example.com>';
  await setInput(driver, '.commit-composer .description', `Reworded.\n\n${trailer}`);
  await driver.executeScript("document.querySelector('.commit-composer .signoff').click();");
  await screenshot(driver, 'changes-composer-amend');
  await submitAndWait(driver, head);
  assert.equal(git(repo, 'rev-parse', 'HEAD~1'), parent);
  assert.equal(git(repo, 'log', '-1', '--format=%B'), `Add the first change\n\nReworded.\n\n${trailer}\n\n`);
  assert.equal(await driver.executeScript("return document.querySelector('.commit-composer .amend').checked"), false);
});

test('Sign off adds the identity trailer once', async () => {
  const { driver } = app;
  const trailer = 'Signed-off-by: Ann Example <ann@example.com>';
  // A new commit (a fresh composer) with sign-off ticked gets the trailer exactly once.
  await stageChange('a2\n');
  await setInput(driver, '.commit-composer .summary', 'Second');
  await driver.executeScript("document.querySelector('.commit-composer .signoff').click();");
  await submitAndWait(driver, git(repo, 'rev-parse', 'HEAD'));
  assert.equal(git(repo, 'log', '-1', '--format=%B'), `Second\n\n${trailer}\n\n`);
  assert.equal(git(repo, 'rev-list', '--count', 'HEAD'), '3\n');
});
