import { describe, expect, it } from 'vitest';
import {
  configFromFields,
  fieldsFrom,
  finishArgs,
  finishFormForBranch,
  finishSummary,
  formAfterLoading,
  previewName,
  startDescription,
  type FlowForm,
  type GitFlowConfig,
} from './gitflow';
import { GitFlowState, type GitFlowHost } from './gitflow.svelte';
import type { Ran, RunOptions } from '../lib/run';

const CONFIG: GitFlowConfig = {
  initialized: true,
  masterBranch: 'trunk',
  developBranch: 'dev',
  featurePrefix: 'feat/',
  releasePrefix: 'rel/',
  hotfixPrefix: 'fix/',
  versionTagPrefix: '',
};
const NEW: GitFlowConfig = { ...CONFIG, initialized: false };

const text = (pieces: { text: string; code?: boolean }[]) =>
  pieces.map((p) => (p.code ? `\`${p.text}\`` : p.text)).join('');

describe('Git Flow rules', () => {
  it('fills empty names with their defaults and saves trimmed fields', () => {
    expect(fieldsFrom({ ...CONFIG, featurePrefix: '', versionTagPrefix: '' })).toEqual({
      masterBranch: 'trunk',
      developBranch: 'dev',
      featurePrefix: 'feature/',
      releasePrefix: 'rel/',
      hotfixPrefix: 'fix/',
      versionTagPrefix: 'v',
    });
    expect(
      configFromFields({
        masterBranch: ' trunk ',
        developBranch: '  ',
        featurePrefix: 'f/',
        releasePrefix: '',
        hotfixPrefix: 'h/',
        versionTagPrefix: ' ',
      }),
    ).toEqual({
      initialized: true,
      masterBranch: 'trunk',
      developBranch: 'develop',
      featurePrefix: 'f/',
      releasePrefix: 'release/',
      hotfixPrefix: 'h/',
      versionTagPrefix: 'v',
    });
  });

  it.each([
    ['feature', '  login ', 'feat/login'],
    // Typed with its prefix, the name is the branch the back end acts on.
    ['feature', 'feat/login', 'feat/login'],
    ['hotfix', '1.0.1', 'fix/1.0.1'],
    ['release', '   ', ''],
    ['release', 'rel/ ', ''],
  ] as const)('previews %s %j as %j', (kind, name, preview) => {
    expect(previewName(CONFIG, kind, name)).toBe(preview);
  });

  it('opens on the form the configuration and the current branch call for', () => {
    const start: FlowForm = { action: 'start', kind: 'feature', name: '' };
    const finish: FlowForm = { action: 'finish', kind: 'feature', name: '' };
    const cases: [GitFlowConfig, FlowForm, string | null, FlowForm][] = [
      [NEW, finish, 'feat/login', { action: 'init', kind: 'feature', name: '' }],
      [CONFIG, finish, 'feat/login', { action: 'finish', kind: 'feature', name: 'login' }],
      [CONFIG, start, 'rel/1.2.0', { action: 'start', kind: 'release', name: '1.2.0' }],
      [CONFIG, finish, 'fix/urgent', { action: 'finish', kind: 'hotfix', name: 'urgent' }],
      [CONFIG, finish, 'trunk', finish],
      [CONFIG, finish, null, finish],
      // A name given (from a branch's menu) wins over the current branch.
      [CONFIG, { action: 'finish', kind: 'release', name: '1.2.0' }, 'feat/login', { action: 'finish', kind: 'release', name: '1.2.0' }],
    ];
    for (const [config, initial, current, expected] of cases) {
      expect(formAfterLoading(config, initial, current)).toEqual(expected);
    }
  });

  it.each([
    ['release/1.2.0', 'release', '1.2.0'],
    ['hotfix/x', 'hotfix', 'x'],
    ['feature/login', 'feature', 'login'],
    ['topic', 'feature', 'topic'],
  ])("opens the finish form of branch %s as %s %s", (branch, kind, name) => {
    expect(finishFormForBranch(branch)).toEqual({ kind, name });
  });

  it('describes start and finish with the configured branches', () => {
    expect(text(startDescription(CONFIG, 'hotfix'))).toBe('Starts a critical fix branch off production `trunk`.');
    expect(text(startDescription(null, 'feature'))).toBe('Starts a new feature branch branching off `develop`.');
    expect(text(finishSummary(CONFIG, 'feature', '', false))).toBe('Merges `feat/…` into `dev` and deletes the feature branch.');
    expect(text(finishSummary(CONFIG, 'feature', 'x', true))).toBe('Merges `feat/x` into `dev` and keeps the feature branch.');
    expect(text(finishSummary(CONFIG, 'release', '1.0', false))).toBe(
      'Merges into `trunk`, creates version tag, merges back into `dev`, and deletes the branch.',
    );
  });

  it('sends a blank tag message as none', () => {
    expect(finishArgs('release', ' 1.0 ', '  ', true)).toEqual({ kind: 'release', name: '1.0', tagMessage: null, keepBranch: true });
    expect(finishArgs('feature', 'x', ' msg ', false)).toEqual({ kind: 'feature', name: 'x', tagMessage: 'msg', keepBranch: false });
  });
});

describe('GitFlowState', () => {
  function host(config: GitFlowConfig | Error, answers: Record<string, Ran<unknown>> = {}) {
    const calls: { command: string; args: unknown }[] = [];
    let closed = 0;
    const h: GitFlowHost = {
      repoPath: '/repo',
      currentBranch: 'feat/login',
      invoke: (async () => {
        if (config instanceof Error) throw config;
        return config;
      }) as unknown as GitFlowHost['invoke'],
      run: (async (command: string, args: unknown, options?: RunOptions) => {
        calls.push({ command, args });
        const ran = answers[command] ?? { ok: true, value: null };
        if (!ran.ok) options?.showError?.(ran.error);
        return ran;
      }) as unknown as GitFlowHost['run'],
      onclose: () => closed++,
    };
    return { h, calls, closed: () => closed };
  }

  it('initialises, then offers the start form', async () => {
    const { h, calls, closed } = host(NEW);
    const flow = new GitFlowState(h, { action: 'start', kind: 'feature', name: '' });
    await flow.load();
    expect(flow.action).toBe('init');
    expect(flow.fields.masterBranch).toBe('trunk');
    flow.fields.developBranch = ' develop2 ';
    await flow.saveSettings();
    expect(calls).toEqual([
      { command: 'gitflow_init', args: { config: { ...CONFIG, developBranch: 'develop2', versionTagPrefix: 'v' } } },
    ]);
    expect(flow.config?.initialized).toBe(true);
    expect(flow.action).toBe('start');
    expect(closed()).toBe(0);
  });

  it('finishes the current branch and closes; a failure keeps the form with its text', async () => {
    const ok = host(CONFIG);
    const flow = new GitFlowState(ok.h, { action: 'finish', kind: 'feature', name: '' });
    await flow.load();
    expect([flow.action, flow.kind, flow.name]).toEqual(['finish', 'feature', 'login']);
    flow.keepBranch = true;
    await flow.finish();
    expect(ok.calls).toEqual([
      { command: 'gitflow_finish', args: { kind: 'feature', name: 'login', tagMessage: null, keepBranch: true } },
    ]);
    expect(ok.closed()).toBe(1);

    const conflict = 'CONFLICT (content): Merge conflict in a.txt';
    const bad = host(CONFIG, { gitflow_finish: { ok: false, error: conflict, stopped: false } });
    const failing = new GitFlowState(bad.h, { action: 'finish', kind: 'release', name: '1.0' });
    await failing.load();
    failing.tagMessage = 'Big release';
    await failing.finish();
    expect(failing.error).toBe(conflict);
    expect([failing.name, failing.tagMessage, failing.busy]).toEqual(['1.0', 'Big release', false]);
    expect(bad.closed()).toBe(0);
  });

  it('refuses to start without a name and shows a failed read', async () => {
    const { h, calls } = host(CONFIG);
    const flow = new GitFlowState(h, { action: 'start', kind: 'feature', name: '   ' });
    await flow.load();
    expect(flow.canSubmitBranch).toBe(false);
    await flow.start();
    expect(calls).toEqual([]);

    const broken = new GitFlowState(host(new Error('config unreadable')).h, { action: 'start', kind: 'feature', name: '' });
    await broken.load();
    expect([broken.loading, broken.error]).toEqual([false, 'config unreadable']);
  });
});
