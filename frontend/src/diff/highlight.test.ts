import { expect, test } from 'vitest';
import { MAX_COLOURED_LENGTH, highlightSegments, segmentClass } from './highlight';

const compact = (text: string, language: string | null, ranges: [number, number][] | null = null) =>
  highlightSegments(text, language, ranges).map((s) => [s.text, s.tokenType, s.isWord]);

test('every grammar of the language map is loaded', async () => {
  const Prism = (await import('./grammars')).default;
  const names = ['rust', 'typescript', 'javascript', 'markup', 'css', 'python', 'go', 'json', 'yaml', 'toml', 'bash',
    'markdown', 'sql', 'c', 'cpp'];
  expect(names.filter((n) => !Prism.languages[n])).toEqual([]);
});

test.each([
  ['', 'rust', null, []],
  ['plain words', null, null, [['plain words', null, false]]],
  ['let x = 1;', 'rust', null, [
    ['let', 'keyword', false], [' x ', null, false], ['=', 'operator', false], [' ', null, false],
    ['1', 'number', false], [';', 'punctuation', false],
  ]],
  // Ranges cut typed pieces; the parts keep the piece's type.
  ['let abc = 1;', 'rust', [[5, 9]], [
    ['let', 'keyword', false], [' a', null, false], ['bc ', null, true], ['=', 'operator', true], [' ', null, false],
    ['1', 'number', false], [';', 'punctuation', false],
  ]],
  ['foo bar', null, [[4, 7]], [['foo ', null, false], ['bar', null, true]]],
  ['abc', null, [[0, 3]], [['abc', null, true]]],
])('%j in %s with ranges %j', (text, language, ranges, segments) => {
  expect(compact(text, language, ranges as [number, number][] | null)).toEqual(segments);
});

test('nested tokens carry their own type, plain text inside takes the parent type', () => {
  // A template string: its interpolation is nested inside the string token.
  const segments = compact('`a${b}`', 'javascript');
  expect(segments.map((s) => s[0]).join('')).toBe('`a${b}`');
  expect(segments).toContainEqual(['a', 'string', false]);
  expect(segments.some(([text, type]) => text === '${' && /interpolation-punctuation/.test(String(type)))).toBe(true);
});

test('aliases join the type, so grammars that alias their tokens still get colours', () => {
  expect(compact('name = "x"', 'toml')[0]).toEqual(['name', 'key property', false]);
});

test('an extremely long line stays one plain segment', () => {
  const long = 'let x = 1; '.repeat(MAX_COLOURED_LENGTH);
  expect(compact(long, 'rust')).toEqual([[long, null, false]]);
});

test.each([
  [{ text: 'a', tokenType: null, isWord: false }, null],
  [{ text: 'a', tokenType: 'keyword', isWord: false }, 'token keyword'],
  [{ text: 'a', tokenType: null, isWord: true }, 'word'],
  [{ text: 'a', tokenType: 'string', isWord: true }, 'word token string'],
])('segmentClass(%j) = %j', (segment, cls) => {
  expect(segmentClass(segment)).toBe(cls);
});
