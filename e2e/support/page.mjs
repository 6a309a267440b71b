// Helpers for driving the page shell: preparing a configuration folder before
// the program starts, waiting for what the page shows, reading it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import webdriver from 'selenium-webdriver';
import { makeRepo, withTimeout } from './app.mjs';

const { By } = webdriver;

/** The program's own folder under XDG_CONFIG_HOME. */
export const APP_CONFIG = 'com.tarnwick.app';

/**
 * A fresh temporary root for startApp({dir}) with the given repositories under
 * repos/ and the given JSON files (a value or a function of the root) in the
 * program's configuration folder.
 */
export function prepareRoot({ repos = {}, config = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-e2e-page-'));
  for (const [name, files] of Object.entries(repos)) makeRepo(path.join(dir, 'repos', name), files);
  const configDir = path.join(dir, 'config', APP_CONFIG);
  fs.mkdirSync(configDir, { recursive: true });
  for (const [file, value] of Object.entries(config)) {
    const json = typeof value === 'function' ? value(dir) : value;
    fs.writeFileSync(path.join(configDir, file), JSON.stringify(json, null, 2));
  }
  return dir;
}

/** A bare repository with one commit on main, made with the git CLI. */
export function makeBareRepo(dir) {
  const work = `${dir}-work`;
  makeRepo(work, { 'README.md': '# cloned\n', 'src/app.txt': 'app\n' });
  execFileSync('git', ['clone', '-q', '--bare', work, dir], { stdio: 'pipe' });
  fs.rmSync(work, { recursive: true, force: true });
  return dir;
}

/** Waits until `predicate` (a script returning a truthy value) holds; returns its value. */
export async function waitFor(driver, script, what, ms = 15_000, ...args) {
  let value;
  await withTimeout(
    driver.wait(async () => {
      value = await driver.executeScript(script, ...args);
      return !!value;
    }, ms),
    ms + 5_000,
    what,
  );
  return value;
}

/** The tab bar as [{name, active, dirty}]. */
export function readTabs(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('.tab-bar .tab')].map((t) => ({
      name: t.querySelector('.name').textContent.trim(),
      active: t.classList.contains('active'),
      dirty: !!t.querySelector('.dirty-dot'),
    }));`);
}

export async function click(driver, css) {
  const el = await withTimeout(driver.findElement(By.css(css)), 10_000, `finding ${css}`);
  await withTimeout(el.click(), 10_000, `clicking ${css}`);
}

/** Clicks the first element matching `css` whose text contains `text`. */
export async function clickText(driver, css, text) {
  const found = await driver.executeScript(
    `const [css, text] = arguments;
     const el = [...document.querySelectorAll(css)].find((e) => e.textContent.includes(text));
     if (el) el.click();
     return !!el;`,
    css,
    text,
  );
  if (!found) throw new Error(`no ${css} with the text ${JSON.stringify(text)}`);
}

/** Sets an input's value as typing would (the page sees an input event). */
export function setInput(driver, css, value) {
  return driver.executeScript(
    `const [css, value] = arguments;
     const el = document.querySelector(css);
     el.value = value;
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    css,
    value,
  );
}

/** Presses a key with modifiers on the window, as the keyboard would. */
export function pressKey(driver, key, { ctrl = false, shift = false } = {}) {
  return driver.executeScript(
    `const [key, ctrl, shift] = arguments;
     window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: ctrl, shiftKey: shift, bubbles: true, cancelable: true }));`,
    key,
    ctrl,
    shift,
  );
}

/**
 * From now on counts the page's calls to the back end that wait for their
 * answer, as `window.__unanswered`; a call counts as answered once the page
 * has handled its answer (the count drops a task after it). Idempotent.
 */
export function countUnanswered(driver) {
  return driver.executeScript(`
    const handler = window.webkit.messageHandlers.tarnwick;
    if (handler.__counted) return;
    const post = handler.postMessage.bind(handler);
    window.__unanswered = 0;
    const settled = () => setTimeout(() => window.__unanswered--, 0);
    handler.postMessage = (m) => {
      window.__unanswered++;
      return post(m).then(
        (reply) => (settled(), reply),
        (e) => {
          settled();
          throw e;
        },
      );
    };
    handler.__counted = true;`);
}

/** Waits until every back-end call counted by countUnanswered has been answered and handled. */
export const waitAnswered = (driver, what) => waitFor(driver, 'return window.__unanswered === 0', `every answer ${what}`);

/** The lines of the dialog log that the automation seam writes. */
export function dialogLog(dialogs) {
  const file = `${dialogs}.log`;
  if (!fs.existsSync(file)) return [];
  return fs
    .readFileSync(file, 'utf8')
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

/** Waits until `read()` deep-equals `want` (a file the program writes in the background); returns the last value. */
export async function waitForValue(read, want, ms = 10_000) {
  const deadline = Date.now() + ms;
  let value = read();
  while (JSON.stringify(value) !== JSON.stringify(want) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
    value = read();
  }
  return value;
}

/**
 * Removes a temporary root once the program is gone. Its web process can still
 * write its shader cache for a moment after the session ended, so removal is
 * retried; a leftover temporary folder is not a test failure.
 */
export async function removeRoot(dir) {
  for (let attempt = 0; attempt < 20; attempt++) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}
