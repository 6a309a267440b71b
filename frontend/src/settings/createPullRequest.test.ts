import { describe, expect, it } from 'vitest';
import { branchOptions, canCreate, createRequest, defaultTargetOf, initialForm } from './createPullRequest';

describe('create pull request form', () => {
  it.each([
    // branches, current, default target → source, target
    [['main', 'feat'], 'feat', 'main', 'feat', 'main'],
    [['master', 'feat'], 'feat', 'main', 'feat', 'master'],
    [['dev', 'feat', 'other'], 'feat', 'main', 'feat', 'dev'],
    [['feat', 'dev'], 'feat', 'dev', 'feat', 'dev'],
    // detached HEAD, no preset: the first branch, the first other one
    [['a', 'b'], null, 'main', 'a', 'b'],
    // one branch only, and no "main": the target is "main" all the same
    [['solo'], 'solo', 'main', 'solo', 'main'],
    [[], null, 'main', '', 'main'],
  ])('%j with %s and default %s starts %s → %s', (branches, current, def, source, target) => {
    const form = initialForm(branches, current, def);
    expect([form.source, form.target]).toEqual([source, target]);
  });

  it('takes the default target from the upstream', () => {
    expect(defaultTargetOf('origin/dev')).toBe('dev');
    expect(defaultTargetOf('origin/release/2.0')).toBe('2.0');
    expect(defaultTargetOf(null)).toBe('main');
  });

  it('offers a chosen value that is not a branch as the last option', () => {
    expect(branchOptions(['solo'], 'main')).toEqual(['solo', 'main']);
    expect(branchOptions(['solo', 'main'], 'main')).toEqual(['solo', 'main']);
    expect(branchOptions(['solo'], '')).toEqual(['solo']);
  });

  it('needs a title that is not blank and both branches', () => {
    const form = { source: 'feat', target: 'main', title: '  ', body: '', draft: false };
    expect(canCreate(form, false)).toBe(false);
    expect(canCreate({ ...form, title: 'T' }, false)).toBe(true);
    expect(canCreate({ ...form, title: 'T' }, true)).toBe(false);
    expect(canCreate({ ...form, title: 'T', source: '' }, false)).toBe(false);
  });

  it('refuses one branch on both sides and sends trimmed texts', () => {
    expect(createRequest({ source: 'a', target: 'a', title: 'T', body: '', draft: false })).toEqual({
      problem: 'Source and target branch cannot be the same.',
    });
    expect(createRequest({ source: 'a', target: 'main', title: ' T ', body: ' why \n', draft: true })).toEqual({
      args: { title: 'T', body: 'why', sourceBranch: 'a', targetBranch: 'main', draft: true },
    });
  });
});
