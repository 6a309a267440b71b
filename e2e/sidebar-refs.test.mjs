// The repository sidebar on a repository with a local bare remote: what it
// lists, the filter, and the reference actions of its menus, double clicks,
// drops and the tag form, each checked with git.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { screenshot } from './support/app.mjs';
import { dialogLog, removeRoot, setInput, waitFor, waitForValue } from './support/page.mjs';
import { shots } from './support/screens.mjs';
import {
  answer,
  drag,
  git,
  menuLabels,
  mouse,
  pickMenu,
  questions,
  sidebarRepo,
  sidebarTree,
  startOnFixture,
  waitRef,
} from './support/refs.mjs';

let app;
let root;
let repo;
let remote;

before(async () => {
  let fixture;
  ({ app, root, fixture } = await startOnFixture('work', sidebarRepo));
  ({ dir: repo, remote } = fixture);
  await waitFor(app.driver, "return document.querySelectorAll('.repo-sidebar .submodule-ref').length === 1", 'the sidebar lists');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const leaf = (name) => `.repo-sidebar .ref[data-ref="${name}"]`;

test('the sidebar lists branches in folders, remote branches per remote, tags, stashes, worktrees and submodules', async () => {
  const { driver } = app;
  await driver.manage().window().setRect({ width: 1280, height: 900 });
  await waitRef(driver, 'refs/remotes/origin/remote-only');
  assert.deepEqual(await sidebarTree(driver), [
    'Branches: feature/',
    'Branches:   a',
    'Branches:   b',
    'Branches: behind',
    'Branches: main',
    'Branches: wt-branch',
    'Remotes: origin/',
    'Remotes:   feature/',
    'Remotes:     a',
    'Remotes:     b',
    'Remotes:   behind',
    'Remotes:   main',
    'Remotes:   remote-only',
    'Tags: v1.0',
    'Stashes: On main: wip stash',
    'Worktrees: work',
    'Worktrees: work-wt',
    'Submodules: libs/sub',
  ]);
  const details = await driver.executeScript(`
    const q = (css) => document.querySelector(css);
    return {
      head: q('.repo-sidebar .ref.is-head').dataset.ref,
      behindTitle: q('.repo-sidebar .ref[data-ref="refs/heads/behind"]').title,
      behindPill: q('.repo-sidebar .ref[data-ref="refs/heads/behind"] .pill.down').textContent,
      counts: [...document.querySelectorAll('.repo-sidebar .group-count')].map((c) => c.textContent),
      worktreeBranch: q('.repo-sidebar .worktree-ref:not(.is-head) .worktree-branch-pill').textContent,
      root: !!q('.repo-sidebar .worktree-ref.is-head .worktree-badge.main'),
    };`);
  assert.deepEqual(details, {
    head: 'refs/heads/main',
    behindTitle: 'behind — tracks origin/behind, 1 behind',
    behindPill: '↓1',
    counts: ['(5)', '(5)', '(1)', '(1)', '(2)', '(1)'],
    worktreeBranch: 'wt-branch',
    root: true,
  });
  await screenshot(driver, 'sidebar-folders');
  await driver.manage().window().setRect({ width: 900, height: 600 });
  await screenshot(driver, 'sidebar-folders-900');
  await driver.manage().window().setRect({ width: 1280, height: 900 });
});

test('a collapsed folder shows its matches while a filter is set, its chevron still closed', async () => {
  const { driver } = app;
  await driver.executeScript(
    "[...document.querySelectorAll('.repo-sidebar .folder')].find((f) => f.title === 'feature').click();",
  );
  await waitRef(driver, 'refs/heads/feature/a', false);
  await setInput(driver, '.side-filter input', '/a');
  await waitRef(driver, 'refs/heads/feature/a');
  const state = await driver.executeScript(
    `const folder = [...document.querySelectorAll('.repo-sidebar .folder')].find((f) => f.title === 'feature');
     return { expanded: folder.getAttribute('aria-expanded'), b: !!document.querySelector(arguments[0]) };`,
    leaf('refs/heads/feature/b'),
  );
  assert.deepEqual(state, { expanded: 'false', b: false });
  await screenshot(driver, 'sidebar-filter');
  await setInput(driver, '.side-filter input', 'zzz');
  await waitFor(driver, "return !!document.querySelector('.side-no-matches')", 'the no-match notice');
  await driver.executeScript("document.querySelector('.clear-filter-link').click();");
  await waitFor(driver, "return !document.querySelector('.side-no-matches')", 'the lists again');
  await driver.executeScript(
    "[...document.querySelectorAll('.repo-sidebar .folder')].find((f) => f.title === 'feature').click();",
  );
  await waitRef(driver, 'refs/heads/feature/b');
});

test('a double click on a remote branch checks out its tracking branch; on a local branch checks it out', async () => {
  const { driver } = app;
  await mouse(driver, leaf('refs/remotes/origin/remote-only'), 'dblclick');
  await waitFor(driver, "return document.querySelector('.repo-sidebar .ref.is-head')?.dataset.ref === 'refs/heads/remote-only'", 'remote-only checked out');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'remote-only');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'remote-only@{upstream}'), 'origin/remote-only');
  await mouse(driver, leaf('refs/heads/main'), 'dblclick');
  await waitFor(driver, "return document.querySelector('.repo-sidebar .ref.is-head')?.dataset.ref === 'refs/heads/main'", 'main checked out');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
});

/** The activity log entries' command lines as the drawer lists them, newest first, opening the drawer first. */
async function loggedCommands(driver) {
  await driver.executeScript(`if (!document.querySelector('.log-panel')) document.querySelector('.main-toolbar .log-button')?.click();`);
  await waitFor(driver, "return !!document.querySelector('.log-panel')", 'the activity drawer');
  return driver.executeScript(
    "return [...document.querySelectorAll('.log-panel .entry')].map((e) => e.title + ' | ' + e.querySelector('.what').textContent.trim() + (e.classList.contains('error') ? ' FAILED' : ''));",
  );
}

const closeLog = (driver) =>
  driver.executeScript("if (document.querySelector('.log-panel')) document.querySelector('.main-toolbar .log-button').click();");

/** Waits until the window has asked a question starting with `start`; answers the question's arguments. */
async function askedQuestion(dialogs, start) {
  const asked = await waitForValue(() => questions(dialogs).at(-1)?.startsWith(start) ?? false, true);
  assert.ok(asked, `a question starting with ${JSON.stringify(start)}`);
  return dialogLog(dialogs).at(-1).args;
}

test('a branch is renamed through its menu and the branch name dialog, then deleted after the question', async () => {
  const { driver } = app;
  await mouse(driver, leaf('refs/heads/feature/b'), 'contextmenu');
  assert.deepEqual(await menuLabels(driver), [
    'Checkout',
    'Compare with main',
    'Merge into main',
    'Open in new worktree…',
    'Push this branch',
    'Force push (with lease)',
    'Rename…',
    'Git Flow: Finish branch…',
    'Create Pull Request…',
    'Delete',
  ]);
  await screenshot(driver, 'sidebar-branch-menu');
  await pickMenu(driver, 'Rename…');
  await waitFor(driver, "return !!document.querySelector('.modal input')", 'the branch name dialog');
  await setInput(driver, '.modal input', 'bad name');
  await waitFor(driver, "return document.querySelector('.name-error')?.textContent === 'No spaces or ~ ^ : ? * [ \\\\ characters'", 'the rule message');
  await setInput(driver, '.modal input', 'feature/c');
  await driver.executeScript("document.querySelector('.modal button[type=submit]').click();");
  await waitRef(driver, 'refs/heads/feature/c');
  assert.equal(git(repo, 'branch', '--list', 'feature/*', '--format=%(refname:short)'), 'feature/a\nfeature/c');

  answer(app.dialogs, true);
  await mouse(driver, leaf('refs/heads/feature/c'), 'contextmenu');
  await pickMenu(driver, 'Delete');
  await waitRef(driver, 'refs/heads/feature/c', false);
  assert.equal(git(repo, 'branch', '--list', 'feature/*', '--format=%(refname:short)'), 'feature/a');
  assert.equal(questions(app.dialogs).at(-1), 'Delete branch feature/c?');
  // Its commits are all on main: the plain delete, which git would also allow.
  assert.ok((await loggedCommands(driver)).includes('Delete branch feature/c | $ git branch -d feature/c'));
  await closeLog(driver);
});

test('an unmerged branch is deleted only after a choice that counts its lost commits; the log shows the forced delete', async () => {
  const { driver } = app;
  // Two commits on "lonely" only, made without touching the work tree.
  const one = git(repo, 'commit-tree', 'HEAD^{tree}', '-p', 'HEAD', '-m', 'lonely one');
  const two = git(repo, 'commit-tree', 'HEAD^{tree}', '-p', one, '-m', 'lonely two');
  git(repo, 'branch', 'lonely', two);
  await waitRef(driver, 'refs/heads/lonely');

  answer(app.dialogs, false);
  await mouse(driver, leaf('refs/heads/lonely'), 'contextmenu');
  await pickMenu(driver, 'Delete');
  const asked = await askedQuestion(app.dialogs, 'Branch lonely');
  assert.equal(
    asked.message,
    'Branch lonely is not merged: 2 commits will no longer be on any branch or tag (only the reflog keeps them for a while).\n\nDelete branch lonely anyway?',
  );
  assert.equal(asked.okLabel, 'Delete 2 unmerged commits');
  assert.equal(git(repo, 'rev-parse', 'lonely'), two, 'declining keeps the branch');

  answer(app.dialogs, true);
  await mouse(driver, leaf('refs/heads/lonely'), 'contextmenu');
  await pickMenu(driver, 'Delete');
  await waitRef(driver, 'refs/heads/lonely', false);
  assert.equal(git(repo, 'branch', '--list', 'lonely'), '');
  // One delete ran, after the second answer: the declined one ran nothing.
  const deletes = (await loggedCommands(driver)).filter((e) => e.startsWith('Delete branch lonely'));
  assert.deepEqual(deletes, ['Delete branch lonely | $ git branch -D lonely']);
  await screenshot(driver, 'sidebar-unmerged-delete-log');
  await closeLog(driver);
});

test('a branch checked out in a linked worktree is refused by name before any file changes', async () => {
  const { driver } = app;
  const linked = `${repo}-wt`;
  // wt-branch gets content of its own, so a checkout that wrote files would show.
  fs.writeFileSync(path.join(linked, 'a.txt'), 'changed in the linked worktree\n');
  git(linked, 'commit', '-qam', 'linked work');
  const head = git(repo, 'rev-parse', 'HEAD');
  await mouse(driver, leaf('refs/heads/wt-branch'), 'dblclick');
  const shown = await waitFor(driver, "return document.querySelector('.error-bar')?.getAttribute('title')", 'the refusal');
  assert.equal(shown, `branch 'wt-branch' is already checked out in the worktree at ${linked}`);
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
  assert.equal(git(repo, 'rev-parse', 'HEAD'), head);
  assert.equal(git(repo, 'status', '--porcelain'), '');
  assert.equal(fs.readFileSync(path.join(repo, 'a.txt'), 'utf8'), 'one\n');
  await screenshot(driver, 'sidebar-worktree-branch-refused');
  await driver.executeScript("document.querySelector('.error-bar button[title=\"Dismiss\"]').click();");

  // A checkout blocked by local work names the files and offers the stash.
  git(repo, 'branch', 'other-a', 'wt-branch');
  await waitRef(driver, 'refs/heads/other-a');
  fs.writeFileSync(path.join(repo, 'a.txt'), 'unsaved\n');
  await mouse(driver, leaf('refs/heads/other-a'), 'dblclick');
  const blocked = await waitFor(driver, "return document.querySelector('.error-bar .text')?.textContent", 'the blocked checkout');
  assert.equal(blocked, 'Checkout would overwrite local changes to a.txt; commit or stash them, then try again');
  assert.equal(await driver.executeScript("return !!document.querySelector('.error-bar button.stash')"), true);
  assert.equal(fs.readFileSync(path.join(repo, 'a.txt'), 'utf8'), 'unsaved\n');
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
  await screenshot(driver, 'sidebar-checkout-blocked');
  await driver.executeScript("document.querySelector('.error-bar button[title=\"Dismiss\"]').click();");
  git(repo, 'checkout', '--', 'a.txt');
  git(repo, 'branch', '-D', 'other-a');
});

test('dragging a branch onto HEAD asks and merges it with a merge commit', async () => {
  const { driver } = app;
  const before = git(repo, 'rev-parse', 'main');
  answer(app.dialogs, true);
  await drag(driver, leaf('refs/heads/feature/a'), leaf('refs/heads/main'));
  await waitFor(driver, `return document.querySelector('${leaf('refs/heads/main')}').title.includes('main —')`, 'the drop to end');
  const parents = await (async () => {
    for (let i = 0; i < 100; i++) {
      const line = git(repo, 'rev-list', '--parents', '-n', '1', 'main').split(' ');
      if (line[0] !== before) return line.slice(1);
      await new Promise((r) => setTimeout(r, 100));
    }
    return [];
  })();
  assert.deepEqual(parents, [before, git(repo, 'rev-parse', 'feature/a')]);
  assert.equal(questions(app.dialogs).at(-1), 'Merge feature/a into main?');
});

test('a tag is created at HEAD and pushed: the bare remote has it', async () => {
  const { driver } = app;
  await driver.executeScript(`document.querySelector('.repo-sidebar button[title="Create tag at HEAD"]').click();`);
  await waitFor(driver, "return document.activeElement?.placeholder === 'new tag name…'", 'the tag form');
  assert.equal(await driver.executeScript("return document.querySelector('.tag-push-opt input').checked"), true);
  await setInput(driver, '.branch-form input[placeholder="new tag name…"]', 'v2.0');
  await setInput(driver, '.branch-form input[placeholder="message (annotated, optional)…"]', 'Second release');
  await screenshot(driver, 'sidebar-tag-form');
  await driver.executeScript("document.querySelector('.branch-form button[type=submit]').click();");
  await waitRef(driver, 'refs/tags/v2.0');
  await waitFor(driver, "return !document.querySelector('.branch-form')", 'the form to close', 20_000);
  assert.equal(git(repo, 'cat-file', '-t', 'v2.0'), 'tag');
  assert.equal(git(remote, 'rev-parse', 'v2.0^{commit}'), git(repo, 'rev-parse', 'HEAD'));

  // A name in use is refused with libgit2's reason, without its class and code numbers.
  const tagged = git(repo, 'rev-parse', 'v2.0');
  await driver.executeScript(`document.querySelector('.repo-sidebar button[title="Create tag at HEAD"]').click();`);
  await waitFor(driver, "return document.activeElement?.placeholder === 'new tag name…'", 'the tag form again');
  await setInput(driver, '.branch-form input[placeholder="new tag name…"]', 'v2.0');
  await driver.executeScript("document.querySelector('.branch-form button[type=submit]').click();");
  const refused = await waitFor(driver, "return document.querySelector('.error-bar')?.getAttribute('title')", 'the refusal');
  assert.match(refused, /already exists/);
  assert.doesNotMatch(refused, /class=|code=|\(-?\d+\)/);
  assert.equal(git(repo, 'rev-parse', 'v2.0'), tagged, 'the tag is as it was');
  await screenshot(driver, 'sidebar-tag-exists');
  await driver.executeScript("document.querySelector('.error-bar button[title=\"Dismiss\"]').click();");
});

test('a remote branch is deleted on the remote after the question', async () => {
  const { driver } = app;
  answer(app.dialogs, true);
  await mouse(driver, leaf('refs/remotes/origin/feature/b'), 'contextmenu');
  assert.deepEqual(await menuLabels(driver), ['Checkout as local branch', 'Compare with main', 'Delete on remote']);
  await pickMenu(driver, 'Delete on remote');
  await waitRef(driver, 'refs/remotes/origin/feature/b', false);
  assert.equal(questions(app.dialogs).at(-1), 'Delete feature/b on origin? This affects everyone.');
  assert.equal(git(remote, 'branch', '--list', 'feature/*', '--format=%(refname:short)'), 'feature/a');
});

test('a branch only behind its upstream is fast-forwarded from its menu', async () => {
  const { driver } = app;
  await mouse(driver, leaf('refs/heads/behind'), 'contextmenu');
  await pickMenu(driver, 'Fast-forward to origin/behind (1 behind)');
  await waitFor(driver, `return !document.querySelector('${leaf('refs/heads/behind')} .pill.down')`, 'the branch in sync');
  assert.equal(git(repo, 'rev-parse', 'behind'), git(repo, 'rev-parse', 'origin/behind'));
  assert.equal(git(repo, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
});

const stash = (index) => `.repo-sidebar .ref.stash[data-index="${index}"]`;
const stashes = () => git(repo, 'stash', 'list', '--format=%gs');
/** Waits until the sidebar lists exactly `messages` as stashes. */
const waitStashes = (driver, messages) =>
  waitFor(
    driver,
    "return JSON.stringify([...document.querySelectorAll('.repo-sidebar .ref.stash .label')].map((e) => e.textContent)) === arguments[0]",
    `the stashes ${messages.join(', ') || 'gone'}`,
    15_000,
    JSON.stringify(messages),
  );

test("a stash's menu applies, pops and, after its question, drops it", async () => {
  const { driver } = app;
  const message = 'On main: wip stash';
  await closeLog(driver);
  await waitStashes(driver, [message]);
  const openStashMenu = () => mouse(driver, stash(0), 'contextmenu');
  await openStashMenu();
  assert.deepEqual(await menuLabels(driver), ['Apply', 'Pop', 'Drop']);
  await shots(driver, 'sidebar-stash-menu', { reopen: openStashMenu });
  await pickMenu(driver, 'Apply');
  await waitForValue(() => fs.readFileSync(path.join(repo, 'a.txt'), 'utf8'), 'one changed\n');
  assert.equal(fs.readFileSync(path.join(repo, 'a.txt'), 'utf8'), 'one changed\n');
  assert.equal(stashes(), message, 'applying keeps the stash');
  git(repo, 'checkout', '--', 'a.txt');

  answer(app.dialogs, false);
  await mouse(driver, stash(0), 'contextmenu');
  await pickMenu(driver, 'Drop');
  assert.equal(await waitForValue(() => questions(app.dialogs).at(-1), `Drop stash "${message}"?`), `Drop stash "${message}"?`);
  assert.equal(stashes(), message, 'declining keeps the stash');

  await mouse(driver, stash(0), 'contextmenu');
  await pickMenu(driver, 'Pop');
  await waitStashes(driver, []);
  assert.equal(stashes(), '');
  assert.equal(fs.readFileSync(path.join(repo, 'a.txt'), 'utf8'), 'one changed\n');

  git(repo, 'stash', 'push', '-q', '-m', 'second');
  await waitStashes(driver, ['On main: second']);
  answer(app.dialogs, true);
  await mouse(driver, stash(0), 'contextmenu');
  await pickMenu(driver, 'Drop');
  await waitStashes(driver, []);
  assert.equal(stashes(), '');
  assert.equal(questions(app.dialogs).at(-1), 'Drop stash "On main: second"?');
  assert.equal(git(repo, 'status', '--porcelain'), '', 'dropping leaves the work tree');
});

test('"Open in new worktree…" opens the add worktree dialog on that branch and the new worktree in its tab', async () => {
  const { driver } = app;
  await mouse(driver, leaf('refs/heads/behind'), 'contextmenu');
  await pickMenu(driver, 'Open in new worktree…');
  await waitFor(driver, "return !!document.querySelector('.add-worktree-dialog')", 'the add worktree dialog');
  const chosen = await driver.executeScript(
    "return [document.querySelector('.add-worktree-dialog input[value=existing]').checked, document.querySelector('.add-worktree-dialog select').value]",
  );
  assert.deepEqual(chosen, [true, 'behind']);
  const worktree = `${repo}-behind`;
  await setInput(driver, '.add-worktree-dialog input[required]', worktree);
  await shots(driver, 'sidebar-open-in-new-worktree');
  await driver.executeScript("document.querySelector('.add-worktree-dialog button[type=submit]').click();");
  await waitFor(driver, "return document.title.startsWith('work-behind')", 'the new worktree in its tab', 30_000);
  assert.equal(git(worktree, 'branch', '--show-current'), 'behind');
  assert.ok(git(repo, 'worktree', 'list', '--porcelain').includes(`worktree ${worktree}\n`));
});
