// A clone whose origin is a GitHub-style project on the test hosting service
// (the program tw_fake_hosting: HTTPS on 127.0.0.1 with a certificate
// authority of its own, given to the window as the custom host's CA file).
// The hosting side's git data is a bare repository holding main and the head
// of pull request 42, reached through url.<bare>.insteadOf; the clone's token
// comes from a credential helper in its configuration.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeRepo } from './app.mjs';
import { APP_CONFIG } from './page.mjs';

const git = (dir, ...args) => execFileSync('git', ['-C', dir, ...args], { encoding: 'utf8', stdio: 'pipe' }).trim();
const TOKEN = 'tok-3f9a-secret';
const REMOTE = 'https://localhost/octo/app.git';

/** Starts the hosting service; resolves with the child and its port once it listens. */
function startHosting(dir, heads) {
  const bin = process.env.FAKE_HOSTING_BIN;
  if (!bin) throw new Error('FAKE_HOSTING_BIN must name the built tw_fake_hosting program');
  const child = spawn(bin, [dir, '--github-head', heads.head, '--github-base', heads.base], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    child.on('error', reject);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve({ child, port: Number(out.trim()) });
    });
  });
}

/**
 * Makes the hosting side and the user's clone "app" under `root` (a folder
 * of prepareRoot), starts the service and writes the custom host into the
 * window's settings and the clone as its restored tab. `prepare(repo)` runs
 * on the clone before that. Resolves with { repo, hosting }.
 */
export async function hostedClone(root, prepare = () => {}) {
  const repos = path.join(root, 'repos');
  const work = path.join(repos, 'work');
  makeRepo(work, { 'README.md': '# app\n' });
  const base = git(work, 'rev-parse', 'HEAD');
  git(work, 'checkout', '-q', '-b', 'feature/parser');
  fs.writeFileSync(path.join(work, 'parser.txt'), 'a better parser\n');
  git(work, 'add', '.');
  git(work, '-c', 'user.name=Ann', '-c', 'user.email=ann@example.com', 'commit', '-q', '-m', 'Parse better');
  const head = git(work, 'rev-parse', 'HEAD');
  const bare = path.join(repos, 'hosting.git');
  execFileSync('git', ['init', '-q', '--bare', '--initial-branch=main', bare]);
  git(work, 'push', '-q', bare, 'HEAD:refs/pull/42/head', `${base}:refs/heads/main`);

  // The user's clone, its origin named by the hosting URL.
  const repo = path.join(repos, 'app');
  execFileSync('git', ['clone', '-q', bare, repo]);
  git(repo, 'remote', 'set-url', 'origin', REMOTE);
  git(repo, 'config', `url.${bare}.insteadOf`, REMOTE);
  git(repo, 'config', 'credential.helper', `!f() { test "$1" = get && echo username=octo && echo password=${TOKEN}; }; f`);
  prepare(repo);

  const hosting = await startHosting(path.join(root, 'certs'), { head, base });
  const config = path.join(root, 'config', APP_CONFIG);
  fs.writeFileSync(
    path.join(config, 'settings.json'),
    JSON.stringify({
      customHosts: [
        {
          host: 'localhost',
          provider: 'github',
          apiBaseUrl: `https://localhost:${hosting.port}/api/v3`,
          trustedApiHost: null,
          caCertPath: path.join(root, 'certs', 'ca.pem'),
          acceptInvalidCerts: null,
        },
      ],
    }),
  );
  fs.writeFileSync(path.join(config, 'tabs.json'), JSON.stringify({ tabs: [repo], active: repo }));
  return { repo, hosting };
}

/** Ends the hosting service started by hostedClone. */
export function stopHosting(hosting) {
  hosting.child.stdin.end();
  hosting.child.kill();
}
