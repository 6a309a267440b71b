// Fixture references for the page's tests.
import type { RefInfo } from './types';

const PREFIX: Record<RefInfo['kind'], string> = {
  localBranch: 'refs/heads/',
  remoteBranch: 'refs/remotes/',
  tag: 'refs/tags/',
};

/** A reference of `kind` named `shortName`, pointing at a commit made of its name. */
export function refInfo(shortName: string, kind: RefInfo['kind'] = 'localBranch', fields: Partial<RefInfo> = {}): RefInfo {
  return {
    name: PREFIX[kind] + shortName,
    shortName,
    kind,
    targetId: shortName.replace(/[^0-9a-f]/g, '').padEnd(40, '0').slice(0, 40),
    isHead: false,
    upstream: null,
    ahead: 0,
    behind: 0,
    ...fields,
  };
}
