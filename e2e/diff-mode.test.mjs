// The display mode is one for all diff viewers of the page and outlives a
// restart of the program.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot, startApp } from './support/app.mjs';
import { frames, openDiff, write } from './support/diff.mjs';

const { By } = webdriver;

let app;

after(async () => {
  if (app) await app.stop();
});

const modes = (driver) =>
  driver.executeScript(`
    return [...document.querySelectorAll('.viewer-pane')].map((p) =>
      p.querySelector('.split-row') ? 'split' : p.querySelector('button.line') ? 'unified' : 'none');`);

test('switching one viewer to split switches every viewer, and the choice survives a restart', async () => {
  app = await startApp({ repos: { fixture: { 'a.txt': 'one\ntwo\n', 'b.txt': 'alpha\nbeta\n' } } });
  const repo = path.join(app.dir, 'repos', 'fixture');
  write(repo, 'a.txt', 'one\n2\n');
  write(repo, 'b.txt', 'alpha\nbeta\ngamma\n');

  await openDiff(app.driver, repo, ['a.txt', 'b.txt']);
  assert.deepEqual(await modes(app.driver), ['unified', 'unified']);
  const splitButtons = await app.driver.findElements(By.css('button[title="Side-by-side split diff view"]'));
  await splitButtons[1].click();
  await frames(app.driver);
  assert.deepEqual(await modes(app.driver), ['split', 'split']);
  await screenshot(app.driver, 'diff-mode-both-split');

  const { dir } = app;
  await app.stop({ keep: true });
  app = null;
  app = await startApp({ dir });
  await openDiff(app.driver, repo, ['a.txt', 'b.txt']);
  assert.deepEqual(await modes(app.driver), ['split', 'split']);
  await screenshot(app.driver, 'diff-mode-after-restart');
});
