// The window at common sizes, light and dark: a commit selected beside the
// details panel (in a history with more lanes open at once than fit beside it), the Advanced working tree with a long file name, the log
// drawer open over the working tree, and the controls' outlines in the dark
// appearance. Each state is checked by what is visible and saved as a
// screenshot to look at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { inPage, screenshot, startApp, waitForPage, withTimeout } from './support/app.mjs';
import { clickRow as clickGraphRow, git as gitAs, ANN, BOB } from './support/history.mjs';
import { clickRow, setIdentity, showChanges, waitSelection, writeFile } from './support/changes.mjs';
import { pressKey, prepareRoot, removeRoot, waitFor } from './support/page.mjs';

const LONG = 'src/components/settings/accounts/AccountCredentialsAndIdentityManagementPanelController.ts';
const SIZES = [
  [1200, 800],
  [900, 600],
];

let app;
let root;
let repo;

before(async () => {
  root = prepareRoot({
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'fit')], active: path.join(dir, 'repos', 'fit') }) },
  });
  repo = path.join(root, 'repos', 'fit');
  gitAs(root, ['init', '-q', '-b', 'main', repo]);
  let t = 1_700_000_000;
  const commit = (who, message, files) => {
    for (const [name, text] of Object.entries(files)) writeFile(repo, name, text);
    gitAs(repo, ['add', '-A']);
    gitAs(repo, ['commit', '-q', '-m', message], { who, time: (t += 3600) });
  };
  commit(ANN, 'Start the settings screens', { 'README.md': '# fit\n' });
  // Eighteen branches from the start, merged one after the other: below the
  // merges every one of them is an open lane.
  for (let i = 0; i < 18; i++) {
    gitAs(repo, ['checkout', '-q', '-b', `side-${i}`, 'main']);
    commit(BOB, `Side work ${i}`, { [`side-${i}.txt`]: `${i}\n` });
  }
  gitAs(repo, ['checkout', '-q', 'main']);
  for (let i = 0; i < 18; i++) {
    gitAs(repo, ['merge', '-q', '--no-ff', '-m', `Merge side-${i}`, `side-${i}`], { who: ANN, time: (t += 3600) });
  }
  commit(BOB, 'Add the account credentials panel', { [LONG]: 'export const a = 1;\n'.repeat(40) });
  commit(ANN, 'Explain how identities are chosen for each repository', { 'docs/identity.md': 'one\n' });
  setIdentity(repo);
  const changed = 'export const a = 1;\n'.repeat(40).split('\n');
  changed[5] = 'export const a = 2; // a longer line that shows how the header and the diff share the pane';
  writeFile(repo, LONG, changed.join('\n'));
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

async function start(theme) {
  if (app) await app.stop({ keep: true });
  app = null;
  app = await startApp({ dir: root, dark: theme === 'dark' });
  await waitForPage(app.driver);
  await waitFor(app.driver, "return document.title.startsWith('fit')", 'the repository tab', 30_000);
  const dark = await app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches");
  assert.equal(dark, theme === 'dark', `the ${theme} appearance`);
}

async function resize(width, height) {
  await withTimeout(app.driver.manage().window().setRect({ width, height }), 10_000, 'resizing the window');
  await waitFor(
    app.driver,
    'return Math.abs(innerWidth - arguments[0]) < 40 && Math.abs(innerHeight - arguments[1]) < 80',
    `a ${width}×${height} window`,
    10_000,
    width,
    height,
  );
}

/**
 * Rectangles of the first element matching each selector ({left, right, top,
 * bottom, width, height, clipped} or null), read after two frames so that
 * what follows a resize (the graph's columns) has been drawn.
 */
async function rects(selectors) {
  await inPage(app.driver, 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  return app.driver.executeScript(
    `return arguments[0].map((css) => {
       const el = document.querySelector(css);
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height,
                clipped: el.scrollWidth > el.clientWidth + 1 };
     });`,
    selectors,
  );
}

const inside = (inner, outer) =>
  inner && outer && inner.left >= outer.left - 1 && inner.right <= outer.right + 1 && inner.width > 0;

/** The diff lines of the details panel that are fully inside its scrolled view. */
function visibleDiffLines(driver) {
  return driver.executeScript(
    `const lines = [...document.querySelectorAll('.change-set .diff-area .line')];
     if (lines.length === 0) return 0;
     let box = lines[0].parentElement;
     while (box && box !== document.body && !['auto', 'scroll'].includes(getComputedStyle(box).overflowY)) box = box.parentElement;
     const view = box.getBoundingClientRect();
     return lines.filter((l) => {
       const r = l.getBoundingClientRect();
       return r.height > 0 && r.top >= view.top - 1 && r.bottom <= view.bottom + 1;
     }).length;`,
  );
}

async function graphWithSelection(name, [w, h]) {
  const { driver } = app;
  await pressKey(driver, '2', { ctrl: true });
  await clickGraphRow(driver, 'Add the account credentials panel');
  await waitFor(
    driver,
    "return document.querySelector('.change-set.commit .summary')?.textContent === 'Add the account credentials panel'",
    'the details panel',
  );
  await waitFor(driver, "return document.querySelectorAll('.change-set .diff-area .line').length > 0", 'the diff');
  const row = '.graph-row.selected';
  const [view, lanes, description, author, date, sha, panel, banner] = await rects([
    '.graph-view',
    '.graph-canvas',
    `${row} .summary`,
    `${row} .author .name`,
    `${row} .date`,
    `${row} .sha`,
    '.right-panel',
    '.worktree-banner button',
  ]);
  const diffLines = await visibleDiffLines(driver);
  await screenshot(driver, name);
  const px = (r) => (r ? Math.round(r.width) : 0);
  console.log(
    `${name}: graph ${px(view)} px, lanes ${px(lanes)}, description ${px(description)}, author ${px(author)}, ` +
      `date ${px(date)}, id ${px(sha)}, panel ${px(panel)}, diff lines ${diffLines}`,
  );
  // The lanes give way: eighteen of them would take 248 px.
  assert.ok(lanes.width <= view.width * 0.3, `the lanes leave the row to the texts: ${JSON.stringify([lanes, view])}`);
  const least = w >= 1200 ? 180 : 110;
  assert.ok(inside(description, view) && description.width >= least, `the description is readable: ${JSON.stringify(description)}`);
  assert.ok(inside(author, view) && !author.clipped && author.width >= 70, `the author is readable: ${JSON.stringify(author)}`);
  assert.ok(inside(date, view) && !date.clipped, `the date is readable: ${JSON.stringify(date)}`);
  assert.ok(panel.left >= view.right - 1 && panel.width >= 299, `the panel sits beside the graph: ${JSON.stringify(panel)}`);
  assert.ok(diffLines >= (h >= 800 ? 12 : 6), `the diff shows enough lines: ${diffLines}`);
  const width = await driver.executeScript('return innerWidth');
  assert.ok(banner && banner.right <= width && banner.left >= 0, 'the banner button is whole');
}

async function advancedWorkingTree(name) {
  const { driver } = app;
  await showChanges(driver);
  await driver.executeScript(
    "const m = document.querySelector('.working-tree .mode'); if (m && !m.classList.contains('on')) m.click();",
  );
  await waitFor(driver, "return !!document.querySelector('.working-tree .files-bar')", 'the Advanced mode');
  await clickRow(driver, false, LONG);
  await waitSelection(driver, LONG, false);
  const [pane, crumbName, stage, discard] = await rects([
    '.diff-pane',
    '.diff-pane .file-header .crumb .name',
    '.diff-pane .file-header .hdr-stage',
    '.diff-pane .file-header .danger',
  ]);
  const overflow = await driver.executeScript(
    `const pane = document.querySelector('.diff-pane');
     const bars = [pane, ...pane.querySelectorAll('*')].filter((el) => {
       const s = getComputedStyle(el);
       return (s.overflowX === 'auto' || s.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1;
     });
     return bars.map((el) => el.className);`,
  );
  await screenshot(driver, name);
  assert.ok(inside(crumbName, pane) && crumbName.width >= 60, `the file name is visible: ${JSON.stringify(crumbName)}`);
  assert.ok(inside(stage, pane), `Stage is whole: ${JSON.stringify(stage)}`);
  assert.ok(inside(discard, pane), `Discard is whole: ${JSON.stringify(discard)}`);
  assert.ok(overflow.length <= 1, `at most one horizontal scroll bar: ${JSON.stringify(overflow)}`);
}

async function drawerOpen(name) {
  const { driver } = app;
  await driver.executeScript("if (!document.querySelector('.log-drawer')) window.dispatchEvent(new KeyboardEvent('keydown', { key: '`', ctrlKey: true, bubbles: true }));");
  await waitFor(driver, "return !!document.querySelector('.log-drawer')", 'the log drawer');
  const [drawer, groups, submit, summary, list, emptyFirst, emptyLast] = await rects([
    '.log-drawer',
    '.working-tree .groups',
    '.commit-composer .submit',
    '.commit-composer .summary',
    '.log-drawer .entry-list',
    '.log-drawer .empty > :first-child',
    '.log-drawer .empty > :last-child',
  ]);
  await screenshot(driver, name);
  // Nothing ran yet: the empty list says so in full.
  assert.ok(emptyFirst && emptyLast, 'the empty log says that nothing ran');
  for (const part of [emptyFirst, emptyLast]) {
    assert.ok(part.top >= list.top - 1 && part.bottom <= list.bottom + 1, `the empty text is whole: ${JSON.stringify([part, list])}`);
  }
  assert.ok(groups.height >= 80, `the lists keep room: ${JSON.stringify(groups)}`);
  assert.ok(submit.bottom <= drawer.top + 1, `the commit button is above the drawer: ${JSON.stringify([submit, drawer])}`);
  assert.ok(summary.height >= 20, 'the summary box is usable');
  await driver.executeScript("window.dispatchEvent(new KeyboardEvent('keydown', { key: '`', ctrlKey: true, bubbles: true }));");
  await waitFor(driver, "return !document.querySelector('.log-drawer')", 'the drawer closed');
}

/** The contrast of each control's outline against what is behind it, as a luminance difference 0..1. */
function outlineContrast(selectors) {
  return app.driver.executeScript(
    `const lum = (c) => {
       const m = c.match(/[\\d.]+/g).map(Number);
       const a = m.length > 3 ? m[3] : 1;
       return { l: (0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2]) / 255, a };
     };
     const behind = (el) => {
       for (let e = el.parentElement; e; e = e.parentElement) {
         const c = lum(getComputedStyle(e).backgroundColor);
         if (c.a > 0) return c.l;
       }
       return lum(getComputedStyle(document.body).backgroundColor).l;
     };
     return Object.fromEntries(arguments[0].map((css) => {
       const el = document.querySelector(css);
       if (!el) return [css, null];
       const border = lum(getComputedStyle(el).borderTopColor);
       return [css, Math.abs(border.l - behind(el)) * border.a];
     }));`,
    selectors,
  );
}

for (const theme of ['light', 'dark']) {
  test(`${theme}: the graph, the working tree and the drawer at 1200×800 and 900×600`, async () => {
    await start(theme);
    for (const [w, h] of SIZES) {
      await resize(w, h);
      await graphWithSelection(`fit-${theme}-${w}-graph-selected`, [w, h]);
      await advancedWorkingTree(`fit-${theme}-${w}-advanced-long-name`);
      await drawerOpen(`fit-${theme}-${w}-drawer-open`);
    }
    if (theme === 'dark') {
      const contrast = await outlineContrast([
        '.working-tree .filter',
        '.working-tree .files-bar button',
        '.working-tree .group-actions button',
        '.commit-composer .chip',
        '.commit-composer .summary',
        '.commit-composer .description',
      ]);
      await screenshot(app.driver, 'fit-dark-working-tree-composer');
      for (const [css, c] of Object.entries(contrast)) assert.ok(c !== null && c >= 0.12, `${css} outline shows: ${c}`);
    }
  });
}
