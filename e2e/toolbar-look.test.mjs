// The toolbar and the activity drawer in the dark colour scheme, which the
// page follows from the system's preference (here GTK's dark theme), at full
// size and at 900 x 600, for a person to look at.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { click, makeBareRepo, prepareRoot, removeRoot, waitFor } from './support/page.mjs';

let app;
let root;

before(async () => {
  root = prepareRoot({
    config: {
      'settings.json': { autoFetch: false },
      'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'shop')], active: path.join(dir, 'repos', 'shop') }),
    },
  });
  const remote = makeBareRepo(path.join(root, 'remote.git'));
  const work = path.join(root, 'repos', 'shop');
  execFileSync('git', ['clone', '-q', remote, work], { stdio: 'pipe' });
  // One commit ahead and one behind, so both badges and the banner show.
  const other = path.join(root, 'other');
  execFileSync('git', ['clone', '-q', remote, other], { stdio: 'pipe' });
  const id = ['-c', 'user.name=T', '-c', 'user.email=t@example.com'];
  execFileSync('git', ['-C', other, ...id, 'commit', '-q', '--allow-empty', '-m', 'theirs'], { stdio: 'pipe' });
  execFileSync('git', ['-C', other, 'push', '-q', 'origin', 'main'], { stdio: 'pipe' });
  execFileSync('git', ['-C', work, 'fetch', '-q'], { stdio: 'pipe' });
  execFileSync('git', ['-C', work, ...id, 'commit', '-q', '--allow-empty', '-m', 'mine'], { stdio: 'pipe' });
  app = await startApp({ dir: root, dark: true });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.querySelector('.main-toolbar .tb-badge.push')", 'the badges');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

test('dark toolbar and activity drawer', async () => {
  const { driver } = app;
  assert.equal(await driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
  await driver.manage().window().setRect({ width: 1280, height: 800 });
  await screenshot(driver, 'toolbar-dark');
  await click(driver, '.main-toolbar .log-button');
  await waitFor(driver, "return document.querySelector('.log-panel')", 'the log drawer');
  await click(driver, '.main-toolbar .tb-caret');
  await waitFor(driver, "return document.querySelector('.tb-menu')", 'the pull options');
  await screenshot(driver, 'toolbar-dark-pull-options');
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await screenshot(driver, 'toolbar-dark-900x600');
});
