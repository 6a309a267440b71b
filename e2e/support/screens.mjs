// Shared steps of the window's end-to-end tests: a wait that names what it
// waited for (and saves the window when it times out), the two screenshot
// sizes, and a start in the dark appearance.
import { screenshot, startApp, waitForPage } from './app.mjs';
import { waitFor } from './page.mjs';

/** waitFor that names what it waited for when it times out, with a screenshot of that moment. */
export const namedWaitFor = (driver, script, what, ms = 15_000, ...args) =>
  waitFor(driver, script, what, ms, ...args).catch(async (e) => {
    await screenshot(driver, `failed-${what.replace(/[^a-z0-9]+/gi, '-')}`).catch(() => {});
    throw new Error(`waiting for ${what}: ${e.message}`);
  });

/** Saves the window at 900×600 and at full size, then returns to 1280×900. */
export async function shots(driver, name) {
  const win = driver.manage().window();
  await win.setRect({ width: 900, height: 600 });
  await screenshot(driver, `${name}-900x600`);
  await win.setRect({ width: 1280, height: 1024 });
  await screenshot(driver, `${name}-full`);
  await win.setRect({ width: 1280, height: 900 });
}

/** Starts the program on `dir` and waits until the tab whose title starts with `title` is shown at 1280×900. */
export async function startOn(dir, title, { dark = false } = {}) {
  const app = await startApp({ dir, dark });
  await waitForPage(app.driver);
  await namedWaitFor(app.driver, 'return document.title.startsWith(arguments[0])', 'the repository tab', 30_000, title);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
  return app;
}

/** `startOn` in the dark appearance. */
export const startDark = (dir, title) => startOn(dir, title, { dark: true });
