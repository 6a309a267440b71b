// Every view of the window, in the light and in the dark appearance, at
// 900×600 and at full size, saved as views-<theme>-<view>-*.png so that two
// builds can be compared picture by picture (scripts/compare-shots): a
// restyle that should keep the look shows as no differing pixels.
//
// The same pictures come out on every run: the fixture's commits have fixed
// names, emails and dates (so fixed ids), every git command that writes a
// reflog entry runs with the same fixed date, the window runs in UTC, its
// paths sit under a fixed folder, the activity drawer (which shows the clock
// time of each entry) is taken while it is still empty, nothing the window
// runs fails (a failure is logged, and the status bar shows its duration),
// each picture waits for the counts that arrive after the lists, the text
// caret and the transitions are switched off, and a picture is kept once two
// screenshots in a row agree.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';
import { inPage, removeDir, withTimeout } from './support/app.mjs';
import { clickRow as clickChangesRow, showChanges, waitRows, waitSelection } from './support/changes.mjs';
import { clickRow as clickGraphRow } from './support/history.mjs';
import { APP_CONFIG, clickText, countUnanswered, pressKey, setInput, waitAnswered } from './support/page.mjs';
import { mouse, pickMenu, rowOf } from './support/refs.mjs';
import { namedWaitFor, startDark, startOn } from './support/screens.mjs';

const T0 = 1_700_000_000;
const ANN = ['Ann Archer', 'ann@example.com'];
const BOB = ['Bob Bobbington', 'bob@example.com'];
const CYD = ['Cyd Carter', 'cyd@example.com'];
const DAN = ['Dan Dunmore', 'dan@example.com'];
const NOTES = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india'];
const notes = (changes) => NOTES.map((l, i) => changes[i] ?? l).join('\n') + '\n';

// Dates in the window (commit dates, the reflog's) read the same anywhere.
process.env.TZ = 'UTC';
// The web view paints each tile either on the GPU or on the CPU, chosen by
// the load of the moment, and the two differ in their antialiasing: all on
// the CPU, the same page gives the same pixels on every run.
process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING = '1';

let app;
let root;
let lock;

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) removeDir(root);
  if (lock) fs.rmSync(lock, { force: true });
});

/**
 * The run's root: a fixed folder so that the paths the window shows are the
 * same on every run, unless another run of this test holds it (then a
 * folder of its own, whose pictures differ only where the paths show).
 */
function takeRoot() {
  const fixed = path.join(os.tmpdir(), 'tarnwick-views');
  const lockFile = `${fixed}.lock`;
  const held = () => {
    try {
      process.kill(Number(fs.readFileSync(lockFile, 'utf8')), 0);
      return true;
    } catch {
      return false;
    }
  };
  if (!lock) {
    if (!fs.existsSync(lockFile) || !held()) {
      fs.writeFileSync(lockFile, String(process.pid));
      lock = lockFile;
    } else {
      console.warn(`${fixed} is in use by another run: paths in the pictures will differ`);
      return fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-views-'));
    }
  }
  fs.rmSync(fixed, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  fs.mkdirSync(fixed, { recursive: true });
  return fixed;
}

/** git with a fixed identity and a fixed date (which also dates the reflog entries it writes). */
function makeGit(home) {
  let t = T0;
  const run = (dir, args, { who = ANN, next = false, allowFail = false } = {}) => {
    if (next) t += 3600;
    const env = {
      ...process.env,
      HOME: home,
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_AUTHOR_NAME: who[0],
      GIT_AUTHOR_EMAIL: who[1],
      GIT_COMMITTER_NAME: who[0],
      GIT_COMMITTER_EMAIL: who[1],
      GIT_AUTHOR_DATE: `@${t} +0000`,
      GIT_COMMITTER_DATE: `@${t} +0000`,
    };
    try {
      return execFileSync('git', ['-C', dir, ...args], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      if (allowFail) return null;
      throw e;
    }
  };
  return run;
}

function write(dir, name, text) {
  fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
  fs.writeFileSync(path.join(dir, name), text);
}

/**
 * The fixture under `base`: repos/views with several authors, a merged
 * feature, a tag, a branch "side" whose notes clash with main's, a pushed
 * main on remote.git, a linked worktree on wt-branch at repos/views-wt and a
 * stash; "other" is a clone that later pushes commits main does not have.
 */
function makeFixture(base) {
  const home = path.join(base, 'home');
  fs.mkdirSync(home, { recursive: true });
  const git = makeGit(home);
  const repo = path.join(base, 'repos', 'views');
  const remote = path.join(base, 'remote.git');
  fs.mkdirSync(repo, { recursive: true });
  git(base, ['init', '-q', '--bare', '-b', 'main', remote]);
  git(repo, ['init', '-q', '-b', 'main']);
  git(repo, ['config', 'user.name', ANN[0]]);
  git(repo, ['config', 'user.email', ANN[1]]);
  const commit = (who, message, files) => {
    for (const [name, text] of Object.entries(files)) write(repo, name, text);
    git(repo, ['add', '-A']);
    git(repo, ['commit', '-q', '-m', message], { who, next: true });
  };
  commit(ANN, 'Initial layout', {
    'README.md': '# views\n\nA small project.\n',
    'src/app.js': "export function greet(name) {\n  return 'Hello, ' + name;\n}\n\nconsole.log(greet('world'));\n",
    'docs/guide.md': '# Guide\n\nStart here.\n',
    'notes.txt': notes({}),
  });
  git(repo, ['branch', 'side']);
  commit(BOB, 'Add the parser', {
    'src/parser.js': "export function parse(text) {\n  return text.split('\\n').filter(Boolean);\n}\n",
  });
  commit(CYD, 'Describe the parser in the guide\n\nThe guide says what the parser keeps\nand what it drops.', {
    'docs/guide.md': '# Guide\n\nStart here.\n\nThe parser keeps the lines that are not empty.\n',
  });
  git(repo, ['checkout', '-q', '-b', 'feature']);
  commit(DAN, 'Export the parsed lines', { 'src/export.js': "export const toCsv = (lines) => lines.join(',');\n" });
  git(repo, ['checkout', '-q', 'main']);
  git(repo, ['merge', '-q', '--no-ff', '-m', 'Merge feature', 'feature'], { next: true });
  git(repo, ['tag', 'v1.0']);
  commit(ANN, 'Tidy the readme', { 'README.md': '# views\n\nA small project that parses lines.\n' });
  git(repo, ['checkout', '-q', 'side']);
  commit(BOB, 'Side edits the notes', { 'notes.txt': notes({ 1: 'bravo-theirs', 7: 'hotel-theirs' }) });
  git(repo, ['checkout', '-q', 'main']);
  commit(ANN, 'Main edits the notes', { 'notes.txt': notes({ 1: 'bravo-ours', 7: 'hotel-ours' }) });
  git(repo, ['remote', 'add', 'origin', remote]);
  git(repo, ['push', '-q', '-u', 'origin', 'main']);
  git(repo, ['worktree', 'add', '-q', '-b', 'wt-branch', path.join(base, 'repos', 'views-wt')]);
  write(repo, 'src/app.js', "export function greet(name) {\n  return 'Hi, ' + name + '!';\n}\n\nconsole.log(greet('world'));\n");
  git(repo, ['stash', 'push', '-q', '-m', 'Try a friendlier greeting'], { next: true });
  const other = path.join(base, 'other');
  git(base, ['clone', '-q', remote, other]);
  return { git, repo, remote, other };
}

/** Starts the window on a fresh fixture in `theme`. */
async function start(theme) {
  if (app) await app.stop({ keep: true });
  app = null;
  if (root) removeDir(root);
  root = takeRoot();
  const fixture = makeFixture(root);
  const configDir = path.join(root, 'config', APP_CONFIG);
  fs.mkdirSync(configDir, { recursive: true });
  fs.writeFileSync(path.join(configDir, 'tabs.json'), JSON.stringify({ tabs: [fixture.repo], active: fixture.repo }));
  fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify({ autoFetch: false }));
  app = await (theme === 'dark' ? startDark : startOn)(root, 'views');
  const dark = await app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches");
  assert.equal(dark, theme === 'dark', `the ${theme} appearance`);
  await app.driver.executeScript(`
    const style = document.createElement('style');
    style.textContent = '*, *::before, *::after { caret-color: transparent !important; transition: none !important; animation: none !important; }';
    document.head.appendChild(style);`);
  await countUnanswered(app.driver);
  return fixture;
}

const waitFor = (script, what, ms = 15_000, ...args) => namedWaitFor(app.driver, script, what, ms, ...args);
const run = (script, ...args) => app.driver.executeScript(script, ...args);

/** Every call to the back end answered, then two frames painted. */
async function settle(what) {
  await waitAnswered(app.driver, what);
  await inPage(app.driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

async function resize(width, height) {
  await withTimeout(app.driver.manage().window().setRect({ width, height }), 10_000, 'resizing the window');
  await waitFor(
    'return innerWidth === arguments[0] && Math.abs(innerHeight - arguments[1]) < 80',
    `a ${width}×${height} window`,
    10_000,
    width,
    height,
  );
  await settle(`after the resize to ${width}×${height}`);
}

/**
 * Saves the view as `shots` does (<name>-900x600 and <name>-full), once the
 * window has taken each size and the page has answered what the new size
 * asked for. `reopen` shows the view again after a resize: a menu stays
 * where it was opened, so it is opened anew in each window size.
 */
async function shots(theme, view, { reopen } = {}) {
  const name = `views-${theme}-${view}`;
  for (const [width, height, suffix] of [
    [900, 600, '900x600'],
    [1280, 1024, 'full'],
  ]) {
    await resize(width, height);
    if (reopen) await reopen();
    await settle(`for ${name}-${suffix}`);
    await steadyScreenshot(`${name}-${suffix}`);
  }
  await resize(1280, 900);
  await settle(`after ${name}`);
}

/**
 * Saves the window once two screenshots in a row are the same: after a
 * change the compositor may present a frame or two whose layers are not yet
 * drawn at their final quality, which would differ from run to run.
 */
async function steadyScreenshot(name) {
  let last = null;
  for (let attempt = 0; attempt < 10; attempt++) {
    await inPage(app.driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    const png = await withTimeout(app.driver.takeScreenshot(), 30_000, 'taking a screenshot');
    if (png === last) break;
    last = png;
  }
  const dir = process.env.SCREENSHOT_DIR || path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'build', 'e2e-screenshots');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, `${name}.png`), Buffer.from(last, 'base64'));
}

/** Closes the open dialog through its backdrop, as a click beside it does. */
async function closeModal(what) {
  await run("document.querySelector('.modal-backdrop')?.click();");
  await waitFor("return !document.querySelector('.modal-backdrop')", `${what} to close`);
}

/** Closes an open context menu, as a click elsewhere does. */
async function closeMenu() {
  await run('document.body.click();');
  await waitFor("return !document.querySelector('.context-menu')", 'the menu to close');
}

async function waitDetails(summary) {
  await waitFor(
    `const p = document.querySelector('.change-set.commit');
     return p && p.querySelector('.summary')?.textContent === arguments[0] && !!p.querySelector('.cs-toolbar')
       && p.querySelectorAll('.file-btn').length > 0 && p.querySelectorAll('.diff-area .line').length > 0;`,
    `the details of ${summary}`,
    15_000,
    summary,
  );
}

/** Waits until the tab, the toolbar and the sidebar all count `n` changed files (the count arrives after the lists). */
async function waitChangeCount(n) {
  await waitFor(
    `const n = arguments[0];
     const dot = !!document.querySelector('.tab-bar .tab .dirty-dot');
     const badge = document.querySelector('.main-toolbar .switch-badge')?.textContent ?? '0';
     const pill = document.querySelector('.repo-sidebar .pill.count')?.textContent ?? '0';
     return dot === n > 0 && badge === String(n) && pill === String(n);`,
    `${n} changed files counted`,
    15_000,
    n,
  );
}

async function showHistory() {
  await pressKey(app.driver, '2', { ctrl: true });
  await waitFor("return document.querySelectorAll('.graph-row').length > 0", 'the graph');
}

async function rowMenu(summary) {
  await mouse(app.driver, await rowOf(app.driver, summary), 'contextmenu');
  await waitFor("return !!document.querySelector('.context-menu.row-menu')", 'the row menu');
}

/** Opens the History or Blame dialog of `file` from the details of commit `summary`. */
async function openInsight(summary, file, mode) {
  await clickGraphRow(app.driver, summary);
  await waitDetails(summary);
  const button = "document.querySelector(`.change-set.commit .file-btn[data-path='${arguments[0]}']`)";
  await waitFor(`return !!${button};`, `the file ${file} in the list`, 15_000, file);
  await run(`${button}.click();`, file);
  await waitFor(
    "return document.querySelector('.change-set.commit .cs-toolbar .file-name')?.getAttribute('title') === arguments[0]",
    `the diff of ${file}`,
    15_000,
    file,
  );
  await clickText(app.driver, '.change-set.commit .cs-toolbar .insight', mode === 'blame' ? 'Blame' : 'History');
  await waitFor("return !!document.querySelector('.modal.file-history')", 'the file history dialog');
}

/** The whole tour in one appearance. */
async function tour(theme) {
  const { git, repo, other } = await start(theme);
  const { driver } = app;
  const shoot = (view, options) => shots(theme, view, options);
  await showHistory();
  await waitFor("return document.querySelectorAll('.repo-sidebar .stash').length === 1", 'the sidebar lists');
  await waitChangeCount(0);

  // The activity drawer while nothing ran yet: its entries would show the clock.
  await pressKey(driver, '`', { ctrl: true });
  await waitFor("return !!document.querySelector('.log-drawer .empty')", 'the empty activity drawer');
  await shoot('activity-drawer');
  await pressKey(driver, '`', { ctrl: true });
  await waitFor("return !document.querySelector('.log-drawer')", 'the drawer to close');

  // The graph with a commit's details.
  await clickGraphRow(driver, 'Describe the parser in the guide');
  await waitDetails('Describe the parser in the guide');
  await shoot('graph-details');

  // The search bar with its results.
  await run("document.querySelector('.history-bar .mode-btn').click();");
  await clickText(driver, '.search-mode-menu .mode-item', 'Commits');
  await setInput(driver, '.history-bar .search-input', 'parser');
  await waitFor("return document.querySelectorAll('.filtered-list .result').length === 2", 'the search results');
  await shoot('search-results');
  await run("document.querySelector('.history-bar .clear').click();");
  await waitFor("return !document.querySelector('.filtered-list')", 'the cleared search');

  // The multi-selection bar.
  await clickGraphRow(driver, 'Tidy the readme');
  await clickGraphRow(driver, 'Add the parser', { ctrl: true });
  await waitFor("return document.querySelector('.selection-bar .count')?.textContent === '2 commits selected'", 'the selection bar');
  await shoot('selection-bar');
  await run("document.querySelector('.selection-bar .close').click();");
  await waitFor("return !document.querySelector('.selection-bar')", 'the selection bar to close');

  // Menus: a graph row's, a sidebar branch's, a tab's.
  await shoot('graph-row-menu', { reopen: () => rowMenu('Add the parser') });
  await closeMenu();
  const branchMenu = async () => {
    await mouse(driver, '.repo-sidebar .ref[data-ref="refs/heads/feature"]', 'contextmenu');
    await waitFor("return !!document.querySelector('.context-menu')", 'the branch menu');
  };
  await shoot('sidebar-branch-menu', { reopen: branchMenu });
  await closeMenu();
  const tabMenu = async () => {
    await run(`
      const tab = document.querySelector('.tab-bar .tab');
      const r = tab.getBoundingClientRect();
      tab.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.bottom - 5 }));`);
    await waitFor("return !!document.querySelector('.tab-menu')", 'the tab menu');
  };
  await shoot('tab-menu', { reopen: tabMenu });
  await run("document.querySelector('.app-status-bar').click();");
  await waitFor("return !document.querySelector('.tab-menu')", 'the tab menu to close');
  const stashMenu = async () => {
    await mouse(driver, '.repo-sidebar .stash[data-index="0"]', 'contextmenu');
    await waitFor("return !!document.querySelector('.context-menu')", 'the stash menu');
  };
  await shoot('sidebar-stash-menu', { reopen: stashMenu });
  await closeMenu();

  // File history and blame.
  await openInsight('Tidy the readme', 'README.md', 'history');
  await waitFor("return document.querySelectorAll('.modal.file-history .history-row').length === 2", 'the history rows');
  await shoot('file-history');
  await closeModal('the file history');
  await openInsight('Tidy the readme', 'README.md', 'blame');
  await waitFor("return document.querySelectorAll('.modal.file-history .blame-line').length === 3", 'the blame lines');
  await shoot('blame');
  await closeModal('the blame');

  // Commit comparison.
  await rowMenu('Initial layout');
  await pickMenu(driver, 'Compare with HEAD');
  await waitFor(
    "return document.querySelectorAll('.change-set.compare .file-btn').length === 5 && document.querySelectorAll('.change-set.compare .diff-area .line').length > 0",
    'the comparison',
  );
  await shoot('compare');
  await run("document.querySelector('.change-set.compare .close').click();");
  await waitFor("return !document.querySelector('.change-set.compare')", 'the comparison to close');

  // The stash panel and the stash dialog.
  await run("document.querySelector('.repo-sidebar .stash[data-index=\"0\"]').click();");
  await waitFor(
    "return document.querySelectorAll('.change-set.stash .file-btn').length === 1 && document.querySelectorAll('.change-set.stash .diff-area .line').length > 0",
    'the stash panel',
  );
  await shoot('stash-panel');
  await run("document.querySelector('.change-set.stash .close').click();");
  await waitFor("return !document.querySelector('.change-set.stash')", 'the stash panel to close');
  await run("document.querySelector('.main-toolbar button[title=\"Stash changes…\"]').click();");
  await waitFor("return !!document.querySelector('.stash-dialog')", 'the stash dialog');
  await shoot('stash-dialog');
  await closeModal('the stash dialog');

  // Small dialogs: create branch, add worktree, prompt, tag form, about.
  await run("document.querySelector('.main-toolbar button[title=\"Create a branch at HEAD\"]').click();");
  await waitFor("return !!document.querySelector('.modal input') && document.activeElement === document.querySelector('.modal input')", 'the branch name dialog');
  await shoot('branch-dialog');
  await closeModal('the branch name dialog');
  await run("document.querySelector('.repo-sidebar button[title=\"Add worktree…\"]').click();");
  await waitFor("return !!document.querySelector('.add-worktree-dialog')", 'the add worktree dialog');
  await shoot('add-worktree-dialog');
  await closeModal('the add worktree dialog');
  await run(`
    const row = [...document.querySelectorAll('.repo-sidebar .worktree-ref')].find((r) => r.querySelector('.label').textContent === 'views-wt');
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5 }));`);
  await pickMenu(driver, 'Lock Worktree…');
  await waitFor("return !!document.querySelector('.prompt-dialog input')", 'the prompt');
  await shoot('prompt-dialog');
  await closeModal('the prompt');
  await run("document.querySelector('.repo-sidebar button[title=\"Create tag at HEAD\"]').click();");
  await waitFor("return document.activeElement?.placeholder === 'new tag name…'", 'the tag form');
  await setInput(driver, '.branch-form input[placeholder="new tag name…"]', 'v2.0');
  await shoot('tag-form');
  await run(`
    const input = document.querySelector('.branch-form input[placeholder="new tag name…"]');
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`);
  await waitFor("return !document.querySelector('.branch-form')", 'the tag form to close');
  await run("window.dispatchEvent(new CustomEvent('tarnwick:event', { detail: { event: 'menu', payload: 'about' } }));");
  await waitFor("return !!document.querySelector('.about-dialog .version')", 'the about dialog');
  await shoot('about-dialog');
  await closeModal('the about dialog');

  // The reflog explorer.
  await pressKey(driver, 'H', { ctrl: true, shift: true });
  await waitFor(
    "return document.querySelectorAll('.reflog-explorer .movement-row').length > 0 && (document.querySelectorAll('.reflog-explorer .file-chip').length > 0 || !!document.querySelector('.reflog-explorer .files .note'))",
    'the reflog explorer',
  );
  await shoot('reflog');
  await closeModal('the reflog explorer');

  // The interactive rebase dialog, the second commit to be squashed.
  await rowMenu('Tidy the readme');
  await pickMenu(driver, 'Interactive rebase from here…');
  await waitFor("return document.querySelectorAll('.rebase-dialog .row').length === 2", 'the rebase dialog rows');
  await run(`
    const select = document.querySelectorAll('.rebase-dialog .row select')[1];
    select.value = 'squash';
    select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitFor("return !!document.querySelector('.rebase-dialog .editor .subject')?.value", 'the squash editor');
  await shoot('rebase-dialog');
  await run("[...document.querySelectorAll('.rebase-dialog footer button')].find((b) => b.textContent === 'Cancel').click();");
  await waitFor("return !document.querySelector('.rebase-dialog')", 'the rebase dialog to close');

  // Incoming commits: the banner, and the dialog with "Pull (2)".
  for (const n of [1, 2]) {
    write(other, `incoming${n}.txt`, `${n}\n`);
    git(other, ['add', '-A']);
    git(other, ['commit', '-q', '-m', `Incoming change ${n}`], { who: BOB, next: true });
  }
  git(other, ['push', '-q', 'origin', 'main']);
  git(repo, ['fetch', '-q', 'origin']);
  await pressKey(driver, 'F5');
  await waitFor(
    "return !!document.querySelector('.incoming-banner') && document.querySelector('.incoming')?.textContent.includes('2 incoming') && [...document.querySelectorAll('.graph-row .summary')].some((s) => s.textContent === 'Incoming change 2')",
    'the incoming commits',
  );
  await shoot('incoming-banner');
  await run("document.querySelector('.incoming').click();");
  await waitFor("return document.querySelectorAll('.modal.incoming-commits .commit').length === 2", 'the incoming commits dialog');
  await shoot('incoming-dialog');
  await closeModal('the incoming commits dialog');
  await run("document.querySelector('.incoming-banner .dismiss').click();");
  await waitFor("return !document.querySelector('.incoming-banner')", 'the banner to go');

  // The working tree: staged and unstaged files, the composer, a diff both ways.
  write(repo, 'src/app.js', "export function greet(name) {\n  return `Hello, ${name}!`;\n}\n\nconsole.log(greet('world'));\n");
  git(repo, ['add', 'src/app.js']);
  write(repo, 'src/parser.js', "export function parse(text) {\n  return text\n    .split('\\n')\n    .map((line) => line.trim())\n    .filter(Boolean);\n}\n");
  write(repo, 'README.md', '# views\n\nA small project that parses lines and exports them.\n');
  write(repo, 'todo.txt', 'write the exporter tests\n');
  await showChanges(driver);
  await waitRows(driver, ['src/app.js'], ['README.md', 'src/parser.js', 'todo.txt']);
  await waitChangeCount(4);
  await clickChangesRow(driver, false, 'src/parser.js');
  await waitSelection(driver, 'src/parser.js', false);
  await waitFor("return document.querySelectorAll('.diff-pane .line').length > 0 && !document.querySelector('.diff-pane .split-row')", 'the unified diff');
  await shoot('working-tree');
  const mode = (title) => run(`document.querySelector('.diff-pane button[title="${title}"]').click();`);
  await mode('Side-by-side split diff view');
  await waitFor("return document.querySelectorAll('.diff-pane .split-row').length > 0", 'the split diff');
  await shoot('diff-split');
  await mode('Unified diff view');
  await waitFor("return !document.querySelector('.diff-pane .split-row') && document.querySelectorAll('.diff-pane .line').length > 0", 'the unified diff again');
  await clickChangesRow(driver, true, 'src/app.js');
  await waitSelection(driver, 'src/app.js', true);
  await shoot('diff-unified');

  // A merge with a conflict: the operation banner and the conflict editor.
  git(repo, ['reset', '-q', '--hard']);
  git(repo, ['clean', '-q', '-f']);
  assert.equal(git(repo, ['merge', 'side'], { allowFail: true, next: true }), null, 'the merge stops at the conflict');
  await showChanges(driver);
  await waitRows(driver, [], ['notes.txt']);
  await waitChangeCount(1);
  await waitFor("return !!document.querySelector('.merge-banner')", 'the merge banner');
  await clickChangesRow(driver, false, 'notes.txt');
  await waitFor(
    "return document.querySelectorAll('.conflict-view .block').length === 2 && !!document.querySelector('.conflict-view .bar .text')",
    'the conflict editor',
  );
  await shoot('conflict-editor');
  await showHistory();
  await shoot('operation-banner');

  // The home screen and the clone dialog.
  await run("document.querySelector('.tab-bar .home-tab').click();");
  await waitFor("return !!document.querySelector('.welcome .recent')", 'the home screen with its recent list');
  await shoot('home');
  await run("document.querySelector('.tab-bar .plus').click();");
  await clickText(driver, '.plus-menu button', 'Clone repository');
  await waitFor("return !!document.querySelector('.clone-dialog .clone-url')", 'the clone dialog');
  await shoot('clone-dialog');
  await closeModal('the clone dialog');

  // The error bar: a folder that is no repository, which (unlike a failed
  // git command) adds no entry with its clock time and duration to the log.
  const plain = path.join(root, 'plain');
  fs.mkdirSync(plain);
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: plain }));
  await clickText(driver, '.welcome button', 'Open a repository');
  await waitFor("return /not a git repository/.test(document.querySelector('.error-bar')?.getAttribute('title') ?? '')", 'the error bar');
  await shoot('error-bar');
  // The status bar shows the last logged entry with its duration, which would differ run to run.
  assert.equal(await run("return !!document.querySelector('.app-status-bar .ticker-title')"), false, 'nothing was logged');
}

test('every view in the light appearance', async () => {
  await tour('light');
});

test('every view in the dark appearance', async () => {
  await tour('dark');
});
