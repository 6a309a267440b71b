// The diff viewer on real diffs from the back end: unified and split text,
// word highlights, picking lines for staging, the overview ruler, the notes of
// binary files and LFS pointers, and the image comparison.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot, startApp } from './support/app.mjs';
import { frames, git, openDiff, solidPng, write } from './support/diff.mjs';

const { By } = webdriver;

const filler = (from, to) => Array.from({ length: to - from }, (_, i) => `const v${from + i} = ${from + i};`);
const SOURCE = [
  "import { greet } from './greet';",
  '',
  'export function main(): number {',
  '  console.log("foo bar");',
  '  return 1;',
  '}',
  ...filler(0, 200),
  'export const last = true;',
].join('\n');

const LFS = (oid, size) => `version https://git-lfs.github.com/spec/v1\noid sha256:${oid}\nsize ${size}\n`;

let app;
let repo;
const RED = [220, 40, 40];
const BLUE = [40, 80, 220];

before(async () => {
  app = await startApp({
    repos: {
      fixture: {
        'src/app.ts': `${SOURCE}\n`,
        'data.bin': Buffer.from([0, 1, 2, 3, 0, 255]),
        'media/video.mp4': LFS('a'.repeat(64), 1536),
        'logo.png': solidPng(240, 180, RED),
      },
    },
  });
  repo = path.join(app.dir, 'repos', 'fixture');
  write(
    repo,
    'src/app.ts',
    `${SOURCE.replace('"foo bar"', '"foo baz"')
      .replace('const v5 = 5;', 'const v5 = 5;\nconst added = 1;')
      .replace(/const v(\d*[02468]0) = /g, 'let v$1 = ')
      .replace('export const last = true;', 'export const last = false;')}\n`,
  );
  write(repo, 'data.bin', Buffer.from([0, 9, 9, 3, 0, 255, 7]));
  write(repo, 'media/video.mp4', LFS('b'.repeat(64), 153600));
  write(repo, 'logo.png', solidPng(320, 240, BLUE));
});

after(async () => {
  if (app) await app.stop();
});

const texts = (selector) =>
  app.driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, selector);

test('a modified file in unified and split views, with the changed word highlighted', async () => {
  const { driver } = app;
  await openDiff(driver, repo, ['src/app.ts']);
  assert.deepEqual((await texts('.hunk-range')).slice(0, 2), ['Lines 1–7', 'Lines 10–16']);
  assert.deepEqual(await texts('.hunk:first-of-type .line.deletion .word'), ['bar']);
  assert.deepEqual(await texts('.hunk:first-of-type .line.addition .word'), ['baz']);
  assert.deepEqual(await texts('.hunk:nth-of-type(3) .line .word'), ['const', 'let']);
  // Syntax colours come as token spans: the string is one, the keyword another.
  assert.ok((await texts('.line .token.keyword')).includes('function'));
  assert.ok((await texts('.line .token.string')).some((t) => t.includes('foo')));
  await screenshot(driver, 'diff-unified');

  await driver.findElement(By.css('[aria-label="Diff display mode"] button[title="Side-by-side split diff view"]')).click();
  await frames(driver);
  const firstRows = await driver.executeScript(`
    return [...document.querySelectorAll('.hunk:first-of-type .split-row')].slice(2, 5).map((r) =>
      [...r.children].map((c) => (c.classList.contains('filler') ? '·' : c.querySelector('.code').textContent)));`);
  assert.deepEqual(firstRows, [
    ['export function main(): number {', 'export function main(): number {'],
    ['  console.log("foo bar");', '  console.log("foo baz");'],
    ['  return 1;', '  return 1;'],
  ]);
  assert.deepEqual(await texts('.hunk:first-of-type .split-row .line.deletion .word'), ['bar']);
  await screenshot(driver, 'diff-split');
  await driver.findElement(By.css('button[title="Unified diff view"]')).click();
});

test('two picked lines offer "Stage 2 lines" and stage exactly those lines', async () => {
  const { driver } = app;
  await openDiff(driver, repo, ['src/app.ts']);
  const changed = await driver.findElements(By.css('.hunk:first-of-type .line.selectable'));
  assert.equal(changed.length, 2);
  for (const line of changed) await line.click();
  const buttons = await texts('.hunk:first-of-type .hunk-actions button');
  assert.deepEqual(buttons, ['Stage 2 lines']);
  await screenshot(driver, 'diff-two-lines-picked');

  await driver.findElement(By.css('.hunk:first-of-type .hunk-actions button')).click();
  await driver.wait(async () => (await texts('.hunk-range'))[0] === 'Lines 10–16', 10_000);
  const staged = git(repo, 'diff', '--cached', '--', 'src/app.ts');
  assert.match(staged, /^-\s+console\.log\("foo bar"\);$/m);
  assert.match(staged, /^\+\s+console\.log\("foo baz"\);$/m);
  assert.doesNotMatch(staged, /added|last/);
  git(repo, 'reset', '-q', '--', 'src/app.ts');
});

test('a click on the overview ruler scrolls the diff there', async () => {
  const { driver } = app;
  await openDiff(driver, repo, ['src/app.ts']);
  const ruler = await driver.findElement(By.css('.diff-minimap-ruler'));
  const rect = await ruler.getRect();
  // Selenium offsets count from the element's centre: aim at 90 % of its height.
  await driver.actions().move({ origin: ruler, x: 0, y: Math.round(rect.height * 0.4) }).click().perform();
  await frames(driver);
  const state = await driver.executeScript(`
    const s = document.querySelector('.diff-scroll');
    const box = document.querySelector('.ruler-viewport');
    const visible = [...document.querySelectorAll('.hunk-header')].filter((h) => {
      const r = h.getBoundingClientRect(), v = s.getBoundingClientRect();
      return r.bottom > v.top && r.top < v.bottom;
    }).map((h) => h.querySelector('.hunk-range').textContent);
    return { top: s.scrollTop, max: s.scrollHeight - s.clientHeight, boxTop: parseFloat(box.style.top), visible };`);
  assert.ok(state.max > 0, 'the diff is taller than its area');
  assert.ok(Math.abs(state.top / state.max - 0.9) < 0.05, `scrolled to ${state.top} of ${state.max}`);
  assert.ok(state.boxTop > 50, 'the viewport box follows');
  assert.ok(!state.visible.includes('Lines 1–7'), `visible: ${state.visible}`);
  await screenshot(driver, 'diff-ruler-jump');
});

test('a binary file and an LFS pointer show their notes', async () => {
  const { driver } = app;
  await openDiff(driver, repo, ['data.bin', 'media/video.mp4']);
  assert.deepEqual(await texts('.diff-scroll > .muted'), ['Binary file.']);
  assert.deepEqual(await texts('.lfs h4'), ['Git LFS object']);
  assert.deepEqual(await texts('.lfs dd'), [`sha256:${'a'.repeat(64)} · 1.5 KB`, `sha256:${'b'.repeat(64)} · 150 KB`]);
  assert.equal((await driver.findElements(By.css('.diff-minimap-ruler'))).length, 0);
  await screenshot(driver, 'diff-binary-and-lfs');
});

test('a modified PNG: 2-Up with both sizes, swipe held at the edges, onion skin blending', async () => {
  const { driver } = app;
  await openDiff(driver, repo, ['logo.png']);
  await driver.wait(async () => (await texts('.pane-header .dims')).length === 2, 10_000);
  assert.deepEqual(await texts('.image-diff-view .status-tag'), ['Modified']);
  assert.deepEqual(await texts('.pane-header .dims'), ['240 × 180 px', '320 × 240 px']);
  const sources = await driver.executeScript(
    "return [...document.querySelectorAll('.pane img')].map((i) => i.src.slice(0, 22))",
  );
  assert.deepEqual(sources, ['data:image/png;base64,', 'data:image/png;base64,']);
  await screenshot(driver, 'diff-image-2up');

  await driver.findElement(By.css('button[title="Swipe comparison"]')).click();
  const region = await driver.findElement(By.css('[aria-label="Image swipe comparison"]'));
  const box = await region.getRect();
  const clipWidth = () => driver.executeScript("return document.querySelector('.swipe-clip').style.width");
  await driver
    .actions()
    .move({ origin: region })
    .press()
    .move({ origin: region, x: Math.round(box.width / 2 + 80), y: 0 })
    .perform();
  assert.equal(await clipWidth(), '100%');
  await driver.actions().move({ origin: region, x: -Math.round(box.width / 2 + 80), y: 0 }).perform();
  assert.equal(await clipWidth(), '0%');
  await driver.actions().move({ origin: region, x: -Math.round(box.width / 4), y: 0 }).release().perform();
  assert.equal(await clipWidth(), '25%');
  await screenshot(driver, 'diff-image-swipe');

  await driver.findElement(By.css('button[title="Onion skin overlay"]')).click();
  await driver.executeScript(`
    const s = document.querySelector('.image-diff-view input[type=range]');
    s.value = '30';
    s.dispatchEvent(new Event('input', { bubbles: true }));`);
  await frames(driver);
  const onion = await driver.executeScript(`
    const [a, b] = [document.querySelector('.onion-old'), document.querySelector('.onion-new')];
    const ra = a.getBoundingClientRect(), rb = b.getBoundingClientRect();
    return { opacity: getComputedStyle(b).opacity, same: ra.left === rb.left && ra.top === rb.top && ra.width === rb.width,
             label: document.querySelector('.opacity-value').textContent };`);
  assert.deepEqual(onion, { opacity: '0.3', same: true, label: '30%' });
  await screenshot(driver, 'diff-image-onion');
});
