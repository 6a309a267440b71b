// The settings dialog's General tab: what Save writes to settings.json (the
// font and interval fields read as the table of the dialog says), the same
// values shown again after a restart, the editor command used by Open in
// editor, and the entry points that open the dialog.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { screenshot, withTimeout } from './support/app.mjs';
import { APP_CONFIG, click, clickText, prepareRoot, removeRoot, setInput } from './support/page.mjs';
import { namedWaitFor, shots, startDark, startOn } from './support/screens.mjs';

const { By, Key } = webdriver;

let app;
let root;
const settingsFile = () => path.join(root, 'config', APP_CONFIG, 'settings.json');
const readSettings = () => JSON.parse(fs.readFileSync(settingsFile(), 'utf8'));
const answerDialogs = (answers) => fs.writeFileSync(app.dialogs, JSON.stringify(answers));

before(async () => {
  root = prepareRoot({
    repos: { alpha: { 'README.md': '# alpha\n' } },
    config: { 'tabs.json': (dir) => ({ tabs: [path.join(dir, 'repos', 'alpha')], active: null }) },
  });
  fs.mkdirSync(path.join(root, 'clones'));
  // An editor that writes down what it was started with.
  const editor = path.join(root, 'fake-editor');
  fs.writeFileSync(editor, `#!/bin/sh\nprintf '%s\\n' "$@" > "${path.join(root, 'editor-args')}"\n`, { mode: 0o755 });
  app = await startOn(root, 'alpha');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

const wait = (script, what, ...args) => namedWaitFor(app.driver, script, what, 15_000, ...args);
const field = (name) =>
  app.driver.executeScript(
    `const el = document.querySelector('.settings-dialog [name="' + arguments[0] + '"]');
     return el ? (el.type === 'checkbox' ? el.checked : el.value) : null;`,
    name,
  );
const form = async () => {
  const out = {};
  for (const name of ['cloneDir', 'fontSize', 'editor', 'autoOpenLast', 'autoFetch', 'interval', 'advancedWorkingTree', 'autoCheckUpdates']) {
    out[name] = await field(name);
  }
  return out;
};
const setCheck = (name, on) =>
  app.driver.executeScript(
    `const el = document.querySelector('.settings-dialog [name="' + arguments[0] + '"]');
     if (el.checked !== arguments[1]) el.click();`,
    name,
    on,
  );
const activeTab = () =>
  app.driver.executeScript("return document.querySelector('.settings-dialog .tab.active')?.textContent.trim() ?? null");
const waitOpen = () => wait("return !!document.querySelector('.settings-dialog')", 'the settings dialog');
const waitClosed = () => wait("return !document.querySelector('.settings-dialog')", 'the closed settings dialog');

async function save() {
  await clickText(app.driver, '.settings-dialog .dialog-footer button', 'Save');
  await waitClosed();
}

test('General settings are saved as the fields read, and shown again after a restart', async () => {
  const { driver } = app;
  await click(driver, '.main-toolbar button[title="Settings"]');
  await waitOpen();
  assert.equal(await activeTab(), 'General');
  // The defaults of a program that has no settings file yet.
  assert.deepEqual(await form(), {
    cloneDir: '',
    fontSize: '',
    editor: '',
    autoOpenLast: true,
    autoFetch: true,
    interval: '3',
    advancedWorkingTree: false,
    autoCheckUpdates: true,
  });

  answerDialogs({ pick_folder: path.join(root, 'clones') });
  await clickText(driver, '.settings-dialog .general button', 'Browse');
  await wait('return document.querySelector(\'.settings-dialog [name="cloneDir"]\').value === arguments[0]', 'the chosen folder', path.join(root, 'clones'));
  await setInput(driver, '.settings-dialog [name="fontSize"]', '12px');
  await setInput(driver, '.settings-dialog [name="interval"]', '61');
  await setInput(driver, '.settings-dialog [name="editor"]', path.join(root, 'fake-editor'));
  await setCheck('advancedWorkingTree', true);
  await setCheck('autoCheckUpdates', false);
  await shots(driver, 'settings-general');
  await save();

  let saved = readSettings();
  assert.deepEqual(
    [saved.defaultCloneDir, saved.diffFontSize, saved.autoFetchIntervalMinutes, saved.editor, saved.advancedWorkingTree, saved.autoCheckUpdates],
    [path.join(root, 'clones'), 12, 3, path.join(root, 'fake-editor'), true, false],
  );
  // The diff font size applies at once.
  assert.equal(await driver.executeScript("return document.documentElement.style.getPropertyValue('--diff-font-size')"), '12px');

  // A size outside 8..32 saves none; an interval typed while auto-fetch is off is kept.
  await click(driver, '.main-toolbar button[title="Settings"]');
  await waitOpen();
  assert.deepEqual([await field('fontSize'), await field('interval')], ['12', '3']);
  await setInput(driver, '.settings-dialog [name="fontSize"]', '33');
  await setInput(driver, '.settings-dialog [name="interval"]', '45');
  await setCheck('autoFetch', false);
  assert.equal(await field('interval'), null, 'the interval field hides while auto-fetch is off');
  await save();
  saved = readSettings();
  assert.deepEqual([saved.diffFontSize, saved.autoFetch, saved.autoFetchIntervalMinutes], [null, false, 45]);

  // Edits that are not saved are dropped.
  await click(driver, '.main-toolbar button[title="Settings"]');
  await waitOpen();
  await setInput(driver, '.settings-dialog [name="editor"]', 'not-saved');
  await clickText(driver, '.settings-dialog .dialog-footer button', 'Cancel');
  await waitClosed();
  assert.equal(readSettings().editor, path.join(root, 'fake-editor'));

  await app.stop({ keep: true });
  app = await startOn(root, 'alpha');
  // After the restart the palette's entry opens the dialog on the saved values.
  await withTimeout(app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform(), 10_000, 'Ctrl+K');
  await namedWaitFor(app.driver, "return !!document.querySelector('.palette input')", 'the palette');
  await app.driver.findElement(By.css('.palette input')).sendKeys('Settings…', Key.ENTER);
  await waitOpen();
  assert.equal(await activeTab(), 'General');
  assert.deepEqual(await form(), {
    cloneDir: path.join(root, 'clones'),
    fontSize: '',
    editor: path.join(root, 'fake-editor'),
    autoOpenLast: true,
    autoFetch: false,
    interval: null,
    advancedWorkingTree: true,
    autoCheckUpdates: false,
  });
  await setCheck('autoFetch', true);
  assert.equal(await field('interval'), '45');
  await clickText(app.driver, '.settings-dialog .dialog-header button', '✕');
  await waitClosed();
});

test('Open in editor starts the editor command of the settings on the repository', async () => {
  const out = path.join(root, 'editor-args');
  fs.rmSync(out, { force: true });
  await click(app.driver, '.main-toolbar button[title="Open in VS Code"]');
  for (const end = Date.now() + 15_000; !fs.existsSync(out) && Date.now() < end; ) await new Promise((r) => setTimeout(r, 100));
  assert.equal(fs.readFileSync(out, 'utf8').trim(), path.join(root, 'repos', 'alpha'));
});

test('the accounts entry points open the dialog on its Accounts tab; dark screenshots', async () => {
  await withTimeout(app.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform(), 10_000, 'Ctrl+K');
  await namedWaitFor(app.driver, "return !!document.querySelector('.palette input')", 'the palette');
  await app.driver.findElement(By.css('.palette input')).sendKeys('Accounts & identities', Key.ENTER);
  await waitOpen();
  assert.equal(await activeTab(), 'Accounts');
  await screenshot(app.driver, 'settings-accounts-empty');
  await clickText(app.driver, '.settings-dialog .dialog-header button', '✕');
  await waitClosed();

  await app.stop({ keep: true });
  app = await startDark(root, 'alpha');
  await click(app.driver, '.main-toolbar button[title="Settings"]');
  await waitOpen();
  await shots(app.driver, 'settings-general-dark');
  await clickText(app.driver, '.settings-dialog .tab', 'Accounts');
  await shots(app.driver, 'settings-accounts-empty-dark');
  await clickText(app.driver, '.settings-dialog .tab', 'Identities');
  await setInput(app.driver, '.preset-form [name="label"]', 'work');
  await setInput(app.driver, '.preset-form [name="name"]', 'Ada Work');
  await setInput(app.driver, '.preset-form [name="email"]', 'ada@work.example');
  await clickText(app.driver, '.preset-form button', 'Add');
  await wait("return document.querySelectorAll('.presets li').length === 1", 'the added preset');
  assert.deepEqual(readSettings().identities, [{ label: 'work', name: 'Ada Work', email: 'ada@work.example' }]);
  await shots(app.driver, 'settings-identities-dark');

  // The home screen's link asks for the Accounts tab too.
  await clickText(app.driver, '.settings-dialog .dialog-header button', '✕');
  await waitClosed();
  await click(app.driver, '.tab-bar .home-tab');
  await namedWaitFor(app.driver, "return !!document.querySelector('.welcome')", 'the home screen');
  await clickText(app.driver, '.welcome button', 'Manage accounts');
  await waitOpen();
  assert.equal(await activeTab(), 'Accounts');
});
