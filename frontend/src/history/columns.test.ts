import { afterEach, describe, expect, it } from 'vitest';
import {
  DEFAULT_COLUMNS,
  draggedWidth,
  fitColumns,
  gridTemplate,
  parseColumns,
  readColumns,
  saveColumns,
  textKeepWidth,
} from './columns';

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
  // Readable widths: description 120 (200 before the id or the long date
  // show), author 110, date 150 (72 short), id 64; a 12 px gap before each
  // cell after the first. The layouts need 572 (all), 496 (author and date),
  // 418 (short date), 338 (short date, least description), 254 (author).
  it.each([
    // chosen columns, row width -> columns shown, short date, author/date/id widths
    [{}, 0, ['author', 'date', 'sha'], false, [160, 160, 96]],
    [{}, 1000, ['author', 'date', 'sha'], false, [160, 160, 96]],
    [{}, 572, ['author', 'date', 'sha'], false, [110, 150, 64]],
    [{}, 571, ['author', 'date'], false, [160, 160, 96]],
    [{}, 496, ['author', 'date'], false, [110, 150, 96]],
    // the date takes its short form before the description drops below 200; the author grows first
    [{}, 495, ['author', 'date'], true, [160, 99, 96]],
    [{}, 418, ['author', 'date'], true, [110, 72, 96]],
    [{}, 417, ['author', 'date'], true, [160, 101, 96]],
    [{}, 338, ['author', 'date'], true, [110, 72, 96]],
    [{}, 337, ['author'], false, [160, 160, 96]],
    [{}, 254, ['author'], false, [110, 160, 96]],
    [{}, 253, [], false, [160, 160, 96]],
    [{ sha: false }, 496, ['author', 'date'], false, [110, 150, 96]],
    [{ author: false }, 450, ['date', 'sha'], false, [160, 150, 64]],
    [{ author: false }, 449, ['date'], false, [160, 160, 96]],
    [{ author: false }, 373, ['date'], true, [160, 149, 96]],
    [{ author: false, sha: false }, 216, ['date'], true, [160, 72, 96]],
    [{ author: false, sha: false }, 215, [], false, [160, 160, 96]],
  ])('chosen %j in %i px shows %j', (chosen, width, want, compact, widths) => {
    const fitted = fitColumns({ ...DEFAULT_COLUMNS, ...chosen }, width);
    expect(names(fitted)).toEqual(want);
    expect(fitted.compactDate).toBe(compact);
    expect([fitted.authorW, fitted.dateW, fitted.shaW]).toEqual(widths);
  });

  it.each([
    ['every column', {}, 418],
    ['no author', { author: false }, 296],
    ['description only', { author: false, date: false }, 212],
  ])('the text keeps its room before the lanes grow: %s', (_name, chosen, width) => {
    const c = { ...DEFAULT_COLUMNS, ...chosen };
    expect(textKeepWidth(c)).toBe(width);
    // What the text keeps shows every chosen column but the id, the description at 200 px.
    const fitted = fitColumns(c, width);
    expect(names(fitted)).toEqual(names({ ...c, sha: false }));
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
