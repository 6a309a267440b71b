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

  it('lays out the shown columns between their readable and fitted widths', () => {
    expect(gridTemplate(fitColumns(DEFAULT_COLUMNS, 0))).toBe(
      'minmax(120px, 1fr) auto minmax(110px, 160px) minmax(150px, 160px) minmax(64px, 96px)',
    );
    expect(gridTemplate(fitColumns({ ...DEFAULT_COLUMNS, author: false, date: false }, 0))).toBe(
      'minmax(120px, 1fr) auto minmax(64px, 96px)',
    );
    // A column chosen narrower than its readable width keeps the chosen width.
    expect(gridTemplate(fitColumns({ ...DEFAULT_COLUMNS, sha: false, date: false, authorW: 80 }, 0))).toBe(
      'minmax(120px, 1fr) auto minmax(80px, 80px)',
    );
  });

  const names = (c: typeof DEFAULT_COLUMNS) => (['author', 'date', 'sha'] as const).filter((k) => c[k]);
  // Readable widths: description 120, author 110, date 150 (72 short), id 64; a 12 px gap before each cell after the first.
  it.each([
    // chosen columns, row width -> columns shown, short date, author/date/id widths
    [{}, 0, ['author', 'date', 'sha'], false, [160, 160, 96]],
    [{}, 1000, ['author', 'date', 'sha'], false, [160, 160, 96]],
    [{}, 492, ['author', 'date', 'sha'], false, [110, 150, 64]],
    [{}, 491, ['author', 'date'], false, [160, 160, 96]],
    [{}, 416, ['author', 'date'], false, [110, 150, 96]],
    // the date tries its short form before it gives way; the author grows first
    [{}, 415, ['author', 'date'], true, [160, 99, 96]],
    [{}, 380, ['author', 'date'], true, [152, 72, 96]],
    [{}, 338, ['author', 'date'], true, [110, 72, 96]],
    [{}, 337, ['author'], false, [160, 160, 96]],
    [{}, 254, ['author'], false, [110, 160, 96]],
    [{}, 253, [], false, [160, 160, 96]],
    [{ sha: false }, 416, ['author', 'date'], false, [110, 150, 96]],
    [{ author: false }, 370, ['date', 'sha'], false, [160, 150, 64]],
    [{ author: false }, 369, ['date'], false, [160, 160, 96]],
    [{ author: false, sha: false }, 216, ['date'], true, [160, 72, 96]],
  ])('chosen %j in %i px shows %j', (chosen, width, want, compact, widths) => {
    const fitted = fitColumns({ ...DEFAULT_COLUMNS, ...chosen }, width);
    expect(names(fitted)).toEqual(want);
    expect(fitted.compactDate).toBe(compact);
    expect([fitted.authorW, fitted.dateW, fitted.shaW]).toEqual(widths);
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
