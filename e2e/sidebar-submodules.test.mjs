// The sidebar's submodule list: a click on a submodule that was never
// initialized says so and offers to initialize it; after a yes the submodule
// is checked out and opens in its own tab.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { answer, git, questions } from './support/refs.mjs';
import { prepareRoot, removeRoot, waitFor } from './support/page.mjs';

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    repos: { lib: { 'lib.txt': 'library\n' }, host: { 'README.md': '# host\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'copy')], active: path.join(dir, 'repos', 'copy') }) },
  });
  // Submodules from local folders need the file transport allowed.
  const home = path.join(root, 'home');
  fs.mkdirSync(home, { recursive: true });
  fs.writeFileSync(path.join(home, '.gitconfig'), '[protocol "file"]\n\tallow = always\n');
  const repos = path.join(root, 'repos');
  git(path.join(repos, 'host'), '-c', 'protocol.file.allow=always', 'submodule', 'add', '-q', path.join(repos, 'lib'), 'vendor/lib');
  git(path.join(repos, 'host'), '-c', 'user.name=Ann', '-c', 'user.email=ann@example.com', 'commit', '-q', '-m', 'Add the library');
  // A plain clone leaves the submodule uninitialized.
  git(repos, 'clone', '-q', path.join(repos, 'host'), 'copy');
  repo = path.join(repos, 'copy');
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('copy')", 'the repository tab', 30_000);
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const submoduleButton = "[...document.querySelectorAll('.submodule-ref')].find((b) => b.textContent.includes('vendor/lib'))";

test('an uninitialized submodule is offered its initialization, then opens', async () => {
  const { driver } = app;
  await waitFor(driver, `return !!${submoduleButton}?.querySelector('.uninitialized')`, 'the uninitialized submodule');
  answer(app.dialogs, false);
  await driver.executeScript(`${submoduleButton}.click()`);
  const asked = () => questions(app.dialogs).filter((q) => q.includes('is not initialized'));
  await driver.wait(() => asked().length === 1, 10_000, 'the question about the submodule');
  assert.match(asked()[0], /Submodule "vendor\/lib" \(vendor\/lib\) is not initialized/);
  // No: nothing changes, no tab opens.
  assert.equal(await driver.executeScript('return document.querySelectorAll(".tab-bar .tab").length'), 1);
  assert.equal(fs.existsSync(path.join(repo, 'vendor', 'lib', 'lib.txt')), false);

  answer(app.dialogs, true);
  await driver.executeScript(`${submoduleButton}.click()`);
  await waitFor(driver, "return document.title.startsWith('lib')", 'the submodule tab', 30_000);
  assert.equal(fs.readFileSync(path.join(repo, 'vendor', 'lib', 'lib.txt'), 'utf8'), 'library\n');
  await screenshot(driver, 'submodule-initialized-and-opened');
});
