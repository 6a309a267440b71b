// Helpers of the working tree view's end-to-end tests: a fixture repository
// with a local identity, reading the two lists, clicking rows and actions.
import fs from 'node:fs';
import path from 'node:path';
import { git } from './diff.mjs';
import { pressKey, waitFor } from './page.mjs';

export { git };

export function writeFile(dir, name, text) {
  fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
  fs.writeFileSync(path.join(dir, name), text);
}

/** Gives the fixture an identity so the composer can commit. */
export function setIdentity(dir) {
  git(dir, 'config', 'user.name', 'Ann Example');
  git(dir, 'config', 'user.email', 'ann@example.com');
}

/** Shows the working tree view, mounted afresh so it reads the status now. */
export async function showChanges(driver) {
  await pressKey(driver, '2', { ctrl: true });
  await pressKey(driver, '1', { ctrl: true });
  await waitFor(driver, "return !!document.querySelector('.working-tree')", 'the working tree view');
}

const GROUP = (staged) => `.working-tree .group[data-staged="${staged}"]`;

export function rows(driver, staged) {
  return driver.executeScript(
    `return [...document.querySelectorAll(arguments[0] + ' .file-btn')].map((b) => b.dataset.path);`,
    GROUP(staged),
  );
}

/** Waits until both lists show exactly these paths. */
export async function waitRows(driver, staged, unstaged) {
  const want = JSON.stringify([staged, unstaged]);
  await waitFor(
    driver,
    `const read = (s) => [...document.querySelectorAll('.working-tree .group[data-staged="' + s + '"] .file-btn')].map((b) => b.dataset.path).sort();
     return JSON.stringify([read(true), read(false)]) === arguments[0];`,
    `lists ${want}`,
    15_000,
    JSON.stringify([[...staged].sort(), [...unstaged].sort()]),
  ).catch(async (e) => {
    throw new Error(`${e.message}; shown: ${JSON.stringify([await rows(driver, true), await rows(driver, false)])}`);
  });
}

/** Clicks a row's button (`.file-btn`, `.action-btn`, `.action-btn.secondary`). */
export async function clickRow(driver, staged, file, css = '.file-btn') {
  const ok = await driver.executeScript(
    `const [group, file, css] = arguments;
     const row = [...document.querySelectorAll(group + ' .tree-file')].find((r) => r.querySelector('.file-btn').dataset.path === file);
     const el = row && [...row.querySelectorAll(css)].pop();
     if (el) el.click();
     return !!el;`,
    GROUP(staged),
    file,
    css,
  );
  if (!ok) throw new Error(`no row ${file} (${css}) on the ${staged ? 'staged' : 'unstaged'} side`);
}

export async function rightClickRow(driver, staged, file) {
  await driver.executeScript(
    `const [group, file] = arguments;
     const b = [...document.querySelectorAll(group + ' .file-btn')].find((x) => x.dataset.path === file);
     const r = b.getBoundingClientRect();
     b.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 5 }));`,
    GROUP(staged),
    file,
  );
}

/** The selection as {path, staged}, or null. */
export function selection(driver) {
  return driver.executeScript(`
    const b = document.querySelector('.working-tree .file-btn.selected');
    return b ? { path: b.dataset.path, staged: b.closest('.group').dataset.staged === 'true' } : null;`);
}

export function waitSelection(driver, path, staged) {
  return waitFor(
    driver,
    `const b = document.querySelector('.working-tree .file-btn.selected');
     return !!b && b.dataset.path === arguments[0] && b.closest('.group').dataset.staged === String(arguments[1])
       && !!document.querySelector('.diff-pane .file-header');`,
    `selection ${path} ${staged}`,
    15_000,
    path,
    staged,
  );
}
