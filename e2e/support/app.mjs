// Starts the real program under WebKitWebDriver on a fresh configuration
// folder, with every step guarded by a time limit, and saves screenshots for
// a person to look at.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import webdriver from 'selenium-webdriver';
import remote from 'selenium-webdriver/remote/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, '..', '..');

/** Rejects with a clear text when `promise` does not settle within `ms`. */
export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** A new repository made with the git CLI, with one commit. */
export function makeRepo(dir, files = { 'README.md': '# fixture\n' }) {
  fs.mkdirSync(dir, { recursive: true });
  const git = (...args) => execFileSync('git', ['-C', dir, ...args], { stdio: 'pipe' });
  git('init', '-q', '-b', 'main');
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  git('add', '-A');
  git('-c', 'user.name=Fixture', '-c', 'user.email=fixture@example.com', 'commit', '-q', '-m', 'initial');
  return dir;
}

/**
 * Starts the program. Returns {driver, dir, dialogs, stop}: `dir` is the
 * temporary root (home/, config/, data/, cache/, repos/), `dialogs` the file
 * that answers native dialogs (write JSON into it), `stop({keep})` ends
 * everything and removes `dir` unless kept. Pass `dir` to start again on the
 * folders of an earlier run; `dark` starts it in the dark appearance, `env`
 * gives it further variables and `quiet` drops the driver's output (the
 * page's console lines).
 */
export async function startApp({ repos = {}, dir, dark = false, env: extraEnv = {}, quiet = false } = {}) {
  const binary = process.env.APP_BIN;
  if (!binary) throw new Error('APP_BIN must name the built tarnwick executable');
  dir ??= fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-e2e-'));
  const env = { ...process.env };
  for (const sub of ['home', 'config', 'data', 'cache', 'repos']) fs.mkdirSync(path.join(dir, sub), { recursive: true });
  env.HOME = path.join(dir, 'home');
  env.XDG_CONFIG_HOME = path.join(dir, 'config');
  env.XDG_DATA_HOME = path.join(dir, 'data');
  env.XDG_CACHE_HOME = path.join(dir, 'cache');
  env.GIT_CONFIG_NOSYSTEM = '1';
  // The window checks for updates when it starts: the program under test
  // never reaches the update host, a proxy that refuses at once stands in the
  // way (servers the tests start on this machine are reached directly).
  env.https_proxy = 'http://127.0.0.1:9';
  env.no_proxy = 'localhost,127.0.0.1';
  // The web view follows the GTK theme's dark variant for prefers-color-scheme.
  if (dark) env.GTK_THEME = 'Adwaita:dark';
  Object.assign(env, extraEnv);
  const dialogs = path.join(dir, 'dialogs.json');
  env.TARNWICK_AUTOMATION_DIALOGS = dialogs;
  for (const [name, files] of Object.entries(repos)) makeRepo(path.join(dir, 'repos', name), files);

  const service = new remote.DriverService.Builder('WebKitWebDriver')
    .setLoopback(true)
    .setEnvironment(env)
    .setStdio(quiet ? 'ignore' : 'inherit')
    .build();
  const url = await withTimeout(service.start(), 60_000, 'starting WebKitWebDriver');
  let driver;
  try {
    const capabilities = new webdriver.Capabilities({
      browserName: 'tarnwick',
      'webkitgtk:browserOptions': { binary: path.resolve(binary), args: ['--automation'] },
    });
    driver = await withTimeout(
      new webdriver.Builder().usingServer(url).withCapabilities(capabilities).build(),
      90_000,
      'starting the program under automation',
    );
    await withTimeout(driver.manage().setTimeouts({ script: 20_000 }), 10_000, 'setting script timeout');
  } catch (e) {
    await service.kill();
    throw e;
  }

  const stop = async ({ keep = false } = {}) => {
    try {
      await withTimeout(driver.quit(), 20_000, 'ending the WebDriver session');
    } finally {
      await service.kill();
      if (!keep) removeDir(dir);
    }
  };
  return { driver, dir, dialogs, stop };
}

/**
 * Removes a run's folders. The web process may outlive the program for a
 * moment and still write its caches there, so removal retries and a folder
 * left behind only warns.
 */
export function removeDir(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.warn(`could not remove ${dir}: ${e.message}`);
  }
}

/** Waits until the page has loaded and mounted its root element. */
export async function waitForPage(driver) {
  await withTimeout(
    driver.wait(
      () => driver.executeScript("return document.readyState === 'complete' && !!document.querySelector('.app')"),
      60_000,
    ),
    65_000,
    'waiting for the page',
  );
}

/** Runs an async function in the page: `body` gets `done` as its last argument. */
export function inPage(driver, body, ...args) {
  return withTimeout(driver.executeAsyncScript(body, ...args), 25_000, 'running a script in the page');
}

/** Saves a full screenshot under build/e2e-screenshots/<name>.png. */
export async function screenshot(driver, name) {
  const dirOut = process.env.SCREENSHOT_DIR || path.join(repoRoot, 'build', 'e2e-screenshots');
  fs.mkdirSync(dirOut, { recursive: true });
  // The screenshot shows the last presented frame: let two frames pass first.
  await inPage(driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const png = await withTimeout(driver.takeScreenshot(), 30_000, 'taking a screenshot');
  const file = path.join(dirOut, `${name}.png`);
  fs.writeFileSync(file, Buffer.from(png, 'base64'));
  return file;
}
