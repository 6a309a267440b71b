// The sidebar's pull requests, from the test hosting service (the program
// tw_fake_hosting: HTTPS on 127.0.0.1 with a certificate authority of its own,
// given to the window as the custom host's CA file), and the checkout of one
// through its menu: git fetches the head from a bare "hosting" repository
// reached through url.<bare>.insteadOf.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { hostedClone, stopHosting } from './support/hosting.mjs';
import { prepareRoot, removeRoot, setInput } from './support/page.mjs';
import { namedWaitFor, shots, startDark, startOn } from './support/screens.mjs';

const git = (dir, ...args) => execFileSync('git', ['-C', dir, ...args], { encoding: 'utf8', stdio: 'pipe' }).trim();

let root;
let repo;
let hosting;
let app;

before(async () => {
  root = prepareRoot({});
  ({ repo, hosting } = await hostedClone(root));
  app = await startOn(root, 'app');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (hosting) stopHosting(hosting);
  if (root) await removeRoot(root);
});

const entries = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.pr-ref')].map((e) => ({
    text: e.textContent.replace(/\\s+/g, ' ').trim(),
    title: e.title,
    draft: e.classList.contains('draft'),
    markup: e.querySelector('.label').children.length,
  }));`);

test('the sidebar lists the open pull requests with titles as text', async () => {
  const { driver } = app;
  await namedWaitFor(driver, "return document.querySelectorAll('.pr-ref').length === 3", 'three pull requests', 30_000);
  const list = await entries(driver);
  assert.deepEqual(
    list.map((e) => [e.text, e.draft]),
    [
      ['#42 <b>Fix</b> the <img src=x onerror=alert(1)> parser', false],
      ['#43 Add docs', false],
      ['#44 Try a new layout Draft', true],
    ],
  );
  // the service's HTML stays text: no element was made of it
  assert.equal(list[0].markup, 0);
  assert.equal(list[0].title, '#42: <b>Fix</b> the <img src=x onerror=alert(1)> parser\nAuthor: alice\nBranch: feature/parser → main');
  assert.match(
    await driver.executeScript("return document.querySelector('.pr-group .group-toggle').textContent.replace(/\\s+/g, ' ').trim()"),
    /^Pull Requests \(3\)$/,
  );
  await shots(driver, 'pull-requests-sidebar');
});

test('checking out a pull request asks for the branch and makes it from the head', async () => {
  const { driver } = app;
  await driver.executeScript(`
    const row = [...document.querySelectorAll('.pr-ref')].find((e) => e.textContent.includes('#42'));
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5 }));`);
  await namedWaitFor(driver, "return !!document.querySelector('.context-menu')", 'the pull request menu');
  assert.deepEqual(
    await driver.executeScript("return [...document.querySelectorAll('.context-menu button')].map((b) => b.textContent.trim())"),
    ['View details & diff', 'Checkout as local branch…', 'Open in browser', 'Copy URL', 'Copy branch name'],
  );
  await shots(driver, 'pull-requests-menu');
  await driver.executeScript(
    "[...document.querySelectorAll('.context-menu button')].find((b) => b.textContent.trim() === 'Checkout as local branch…').click();",
  );
  await namedWaitFor(driver, "return !!document.querySelector('.prompt-dialog input')", 'the checkout prompt');
  assert.equal(await driver.executeScript("return document.querySelector('.prompt-dialog input').value"), 'pr/42-feature_parser');
  // a branch that exists is not offered for confirmation
  await setInput(driver, '.prompt-dialog input', 'main');
  await namedWaitFor(driver, "return document.querySelector('.prompt-dialog button[type=submit]').disabled", 'the refused name');
  await setInput(driver, '.prompt-dialog input', 'pr/42-feature_parser');
  await driver.executeScript("document.querySelector('.prompt-dialog button[type=submit]').click();");
  await namedWaitFor(driver, "return !document.querySelector('.prompt-dialog')", 'the prompt closed');
  await waitForGit(() => git(repo, 'symbolic-ref', '--short', 'HEAD'), 'pr/42-feature_parser');
  assert.equal(git(repo, 'rev-parse', 'HEAD'), git(repo, 'rev-parse', 'refs/pr/42'));
  assert.equal(fs.readFileSync(path.join(repo, 'parser.txt'), 'utf8'), 'a better parser\n');
  await namedWaitFor(driver, "return document.title.startsWith('app')", 'the tab still shown');
});

const openCreate = async (driver) => {
  await driver.executeScript("document.querySelector('.pr-group button[title=\"Create pull request…\"]').click();");
  await namedWaitFor(driver, "return !!document.querySelector('.create-pr-dialog input[type=text]')", 'the create dialog');
};
const submitDisabled = (driver) =>
  driver.executeScript("return document.querySelector('.create-pr-dialog button[type=submit]').disabled");
const choose = (driver, index, value) =>
  driver.executeScript(
    `const s = document.querySelectorAll('.create-pr-dialog select')[arguments[0]];
     s.value = arguments[1];
     s.dispatchEvent(new Event('change', { bubbles: true }));`,
    index,
    value,
  );

test('the create dialog refuses a blank title and one branch on both sides, then creates a draft', async () => {
  const { driver } = app;
  await openCreate(driver);
  // the checked-out branch is the source, main the target
  assert.deepEqual(
    await driver.executeScript("return [...document.querySelectorAll('.create-pr-dialog select')].map((s) => s.value)"),
    ['pr/42-feature_parser', 'main'],
  );
  assert.equal(await submitDisabled(driver), true);
  await setInput(driver, '.create-pr-dialog input[type=text]', '   ');
  assert.equal(await submitDisabled(driver), true);
  await setInput(driver, '.create-pr-dialog input[type=text]', 'Better <parser>');
  await setInput(driver, '.create-pr-dialog textarea', 'Why it is better');
  await choose(driver, 1, 'pr/42-feature_parser');
  await driver.executeScript("document.querySelector('.create-pr-dialog button[type=submit]').click();");
  await namedWaitFor(driver, "return document.querySelector('.create-pr-dialog [role=alert]')?.textContent.trim()", 'the same-branch error');
  assert.equal(
    await driver.executeScript("return document.querySelector('.create-pr-dialog [role=alert]').textContent.trim()"),
    'Source and target branch cannot be the same.',
  );
  await choose(driver, 1, 'main');
  await driver.executeScript("document.querySelector('.create-pr-dialog input[type=checkbox]').click();");
  await shots(driver, 'pull-requests-create-dialog');
  await driver.executeScript("document.querySelector('.create-pr-dialog button[type=submit]').click();");
  await namedWaitFor(driver, "return !document.querySelector('.create-pr-dialog')", 'the dialog closed after the create');
  const list = await entries(driver);
  assert.deepEqual(list[0], {
    text: '#45 Better <parser> Draft',
    title: '#45: Better <parser>\nAuthor: octo\nBranch: pr/42-feature_parser → main',
    draft: true,
    markup: 0,
  });
  assert.equal(list.length, 4);
});

test('the group and the create dialog in the dark appearance', async () => {
  await app.stop({ keep: true });
  app = await startDark(root, 'app');
  await namedWaitFor(app.driver, "return document.querySelectorAll('.pr-ref').length === 4", 'four pull requests', 30_000);
  await shots(app.driver, 'pull-requests-sidebar-dark');
  await openCreate(app.driver);
  await setInput(app.driver, '.create-pr-dialog input[type=text]', 'Another one');
  await shots(app.driver, 'pull-requests-create-dialog-dark');
});

/** Waits until `read()` gives `want` (git's view of the repository, outside the window). */
async function waitForGit(read, want, ms = 20_000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = read();
      if (last === want) return;
    } catch (e) {
      last = String(e);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(last, want);
}
