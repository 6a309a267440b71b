// The window starts, serves its page from app://localhost under its policy,
// and answers the page through the bridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { inPage, makeRepo, screenshot, startApp, waitForPage } from './support/app.mjs';

let app;

before(async () => {
  app = await startApp();
  await waitForPage(app.driver);
});

after(async () => {
  if (app) await app.stop();
});

// Posts one message to a bridge handler and returns its answer.
const post = (handler, message) =>
  inPage(
    app.driver,
    `const [name, message, done] = arguments;
     window.webkit.messageHandlers[name].postMessage(message).then(done, (e) => done({ rejected: String(e) }));`,
    handler,
    message,
  );

test('the page comes from the program and wears the theme', async () => {
  const { driver } = app;
  assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
  assert.equal(await driver.getTitle(), 'Tarnwick');
  const look = await inPage(
    driver,
    `const done = arguments[0];
     document.fonts.ready.then(() => {
       const root = getComputedStyle(document.documentElement);
       done({ background: root.backgroundColor, color: root.color, font: root.fontFamily,
              inter: document.fonts.check('14px Inter'), chrome: root.getPropertyValue('--z-modal').trim() });
     });`,
  );
  assert.deepEqual(look, {
    background: 'rgb(247, 247, 249)',
    color: 'rgb(26, 26, 46)',
    font: 'Inter, "Segoe UI", Avenir, Helvetica, Arial, sans-serif',
    inter: true,
    chrome: '200',
  });
  const file = await screenshot(driver, 'smoke-start');
  assert.ok(fs.statSync(file).size > 1000);
});

test('a command makes the round trip through the bridge', async () => {
  const file = path.join(app.dir, 'note.txt');
  fs.writeFileSync(file, 'héllo — ✓\nsecond line\n');
  assert.deepEqual(await post('tarnwick', { command: 'read_file_text', args: { path: file } }), {
    ok: 'héllo — ✓\nsecond line\n',
  });
  assert.deepEqual(await post('tarnwick', { command: 'no_such_command', args: {} }), {
    error: 'Command no_such_command not found',
  });
  const missing = await post('tarnwick', { command: 'read_file_text', args: {} });
  assert.match(missing.error, /^invalid args `path` for command `read_file_text`/);
});

test('an inline script without a hash in the policy is refused', async () => {
  const result = await inPage(
    app.driver,
    `const done = arguments[0];
     let violation = null;
     document.addEventListener('securitypolicyviolation', (e) => { violation = e.effectiveDirective; });
     const s = document.createElement('script');
     s.textContent = 'window.__inlineRan = true;';
     document.body.appendChild(s);
     setTimeout(() => done({ ran: window.__inlineRan === true, violation }), 100);`,
  );
  assert.deepEqual(result, { ran: false, violation: 'script-src-elem' });
});

test('window operations: granted ones answer, others do not exist', async () => {
  const version = await post('tarnwickShell', { op: 'app_version', args: {} });
  assert.match(version.ok, /^\d+\.\d+\.\d+$/);
  assert.deepEqual(await post('tarnwickShell', { op: 'set_title', args: { title: 'fixture — Tarnwick' } }), {
    ok: null,
  });
  const ftp = await post('tarnwickShell', { op: 'open_url', args: { url: 'ftp://example.com/x' } });
  assert.match(ftp.error, /not allowed to open this URL/);
  const moved = await post('tarnwickShell', { op: 'set_position', args: { x: 0, y: 0 } });
  assert.equal(moved.error, 'window operation set_position is not available');
});

test('native dialogs answer through the automation seam', async () => {
  fs.writeFileSync(app.dialogs, JSON.stringify({ pick_folder: app.dir, confirm: true }));
  assert.deepEqual(await post('tarnwickShell', { op: 'pick_folder', args: { title: 'Default clone directory' } }), {
    ok: app.dir,
  });
  assert.deepEqual(await post('tarnwickShell', { op: 'save_file', args: { title: 'Export Patch' } }), { ok: null });
  const confirmed = await inPage(app.driver, 'const done = arguments[0]; window.confirm("Drop stash?").then(done);');
  assert.equal(confirmed, true);
  const log = fs
    .readFileSync(`${app.dialogs}.log`, 'utf8')
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line));
  assert.deepEqual(
    log.map((entry) => [entry.op, entry.args.title ?? entry.args.message]),
    [
      ['pick_folder', 'Default clone directory'],
      ['save_file', 'Export Patch'],
      ['message', 'Drop stash?'],
    ],
  );
});

test("the back end's events reach the page as values: a clone's progress", async () => {
  const source = makeRepo(path.join(app.dir, 'repos', 'origin'), { 'a.txt': 'a\n' });
  const dest = path.join(app.dir, 'repos', `clone 'quoted' "twice" <b>`);
  const result = await inPage(
    app.driver,
    `const [source, dest, done] = arguments;
     const seen = [];
     window.addEventListener('tarnwick:event', (e) => seen.push(e.detail));
     window.webkit.messageHandlers.tarnwick
       .postMessage({ command: 'clone_repo', args: { url: source, dest } })
       .then((reply) => setTimeout(() => done({ reply, seen }), 200));`,
    source,
    dest,
  );
  assert.ok(!('error' in result.reply), JSON.stringify(result.reply));
  assert.ok(fs.existsSync(path.join(dest, 'a.txt')));
  const progress = result.seen.filter((e) => e.event === 'op-progress');
  assert.ok(progress.length > 0, 'no progress event arrived');
  for (const e of progress) {
    assert.equal(e.payload.path, dest);
    assert.equal(e.payload.op, 'clone');
    assert.equal(typeof e.payload.line, 'string');
  }
});
