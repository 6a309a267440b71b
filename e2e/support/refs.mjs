// Fixtures and page helpers for the sidebar's and the graph's reference and
// commit actions: repositories with a local bare remote, reading the sidebar,
// opening menus, answering questions and dragging.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { inPage, startApp, waitForPage } from './app.mjs';
import { dialogLog, prepareRoot, waitFor } from './page.mjs';

const ENV = { ...process.env, GIT_CONFIG_NOSYSTEM: '1' };

/** Runs git in `dir` and answers its output without the final line break. */
export function git(dir, ...args) {
  return execFileSync('git', ['-C', dir, ...args], { encoding: 'utf8', env: ENV, stdio: ['ignore', 'pipe', 'pipe'] }).replace(/\n$/, '');
}

function commitFile(dir, file, text, message) {
  fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
  fs.writeFileSync(path.join(dir, file), text);
  git(dir, 'add', file);
  git(dir, 'commit', '-q', '-m', message);
}

function newRepo(dir) {
  fs.mkdirSync(dir, { recursive: true });
  git(dir, 'init', '-q', '-b', 'main');
  git(dir, 'config', 'user.name', 'Ann Example');
  git(dir, 'config', 'user.email', 'ann@example.com');
}

/**
 * A repository with a bare remote "origin" at `<dir>-remote.git`: main (3
 * commits, a submodule), feature/a (one commit off the first) and feature/b,
 * pushed; "remote-only" only on the remote; "behind" one commit behind its
 * upstream and not ahead; tag v1.0; one stash; a linked worktree on
 * wt-branch at `<dir>-wt`.
 */
export function sidebarRepo(dir) {
  const remote = `${dir}-remote.git`;
  execFileSync('git', ['init', '-q', '--bare', '-b', 'main', remote], { env: ENV });
  const sub = `${dir}-sub`;
  newRepo(sub);
  commitFile(sub, 'lib.txt', 'lib\n', 'library');

  newRepo(dir);
  commitFile(dir, 'a.txt', 'one\n', 'first');
  git(dir, 'branch', 'feature/a');
  git(dir, 'branch', 'feature/b');
  commitFile(dir, 'b.txt', 'two\n', 'second');
  git(dir, '-c', 'protocol.file.allow=always', 'submodule', '-q', 'add', sub, 'libs/sub');
  git(dir, 'commit', '-q', '-m', 'add submodule');
  git(dir, 'checkout', '-q', 'feature/a');
  commitFile(dir, 'feature-a.txt', 'a\n', 'feature a work');
  git(dir, 'checkout', '-q', 'main');
  git(dir, 'tag', 'v1.0');
  git(dir, 'remote', 'add', 'origin', remote);
  git(dir, 'push', '-q', '-u', 'origin', 'main', 'feature/a', 'feature/b');
  git(dir, 'push', '-q', 'origin', 'main:refs/heads/remote-only');
  git(dir, 'checkout', '-q', '-b', 'behind');
  commitFile(dir, 'behind.txt', 'b\n', 'behind work');
  git(dir, 'push', '-q', '-u', 'origin', 'behind');
  git(dir, 'reset', '-q', '--hard', 'HEAD~1');
  git(dir, 'checkout', '-q', 'main');
  git(dir, 'worktree', 'add', '-q', '-b', 'wt-branch', `${dir}-wt`);
  fs.writeFileSync(path.join(dir, 'a.txt'), 'one changed\n');
  git(dir, 'stash', 'push', '-q', '-m', 'wip stash');
  return { dir, remote };
}

/**
 * A straight history for the graph's actions: base, c1..c3 on main (each its
 * own file), "side" with one commit off base, and "clash" changing base.txt
 * as main's c3 does.
 */
export function graphRepo(dir) {
  newRepo(dir);
  commitFile(dir, 'base.txt', 'base\n', 'base');
  git(dir, 'branch', 'side');
  git(dir, 'branch', 'clash');
  commitFile(dir, 'c1.txt', '1\n', 'c1');
  commitFile(dir, 'c2.txt', '2\n', 'c2');
  commitFile(dir, 'base.txt', 'main\n', 'c3');
  git(dir, 'checkout', '-q', 'side');
  commitFile(dir, 'side.txt', 'side\n', 'side change');
  git(dir, 'checkout', '-q', 'clash');
  commitFile(dir, 'base.txt', 'clash\n', 'clash change');
  git(dir, 'checkout', '-q', 'main');
  return dir;
}

/** The questions the window asked, newest last. */
export const questions = (dialogs) => dialogLog(dialogs).filter((e) => e.args?.message).map((e) => e.args.message);

/** Makes the window's OK/Cancel boxes answer `yes`. */
export const answer = (dialogs, yes) => fs.writeFileSync(dialogs, JSON.stringify({ confirm: yes }));

/** The sidebar's reference leaves as "Group: path/leaf" in screen order (visible ones only). */
export function sidebarTree(driver) {
  return driver.executeScript(`
    const out = [];
    for (const group of document.querySelectorAll('.repo-sidebar .group')) {
      const name = group.querySelector('.group-toggle span').textContent;
      for (const el of group.querySelectorAll('.folder, .ref')) {
        const depth = Math.round((parseFloat(el.style.paddingLeft) || 0.4) - 0.4);
        const text = el.querySelector('.label').textContent.trim();
        out.push(name + ': ' + '  '.repeat(depth) + (el.classList.contains('folder') ? text + '/' : text));
      }
    }
    return out;`);
}

/** Waits until a sidebar reference leaf (by full ref name) exists; returns true. */
export const waitRef = (driver, name, present = true) =>
  waitFor(
    driver,
    `return !!document.querySelector('.repo-sidebar .ref[data-ref="' + arguments[0] + '"]') === arguments[1];`,
    `${name} ${present ? 'in' : 'gone from'} the sidebar`,
    15_000,
    name,
    present,
  );

/** Fires a mouse event (click, dblclick, contextmenu) at the middle of the first element matching `css`. */
export function mouse(driver, css, type, { ctrl = false } = {}) {
  return driver.executeScript(
    `const [css, type, ctrl] = arguments;
     const el = document.querySelector(css);
     if (!el) throw new Error('no ' + css);
     el.scrollIntoView({ block: 'nearest' });
     const r = el.getBoundingClientRect();
     const opts = { bubbles: true, cancelable: true, clientX: r.left + Math.min(40, r.width / 2), clientY: r.top + r.height / 2, button: type === 'contextmenu' ? 2 : 0, ctrlKey: ctrl };
     el.dispatchEvent(new MouseEvent(type, opts));`,
    css,
    type,
    ctrl,
  );
}

/**
 * Picks a menu entry by its label; "Parent > Child" goes through a submenu.
 * With `pointer` the entry gets a real click (one the page counts as the
 * user's, as the clipboard needs).
 */
export async function pickMenu(driver, label, { pointer = false } = {}) {
  const parts = label.split(' > ');
  await waitFor(driver, "return !!document.querySelector('.context-menu')", 'a context menu');
  if (parts.length === 2) {
    await driver.executeScript(
      `const p = [...document.querySelectorAll('.context-menu .submenu-parent')].find((e) => e.querySelector('.submenu-label').textContent === arguments[0]);
       if (!p) throw new Error('no submenu ' + arguments[0]);
       p.dispatchEvent(new MouseEvent('mouseenter'));`,
      parts[0],
    );
  }
  const button = await waitFor(
    driver,
    `const b = [...document.querySelectorAll('.context-menu button')].find((e) => e.textContent.trim() === arguments[0]);
     if (!b || b.disabled) return null;
     if (arguments[1]) return b;
     b.click();
     return true;`,
    `the menu entry ${label}`,
    10_000,
    parts[parts.length - 1],
    pointer,
  );
  if (pointer) await button.click();
}

/** The labels of the open menu (submenu children as "Parent > Child" once opened). */
export function menuLabels(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('.context-menu:not(.submenu) > *')].map((e) =>
       e.classList.contains('menu-sep') ? '-' : e.classList.contains('submenu-parent') ? e.querySelector('.submenu-label').textContent + ' ▸' : e.textContent.trim());`,
  );
}

/** Drags the element `from` onto `to` with the page's drag events (start, over, drop, end). */
export function drag(driver, from, to) {
  return inPage(
    driver,
    `const [from, to, done] = arguments;
     const a = document.querySelector(from), b = document.querySelector(to);
     if (!a || !b) throw new Error('drag: missing ' + (a ? to : from));
     const data = new DataTransfer();
     const at = (el) => { const r = el.getBoundingClientRect(); return { clientX: r.left + 30, clientY: r.top + r.height / 2 }; };
     const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data, ...at(b) }));
     fire(a, 'dragstart');
     fire(b, 'dragenter');
     fire(b, 'dragover');
     requestAnimationFrame(() => {
       fire(b, 'drop');
       fire(a, 'dragend');
       requestAnimationFrame(() => done(true));
     });`,
    from,
    to,
  );
}

/** A graph row by its summary, as a CSS selector of its row id. */
export async function rowOf(driver, summary) {
  const id = await waitFor(
    driver,
    `const r = [...document.querySelectorAll('.graph-row')].find((e) => e.querySelector('.summary').textContent === arguments[0]);
     return r ? r.dataset.id : null;`,
    `the graph row ${summary}`,
    15_000,
    summary,
  );
  return `.graph-row[data-id="${id}"]`;
}

/**
 * Starts the program on a fresh root whose one saved tab is the repository
 * `build(dir)` makes at repos/<name>; answers {app, root, fixture}.
 */
export async function startOnFixture(name, build) {
  const root = prepareRoot({
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', name)], active: path.join(dir, 'repos', name) }) },
  });
  const fixture = build(path.join(root, 'repos', name));
  const app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
  await waitFor(app.driver, 'return document.title.startsWith(arguments[0])', 'the repository tab', 30_000, name);
  return { app, root, fixture };
}
