import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_COLUMNS, draggedWidth, fitColumns, gridTemplate, parseColumns, readColumns, saveColumns } from './columns';

afterEach(() => localStorage.clear());

describe('graph columns', () => {
  it.each([
    ['nothing stored', undefined, DEFAULT_COLUMNS],
    ['not an object', [1, 2], DEFAULT_COLUMNS],
    ['some fields', { sha: false, authorW: 200 }, { ...DEFAULT_COLUMNS, sha: false, authorW: 200 }],
    ['fields of the wrong type', { author: 'no', dateMode: 'iso', dateW: -5, shaW: '9' }, DEFAULT_COLUMNS],
  ])('read from %s', (_name, stored, expected) => {
    expect(parseColumns(stored)).toEqual(expected);
  });

  it('survives unparsable storage and keeps what is saved', () => {
    localStorage.setItem('graphColumns', '{oops');
    expect(readColumns()).toEqual(DEFAULT_COLUMNS);
    saveColumns({ ...DEFAULT_COLUMNS, dateMode: 'absolute', dateW: 90 });
    expect(readColumns()).toEqual({ ...DEFAULT_COLUMNS, dateMode: 'absolute', dateW: 90 });
  });

  it('lays out the shown columns', () => {
    expect(gridTemplate(DEFAULT_COLUMNS)).toBe(
      'minmax(140px, 1fr) auto minmax(60px, 160px) minmax(60px, 160px) minmax(55px, 96px)',
    );
    expect(gridTemplate({ ...DEFAULT_COLUMNS, author: false, date: false })).toBe(
      'minmax(140px, 1fr) auto minmax(55px, 96px)',
    );
  });

  const names = (c: typeof DEFAULT_COLUMNS) => (['author', 'date', 'sha'] as const).filter((k) => c[k]);
  it.each([
    // chosen columns, row width -> columns shown
    [{}, 0, ['author', 'date', 'sha']],
    [{}, 481, ['author', 'date', 'sha']],
    [{}, 480, ['author', 'date']],
    [{}, 376, ['author', 'date']],
    [{}, 375, ['author']],
    [{}, 266, ['author']],
    [{}, 265, []],
    [{ sha: false }, 376, ['author', 'date']],
    [{ author: false }, 331, ['date', 'sha']],
    [{ author: false }, 330, ['date']],
  ])('chosen %j in %i px shows %j', (chosen, width, want) => {
    const fitted = fitColumns({ ...DEFAULT_COLUMNS, ...chosen }, width);
    expect(names(fitted)).toEqual(want);
    expect(fitted.authorW).toBe(DEFAULT_COLUMNS.authorW);
  });

  it.each([
    ['left widens', 160, 500, 460, 200],
    ['right narrows', 160, 500, 550, 110],
    ['not below 56', 160, 500, 900, 56],
    ['not above 480', 160, 500, 0, 480],
  ])('dragging %s', (_name, start, from, to, width) => {
    expect(draggedWidth(start, from, to)).toBe(width);
  });
});
