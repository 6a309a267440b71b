// Fixture repositories and page helpers for the commit graph view's scenarios.
// The view is shown on its own through graph-harness.html until the page
// shell mounts it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { inPage, withTimeout } from './app.mjs';

const IDENTITY = ['-c', 'user.name=Fixture', '-c', 'user.email=fixture@example.com'];
const T0 = 1_700_000_000;

/** Runs git in `dir` with a fixed identity; `time` (Unix seconds) dates the commits. */
export function git(dir, args, time) {
  const env = { ...process.env };
  if (time !== undefined) env.GIT_AUTHOR_DATE = env.GIT_COMMITTER_DATE = `@${time} +0000`;
  return execFileSync('git', ['-C', dir, ...IDENTITY, ...args], { env, stdio: 'pipe' }).toString();
}

/**
 * A straight history of `count` commits on main, written with fast-import
 * (commit n is "commit n", one minute after commit n - 1).
 */
export function linearRepo(dir, count) {
  fs.mkdirSync(dir, { recursive: true });
  git(dir, ['init', '-q', '-b', 'main']);
  const parts = [];
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  for (let n = 1; n <= count; n++) {
    parts.push(
      'commit refs/heads/main\n',
      `mark :${n}\n`,
      `author Fixture <fixture@example.com> ${T0 + n * 60} +0000\n`,
      `committer Fixture <fixture@example.com> ${T0 + n * 60} +0000\n`,
      data(`commit ${n}`),
      n > 1 ? `from :${n - 1}\n` : '',
      'M 100644 inline counter.txt\n',
      data(`${n}`),
    );
  }
  execFileSync('git', ['-C', dir, 'fast-import', '--quiet'], { input: parts.join('') });
  git(dir, ['checkout', '-q', '-f', 'main']);
  return dir;
}

/**
 * A history that git's code search takes a long while over: `count` commits
 * on main, each switching every one of `files` files of about `kb` KiB between
 * two versions (written with fast-import, so only the two versions are stored).
 */
export function bigBlobsRepo(dir, count, files, kb) {
  fs.mkdirSync(dir, { recursive: true });
  git(dir, ['init', '-q', '-b', 'main']);
  const parts = [];
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  let seed = 1;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648).toString(36);
  let mark = 0;
  const versions = [];
  for (let f = 0; f < files; f++) {
    const pair = [];
    for (let v = 0; v < 2; v++) {
      const lines = [];
      for (let size = 0; size < kb * 1024; ) {
        const line = `line ${next()} ${next()} of file ${f} version ${v}\n`;
        lines.push(line);
        size += line.length;
      }
      parts.push('blob\n', `mark :${++mark}\n`, data(lines.join('')));
      pair.push(mark);
    }
    versions.push(pair);
  }
  for (let n = 1; n <= count; n++) {
    parts.push(
      'commit refs/heads/main\n',
      `author Fixture <fixture@example.com> ${T0 + n * 60} +0000\n`,
      `committer Fixture <fixture@example.com> ${T0 + n * 60} +0000\n`,
      data(`commit ${n}`),
    );
    for (let f = 0; f < files; f++) parts.push(`M 100644 :${versions[f][n % 2]} big-${f}.txt\n`);
  }
  execFileSync('git', ['-C', dir, 'fast-import', '--quiet'], { input: parts.join(''), maxBuffer: 1 << 30 });
  git(dir, ['checkout', '-q', '-f', 'main']);
  return dir;
}

/**
 * Twelve feature branches off one base, each two commits long, merged into
 * main one after another (so up to thirteen lanes run side by side), with a
 * tag, a pushed main (in sync with origin/main) and a branch one ahead of its
 * remote branch.
 */
export function mergesRepo(dir) {
  const remote = `${dir}-remote.git`;
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('git', ['init', '-q', '--bare', remote]);
  let t = T0;
  const commit = (message) => {
    fs.writeFileSync(path.join(dir, 'log.txt'), `${message}\n`, { flag: 'a' });
    git(dir, ['add', 'log.txt']);
    git(dir, ['commit', '-q', '-m', message], (t += 60));
  };
  git(dir, ['init', '-q', '-b', 'main']);
  commit('Initial layout');
  git(dir, ['tag', 'v0.1']);
  const features = Array.from({ length: 12 }, (_, i) => `feature-${String(i + 1).padStart(2, '0')}`);
  for (const name of features) git(dir, ['branch', name]);
  for (const step of [1, 2]) {
    for (const name of features) {
      git(dir, ['checkout', '-q', name]);
      fs.writeFileSync(path.join(dir, `${name}.txt`), `${step}\n`);
      git(dir, ['add', `${name}.txt`]);
      git(dir, ['commit', '-q', '-m', `${name}: step ${step}`], (t += 60));
    }
  }
  git(dir, ['checkout', '-q', 'main']);
  commit('Main line work');
  for (const name of features.slice(0, 10)) {
    git(dir, ['merge', '-q', '--no-ff', '-m', `Merge ${name}`, name], (t += 60));
  }
  git(dir, ['tag', 'v1.0']);
  git(dir, ['remote', 'add', 'origin', remote]);
  git(dir, ['push', '-q', '-u', 'origin', 'main', 'feature-11']);
  git(dir, ['checkout', '-q', 'feature-11']);
  fs.writeFileSync(path.join(dir, 'feature-11.txt'), 'local\n');
  git(dir, ['commit', '-q', '-am', 'feature-11: not pushed yet'], (t += 60));
  git(dir, ['checkout', '-q', 'main']);
  return dir;
}

/** Shows the graph view for `repo` and waits for its first rows; returns the milliseconds that took. */
export async function openGraph(driver, repo) {
  const started = Date.now();
  await driver.get(`app://localhost/graph-harness.html?path=${encodeURIComponent(repo)}`);
  await waitFor(driver, "return document.querySelectorAll('.graph-row').length > 0", 'the first graph rows', 60_000);
  return Date.now() - started;
}

/** Polls `script` (returning a truthy value when done) in the page. */
export async function waitFor(driver, script, what, ms = 20_000) {
  return withTimeout(driver.wait(() => driver.executeScript(script), ms), ms + 5_000, `waiting for ${what}`);
}

/** The rows on screen: [index, summary] in index order. */
export function shownRows(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('.graph-row')]
       .map((r) => [Number(r.dataset.index), r.querySelector('.summary').textContent])
       .sort((a, b) => a[0] - b[0]);`,
  );
}

/** Sets the scroll area's offset and waits two frames. */
export function scrollGraphTo(driver, top) {
  return inPage(
    driver,
    `const [top, done] = arguments;
     const area = document.querySelector('.graph-scroll');
     area.scrollTop = top === 'end' ? area.scrollHeight : top;
     requestAnimationFrame(() => requestAnimationFrame(() => done(area.scrollTop)));`,
    top,
  );
}

/** The harness's selection line: {selected: full id or "", count: size of the multi-selection, text}. */
export function selection(driver) {
  return driver.executeScript(
    `const s = document.querySelector('.status');
     return { selected: s.dataset.selected, count: Number(s.dataset.count), text: s.textContent.trim() };`,
  );
}
