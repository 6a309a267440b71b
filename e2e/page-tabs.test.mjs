// Tabs across a restart: a saved tabs file reopens its repositories with the
// saved active one; switching and closing tabs save the list again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { APP_CONFIG, click, clickText, prepareRoot, readTabs, removeRoot, waitFor, waitForValue } from './support/page.mjs';

let app;
let root;
const repo = (name) => path.join(root, 'repos', name);
const savedTabs = () => JSON.parse(fs.readFileSync(path.join(root, 'config', APP_CONFIG, 'tabs.json'), 'utf8'));

before(async () => {
  root = prepareRoot({
    repos: { one: { 'one.txt': '1\n' }, two: { 'two.txt': '2\n' }, three: { 'three.txt': '3\n' } },
    config: {
      'tabs.json': (dir) => ({
        tabs: [path.join(dir, 'repos', 'one'), path.join(dir, 'repos', 'two'), path.join(dir, 'repos', 'three')],
        active: path.join(dir, 'repos', 'two'),
      }),
    },
  });
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

test('a tabs file with several repositories reopens them all with the saved active one', async () => {
  const { driver } = app;
  await waitFor(driver, "return document.title === 'two — Tarnwick'", 'the saved active tab');
  assert.deepEqual(
    (await readTabs(driver)).map((t) => [t.name, t.active]),
    [
      ['one', false],
      ['two', true],
      ['three', false],
    ],
  );
  await waitFor(driver, "return document.querySelector('.graph-view .graph-row')", 'the commits');
  await screenshot(driver, 'page-tabs-restored');
});

test('switching and closing tabs', async () => {
  const { driver } = app;
  // The context menu of the last tab offers no tabs to its right.
  await driver.executeScript(`
    const tab = [...document.querySelectorAll('.tab')].find((t) => t.textContent.includes('three'));
    const r = tab.getBoundingClientRect();
    tab.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.bottom - 5 }));`);
  const items = await waitFor(
    driver,
    `const menu = document.querySelector('.tab-menu');
     return menu && [...menu.querySelectorAll('button')].map((b) => [b.textContent.trim(), b.disabled]);`,
    'the tab menu',
  );
  assert.deepEqual(items.slice(0, 3), [
    ['Close Tab', false],
    ['Close Other Tabs', false],
    ['Close Tabs to the Right', true],
  ]);
  assert.deepEqual(items.at(-1), ['Show in File Manager', false]);
  await screenshot(driver, 'page-tabs-menu');
  await click(driver, '.app-status-bar');
  await waitFor(driver, "return !document.querySelector('.tab-menu')", 'the closed tab menu');

  await clickText(driver, '.tab .tab-name', 'one');
  await waitFor(driver, "return document.title === 'one — Tarnwick'", 'switching to one');
  assert.deepEqual(
    (await readTabs(driver)).map((t) => t.active),
    [true, false, false],
  );
  const all = [repo('one'), repo('two'), repo('three')];
  assert.deepEqual(await waitForValue(savedTabs, { tabs: all, active: repo('one') }), {
    tabs: all,
    active: repo('one'),
  });

  // Closing the active middle tab opens the first remaining one.
  await clickText(driver, '.tab .tab-name', 'two');
  await waitFor(driver, "return document.title === 'two — Tarnwick'", 'switching to two');
  await click(driver, '.tab.active .tab-close');
  await waitFor(driver, "return document.title === 'one — Tarnwick'", 'the first remaining tab');
  assert.deepEqual(
    (await readTabs(driver)).map((t) => [t.name, t.active]),
    [
      ['one', true],
      ['three', false],
    ],
  );

  // Closing a tab that is not active keeps the active one.
  await driver.executeScript(`
    const tab = [...document.querySelectorAll('.tab')].find((t) => t.textContent.includes('three'));
    tab.querySelector('.tab-close').click();`);
  await waitFor(driver, "return document.querySelectorAll('.tab').length === 1", 'one tab left');
  const want = { tabs: [repo('one')], active: repo('one') };
  assert.deepEqual(await waitForValue(savedTabs, want), want);
  await screenshot(driver, 'page-tabs-closed');

  // Closing the last tab leaves the home screen and an empty saved list.
  await click(driver, '.tab.active .tab-close');
  await waitFor(driver, "return document.querySelector('.welcome')", 'the home screen');
  assert.equal(await driver.getTitle(), 'Tarnwick');
  const empty = { tabs: [], active: null };
  assert.deepEqual(await waitForValue(savedTabs, empty), empty);
});
