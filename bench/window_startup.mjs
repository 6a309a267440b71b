// How long the window takes to start, as a user sees it: the program is started
// as a user starts it (no WebDriver, no automation), with one repository as the
// restored tab, and its start-up trace (TARNWICK_TRACE=1, see the README) gives
// the time of each stage from the process's start up to the first graph rows
// painted. Three starts each on a one-commit repository and on the generated
// history (REPO, 100,000 commits), without and with git's commit-graph file;
// the table shows the median of the starts with the lowest and highest. Also:
// the memory of all the program's processes when the first rows show, and the
// first search of the session typed into the window (SEARCH_AFTER_MS after the
// rows show). The floor beside it: WebKitGTK's MiniBrowser painting a one-line
// page in the same run. Run by scripts/bench under its own Xvfb:
//   APP_BIN=build/tarnwick xvfb-run -a -s '-screen 0 1280x1024x24' node bench/window_startup.mjs REPO
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const STARTS = Number(process.env.STARTS ?? 3);
const SEARCH_QUERY = 'work'; // "Topic work <n>": more matches than the page's limit of 1,000
const SEARCH_AFTER_MS = Number(process.env.SEARCH_AFTER_MS ?? 1000);
const TIMEOUT_MS = 90_000;
const GOALS = { 'one commit': 800, '100,000 commits': 1500, '100,000 commits, commit-graph': 800 };
const SEARCH_GOAL_MS = 500;

const app = process.env.APP_BIN;
const big = process.argv[2];
if (!app || !big) {
  console.error('usage: APP_BIN=build/tarnwick node bench/window_startup.mjs REPO');
  process.exit(2);
}
if (!process.env.DISPLAY) {
  console.error('no DISPLAY: run under xvfb-run');
  process.exit(2);
}

// The stages shown, in the order of a start.
const STAGES = [
  'main',
  'prepare graph built',
  'gtk ready',
  'web context ready',
  'window shown',
  'page committed',
  'page loaded',
  'page script started',
  'page first paint',
  'ipc get_open_tabs end',
  'ipc open_repo start',
  'ipc open_repo end',
  'ipc build_graph start',
  'ipc build_graph end',
  'ipc graph_page start',
  'ipc graph_page end',
  'page graph rows painted',
  'ipc list_refs end',
  'ipc stashes end',
  'search texts ready',
];

const run = (cmd, args, options = {}) => execFileSync(cmd, args, { encoding: 'utf8', ...options });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The fixture again, its files hard-linked, with git's commit-graph file (shared with bench_search). */
function withCommitGraph(repo) {
  const copy = `${repo}-commit-graph`;
  if (!fs.existsSync(path.join(copy, '.complete'))) {
    fs.rmSync(copy, { recursive: true, force: true });
    run('cp', ['-al', repo, copy]);
    run('git', ['-C', copy, 'commit-graph', 'write', '--reachable']);
    fs.writeFileSync(path.join(copy, '.complete'), '');
  }
  return copy;
}

/**
 * Has git ignore the generator's ".complete" marker in a fixture, so that the
 * window shows it as a clean work tree (no banner above the graph: the search
 * input stays where the benchmark clicks).
 */
function ignoreMarker(repo) {
  const exclude = path.join(repo, '.git', 'info', 'exclude');
  const text = fs.existsSync(exclude) ? fs.readFileSync(exclude, 'utf8') : '';
  if (!text.split('\n').includes('/.complete')) {
    fs.mkdirSync(path.dirname(exclude), { recursive: true });
    fs.writeFileSync(exclude, `${text}${text && !text.endsWith('\n') ? '\n' : ''}/.complete\n`);
  }
  return repo;
}

function oneCommitRepo(dir) {
  const repo = path.join(dir, 'one');
  run('git', ['init', '-q', '-b', 'main', repo]);
  fs.writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  run('git', ['-C', repo, 'add', 'a.txt']);
  run('git', ['-C', repo, '-c', 'user.name=bench', '-c', 'user.email=bench@example.com', 'commit', '-q', '-m', 'one']);
  return repo;
}

/** `pid` and every process below it. */
function processTree(pid) {
  const all = [];
  const visit = (p) => {
    if (all.includes(p)) return;
    try {
      const children = fs
        .readdirSync(`/proc/${p}/task`)
        .flatMap((tid) => fs.readFileSync(`/proc/${p}/task/${tid}/children`, 'utf8').trim().split(/\s+/))
        .filter(Boolean);
      all.push(p);
      for (const c of children) visit(Number(c));
    } catch {
      // The process ended meanwhile.
    }
  };
  visit(pid);
  return all;
}

/** Resident memory in KiB of `pid` and every process below it. */
function treeRssKiB(pid) {
  let total = 0;
  for (const p of processTree(pid)) {
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // It ended while it was read: it holds no memory any more.
    }
  }
  return total;
}

/**
 * Ends a process this benchmark started and waits for it and for the
 * processes it started (WebKit's own end with it, a moment later).
 */
async function stop(child) {
  const tree = processTree(child.pid);
  if (child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await ended;
    clearTimeout(timer);
  }
  for (let i = 0; i < 50 && tree.some((p) => fs.existsSync(`/proc/${p}`)); i++) await sleep(100);
}

/** Removes a start's folders; one left behind only warns. */
function removeDir(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.warn(`could not remove ${dir}: ${e.message}`);
  }
}

/**
 * One start of the window on `repo` as the restored tab; optionally the first
 * search typed in. Each start has a configuration of its own; the data and
 * cache folders (WebKit's and the graphics driver's) are the run's, kept from
 * start to start as a desktop keeps them.
 */
async function startWindow(repo, { search }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-bench-window-'));
  const config = path.join(dir, 'config', 'com.tarnwick.app');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'tabs.json'), JSON.stringify({ tabs: [repo], active: repo }));
  const env = {
    ...process.env,
    HOME: path.join(dir, 'home'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_CACHE_HOME: path.join(work, 'cache'),
    GIT_CONFIG_NOSYSTEM: '1',
    TARNWICK_TRACE: '1',
  };
  const child = spawn(app, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const stages = new Map();
  const waiters = [];
  let rest = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    rest += text;
    const lines = rest.split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const m = /^trace ([\d.]+) (.*)$/.exec(line);
      if (!m || stages.has(m[2])) continue;
      stages.set(m[2], Number(m[1]));
      for (const w of [...waiters]) if (w.stage === m[2]) w.resolve();
    }
  });
  const reached = (stage, ms = TIMEOUT_MS) =>
    stages.has(stage)
      ? Promise.resolve(true)
      : Promise.race([
          new Promise((resolve) => waiters.push({ stage, resolve: () => resolve(true) })),
          sleep(ms).then(() => false),
          new Promise((resolve) => child.once('exit', () => resolve(false))),
        ]);
  try {
    if (!(await reached('page graph rows painted'))) throw new Error(`no graph rows within ${TIMEOUT_MS / 1000} s`);
    const memoryMiB = treeRssKiB(child.pid) / 1024;
    let searchMs = null;
    let searchBackEndMs = null;
    if (search) {
      await sleep(SEARCH_AFTER_MS);
      // The window stands alone on this display: the first one named so is ours.
      const id = run('xdotool', ['search', '--name', 'Tarnwick']).trim().split('\n').pop();
      // The commit search input: left at the top of the graph, below the toolbar.
      run('xdotool', ['mousemove', '--window', id, '450', '138', 'click', '1']);
      run('xdotool', ['type', '--delay', '20', SEARCH_QUERY]);
      if (await reached('page search results painted', 30_000)) {
        searchMs = stages.get('page search results painted') - stages.get('ipc search_commits start');
        searchBackEndMs = stages.get('ipc search_commits end') - stages.get('ipc search_commits start');
      }
    }
    return { stages, memoryMiB, searchMs, searchBackEndMs };
  } finally {
    await stop(child);
    removeDir(dir);
  }
}

/** WebKitGTK's MiniBrowser painting a one-line page: ms from its start to the page's report after its first paint. */
async function miniBrowserFloor() {
  const found = ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
    .map((d) => path.join(d, 'webkit2gtk-4.1', 'MiniBrowser'))
    .find((p) => fs.existsSync(p));
  if (!found) return { unavailable: 'MiniBrowser is not installed (it comes with libwebkit2gtk-4.1-0)' };
  let painted = null;
  const server = http.createServer((req, res) => {
    if (req.url === '/painted') {
      painted?.();
      res.end();
      return;
    }
    res.setHeader('Content-Type', 'text/html');
    res.end(
      '<!doctype html><p>One line.</p>' +
        "<script>requestAnimationFrame(() => setTimeout(() => fetch('/painted'), 0));</script>",
    );
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const times = [];
  // Its own folders for the run, kept from start to start; the first start
  // (not counted) fills its caches.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-bench-minibrowser-'));
  try {
    for (let i = -1; i < STARTS; i++) {
      const env = { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, XDG_DATA_HOME: dir, XDG_CACHE_HOME: dir };
      const done = new Promise((resolve) => (painted = () => resolve(performance.now())));
      const t0 = performance.now();
      const child = spawn(found, [url], { env, stdio: 'ignore' });
      const t = await Promise.race([done, sleep(TIMEOUT_MS).then(() => null)]);
      await stop(child);
      if (t === null) return { unavailable: `MiniBrowser painted nothing within ${TIMEOUT_MS / 1000} s` };
      if (i >= 0) times.push(t - t0);
    }
  } finally {
    server.close();
    removeDir(dir);
  }
  return { times };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
function cell(values) {
  const known = values.filter((v) => v !== null && v !== undefined && !Number.isNaN(v));
  if (known.length === 0) return '-'.padStart(24);
  const text = known.length === 1 ? `${Math.round(known[0])}` : `${Math.round(median(known))} (${Math.round(Math.min(...known))}-${Math.round(Math.max(...known))})`;
  return text.padStart(24);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-bench-startup-'));
try {
  const cases = [
    ['one commit', oneCommitRepo(work), false],
    ['100,000 commits', ignoreMarker(big), true],
    ['100,000 commits, commit-graph', ignoreMarker(withCommitGraph(big)), true],
  ];
  const floor = await miniBrowserFloor();
  const results = [];
  for (const [name, repo, search] of cases) {
    const runs = [];
    // A first start, not counted, reads the repository and the program into
    // the system's file cache and fills the run's caches, as any earlier use
    // of them has on a desktop.
    await startWindow(repo, { search: false });
    for (let i = 0; i < STARTS; i++) runs.push(await startWindow(repo, { search }));
    results.push({ name, runs });
  }

  const load = os.loadavg().map((v) => v.toFixed(2)).join(' ');
  console.log(`window start-up, ms from the process's start (median of ${STARTS} starts, lowest-highest); load average ${load}`);
  console.log(`${'stage'.padEnd(34)}${results.map((r) => r.name.padStart(24).slice(-24)).join('')}`);
  for (const stage of STAGES) {
    console.log(`${stage.padEnd(34)}${results.map((r) => cell(r.runs.map((x) => x.stages.get(stage)))).join('')}`);
  }
  console.log(`${'memory at first rows (MiB, all)'.padEnd(34)}${results.map((r) => cell(r.runs.map((x) => x.memoryMiB))).join('')}`);
  console.log(`${'first search, sent to painted'.padEnd(34)}${results.map((r) => cell(r.runs.map((x) => x.searchMs))).join('')}`);
  console.log(`${'first search, back end'.padEnd(34)}${results.map((r) => cell(r.runs.map((x) => x.searchBackEndMs))).join('')}`);
  const floorText = floor.unavailable ? `unavailable: ${floor.unavailable}` : `${cell(floor.times).trim()} ms`;
  console.log(`floor: MiniBrowser painting a one-line page: ${floorText}`);
  console.log(`(the search: "${SEARCH_QUERY}", typed ${SEARCH_AFTER_MS} ms after the first rows showed)`);
  for (const r of results) {
    const rows = median(r.runs.map((x) => x.stages.get('page graph rows painted')));
    console.log(`${`first graph rows, ${r.name}`.padEnd(48)} ours ${(rows / 1000).toFixed(4).padStart(9)} s   goal ${(GOALS[r.name] / 1000).toFixed(4).padStart(9)} s   ratio ${(rows / GOALS[r.name]).toFixed(3).padStart(6)}`);
  }
  const searches = results.flatMap((r) => r.runs.map((x) => x.searchMs)).filter((v) => v !== null);
  if (searches.length > 0) {
    const s = median(searches);
    console.log(`${'first search in the window, 100,000 commits'.padEnd(48)} ours ${(s / 1000).toFixed(4).padStart(9)} s   goal ${(SEARCH_GOAL_MS / 1000).toFixed(4).padStart(9)} s   ratio ${(s / SEARCH_GOAL_MS).toFixed(3).padStart(6)}`);
  } else {
    console.log('first search in the window: not measured (the typed query started no search)');
  }
} finally {
  removeDir(work);
}
