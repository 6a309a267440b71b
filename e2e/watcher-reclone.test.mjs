// A repository folder deleted and cloned again at the same path while its tab
// is open: the tab follows the new clone, and a commit made afterwards outside
// the program shows in the window without any click.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot, startApp, waitForPage } from './support/app.mjs';
import { prepareRoot, removeRoot, waitFor } from './support/page.mjs';

let app;
let root;
const repo = () => path.join(root, 'repos', 'one');
const git = (dir, ...args) =>
  execFileSync('git', ['-C', dir, '-c', 'user.name=Fixture', '-c', 'user.email=fixture@example.com', ...args], {
    stdio: 'pipe',
  }).toString();

const graphHolds = (summary) =>
  waitFor(
    app.driver,
    `return [...document.querySelectorAll('.graph-view .graph-row')].some((r) => r.textContent.includes(arguments[0]))`,
    `a graph row "${summary}"`,
    30_000,
    summary,
  );

before(async () => {
  root = prepareRoot({
    repos: { one: { 'one.txt': '1\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'one')], active: path.join(dir, 'repos', 'one') }) },
  });
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

test('after rm -rf and a new clone at the same path, an outside commit shows in the window', async () => {
  await graphHolds('initial');
  const upstream = path.join(root, 'upstream');
  execFileSync('git', ['clone', '-q', repo(), upstream], { stdio: 'pipe' });
  fs.writeFileSync(path.join(upstream, 'two.txt'), '2\n');
  git(upstream, 'add', 'two.txt');
  git(upstream, 'commit', '-q', '-m', 'made upstream');

  fs.rmSync(repo(), { recursive: true, force: true });
  execFileSync('git', ['clone', '-q', upstream, repo()], { stdio: 'pipe' });
  await graphHolds('made upstream');

  fs.writeFileSync(path.join(repo(), 'three.txt'), '3\n');
  git(repo(), 'add', 'three.txt');
  git(repo(), 'commit', '-q', '-m', 'made after the new clone');
  await graphHolds('made after the new clone');
  await screenshot(app.driver, 'watcher-reclone');
});
