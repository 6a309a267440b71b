// e2e: with-keyring
// The settings dialog's Accounts tab against hosting APIs served over HTTPS on
// 127.0.0.1 (tests/support/tls_serve, with a certificate authority of its own
// named as the custom host's CA file), with tokens in the private Secret
// Service this file runs under: connect, test, set a token, remove, and each
// refusal with its text and nothing stored.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';
import { startApp, waitForPage } from './support/app.mjs';
import { APP_CONFIG, clickText, prepareRoot, removeRoot, setInput } from './support/page.mjs';
import { namedWaitFor, shots } from './support/screens.mjs';

const GOOD = 'good-token-4711';
const BAD = 'bad-token-0815';

let app;
let root;
let server;
let port;
let caFile;

const settingsFile = () => path.join(root, 'config', APP_CONFIG, 'settings.json');
const readSettings = () => JSON.parse(fs.readFileSync(settingsFile(), 'utf8'));
const settingsText = () => (fs.existsSync(settingsFile()) ? fs.readFileSync(settingsFile(), 'utf8') : '');

/** Whether the private keyring holds a token for the account, asked through the back end itself. */
function vaultHas(host, username) {
  const answer = execFileSync(process.env.IPC_BIN, ['has_account_token', JSON.stringify({ host, username })], {
    encoding: 'utf8',
  });
  return JSON.parse(answer) === true;
}

/** Starts the HTTPS server; resolves with {port, ca} once it listens. */
function startServer(dir, routes) {
  fs.mkdirSync(dir, { recursive: true });
  const routesFile = path.join(dir, 'routes.json');
  fs.writeFileSync(routesFile, JSON.stringify(routes));
  server = spawn(process.env.TLS_SERVE_BIN, [dir, routesFile], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.once('exit', (code) => reject(new Error(`tw-tls-serve ended with ${code}`)));
    readline.createInterface({ input: server.stdout }).once('line', (line) => resolve(JSON.parse(line)));
  });
}

const user = (login, name) => ({
  method: 'GET',
  header: `Authorization: Bearer ${GOOD}`,
  status: 200,
  reason: 'OK',
  headers: ['X-OAuth-Scopes: repo, read:user'],
  body: JSON.stringify({ login, username: login, name, email: `${login}@example.com` }),
});
const refused = { method: 'GET', status: 401, reason: 'Unauthorized', body: '{"message":"Bad credentials"}' };

before(async () => {
  root = prepareRoot({ config: { 'settings.json': { autoOpenLast: false } } });
  ({ port, ca: caFile } = await startServer(path.join(root, 'server'), [
    { ...user('octo', 'Octo Cat'), path: '/api/v3/user' },
    { ...refused, path: '/api/v3/user' },
    { ...user('tanuki', 'Tanuki Lab'), path: '/api/v4/user' },
    { ...refused, path: '/api/v4/user' },
  ]));
  app = await startApp({ dir: root });
  await waitForPage(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
});

after(async () => {
  if (app) await app.stop({ keep: true });
  server?.stdin.end();
  if (root) await removeRoot(root);
});

const host = () => `localhost:${port}`;
const wait = (script, what, ...args) => namedWaitFor(app.driver, script, what, 20_000, ...args);
const text = (css) =>
  app.driver.executeScript("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null", css);
const card = (key) => `.settings-dialog .card[data-account="${key}"]`;

async function openForm(provider) {
  const open = await app.driver.executeScript("return !!document.querySelector('.account-form')");
  if (!open) await clickText(app.driver, '.settings-dialog .section-head button', 'Add Account');
  await clickText(app.driver, '.account-form .provider-tabs button', provider);
}

async function fill(fields) {
  for (const [name, value] of Object.entries(fields)) await setInput(app.driver, `.account-form [name="${name}"]`, value);
}

async function connect() {
  await clickText(app.driver, '.account-form button', 'Connect & Save');
  await wait(
    "return !document.querySelector('.account-form') || (!!document.querySelector('.account-form .connect-error') && !document.querySelector('.account-form button.connect').textContent.includes('Connecting'))",
    'the end of Connect & Save',
  );
  return text('.account-form .connect-error');
}

test('the home screen link opens the Accounts tab with its empty state', async () => {
  await wait("return !!document.querySelector('.welcome')", 'the home screen');
  await clickText(app.driver, '.welcome button', 'Manage accounts & identities');
  await wait("return document.querySelector('.settings-dialog .tab.active')?.textContent.trim() === 'Accounts'", 'the Accounts tab');
  assert.match(await text('.settings-dialog .empty'), /No Git Accounts Connected/);
});

test('blank fields and a refused token get their texts and store nothing', async () => {
  await clickText(app.driver, '.settings-dialog .empty button', 'Custom Host');
  await fill({ host: 'https://', token: GOOD });
  assert.equal(await connect(), 'Host URL or domain is required.');
  await fill({ host: host(), token: ' ', username: ' ' });
  assert.equal(await connect(), 'Please provide a token or username.');

  await fill({ host: host(), caCertPath: caFile, token: BAD, username: '' });
  assert.equal(await connect(), 'Invalid token or token has expired (HTTP 401).');
  assert.equal(vaultHas(host(), 'octo'), false);
  assert.ok(!settingsText().includes('octo'), 'no account in the settings');
  await shots(app.driver, 'settings-accounts-refused');
});

test('Connect & Save stores the token in the keyring and shows the verified account', async () => {
  await fill({ host: `https://${host()}/`, caCertPath: caFile, token: GOOD, username: '' });
  assert.equal(await connect(), null);
  await wait('return !!document.querySelector(arguments[0])', 'the new card', card(`${host()}:octo`));
  assert.equal(vaultHas(host(), 'octo'), true);
  const saved = readSettings();
  assert.deepEqual(saved.accounts, [
    { host: host(), username: 'octo', displayName: 'Octo Cat', email: 'octo@example.com', avatarUrl: null },
  ]);
  assert.deepEqual(
    saved.customHosts.map((h) => [h.host, h.provider, h.caCertPath]),
    [[host(), 'github', caFile]],
  );
  assert.ok(!settingsText().includes(GOOD), 'the token is not in the settings file');
  const shown = await text(card(`${host()}:octo`));
  for (const part of ['Octo Cat', '@octo', 'octo@example.com', 'OS Vault', 'Scopes: repo, read:user']) {
    assert.ok(shown.includes(part), `${part} in ${shown}`);
  }

  // The same account again is refused.
  await openForm('Custom Host');
  await fill({ host: host(), caCertPath: caFile, token: GOOD });
  assert.equal(await connect(), `Account @octo on ${host()} is already connected.`);
  await clickText(app.driver, '.account-form .form-buttons button', 'Cancel');
});

test('a token set on an account is stored, and its test shows the display name', async () => {
  const gitlab = `gitlab.localhost:${port}`;
  await openForm('GitLab');
  await app.driver.executeScript("document.querySelector('.account-form [name=\"enterprise\"]').click()");
  await fill({ host: gitlab, caCertPath: caFile, username: 'tanuki', token: '' });
  assert.equal(await connect(), null);
  const key = `${gitlab}:tanuki`;
  await wait('return !!document.querySelector(arguments[0])', 'the card without a token', card(key));
  assert.match(await text(card(key)), /No token/);
  assert.equal(vaultHas(gitlab, 'tanuki'), false);

  await clickText(app.driver, `${card(key)} button`, 'Set Token');
  await setInput(app.driver, `${card(key)} [name="newToken"]`, GOOD);
  await clickText(app.driver, `${card(key)} button`, 'Save to Vault');
  await wait('return (document.querySelector(arguments[0])?.textContent ?? "").includes("Tanuki Lab")', 'the tested profile', card(key));
  assert.equal(vaultHas(gitlab, 'tanuki'), true);
  assert.match(await text(card(key)), /OS Vault/);
  assert.match(await text(card(key)), /Active & valid/);
  assert.equal(readSettings().accounts.find((a) => a.username === 'tanuki').displayName, 'Tanuki Lab');

  // Test again by its button.
  await clickText(app.driver, `${card(`${host()}:octo`)} button`, 'Test');
  await wait('return !document.querySelector(arguments[0] + " button.test").disabled', 'the finished test', card(`${host()}:octo`));
  assert.match(await text(card(`${host()}:octo`)), /Scopes: repo, read:user/);
  await shots(app.driver, 'settings-accounts');
});

test('Remove deletes the account and its token from the keyring', async () => {
  fs.writeFileSync(app.dialogs, JSON.stringify({ confirm: true }));
  await app.driver.executeScript('document.querySelector(arguments[0] + " button.remove").click()', card(`${host()}:octo`));
  await wait('return !document.querySelector(arguments[0])', 'the removed card', card(`${host()}:octo`));
  assert.equal(vaultHas(host(), 'octo'), false);
  assert.deepEqual(
    readSettings().accounts.map((a) => a.username),
    ['tanuki'],
  );
});

test('an invalid custom API address shows the save error and nothing is stored', async () => {
  const before = settingsText();
  await openForm('Custom Host');
  await fill({ host: host(), apiBaseUrl: `http://${host()}/api/v3`, caCertPath: caFile, token: GOOD, username: 'octo2' });
  assert.equal(await connect(), "Insecure API base URL scheme 'http': HTTPS is required");
  assert.equal(vaultHas(host(), 'octo2'), false);
  assert.equal(settingsText(), before);
  assert.equal(await app.driver.executeScript("return document.querySelectorAll('.settings-dialog .card').length"), 1);
  await clickText(app.driver, '.account-form .form-buttons button', 'Cancel');
});

test('dark screenshots of the Accounts tab', async () => {
  await app.stop({ keep: true });
  app = await startApp({ dir: root, dark: true });
  await waitForPage(app.driver);
  await app.driver.manage().window().setRect({ width: 1280, height: 900 });
  await wait("return !!document.querySelector('.welcome')", 'the home screen');
  await clickText(app.driver, '.welcome button', 'Manage accounts & identities');
  await wait('return (document.querySelector(arguments[0])?.textContent ?? "").includes("OS Vault")', 'the stored token', card(`gitlab.localhost:${port}:tanuki`));
  await shots(app.driver, 'settings-accounts-dark');
});
