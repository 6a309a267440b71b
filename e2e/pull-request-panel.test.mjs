// The pull request panel and the create dialog against the test hosting
// service (tw_fake_hosting, HTTPS on 127.0.0.1 with its own certificate
// authority): a pull request opens with its header, checks, reviews, files and
// a diff (its head fetched from a bare "hosting" repository reached through
// url.<bare>.insteadOf); one is created; approving, closing and merging ask
// first and then reach the service, whose list no longer holds what was
// closed or merged.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import { hostedClone, stopHosting } from './support/hosting.mjs';
import { inPage } from './support/app.mjs';
import { dialogLog, prepareRoot, removeRoot, setInput } from './support/page.mjs';
import { namedWaitFor, shots, startDark, startOn } from './support/screens.mjs';

const git = (dir, ...args) => execFileSync('git', ['-C', dir, ...args], { encoding: 'utf8', stdio: 'pipe' }).trim();

let root;
let repo;
let hosting;
let app;

before(async () => {
  root = prepareRoot({});
  // A second local branch to open a pull request from.
  ({ repo, hosting } = await hostedClone(root, (clone) => git(clone, 'branch', 'topic')));
  app = await startOn(root, 'app');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (hosting) stopHosting(hosting);
  if (root) await removeRoot(root);
});

const listed = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('.pr-ref .pr-number')].map((e) => e.textContent.trim())");

const clickPr = (driver, number) =>
  driver.executeScript(`document.querySelector('.pr-ref[data-pr="${number}"]').click();`);

const clickButton = (driver, scope, text) =>
  driver.executeScript(
    `const [scope, text] = arguments;
     const b = [...document.querySelectorAll(scope + ' button')].find((e) => e.textContent.trim() === text);
     if (!b) throw new Error('no button ' + text);
     b.click();`,
    scope,
    text,
  );

/** Lets the page lay itself out after a resize (the panel's width follows the window's a frame later). */
const laidOut = (driver) => inPage(driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

const panelText = (driver, css) =>
  driver.executeScript(
    `const el = document.querySelector(arguments[0]); return el ? el.textContent.replace(/\\s+/g, ' ').trim() : null;`,
    css,
  );

async function openPanel(driver, number) {
  await namedWaitFor(driver, `return !!document.querySelector('.pr-ref[data-pr="${number}"]')`, `pull request #${number}`, 30_000);
  await clickPr(driver, number);
  await namedWaitFor(driver, "return !!document.querySelector('.pr-panel .status-bar')", 'the details', 30_000);
}

test('a pull request opens with its header, checks, reviews, files and a diff', async () => {
  const { driver } = app;
  await openPanel(driver, 42);
  const head = await panelText(driver, '.pr-panel .pr-head');
  assert.match(head, /^OPEN #42 <b>Fix<\/b> the <img src=x onerror=alert\(1\)> parser/);
  assert.match(head, /feature\/parser → main/);
  assert.match(head, /Mergeable/);
  // the service's HTML stays text: no element came of it
  assert.equal(await driver.executeScript("return document.querySelectorAll('.pr-panel .title *, .pr-panel .description *').length"), 0);
  assert.match(await panelText(driver, '.pr-panel .description'), /^Body of #42 <script>alert\(1\)<\/script>$/);
  const status = await panelText(driver, '.pr-panel .status-bar');
  assert.match(status, /Checks: ✕ 1 failed ● 1 running ✓ 1 passed/);
  assert.match(status, /Reviews: .*approved/);
  assert.match(status, /changes requested/);
  await clickButton(driver, '.pr-panel .status-bar', await panelText(driver, '.pr-panel .checks-toggle'));
  await namedWaitFor(driver, "return document.querySelectorAll('.pr-panel .checks li').length === 3", 'the checks list');
  assert.equal(await panelText(driver, '.pr-panel .checks li.failed .check-name'), '<i>e2e</i>');

  await namedWaitFor(driver, "return /parser\\.txt/.test(document.querySelector('.pr-panel .file-tree-list')?.textContent ?? '')", 'the changed file');
  await namedWaitFor(driver, "return /a better parser/.test(document.querySelector('.pr-panel .diff')?.textContent ?? '')", 'its diff', 30_000);
  await shots(driver, 'pull-request-panel');
});

test("the file menu has the panel's own entries and opens the file's history and blame", async () => {
  const { driver } = app;
  const row = '.pr-panel .file-btn[data-path="parser.txt"]';
  const openMenu = async () => {
    await laidOut(driver);
    await driver.executeScript(
      `const el = document.querySelector(arguments[0]);
       const r = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + r.height / 2 }));`,
      row,
    );
    await namedWaitFor(driver, "return !!document.querySelector('.context-menu.file-menu')", 'the file menu');
  };
  const pick = (label) =>
    driver.executeScript(
      `const b = [...document.querySelectorAll('.context-menu.file-menu [role=menuitem]')].find((e) => e.textContent.trim() === arguments[0]);
       if (!b) throw new Error('no item ' + arguments[0]);
       b.click();`,
      label,
    );
  await openMenu();
  assert.deepEqual(
    await driver.executeScript(
      "return [...document.querySelectorAll('.context-menu.file-menu > *')].map((e) => (e.getAttribute('role') === 'separator' ? '-' : e.textContent.trim()))",
    ),
    ['Open File', 'Reveal in File Manager', 'Copy Relative Path', 'Copy Full Path', '-', 'View File History', 'View Blame'],
  );
  await shots(driver, 'pull-request-file-menu', { reopen: openMenu });
  for (const [label, tab] of [
    ['View File History', 'History'],
    ['View Blame', 'Blame'],
  ]) {
    await openMenu();
    await pick(label);
    await namedWaitFor(driver, "return !!document.querySelector('.modal.file-history')", `the ${tab} view`);
    assert.deepEqual(
      await driver.executeScript(
        "return [document.querySelector('.modal.file-history .file').title, document.querySelector('.modal.file-history .tabs .active').textContent]",
      ),
      ['parser.txt', tab],
    );
    assert.equal(await driver.executeScript("return !!document.querySelector('.context-menu')"), false);
    await driver.executeScript("document.querySelector('.modal.file-history .close').click();");
    await namedWaitFor(driver, "return !document.querySelector('.modal.file-history')", 'the view to close');
  }
});

test('approving asks first, then the service approves and the details are read again', async () => {
  const { driver } = app;
  fs.writeFileSync(app.dialogs, JSON.stringify({ confirm: true }));
  await clickButton(driver, '.pr-panel .status-bar', 'Approve');
  await namedWaitFor(driver, "return /Pull request approved!/.test(document.querySelector('.pr-panel .banner.success')?.textContent ?? '')", 'the approval', 30_000);
  const asked = dialogLog(app.dialogs).map((e) => e.args.message);
  assert.ok(asked.includes('Approve Pull Request #42 (<b>Fix</b> the <img src=x onerror=alert(1)> parser)?'), asked.join('\n'));
});

test('the create dialog refuses a blank title and one branch on both sides, then creates one', async () => {
  const { driver } = app;
  await driver.executeScript("document.querySelector('.pr-group button[title=\"Create pull request…\"]').click();");
  await namedWaitFor(driver, "return !!document.querySelector('.create-pr-dialog')", 'the create dialog');
  const submit = '.create-pr-dialog button[type=submit]';
  assert.equal(await driver.executeScript(`return document.querySelector('${submit}').disabled`), true);
  await setInput(driver, '.create-pr-dialog input[type=text]', '   ');
  assert.equal(await driver.executeScript(`return document.querySelector('${submit}').disabled`), true);

  // main → main is refused before the service is asked
  await setInput(driver, '.create-pr-dialog input[type=text]', 'Add a topic');
  await driver.executeScript(`
    const [source, target] = document.querySelectorAll('.create-pr-dialog select');
    source.value = 'main'; source.dispatchEvent(new Event('change', { bubbles: true }));
    target.value = 'main'; target.dispatchEvent(new Event('change', { bubbles: true }));`);
  await driver.executeScript(`document.querySelector('${submit}').click();`);
  await namedWaitFor(
    driver,
    "return document.querySelector('.create-pr-dialog [role=alert]')?.textContent.includes('Source and target branch cannot be the same.')",
    'the same-branch refusal',
  );
  await driver.executeScript(`
    const source = document.querySelector('.create-pr-dialog select');
    source.value = 'topic'; source.dispatchEvent(new Event('change', { bubbles: true }));`);
  await setInput(driver, '.create-pr-dialog textarea', 'Why: a topic.');
  await shots(driver, 'pull-request-create');
  await driver.executeScript(`document.querySelector('${submit}').click();`);
  await namedWaitFor(driver, "return !document.querySelector('.create-pr-dialog')", 'the dialog closed', 30_000);
  // The new one heads the list and shows in the panel.
  assert.deepEqual((await listed(driver))[0], '#45');
  await namedWaitFor(driver, "return /#45 Add a topic/.test(document.querySelector('.pr-panel .pr-head')?.textContent.replace(/\\s+/g, ' ') ?? '')", 'the new pull request shown', 30_000);
  assert.match(await panelText(driver, '.pr-panel .branches'), /^topic → main$/);
});

test('closing asks first, then the service closes it and the list is read again', async () => {
  const { driver } = app;
  await openPanel(driver, 43);
  fs.writeFileSync(app.dialogs, JSON.stringify({ confirm: true }));
  await clickButton(driver, '.pr-panel .status-bar', 'Close');
  await namedWaitFor(driver, "return !document.querySelector('.pr-ref[data-pr=\"43\"]')", '#43 gone from the list', 30_000);
  assert.equal(await driver.executeScript("return !!document.querySelector('.pr-panel')"), false);
  assert.ok(dialogLog(app.dialogs).map((e) => e.args.message).includes('Are you sure you want to close Pull Request #43?'));
});

test('merging goes through the merge dialog and the service merges it', async () => {
  const { driver } = app;
  await openPanel(driver, 42);
  await clickButton(driver, '.pr-panel .status-bar', 'Merge PR...');
  await namedWaitFor(driver, "return !!document.querySelector('.pr-panel .merge-card')", 'the merge dialog');
  assert.deepEqual(
    await driver.executeScript("return [...document.querySelectorAll('.merge-card .method strong')].map((e) => e.textContent)"),
    ['Create a merge commit', 'Squash and merge', 'Rebase and merge'],
  );
  assert.equal(
    await driver.executeScript("return document.querySelector('#pr-merge-title').value"),
    '<b>Fix</b> the <img src=x onerror=alert(1)> parser (#42)',
  );
  await driver.executeScript("document.querySelector('.merge-card input[value=squash]').click();");
  // Nothing of the panel shows through the dialog's backdrop: its splitters lie under it.
  const splitters = await driver.executeScript(`
    return [...document.querySelectorAll('.pr-panel .splitter')].map((s) => {
      const r = s.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest('.merge-backdrop') ? 'covered' : 'on top';
    });`);
  assert.ok(splitters.length > 0, 'the panel has no splitter');
  assert.deepEqual([...new Set(splitters)], ['covered']);
  await shots(driver, 'pull-request-merge');
  await clickButton(driver, '.merge-card', 'Confirm Merge');
  await namedWaitFor(driver, "return !document.querySelector('.pr-ref[data-pr=\"42\"]')", '#42 gone from the list', 30_000);
  assert.equal(await driver.executeScript("return !!document.querySelector('.pr-panel')"), false);
  await shots(driver, 'pull-request-sidebar');
});

test('the panel and the create dialog in the dark appearance', async () => {
  await app.stop({ keep: true });
  app = await startDark(root, 'app');
  const { driver } = app;
  await openPanel(driver, 44);
  await namedWaitFor(driver, "return !!document.querySelector('.pr-panel .diff')", 'the diff', 30_000);
  await shots(driver, 'pull-request-panel-dark');
  const fileMenu = async () => {
    await laidOut(driver);
    await driver.executeScript(
      `const el = document.querySelector('.pr-panel .file-btn');
       const r = el.getBoundingClientRect();
       el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + r.height / 2 }));`,
    );
    await namedWaitFor(driver, "return !!document.querySelector('.context-menu.file-menu')", 'the file menu');
  };
  await shots(driver, 'pull-request-file-menu-dark', { reopen: fileMenu });
  await driver.executeScript("document.querySelector('.app-status-bar').click();");
  await driver.executeScript("document.querySelector('.pr-group button[title=\"Create pull request…\"]').click();");
  await namedWaitFor(driver, "return !!document.querySelector('.create-pr-dialog')", 'the create dialog');
  await shots(driver, 'pull-request-create-dark');
});
