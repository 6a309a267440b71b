import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GraphRow, RefInfo } from '../lib/types';
import { GraphSearch, type SearchHost } from './graphSearch.svelte';
import { countLabel, filterRefs, selectionNote, MERGE_NOTE, RANGE_NOTE } from './search';

const row = (index: number, parents = 1): GraphRow => ({
  index,
  id: `${index}`.padStart(40, '0'),
  summary: `commit ${index}`,
  authorName: 'A',
  time: 0,
  lane: 0,
  parentIndices: Array.from({ length: parents }, (_, i) => index + 1 + i),
  parentLanes: [],
  isSigned: false,
});

describe('labels and rules', () => {
  it.each([
    [1000, '1000+ matches — keep typing to narrow'],
    [999, '999 matches'],
    [1, '1 match'],
    [0, '0 matches'],
  ])('%i results: %j', (n, text) => expect(countLabel(n)).toBe(text));

  it.each([
    [[3, 4, 5], null],
    [[3, 4, 6], { text: RANGE_NOTE, warn: false }],
    [[6, 3, 4], { text: RANGE_NOTE, warn: false }],
  ])('rows %j: note %j', (indexes, note) => expect(selectionNote(indexes.map((i) => row(i)))).toEqual(note));

  it('warns about a merge before any gap', () => {
    expect(selectionNote([row(3), row(7, 2)])).toEqual({ text: MERGE_NOTE, warn: true });
  });

  it('filters references by short or full name, ignoring case, at most 50', () => {
    const ref = (name: string, shortName: string) => ({ name, shortName }) as RefInfo;
    const refs = [ref('refs/heads/main', 'main'), ref('refs/tags/v1', 'v1'), ref('refs/remotes/origin/Main', 'origin/Main')];
    expect(filterRefs(refs, 'MAIN').map((r) => r.shortName)).toEqual(['main', 'origin/Main']);
    expect(filterRefs(refs, 'tags/').map((r) => r.shortName)).toEqual(['v1']);
    const many = Array.from({ length: 60 }, (_, i) => ref(`refs/heads/b${i}`, `b${i}`));
    expect(filterRefs(many, '')).toHaveLength(50);
  });
});

interface TestHost {
  calls: [string, Record<string, unknown>][];
  answers: Map<string, (args: Record<string, unknown>) => Promise<unknown>>;
  setPath: (p: string | null) => void;
  errors: string[];
  scrolled: number;
  host: SearchHost;
}

function host(over: Partial<SearchHost> = {}): TestHost {
  const calls: [string, Record<string, unknown>][] = [];
  const answers = new Map<string, (args: Record<string, unknown>) => Promise<unknown>>();
  let path: string | null = '/repo/a';
  const h: TestHost = {
    calls,
    answers,
    setPath: (p: string | null) => (path = p),
    errors: [] as string[],
    scrolled: 0,
    host: {
      invoke: <T>(command: string, args: Record<string, unknown>) => {
        calls.push([command, args]);
        const answer = answers.get(command);
        return (answer ? answer(args) : Promise.resolve([])) as Promise<T>;
      },
      repoPath: () => path,
      onerror: (t: string) => h.errors.push(t),
      scrollToSelected: () => h.scrolled++,
      ...over,
    } as SearchHost,
  };
  return h;
}

describe('GraphSearch', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends nothing for one character and hides the list; sends the trimmed query after the pause', async () => {
    const h = host();
    const s = new GraphSearch(h.host);
    s.results = [row(1)];
    s.query = 'a';
    s.scheduleSearch();
    expect(s.results).toBeNull();
    await vi.runAllTimersAsync();
    expect(h.calls).toEqual([]);

    s.query = ' ab ';
    s.scheduleSearch();
    await vi.advanceTimersByTimeAsync(49);
    expect(h.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.calls).toEqual([['search_commits', { path: '/repo/a', query: 'ab', limit: 1000 }]]);
  });

  it.each([
    ['code', { mode: 'code' }],
    ['regex', { mode: 'regex' }],
    ['path', { mode: 'path' }],
  ] as const)('mode %s runs search_code after 300 ms', async (mode, extra) => {
    const h = host();
    const s = new GraphSearch(h.host);
    s.mode = mode;
    s.query = 'needle';
    s.scheduleSearch();
    await vi.advanceTimersByTimeAsync(299);
    expect(h.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.calls).toEqual([['search_code', { path: '/repo/a', ...extra, query: 'needle', limit: 1000 }]]);
  });

  it('runs again on a mode change only when the input has text', async () => {
    const h = host();
    const s = new GraphSearch(h.host);
    s.setMode('code');
    await vi.runAllTimersAsync();
    expect(h.calls).toEqual([]);
    s.query = 'xy';
    s.setMode('path');
    await vi.runAllTimersAsync();
    expect(h.calls.map((c) => c[1].mode)).toEqual(['path']);
  });

  it('drops a late answer for an older input or another repository, and keeps the results after a failure', async () => {
    const h = host();
    let release!: (rows: GraphRow[]) => void;
    h.answers.set('search_commits', () => new Promise((r) => (release = r)));
    const s = new GraphSearch(h.host);
    s.query = 'old';
    const pending = s.runSearch();
    s.query = 'newer';
    release([row(1)]);
    await pending;
    expect(s.results).toBeNull();

    const again = s.runSearch();
    h.setPath('/repo/b');
    s.repositoryChanged();
    release([row(2)]);
    await again;
    expect(s.results).toBeNull();
    expect(s.query).toBe('newer');

    h.answers.set('search_commits', async () => [row(3)]);
    await s.runSearch();
    expect(s.results?.map((r) => r.index)).toEqual([3]);
    h.answers.set('search_commits', () => Promise.reject('bad pattern'));
    await s.runSearch();
    expect(h.errors).toEqual(['bad pattern']);
    expect(s.results?.map((r) => r.index)).toEqual([3]);
  });

  it('shows a code search running; Stop drops its answer and ends its git run; a replaced one shows no error', async () => {
    const h = host();
    const pending: ((outcome: { rows?: GraphRow[]; error?: string }) => void)[] = [];
    h.answers.set('search_code', (args) =>
      args.query === ''
        ? Promise.resolve([])
        : new Promise((resolve, reject) => pending.push((o) => (o.error ? reject(o.error) : resolve(o.rows)))),
    );
    const s = new GraphSearch(h.host);
    s.mode = 'code';
    s.query = 'needle';
    const first = s.runSearch();
    expect(s.searching).toBe(true);
    s.stop();
    expect(s.searching).toBe(false);
    expect(h.calls.at(-1)).toEqual(['search_code', { path: '/repo/a', mode: null, query: '', limit: 1000 }]);
    pending[0]({ error: 'The git run was stopped.' });
    await first;
    expect([s.results, h.errors]).toEqual([null, []]);

    // Typing on: the newer search replaces the older one in the back end.
    const older = s.runSearch();
    s.query = 'needles';
    const newer = s.runSearch();
    pending[1]({ error: 'The git run was stopped.' });
    await older;
    expect([s.searching, h.errors]).toEqual([true, []]);
    pending[2]({ rows: [row(4)] });
    await newer;
    expect([s.searching, s.results?.map((r) => r.index)]).toEqual([false, [4]]);
  });

  it('clearing empties everything, cancels the pending search and scrolls back', async () => {
    const h = host();
    const s = new GraphSearch(h.host);
    s.query = 'abc';
    s.codeSearchFiles = ['x'];
    s.scheduleSearch();
    s.clear();
    await vi.runAllTimersAsync();
    expect(h.calls).toEqual([]);
    expect([s.query, s.results, s.codeSearchFiles, h.scrolled]).toEqual(['', null, null, 1]);
  });

  it('asks for the matching files of each selection in code and regex modes only, keeping the newest answer', async () => {
    const h = host();
    const pending: ((files: string[]) => void)[] = [];
    h.answers.set('code_search_files', () => new Promise((r) => pending.push(r)));
    const s = new GraphSearch(h.host);
    s.query = ' fn ';
    await s.updateMatchingFiles('c1');
    expect(h.calls).toEqual([]);
    s.mode = 'code';
    const first = s.updateMatchingFiles('c1');
    const second = s.updateMatchingFiles('c2');
    pending[1](['b.ts']);
    pending[0](['a.ts']);
    await Promise.all([first, second]);
    expect(h.calls.map((c) => c[1])).toEqual([
      { path: '/repo/a', commitId: 'c1', query: 'fn' },
      { path: '/repo/a', commitId: 'c2', query: 'fn' },
    ]);
    expect(s.codeSearchFiles).toEqual(['b.ts']);
    s.mode = 'commits';
    await s.updateMatchingFiles('c2');
    expect(s.codeSearchFiles).toBeNull();
  });
});
