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

/**
 * Saves the window at 900×600 and at full size, then returns to 1280×900.
 * Each picture waits until the page has the new width: the resize reaches
 * the page after the window's, and a frame taken between shows a torn page.
 * `reopen` shows the view again after each resize: a menu stays where it was
 * opened, so it is opened anew in each window size.
 */
export async function shots(driver, name, { reopen } = {}) {
  const resize = async (width, height) => {
    await driver.manage().window().setRect({ width, height });
    await namedWaitFor(driver, 'return innerWidth === arguments[0]', `the page at ${width} px wide`, 10_000, width);
  };
  await resize(900, 600);
  if (reopen) await reopen();
  await screenshot(driver, `${name}-900x600`);
  await resize(1280, 1024);
  if (reopen) await reopen();
  await screenshot(driver, `${name}-full`);
  await resize(1280, 900);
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
