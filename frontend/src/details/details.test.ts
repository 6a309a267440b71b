import { describe, expect, it } from 'vitest';
import {
  changeSummary,
  clampListHeight,
  shownListHeight,
  compareSides,
  emptyListText,
  fileMenuEntries,
  filterFiles,
  firstFile,
  isLongBody,
  listTitle,
  signatureBadge,
  signatureLine,
  treeItems,
  committerDiffers,
  type ChangedFile,
  type CommitDetails,
  type SignatureInfo,
} from './changeSet';
import { ChangeSetLoader } from './loader.svelte';
import { menuLabels } from '../lib/menu';
import { changedFile } from '../lib/testRecords';
import type { FileDiff } from '../diff/types';

const file = changedFile;

const five = [
  file('src/app.ts'),
  file('src/util.ts', { status: 'renamed', oldPath: 'lib/Helpers.ts' }),
  file('README.md'),
  file('docs/guide.md'),
  file('test/app.test.ts'),
];

describe('file menu', () => {
  const none = { open: () => null, reveal: () => null, copy: () => null };
  const insight = () => null;
  const PANEL = ['Open', 'Reveal in File Manager', 'Copy path', 'Copy full path'];
  it.each([
    ['commit', true, PANEL],
    ['stash', true, PANEL],
    ['pullRequest', false, ['Open File', 'Reveal in File Manager', 'Copy Relative Path', 'Copy Full Path']],
    ['pullRequest', true, ['Open File', 'Reveal in File Manager', 'Copy Relative Path', 'Copy Full Path', '-', 'View File History', 'View Blame']],
  ] as const)('of the %s panel (history and blame given: %s)', (kind, withInsight, labels) => {
    expect(menuLabels(fileMenuEntries(kind, '/r', 'a.ts', withInsight ? { ...none, insight } : none))).toEqual(labels);
  });
});

describe('file list', () => {
  it.each([
    ['', 5],
    ['  APP ', 2],
    ['helpers', 1],
    ['nothing', 0],
  ])('filter %j keeps %i of 5 (path or old path, any case)', (filter, n) => {
    expect(filterFiles(five, filter)).toHaveLength(n);
  });

  it.each([
    ['commit', 5, 5, 'Files (5)'],
    ['compare', 5, 5, 'Files changed (5)'],
    ['stash', 5, 5, 'Files in stash (5)'],
    ['stash', 2, 5, 'Files in stash (2 / 5)'],
  ] as const)('%s list of %i shown of %i is titled %j', (kind, shown, total, title) => {
    expect(listTitle(kind, shown, total)).toBe(title);
  });

  it('says which filter matched nothing, and the plain empty text without a filter', () => {
    expect(emptyListText('stash', ' zz ', 5)).toBe('No files match "zz".');
    expect(emptyListText('stash', '', 0)).toBe('No changed files in this stash.');
    expect(emptyListText('compare', '', 0)).toBe('No changes between these commits.');
  });

  it('tags submodules and LFS files in the commit panel only; an LFS file is never binary there', () => {
    const files = [file('sub', { isSubmodule: true }), file('big.bin', { isLfs: true, isBinary: true })];
    expect(treeItems(files, 'commit').map((i) => [i.tag, i.isBinary, i.statusLabel])).toEqual([
      ['submodule', false, 'M'],
      ['LFS', false, 'M'],
    ]);
    expect(treeItems(files, 'compare').map((i) => [i.tag, i.isBinary])).toEqual([
      [undefined, false],
      [undefined, true],
    ]);
  });

  it('selects the first marked file when any is marked, else the first file', () => {
    expect(firstFile(five, null)).toBe('src/app.ts');
    expect(firstFile(five, [])).toBe('src/app.ts');
    expect(firstFile(five, ['docs/guide.md', 'README.md'])).toBe('README.md');
    expect(firstFile(five, ['gone.txt'])).toBe('src/app.ts');
    expect(firstFile([], ['x'])).toBeNull();
  });

  it('sums the changes and counts files with the right noun', () => {
    expect(changeSummary([file('a', { additions: 3, deletions: 2 })])).toEqual({
      countText: '1 file · ',
      additions: 3,
      deletions: 2,
    });
    expect(changeSummary(five).countText).toBe('5 files · ');
  });

  it.each([
    ['commit', 10, 60],
    ['commit', 900, 450],
    ['stash', 900, 600],
    ['compare', 200, 200],
  ] as const)('%s list height %i is kept at %i', (kind, h, want) => {
    expect(clampListHeight(kind, h)).toBe(want);
  });

  it.each([
    // chosen, dragged, rows' height, body height -> shown
    ['unmeasured', 130, false, 0, 0, 130],
    ['one file in a tall panel', 130, false, 44, 700, 60],
    ['a few files', 130, false, 88, 700, 88],
    ['many files in a tall panel', 130, false, 900, 700, 130],
    ['many files in a short panel', 130, false, 900, 350, 105],
    ['many files in a very short panel', 130, false, 900, 150, 60],
    ['a height the user dragged to', 300, true, 44, 350, 300],
  ])('the file list, %s', (_name, chosen, sized, content, body, want) => {
    expect(shownListHeight('commit', chosen, sized, content, body)).toBe(want);
  });
});

describe('commit details', () => {
  it.each([
    ['a\nb\nc', true],
    ['x'.repeat(141), true],
    ['x'.repeat(70) + '\n' + 'y'.repeat(69), false],
    ['one line\n\n', false],
  ])('body %#: clamped %s', (body, clamped) => {
    expect(isLongBody(body)).toBe(clamped);
  });

  const sig = (status: string, extra: Partial<SignatureInfo> = {}): SignatureInfo => ({
    isSigned: status !== 'none',
    status,
    signer: null,
    key: null,
    ...extra,
  });

  it.each([
    ['good', '✓', 'Verified', 'Cryptographically verified signature'],
    ['bad', '✕', 'Invalid', 'Invalid cryptographic signature'],
    ['expired_key', '?', 'Unverified', 'Signature key is expired'],
    ['unknown', '?', 'Unverified', 'Signed with untrusted or unknown key'],
    ['odd', '?', 'Unverified', 'Signature status: odd'],
  ])('details status %s shows the badge %s %s', (status, icon, label, title) => {
    expect(signatureBadge(sig(status))).toEqual({ status, icon, label, title });
  });

  it('shows no badge for an unsigned commit, and the signer and key under the title line', () => {
    expect(signatureBadge(sig('none'))).toBeNull();
    expect(signatureBadge(null)).toBeNull();
    expect(signatureBadge(sig('good', { signer: 'Ann <a@x>', key: 'ABCD' }))?.title).toBe(
      'Cryptographically verified signature\nSigner: Ann <a@x>\nKey ID: ABCD',
    );
  });

  it.each([
    ['good', 'good', 'Verified signature'],
    ['good-untrusted', 'warn', 'Good signature, key not trusted'],
    ['bad', 'bad', 'BAD signature'],
    ['revoked', 'bad', 'Signing key revoked'],
    ['expired-key', 'warn', 'Signing key expired'],
    ['unverifiable', 'warn', "Signed — can't verify (key not available)"],
    ['strange', 'warn', 'strange'],
  ])('signature status %s shows a %s line %j', (status, tone, label) => {
    expect(signatureLine(sig(status, { signer: 'Ann', key: 'K1' }))).toEqual({ tone, label, signer: 'Ann', title: 'Ann\nK1' });
  });

  it('shows no signature line for an unsigned answer', () => {
    expect(signatureLine({ isSigned: false, status: 'none', signer: null, key: null })).toBeNull();
  });

  it('shows the committer line when the name or only the e-mail differs', () => {
    const d = {
      authorName: 'A',
      authorEmail: 'a@x',
      committerName: 'A',
      committerEmail: 'a@x',
    } as CommitDetails;
    expect(committerDiffers(d)).toBe(false);
    expect(committerDiffers({ ...d, committerEmail: 'b@x' })).toBe(true);
    expect(committerDiffers({ ...d, committerName: 'B' })).toBe(true);
  });
});

describe('comparison', () => {
  it('keeps each label with its own id when swapped and shortens an unlabelled id', () => {
    const a = 'a'.repeat(40);
    const b = 'b'.repeat(40);
    expect(compareSides(a, b, 'main', undefined, false)).toEqual({ from: a, to: b, fromText: 'main', toText: 'bbbbbbbb' });
    expect(compareSides(a, b, 'main', undefined, true)).toEqual({ from: b, to: a, fromText: 'bbbbbbbb', toText: 'main' });
  });
});

/** A promise with its resolve and reject handed out. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const diffOf = (path: string) => ({ path, hunks: [] }) as unknown as FileDiff;
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('loading', () => {
  it('drops the list and the diff of a subject that was replaced meanwhile', async () => {
    const loader = new ChangeSetLoader();
    const slow = deferred<ChangedFile[]>();
    const first = loader.open({ list: () => slow.promise, diff: async (f) => diffOf(`old ${f}`) });
    const second = loader.open({ list: async () => [file('new.txt')], diff: async (f) => diffOf(f) });
    expect(await second).not.toBeNull();
    slow.resolve([file('old.txt')]);
    expect(await first).toBeNull();
    await tick();
    expect(loader.files.map((f) => f.path)).toEqual(['new.txt']);
    expect(loader.diff?.path).toBe('new.txt');
  });

  it('keeps only the diff of the file selected last', async () => {
    const pending = new Map<string, ReturnType<typeof deferred<FileDiff>>>();
    const loader = new ChangeSetLoader();
    await loader.open(
      {
        list: async () => [file('a'), file('b')],
        diff: (f) => {
          const d = deferred<FileDiff>();
          pending.set(f, d);
          return d.promise;
        },
      },
      () => null,
    );
    const a = loader.select('a');
    const b = loader.select('b');
    pending.get('b')!.resolve(diffOf('b'));
    await b;
    pending.get('a')!.resolve(diffOf('a'));
    await a;
    expect(loader.selectedPath).toBe('b');
    expect(loader.diff?.path).toBe('b');
  });

  it('reloads the selected diff with ignoreWhitespace, and shows a failure as the error text', async () => {
    const asked: [string, boolean][] = [];
    const loader = new ChangeSetLoader();
    await loader.open({
      list: async () => [file('a')],
      diff: async (f, ws) => {
        asked.push([f, ws]);
        if (ws) throw 'cannot diff a';
        return diffOf(f);
      },
    });
    await tick();
    loader.setIgnoreWhitespace(true);
    await tick();
    expect(asked).toEqual([
      ['a', false],
      ['a', true],
    ]);
    expect(loader.error).toBe('cannot diff a');
  });

  it('shows a failed list as the error and ends loading', async () => {
    const loader = new ChangeSetLoader();
    expect(await loader.open({ list: async () => Promise.reject('bad revision'), diff: async (f) => diffOf(f) })).toBeNull();
    expect(loader.error).toBe('bad revision');
    expect(loader.loading).toBe(false);
  });
});
