import { expect, it } from 'vitest';
import { branchNameRules } from './branchName';

it.each([
  ['feature/x', null],
  ['', null],
  ['feature x', 'No spaces or ~ ^ : ? * [ \\ characters'],
  ['a~b', 'No spaces or ~ ^ : ? * [ \\ characters'],
  ['a..b', 'Cannot contain "..", "@{", or "//"'],
  ['a//b', 'Cannot contain "..", "@{", or "//"'],
  ['x..lock', 'Cannot contain "..", "@{", or "//"'],
  ['/x', 'Cannot start or end with / or .'],
  ['x/', 'Cannot start or end with / or .'],
  ['.x', 'Cannot start or end with / or .'],
  ['x.', 'Cannot start or end with / or .'],
  ['x.lock', 'Cannot end with ".lock"'],
  ['@', 'Cannot be "@"'],
  [' name ', null],
])('%j → %j', (name, message) => expect(branchNameRules(name)).toBe(message));
