// What the page keeps in its local storage survives a restart of the program.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { removeDir, startApp, waitForPage } from './support/app.mjs';

test('local storage is still there after a restart', async () => {
  const first = await startApp();
  let second;
  try {
    await waitForPage(first.driver);
    await first.driver.executeScript("localStorage.setItem('uiZoom', '1.5');");
    await first.stop({ keep: true });
    second = await startApp({ dir: first.dir });
    await waitForPage(second.driver);
    assert.equal(await second.driver.executeScript("return localStorage.getItem('uiZoom');"), '1.5');
  } finally {
    if (second) await second.stop();
    removeDir(first.dir);
  }
});
