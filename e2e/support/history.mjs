// Fixture and helpers of the history panels' end-to-end tests: a repository
// with several authors, a rename, a signed commit, a merge, a binary file, a
// 10,000-line file, stashes and an upstream two commits ahead.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from './page.mjs';

const T0 = 1_700_000_000;

/** Runs git in `dir`; `who` = [name, email] and `time` (Unix seconds) make the commit's identity and date. */
export function git(dir, args, { who = ['Ann Archer', 'ann@example.com'], time, input } = {}) {
  const env = { ...process.env };
  env.GIT_AUTHOR_NAME = env.GIT_COMMITTER_NAME = who[0];
  env.GIT_AUTHOR_EMAIL = env.GIT_COMMITTER_EMAIL = who[1];
  if (time !== undefined) env.GIT_AUTHOR_DATE = env.GIT_COMMITTER_DATE = `@${time} +0000`;
  return execFileSync('git', ['-C', dir, ...args], { env, input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'pipe'] });
}

function write(dir, name, text) {
  fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
  fs.writeFileSync(path.join(dir, name), text);
}

/** A GnuPG home with one throw-away signing key; returns its fingerprint. */
export function makeSigningKey(home) {
  fs.mkdirSync(home, { recursive: true, mode: 0o700 });
  const env = { ...process.env, GNUPGHOME: home };
  execFileSync('gpg', ['--batch', '--passphrase', '', '--quick-gen-key', 'Sig Ner <signer@example.com>', 'ed25519', 'sign', 'never'], {
    env,
    stdio: 'pipe',
  });
  const listing = execFileSync('gpg', ['--batch', '--with-colons', '--list-secret-keys'], { env, encoding: 'utf8' });
  return listing.split('\n').find((l) => l.startsWith('fpr:')).split(':')[9];
}

export const ANN = ['Ann Archer', 'ann@example.com'];
export const BOB = ['Bob Bobbington', 'bob@example.com'];
export const CYD = ['Cyd Carter', 'cyd@example.com'];
export const DAN = ['Dan Dunmore', 'dan@example.com'];

/**
 * The fixture: returns {repo, remote, ids} where ids names the commits by
 * role. GNUPGHOME must name the home of `signingKey` when it is given.
 */
export function historyRepo(root, signingKey) {
  const repo = path.join(root, 'repos', 'hist');
  const remote = path.join(root, 'remote.git');
  fs.mkdirSync(repo, { recursive: true });
  execFileSync('git', ['init', '-q', '--bare', '-b', 'main', remote]);
  git(repo, ['init', '-q', '-b', 'main']);
  let t = T0;
  const commit = (who, message, extra = []) => {
    git(repo, ['add', '-A']);
    git(repo, ['commit', '-q', ...extra, '-m', message], { who, time: (t += 3600) });
    return git(repo, ['rev-parse', 'HEAD']).trim();
  };
  const blame = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta'];
  write(repo, 'README.md', '# demo\n');
  write(repo, 'docs/notes.txt', 'note 1\nsecond line\nthird line\n');
  write(repo, 'blame.txt', blame.join('\n') + '\n');
  write(repo, 'src/app.txt', 'app\n');
  write(repo, 'src/app2.txt', 'app 2\n');
  write(repo, 'docs/guide.md', '# guide\n');
  write(repo, 'big.txt', Array.from({ length: 10_000 }, (_, i) => `line ${i + 1} of the big file`).join('\n') + '\n');
  fs.writeFileSync(path.join(repo, 'logo.bin'), Buffer.from([0, 1, 2, 3, 0, 255, 254, 0, 10, 0]));
  const ids = {};
  ids.root = commit(ANN, 'Initial layout');

  write(repo, 'src/parser.txt', 'fn parse() { return needle_code_xyz; }\n');
  write(repo, 'README.md', '# demo\n\nWith a parser.\n');
  blame[1] = 'BETA';
  blame[3] = 'DELTA';
  write(repo, 'blame.txt', blame.join('\n') + '\n');
  write(repo, 'docs/notes.txt', 'note 2\nsecond line\nthird line\n');
  ids.parser = commit(BOB, 'Add parser\n\nParses the input.\nA second line of the body.\nAnd a third one.');

  git(repo, ['mv', 'docs/notes.txt', 'docs/renamed.txt']);
  blame[4] = 'EPSILON';
  write(repo, 'blame.txt', blame.join('\n') + '\n');
  ids.rename = commit(CYD, 'Rename notes');

  write(repo, 'src/app.txt', 'app, signed\n');
  const sign = signingKey ? ['-c', `user.signingkey=${signingKey}`, '-c', 'gpg.program=gpg'] : [];
  git(repo, ['add', '-A']);
  git(repo, [...sign, 'commit', '-q', '-S', '-m', 'Signed change'], { who: ANN, time: (t += 3600) });
  ids.signed = git(repo, ['rev-parse', 'HEAD']).trim();

  git(repo, ['checkout', '-q', '-b', 'feature']);
  write(repo, 'feature.txt', 'feature\n');
  ids.feature = commit(DAN, 'Feature work');
  git(repo, ['checkout', '-q', 'main']);
  blame[5] = 'ZETA';
  write(repo, 'blame.txt', blame.join('\n') + '\n');
  write(repo, 'docs/renamed.txt', 'note 3\nsecond line\nthird line\n');
  ids.tidy = commit(DAN, 'Tidy readme');
  git(repo, ['merge', '-q', '--no-ff', '-m', 'Merge feature', 'feature'], { who: ANN, time: (t += 3600) });
  ids.merge = git(repo, ['rev-parse', 'HEAD']).trim();

  git(repo, ['remote', 'add', 'origin', remote]);
  git(repo, ['push', '-q', '-u', 'origin', 'main']);

  // Two stashes: the older holds five files, the newer one file.
  for (const name of ['src/app.txt', 'src/app2.txt', 'docs/guide.md', 'README.md', 'blame.txt']) {
    write(repo, name, `stashed ${name}\n`);
  }
  git(repo, ['stash', 'push', '-q', '-m', 'five files'], { time: (t += 60) });
  write(repo, 'README.md', 'only readme\n');
  git(repo, ['stash', 'push', '-q', '-m', 'one file'], { time: (t += 60) });
  return { repo, remote, ids, time: t };
}

/** Pushes two commits to `remote` from another clone and fetches them into `repo`. */
export function upstreamAhead(root, repo, remote) {
  const other = path.join(root, 'other');
  execFileSync('git', ['clone', '-q', remote, other]);
  for (const n of [1, 2]) {
    write(other, `incoming${n}.txt`, `${n}\n`);
    git(other, ['add', '-A']);
    git(other, ['commit', '-q', '-m', `Incoming ${n}`], { who: BOB });
  }
  git(other, ['push', '-q', 'origin', 'main']);
  git(repo, ['fetch', '-q', 'origin']);
  return git(other, ['rev-parse', 'HEAD']).trim();
}

/**
 * Clicks the graph row showing `summary` (scrolling it into view first). A
 * plain click on the one selected row would clear the selection, so that row
 * is left as it is.
 */
export async function clickRow(driver, summary, { ctrl = false } = {}) {
  await waitFor(
    driver,
    `return [...document.querySelectorAll('.graph-row')].some((r) => r.querySelector('.summary')?.textContent === arguments[0]);`,
    `the row ${summary}`,
    15_000,
    summary,
  );
  await driver.executeScript(
    `const [summary, ctrl] = arguments;
     const row = [...document.querySelectorAll('.graph-row')].find((r) => r.querySelector('.summary')?.textContent === summary);
     row.scrollIntoView({ block: 'center' });
     const only = row.classList.contains('selected') && document.querySelectorAll('.graph-row.selected').length === 1;
     if (only && !ctrl) return;
     row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: ctrl, button: 0 }));`,
    summary,
    ctrl,
  );
}

/** The commit details panel as shown: {summary, body, author, parents, title, files, selected, diffFile}. */
export function readDetails(driver) {
  return driver.executeScript(`
    const p = document.querySelector('.change-set.commit');
    if (!p) return null;
    const q = (css) => p.querySelector(css);
    return {
      summary: q('.summary')?.textContent ?? '',
      body: q('.body')?.textContent ?? '',
      author: q('.author')?.textContent ?? '',
      when: q('.when')?.getAttribute('title') ?? '',
      parents: [...p.querySelectorAll('.parent')].map((b) => b.getAttribute('title').replace('Jump to ', '')),
      listTitle: q('.list-title')?.textContent ?? '',
      files: [...p.querySelectorAll('.file-btn')].map((b) => b.dataset.path).sort(),
      marked: [...p.querySelectorAll('.file-btn.search-match')].map((b) => b.dataset.path),
      selected: q('.file-btn.selected')?.dataset.path ?? null,
      diffFile: q('.cs-toolbar .file-name')?.getAttribute('title') ?? null,
      badge: q('.signature-badge')?.textContent.trim() ?? null,
      signature: q('.signature')?.textContent.replace(/\\s+/g, ' ').trim() ?? null,
      id: q('.id-btn')?.textContent ?? '',
    };`);
}
