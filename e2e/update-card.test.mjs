// The update card in the real web view, in each of its states, over a
// scripted updater (update-harness.html: the back end's updater is tested
// against a local HTTPS server in tests/app/updater_test.cpp), in both
// appearances at 900 x 600 and full size, for a person to look at.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, waitForPage } from './support/app.mjs';
import { namedWaitFor as waitFor, shots } from './support/screens.mjs';
import { clickText, prepareRoot, removeRoot } from './support/page.mjs';

const apps = {};
let root;

before(async () => {
  root = prepareRoot({ config: { 'settings.json': { autoCheckUpdates: false } } });
  for (const theme of ['light', 'dark']) {
    apps[theme] = await startApp({ dir: root, dark: theme === 'dark' });
    await waitForPage(apps[theme].driver);
    await apps[theme].driver.manage().window().setRect({ width: 1280, height: 900 });
  }
});

after(async () => {
  for (const app of Object.values(apps)) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const cardText = "const c = document.querySelector('.update-card'); return c ? c.textContent.replace(/\\s+/g, ' ').trim() : null";

/** Opens the card over the scripted updater and presses "Check for Updates". */
async function checked(driver, query) {
  await driver.get(`app://localhost/update-harness.html?${new URLSearchParams(query)}`);
  await waitFor(driver, "return !!document.querySelector('.update .check')", 'the update card');
  await clickText(driver, '.update button', 'Check for Updates');
}

const scenes = [
  {
    name: 'uptodate',
    query: { check: 'none' },
    expect: 'Tarnwick is up to date (v0.2.0).',
  },
  {
    name: 'available',
    query: { check: 'offer' },
    expect: 'v0.3.0 Available 2026-12-01 Download & Install Release Notes: Faster commit graph',
  },
  {
    name: 'downloading',
    query: { check: 'offer', install: 'hang' },
    install: true,
    expect: 'Downloading update… 40% 12.0 MB / 30.0 MB',
  },
  {
    name: 'installed',
    query: { check: 'offer', install: 'ok' },
    install: true,
    expect: 'Update downloaded successfully! Restart to apply. Restart Tarnwick',
  },
  {
    name: 'error',
    query: { check: 'offer', install: 'fail' },
    install: true,
    expect: 'The update was not installed: its signature does not verify: the signature does not match the file. Retry',
  },
];

for (const theme of ['light', 'dark']) {
  test(`update card states (${theme})`, async () => {
    const { driver } = apps[theme];
    for (const scene of scenes) {
      await checked(driver, scene.query);
      if (scene.install) {
        await waitFor(driver, "return !!document.querySelector('.update-card .install')", `${scene.name}: the offer`);
        await clickText(driver, '.update-card button', 'Download & Install');
      }
      const shows = `const t = (() => { ${cardText} })(); return !!t && t.startsWith(arguments[0]);`;
      await waitFor(driver, shows, `${scene.name}: its card`, 15_000, scene.expect);
      await shots(driver, `update-card-${scene.name}-${theme}`);
    }
    // The installed card's restart goes to the updater; Retry on an error checks again.
    await checked(driver, { check: 'offer', install: 'ok' });
    await clickText(driver, '.update-card button', 'Download & Install');
    await waitFor(driver, "return !!document.querySelector('.update-card .restart')", 'the restart button');
    await clickText(driver, '.update-card button', 'Restart Tarnwick');
    await waitFor(driver, "return document.body.getAttribute('data-outcome') === 'restart'", 'the restart');
    await checked(driver, { check: 'fail' });
    await waitFor(driver, "return !!document.querySelector('.update-card .retry')", 'the error card');
    assert.match(await driver.executeScript(cardText), /Could not resolve host/);
  });
}
