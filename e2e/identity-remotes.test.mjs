// The repository identity dialog and the remotes dialog, driven as a user
// drives them, each change checked with git itself: the identity in the
// repository's own configuration, the credential mode and the account of a
// remote URL; adding, testing, fetching, editing, pruning and removing remotes
// against local bare repositories. Every way into the two dialogs opens them,
// and a URL that holds a password never shows it.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import webdriver from 'selenium-webdriver';
import { makeBareRepo, prepareRoot, removeRoot } from './support/page.mjs';
import { namedWaitFor, shots, startDark, startOn } from './support/screens.mjs';

const { By, Key } = webdriver;

let app;
let root;
let work;
let origin;
let mirror;

const git = (cwd, ...args) => execFileSync('git', ['-C', cwd, ...args], { encoding: 'utf8', stdio: 'pipe' }).trim();
/** A configuration value of the repository's own file, or null when it has none. */
const localConfig = (key) => {
  const r = spawnSync('git', ['-C', work, 'config', '--local', '--get', key], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
};
const remotesV = () => git(work, 'remote', '-v');
const trackingRefs = () => git(work, 'for-each-ref', '--format=%(refname)', 'refs/remotes/');
const SECRET = 'Hunter2pw';
const SECRET_URL = `https://ann:${SECRET}@example.invalid/team/app.git`;

const wait = (script, what, ...args) => namedWaitFor(app.driver, script, what, 20_000, ...args);
const until = async (check, what, ms = 20_000) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) if (check()) return;
  assert.fail(`waiting for ${what}`);
};
const dialogText = () => app.driver.executeScript("return document.querySelector('[role=dialog]')?.innerText ?? ''");

/** Clicks the first element matching `css` whose text contains `text` (inside the dialog when `inDialog`). */
async function clickOn(css, text = '', { inDialog = true } = {}) {
  const found = await app.driver.executeScript(
    `const [css, text, inDialog] = arguments;
     const scope = inDialog ? document.querySelector('[role=dialog]') : document;
     const el = [...(scope?.querySelectorAll(css) ?? [])].find((e) => e.textContent.includes(text) && !e.disabled);
     if (el) el.click();
     return !!el;`,
    css,
    text,
    inDialog,
  );
  assert.ok(found, `no enabled ${css} "${text}"`);
}

/** The remote card of `name` in the remotes dialog, as a script expression. */
const card = (name) =>
  `[...document.querySelectorAll('.remotes-dialog li.remote')].find((li) => li.querySelector('.name')?.textContent === ${JSON.stringify(name)})`;
async function clickInCard(name, button) {
  const found = await app.driver.executeScript(
    `const li = ${card(name)};
     const b = li && [...li.querySelectorAll('button')].find((x) => x.textContent.trim().endsWith(arguments[0]));
     if (b) b.click();
     return !!b;`,
    button,
  );
  assert.ok(found, `no ${button} on remote ${name}`);
}

/** Types into the input labelled `label` inside `scope` (a css selector). */
async function typeIn(scope, label, text) {
  const input = await app.driver.findElement(
    By.xpath(`//*[contains(concat(' ', normalize-space(@class), ' '), ' ${scope} ')]//label[contains(., '${label}')]//input`),
  );
  await input.clear();
  if (text) await input.sendKeys(text);
}

async function closeDialog() {
  await clickOn('button[title="Close"]');
  await wait("return !document.querySelector('[role=dialog]')", 'the dialog closed');
}

before(async () => {
  root = prepareRoot({});
  const repos = path.join(root, 'repos');
  origin = makeBareRepo(path.join(repos, 'origin.git'));
  mirror = makeBareRepo(path.join(repos, 'mirror.git'));
  git(origin, 'branch', 'gone', 'main');
  git(repos, 'clone', '-q', origin, 'work');
  work = path.join(repos, 'work');
  // The identity every repository inherits.
  fs.mkdirSync(path.join(root, 'home'), { recursive: true });
  fs.writeFileSync(path.join(root, 'home', '.gitconfig'), '[user]\n\tname = Gail Global\n\temail = gail@example.com\n');
  const config = path.join(root, 'config', 'com.tarnwick.app');
  fs.writeFileSync(path.join(config, 'tabs.json'), JSON.stringify({ tabs: [work], active: work }));
  app = await startOn(root, 'work');
});

after(async () => {
  if (app) await app.stop({ keep: true });
  if (root) await removeRoot(root);
});

test('every way into the two dialogs opens its dialog', async () => {
  const viaPalette = (label) => async () => {
    await clickOn('.main-toolbar button[title="Command palette (Ctrl+K)"]', '', { inDialog: false });
    const input = await app.driver.findElement(By.css('.palette-input'));
    await input.sendKeys(label, Key.ENTER);
  };
  const ENTRY_POINTS = [
    ['the sidebar\'s "Manage remotes"', () => clickOn('.repo-sidebar button.add[title="Manage remotes"]', '', { inDialog: false }), 'Manage Remotes'],
    ['the palette\'s "Manage remotes…"', viaPalette('Manage remotes'), 'Manage Remotes'],
    ['the sidebar\'s "Manage identity & accounts"', () => clickOn('.repo-sidebar button.add[title="Manage identity & accounts"]', '', { inDialog: false }), 'Identity & Accounts'],
    ['the sidebar\'s identity card', () => clickOn('.repo-sidebar .side-bottom button.card:not(.remote-card)', '', { inDialog: false }), 'Identity & Accounts'],
    ['the sidebar\'s remote card', () => clickOn('.repo-sidebar button.remote-card', 'origin', { inDialog: false }), 'Identity & Accounts'],
    ['the palette\'s "Identity & accounts…"', viaPalette('Identity & accounts'), 'Identity & Accounts'],
    ['the commit composer\'s identity link', async () => {
      await clickOn('.main-toolbar .view-switch button', 'Working Tree', { inDialog: false });
      await wait("return !!document.querySelector('.identity-bar')", 'the composer');
      await clickOn('.identity-bar', '', { inDialog: false });
    }, 'Identity & Accounts'],
    // The identity dialog's own ways on into the settings, which replace it.
    ['the identity dialog\'s "Manage Accounts & Identities…"', async () => {
      await clickOn('.repo-sidebar button.add[title="Manage identity & accounts"]', '', { inDialog: false });
      await wait('return document.querySelector("[role=dialog]")?.getAttribute("aria-label") === "Identity & Accounts"', 'the identity dialog');
      await clickOn('button', 'Manage Accounts & Identities');
    }, 'Settings'],
    ['the identity dialog\'s "+ Manage"', async () => {
      await clickOn('.repo-sidebar button.add[title="Manage identity & accounts"]', '', { inDialog: false });
      await wait('return document.querySelector("[role=dialog]")?.getAttribute("aria-label") === "Identity & Accounts"', 'the identity dialog');
      await clickOn('button.chip', '+ Manage');
    }, 'Settings'],
  ];
  for (const [what, open, label] of ENTRY_POINTS) {
    await open();
    await wait('return document.querySelector("[role=dialog]")?.getAttribute("aria-label") === arguments[0]', `${what} opening ${label}`, label);
    await closeDialog();
  }
});

test('remotes: add, test, fetch, edit, prune and remove against local bare repositories', async () => {
  await clickOn('.repo-sidebar button.add[title="Manage remotes"]', '', { inDialog: false });
  await wait(`return !!${card('origin')}`, 'the origin card');

  // A name or URL git would read as an option is refused, and nothing is written.
  const configBefore = fs.readFileSync(path.join(work, '.git', 'config'), 'utf8');
  await clickOn('.foot button', 'Add Remote');
  for (const [name, url, error] of [
    ['-x', mirror, 'remote name must not start with "-": -x'],
    ['evil', '-oProxyCommand=touch /tmp/x', 'remote URL must not start with "-"'],
  ]) {
    await typeIn('add-form', 'Name', name);
    await typeIn('add-form', 'Fetch URL', url);
    await clickOn('.add-form button[type=submit]');
    await wait("return document.querySelector('.remotes-dialog .banner.error')?.textContent.includes(arguments[0])", `the refusal ${error}`, error);
  }
  assert.equal(fs.readFileSync(path.join(work, '.git', 'config'), 'utf8'), configBefore);

  // Add with a push URL of its own.
  await typeIn('add-form', 'Name', 'mirror');
  await typeIn('add-form', 'Fetch URL', mirror);
  await clickOn('.add-form label.check input');
  await typeIn('add-form', 'Push URL', origin);
  await clickOn('.add-form button', 'Test Connection');
  await wait("return document.querySelector('.add-form .test-result.ok')?.textContent.includes('Verified reachable! 1 branch found. (default: main)')", 'the add form test');
  await clickOn('.add-form button[type=submit]');
  await wait(`return !!${card('mirror')}`, 'the mirror card');
  assert.match(remotesV(), new RegExp(`mirror\\t${mirror} \\(fetch\\)\\nmirror\\t${origin} \\(push\\)`));
  assert.equal(await app.driver.executeScript(`return ${card('mirror')}.textContent.includes('Custom')`), true);

  // Test and fetch from the card.
  await clickInCard('mirror', 'Test');
  await wait(`return ${card('mirror')}.querySelector('.test-result.ok')?.textContent.includes('Reachability verified. 1 remote branch. Default: main')`, 'the card test');
  await clickInCard('mirror', 'Fetch');
  await wait("return document.querySelector('.remotes-dialog .banner.notice')?.textContent.includes(\"Fetched remote 'mirror'.\")", 'the fetch notice');
  assert.match(trackingRefs(), /refs\/remotes\/mirror\/main/);

  // Edit: rename, new fetch URL, no push URL of its own.
  await clickInCard('mirror', 'Edit');
  await typeIn('remote-form', 'Remote Name', 'backup');
  await typeIn('remote-form', 'Fetch URL', path.join(root, 'repos', 'nowhere.git'));
  await clickOn('.remote-form button', 'Test Connection');
  await wait("return !!document.querySelector('.remote.editing .test-result.fail')", 'the failed test of the typed URL');
  await typeIn('remote-form', 'Fetch URL', origin);
  await clickOn('.remote-form label.check input');
  await clickOn('.remote-form button[type=submit]');
  await wait(`return !!${card('backup')}`, 'the renamed card');
  assert.match(remotesV(), new RegExp(`backup\\t${origin} \\(fetch\\)\\nbackup\\t${origin} \\(push\\)`));
  assert.doesNotMatch(trackingRefs(), /mirror/);
  assert.match(trackingRefs(), /refs\/remotes\/backup\/main/);

  // A failing card test shows its text in the card, not in the banner.
  git(work, 'remote', 'add', 'broken', path.join(root, 'repos', 'nowhere.git'));
  await app.driver.executeScript("document.querySelector('.remotes-dialog button[title=Close]').click()");
  await clickOn('.repo-sidebar button.add[title="Manage remotes"]', '', { inDialog: false });
  await wait(`return !!${card('broken')}`, 'the broken card');
  await clickInCard('broken', 'Test');
  await wait(`return ${card('broken')}.querySelector('.test-result.fail')?.textContent.includes('Connection failed:')`, 'the failed card test');

  // Prune drops the tracking branch of a branch deleted on the remote.
  assert.match(trackingRefs(), /refs\/remotes\/origin\/gone/);
  git(origin, 'branch', '-D', 'gone');
  await clickInCard('origin', 'Prune');
  await wait("return document.querySelector('.remotes-dialog .banner.notice')?.textContent.includes(\"Pruned remote 'origin'.\")", 'the prune notice');
  assert.doesNotMatch(trackingRefs(), /origin\/gone/);

  // Remove asks first, then takes the remote and its tracking branches away.
  await clickInCard('backup', 'Remove');
  await wait(`return ${card('backup')}.querySelector('.confirm')?.textContent.includes("Remove remote 'backup' and its remote-tracking branches?")`, 'the question');
  await clickOn('.confirm button', 'Confirm Remove');
  await wait(`return !${card('backup')}`, 'the removed card');
  assert.doesNotMatch(remotesV(), /backup/);
  assert.doesNotMatch(trackingRefs(), /backup/);
  git(work, 'remote', 'remove', 'broken');

  // A URL with a password shows masked everywhere, the edit form included.
  git(work, 'remote', 'add', 'hosted', SECRET_URL);
  await app.driver.executeScript("document.querySelector('.remotes-dialog button[title=Close]').click()");
  await clickOn('.repo-sidebar button.add[title="Manage remotes"]', '', { inDialog: false });
  await wait(`return !!${card('hosted')}`, 'the hosted card');
  assert.match(await dialogText(), /https:\/\/ann:••••••@example\.invalid\/team\/app\.git/);
  await clickInCard('hosted', 'Edit');
  const shownValues = await app.driver.executeScript(
    "return document.documentElement.outerHTML + [...document.querySelectorAll('input')].map((i) => i.value).join(' ')",
  );
  assert.equal(shownValues.includes(SECRET), false);
  // Saving the edit unchanged keeps the stored password.
  await clickOn('.remote-form button[type=submit]');
  await wait(`return !document.querySelector('.remote.editing')`, 'the saved edit');
  assert.equal(localConfig('remote.hosted.url'), SECRET_URL);
  assert.equal(await app.driver.executeScript(`return ${card('hosted')}.querySelector('button[title^="Open on Web"]')?.title`), 'Open on Web (https://example.invalid/team/app)');
  await shots(app.driver, 'remotes-dialog');
  await closeDialog();
  const sidebar = await app.driver.executeScript("return document.querySelector('.repo-sidebar').outerHTML");
  assert.equal(sidebar.includes(SECRET), false);
});

test('identity: set and clear the repository identity, the credential mode and the account of a remote', async () => {
  await clickOn('.repo-sidebar button.add[title="Manage identity & accounts"]', '', { inDialog: false });
  await wait("return document.querySelector('.identity-dialog .source')?.textContent === 'Inherited from Global'", 'the inherited identity');
  assert.equal(localConfig('user.name'), null);

  await typeIn('identity-card', 'Author Name', 'Rita Repo');
  await typeIn('identity-card', 'Email Address', 'rita@example.com');
  await clickOn('button.primary', 'Save for Repo');
  await until(() => localConfig('user.name') === 'Rita Repo' && localConfig('user.email') === 'rita@example.com', 'the local identity');
  await wait("return document.querySelector('.identity-dialog .source')?.textContent === 'Repository Override'", 'the override badge');
  await clickOn('button', 'Use Global');
  await until(() => localConfig('user.name') === null && localConfig('user.email') === null, 'the cleared identity');
  await wait("return document.querySelector('.identity-dialog .source')?.textContent === 'Inherited from Global'", 'the inherited identity again');

  // The vault mode names this program as the credential helper and warns about the remote's missing token.
  await clickOn('button[role=radio]', 'Tarnwick vault');
  await until(() => (localConfig('credential.helper') ?? '').includes('credential-helper'), 'the vault mode');
  await wait("return document.querySelector('.identity-dialog .warnings')?.textContent.includes('ann @ example.invalid (hosted) has no stored token.')", 'the token warning');
  assert.equal((await dialogText()).includes(SECRET), false);

  // No account for the remote: the URL loses its account (and the password with it).
  const select = await app.driver.findElement(By.css('.identity-dialog .account select'));
  const options = await app.driver.executeScript('return [...arguments[0].options].map((o) => o.textContent)', select);
  assert.deepEqual(options, ['No account (host default)', '@ann (from URL)']);
  await app.driver.executeScript("const s = arguments[0]; s.value = ''; s.dispatchEvent(new Event('change', { bubbles: true }))", select);
  await until(() => localConfig('remote.hosted.url') === 'https://example.invalid/team/app.git', 'the URL without an account');
  await wait("return document.querySelector('.identity-dialog .warnings')?.textContent.includes('hosted has no account in its URL — the vault cannot pick one.')", 'the account warning');
  git(work, 'remote', 'set-url', 'hosted', SECRET_URL);
  await closeDialog();
  await clickOn('.repo-sidebar button.add[title="Manage identity & accounts"]', '', { inDialog: false });
  await wait("return document.querySelector('.identity-dialog .warnings')?.textContent.includes('(hosted) has no stored token.')", 'the dialog read again');
  await shots(app.driver, 'identity-dialog');

  await clickOn('button[role=radio]', 'System default');
  await until(() => localConfig('credential.helper') === null, 'the default mode');
  await wait("return !document.querySelector('.identity-dialog .warnings')", 'no warnings in default mode');
  await clickOn('button', 'Done');
});

test('the two dialogs in the dark appearance', async () => {
  await app.stop({ keep: true });
  git(work, 'remote', 'add', 'upstream', mirror);
  app = await startDark(root, 'work');
  await clickOn('.repo-sidebar button.add[title="Manage remotes"]', '', { inDialog: false });
  await wait(`return !!${card('upstream')}`, 'the remotes dialog');
  await clickInCard('origin', 'Test');
  await wait(`return !!${card('origin')}.querySelector('.test-result.ok')`, 'the card test');
  await shots(app.driver, 'remotes-dialog-dark');
  await closeDialog();
  await clickOn('.repo-sidebar .side-bottom button.card:not(.remote-card)', '', { inDialog: false });
  await wait(`return document.querySelector('[role=dialog]')?.getAttribute('aria-label') === 'Identity & Accounts'`, 'the identity dialog');
  await shots(app.driver, 'identity-dialog-dark');
  await closeDialog();
});
