// The shortcuts sheet: its rows come from the action table; its filter.
import { describe, expect, it } from 'vitest';
import { filterShortcuts, SHORTCUT_ROWS } from './shortcuts';

const shown = (filter: string) => filterShortcuts(filter).flatMap((s) => s.rows.map((r) => r.description));

describe('the shortcuts sheet', () => {
  it('lists every key of the page by category, with its key caps', () => {
    expect(filterShortcuts('').map((s) => [s.category, s.rows.map((r) => `${r.description}: ${r.keys.join(' ')}`)])).toEqual([
      [
        'Navigation',
        [
          'Working Tree View: Ctrl 1',
          'Standard View (Log): Ctrl 2',
          'Command Palette: Ctrl K',
          'Open Repository: Ctrl O',
          'Close Active Tab: Ctrl W',
          'Cycle Next Tab: Ctrl Tab',
          'Cycle Previous Tab: Ctrl Shift Tab',
          'Toggle Activity Logs Drawer: Ctrl `',
          'Refresh Repository & Graph: F5',
          'Keyboard Shortcuts Cheat Sheet: ?',
          'Keyboard Shortcuts Cheat Sheet (Alt): Ctrl /',
        ],
      ],
      [
        'Working Tree',
        [
          'Commit Staged Changes: Ctrl Enter',
          'Stage All Changes: Ctrl Shift A',
          'Unstage All Changes: Ctrl Shift U',
          'Stage / Unstage Selected File: Space',
        ],
      ],
      [
        'Commit Graph',
        [
          'Dedicated Reflog Explorer: Ctrl Shift H',
          'Navigate Commit Rows: ↑ ↓',
          'Multi-Select Commits: Ctrl Click',
          'Range Select Commits: Shift Click',
          'Checkout Branch / Tag Badge: Double Click',
          'Clear Selection / Close Details: Esc',
        ],
      ],
      ['Diff & Inspection', ['Inspect File History / Blame: Right Click']],
      ['View & Zoom', ['Zoom In: Ctrl +', 'Zoom Out: Ctrl -', 'Reset Zoom (100%): Ctrl 0', 'Close Active Modal / Cancel: Esc']],
    ]);
    expect(SHORTCUT_ROWS).toHaveLength(26);
  });

  it.each([
    ['shift', ['Cycle Previous Tab', 'Stage All Changes', 'Unstage All Changes', 'Dedicated Reflog Explorer', 'Range Select Commits']],
    ['  SHIFT ', ['Cycle Previous Tab', 'Stage All Changes', 'Unstage All Changes', 'Dedicated Reflog Explorer', 'Range Select Commits']],
    ['ctrl shift', []],
    ['zoom', ['Zoom In', 'Zoom Out', 'Reset Zoom (100%)', 'Close Active Modal / Cancel']],
    ['f5', ['Refresh Repository & Graph']],
  ])('the filter %j shows %j', (filter, rows) => {
    expect(shown(filter)).toEqual(rows);
  });
});
