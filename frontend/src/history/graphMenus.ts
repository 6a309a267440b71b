// The commit graph's menus as entry lists: the row menu of one commit, the
// selection menu of a multi-selection, the options menu and the drop menu
// shown after a badge or a row is dropped on a row; and the texts the Copy
// submenu puts on the clipboard. An entry whose callback the view was not
// given is not offered.
import { menuHead, menuItem, menuSep, submenu, type MenuEntry } from '../lib/menu';
import type { GraphRow, GraphScope, RefInfo } from '../lib/types';
import type { CommitAction, DragSource, DropAction, MultiAction } from '../shell/historyActions';
import type { GraphColumns } from './columns';

export type BisectAction = 'mark_good' | 'mark_bad' | 'skip' | 'start_bad' | 'start_good';

/** The view's callbacks that its menus call. */
export interface GraphMenuCallbacks {
  onaction?: (action: CommitAction, row: GraphRow) => void;
  onmultiaction?: (action: MultiAction, rows: GraphRow[]) => void;
  oncompare?: (from: string, to: string) => void;
  onrangediff?: (first: string, second: string) => void;
  oncreatebranch?: (row: GraphRow) => void;
  onrebase?: (row: GraphRow) => void;
  onbisectaction?: (action: BisectAction, row: GraphRow) => void;
  onmerge?: (row: GraphRow, reference: string | null) => void;
  onfastforward?: (branch: string, target: string) => void;
  ondropaction?: (action: DropAction, source: DragSource, target: GraphRow, options?: { targetBranch?: RefInfo }) => void;
  onscopechange?: (scope: GraphScope) => void;
  onrefresh?: () => void;
}

/** What the row menu's Copy submenu copies. */
export type CopyWhat = 'id' | 'short' | 'summary' | 'message' | 'reference' | 'patch';

const short = (id: string) => id.slice(0, 8);
const quoted = (text: string) => `"${text}"`;

/** The calendar date of a Unix time in UTC, "YYYY-MM-DD". */
export function utcDate(time: number): string {
  return new Date(time * 1000).toISOString().slice(0, 10);
}

/** Copy → Reference: "<first 8 of the id> (<summary>, <UTC date>)". */
export const referenceText = (row: Pick<GraphRow, 'id' | 'summary' | 'time'>) =>
  `${short(row.id)} (${row.summary}, ${utcDate(row.time)})`;

/** Copy → Full message: the summary, then a blank line and the body when there is one. */
export const fullMessageText = (d: { summary: string; body: string | null }) =>
  d.body?.trim() ? `${d.summary}\n\n${d.body}` : d.summary;

/** The row's reference to merge: first local branch, remote branch, then tag, never the checked-out branch. */
export function mergeReference(refs: RefInfo[]): string | null {
  for (const kind of ['localBranch', 'remoteBranch', 'tag'] as const) {
    const ref = refs.find((r) => r.kind === kind && !(r.kind === 'localBranch' && r.isHead));
    if (ref) return ref.shortName;
  }
  return null;
}

const resetEntries = (run: (mode: 'soft' | 'mixed' | 'hard') => void): MenuEntry[] => [
  menuItem('Soft — keep changes staged', () => run('soft')),
  menuItem('Mixed — keep changes unstaged', () => run('mixed')),
  menuItem('Hard — discard all changes', () => run('hard'), { danger: true }),
];

export interface RowMenuContext {
  row: GraphRow;
  refs: RefInfo[];
  selectedId: string | null;
  headCommitId: string | null;
  headName: string | null;
  mergeBlocked: boolean;
  /** Answer of is_merged_into_head for this row; null until it came. */
  merged: boolean | null;
  bisecting: boolean;
  /**
   * The commit a running bisect tests: git marks the checked-out commit, so
   * the marks are offered on that row only.
   */
  bisectCurrentId?: string | null;
  /** Copies a text, or the text a command answers; failures go to the view's error line. */
  copy: (what: CopyWhat) => void;
}

/** The row menu of one commit. */
export function rowMenuEntries(ctx: RowMenuContext, cb: GraphMenuCallbacks): MenuEntry[] {
  const { row, refs } = ctx;
  const isHeadRow = ctx.headCommitId !== null && row.id === ctx.headCommitId;
  const head = refs[0] ? `${short(row.id)} · ${refs[0].shortName}` : short(row.id);
  const out: MenuEntry[] = [menuHead(head), menuSep];
  if (cb.oncreatebranch) {
    const f = cb.oncreatebranch;
    out.push(menuItem('Create branch here…', () => f(row)));
  }
  const act = cb.onaction;
  if (act) out.push(menuItem('Create tag here…', () => act('tag', row)));
  out.push(menuSep);
  if (act && cb.onfastforward) {
    const ff = cb.onfastforward;
    for (const ref of refs) {
      if (ref.kind !== 'localBranch' || ref.isHead || !ref.upstream || !(ref.behind > 0) || ref.ahead !== 0) continue;
      const upstream = ref.upstream;
      out.push(
        menuItem(`Fast-forward ${quoted(ref.shortName)} to ${upstream} (${ref.behind} behind)`, () =>
          ff(ref.shortName, upstream),
        ),
      );
    }
  }
  if (act && cb.onmerge && ctx.headName && !isHeadRow) {
    const merge = cb.onmerge;
    const reference = mergeReference(refs);
    const what = reference ? quoted(reference) : short(row.id);
    const merged = ctx.merged === true;
    out.push(
      menuItem(`Merge ${what} into ${quoted(ctx.headName)}${merged ? ' (already merged)' : ''}`, () => merge(row, reference), {
        disabled: ctx.mergeBlocked || merged,
        title: ctx.mergeBlocked
          ? 'Finish or abort the current merge first'
          : merged
            ? 'Already reachable from HEAD — nothing to merge'
            : undefined,
      }),
    );
  }
  if (act) {
    out.push(
      menuItem('Cherry-pick onto HEAD', () => act('cherry-pick', row)),
      menuItem('Revert this commit', () => act('revert', row)),
      menuItem('Checkout commit (detached)', () => act('checkout', row)),
    );
  }
  if (cb.oncompare) {
    const compare = cb.oncompare;
    const selected = ctx.selectedId;
    if (selected && selected !== row.id) {
      out.push(menuItem(`Compare with selected (${short(selected)})`, () => compare(selected, row.id)));
    }
    const headId = ctx.headCommitId;
    if (headId && !isHeadRow) out.push(menuItem('Compare with HEAD', () => compare(headId, row.id)));
  }
  if (cb.onrebase) {
    const rebase = cb.onrebase;
    out.push(menuItem('Interactive rebase from here…', () => rebase(row), { disabled: row.parentIndices.length === 0 }));
  }
  if (cb.onbisectaction && (!ctx.bisecting || ctx.bisectCurrentId === row.id)) {
    const bisect = cb.onbisectaction;
    out.push(menuSep);
    const items: [string, BisectAction][] = ctx.bisecting
      ? [
          ['Bisect: Mark as Good', 'mark_good'],
          ['Bisect: Mark as Bad', 'mark_bad'],
          ['Bisect: Skip this commit', 'skip'],
        ]
      : [
          ['Bisect from here (Mark as Bad)…', 'start_bad'],
          ['Bisect: Mark as known Good…', 'start_good'],
        ];
    for (const [label, action] of items) out.push(menuItem(label, () => bisect(action, row)));
  }
  if (act) {
    out.push(menuSep);
    const name = ctx.headName ? quoted(ctx.headName) : 'branch';
    out.push(submenu(`Reset ${name} to here`, resetEntries((mode) => act(`reset-${mode}`, row))));
  }
  const copies: MenuEntry[] = [
    menuItem('Full SHA', () => ctx.copy('id')),
    menuItem('Short SHA', () => ctx.copy('short')),
    menuItem('Summary', () => ctx.copy('summary')),
    menuItem('Full message', () => ctx.copy('message')),
    menuItem('Reference (sha, summary, date)', () => ctx.copy('reference')),
    menuItem('Patch', () => ctx.copy('patch')),
  ];
  if (act) out.push(menuSep, menuItem('Export Patch…', () => act('export-patch', row)));
  out.push(submenu('Copy', copies));
  return tidy(out);
}

/** The menu of a multi-selection (rows sorted newest first). */
export function selectionMenuEntries(
  rows: GraphRow[],
  cb: GraphMenuCallbacks,
  copy: (text: string) => void,
): MenuEntry[] {
  const n = rows.length;
  const out: MenuEntry[] = [menuHead(`${n} commits selected`)];
  if (cb.onmultiaction) {
    const multi = cb.onmultiaction;
    out.push(
      menuItem(`Cherry-pick ${n} commits onto HEAD`, () => multi('cherry-pick', rows)),
      menuItem('Squash into one commit', () => multi('squash', rows)),
      menuItem(`Revert ${n} commits`, () => multi('revert', rows)),
    );
  }
  if (n === 2 && cb.oncompare) {
    const compare = cb.oncompare;
    out.push(menuItem('Compare these two commits', () => compare(rows[1].id, rows[0].id)));
  }
  if (n === 2 && cb.onrangediff) {
    const rangediff = cb.onrangediff;
    const [a, b] = [rows[1].id, rows[0].id];
    out.push(menuItem('Compare ranges (git range-diff)…', () => rangediff(`${a}^..${a}`, `${b}^..${b}`)));
  }
  out.push(
    menuSep,
    menuItem('Copy SHAs', () => copy(rows.map((r) => r.id).join('\n'))),
    menuItem('Copy summaries', () => copy(rows.map((r) => r.summary).join('\n'))),
  );
  return out;
}

/** The first reference of the target row that is a branch: what a dropped badge merges into. */
export const dropTargetBranch = (refs: RefInfo[]) =>
  refs.find((r) => r.kind === 'localBranch' || r.kind === 'remoteBranch') ?? null;

/** The drop menu after `source` was dropped on `target`. */
export function dropMenuEntries(
  source: DragSource,
  target: GraphRow,
  targetRefs: RefInfo[],
  cb: GraphMenuCallbacks,
): MenuEntry[] {
  const drop = cb.ondropaction;
  const t = short(target.id);
  if (source.type === 'commit') {
    const s = short(source.commitId);
    const out: MenuEntry[] = [menuHead(`Commit: ${s} → ${t}`)];
    if (drop) out.push(menuItem(`Cherry-pick ${s} onto HEAD`, () => drop('cherry-pick', source, target)));
    if (cb.oncompare) {
      const compare = cb.oncompare;
      out.push(menuItem(`Compare ${s} with ${t}`, () => compare(source.commitId, target.id)));
    }
    if (cb.oncreatebranch) {
      const create = cb.oncreatebranch;
      out.push(menuItem(`Create branch at ${t}…`, () => create(target)));
    }
    return out;
  }
  const name = source.ref.shortName;
  const out: MenuEntry[] = [menuHead(`Branch: ${name} → ${t}`)];
  const into = dropTargetBranch(targetRefs);
  if (drop) {
    if (into) {
      out.push(
        menuItem(`Merge ${quoted(name)} into ${quoted(into.shortName)}`, () =>
          drop('merge', source, target, { targetBranch: into }),
        ),
        menuItem(`Rebase ${quoted(name)} onto ${quoted(into.shortName)}`, () =>
          drop('rebase', source, target, { targetBranch: into }),
        ),
      );
    } else {
      out.push(menuItem(`Rebase ${quoted(name)} onto ${t}`, () => drop('rebase', source, target)));
    }
  }
  if (into && into.kind === 'localBranch' && into.shortName !== name && cb.onfastforward) {
    const ff = cb.onfastforward;
    out.push(menuItem(`Fast-forward ${quoted(into.shortName)} to ${quoted(name)}`, () => ff(into.shortName, source.ref.name)));
  }
  out.push(menuSep);
  if (drop) {
    out.push(submenu(`Reset ${quoted(name)} to here`, resetEntries((mode) => drop(`reset-${mode}`, source, target))));
  }
  if (cb.oncompare) {
    const compare = cb.oncompare;
    out.push(menuItem(`Compare ${quoted(name)} with ${t}`, () => compare(source.ref.targetId, target.id)));
  }
  return tidy(out);
}

/** The options menu: scope, columns, date format, reset and refresh. The toggles keep it open. */
export function optionsMenuEntries(
  ctx: { scope: GraphScope; columns: GraphColumns; relativeSample: string },
  cb: GraphMenuCallbacks,
  change: (columns: Partial<GraphColumns>) => void,
  resetColumns: () => void,
): MenuEntry[] {
  const out: MenuEntry[] = [];
  if (cb.onscopechange) {
    const scope = cb.onscopechange;
    out.push(menuHead('Show'));
    for (const [value, label] of [
      ['all', 'All branches and tags'],
      ['current', 'Current branch only'],
      ['local', 'Local branches only'],
    ] as const) {
      out.push(menuItem(label, () => scope(value), { checked: ctx.scope === value }));
    }
  }
  const c = ctx.columns;
  const toggle = (label: string, on: boolean, changes: Partial<GraphColumns>) =>
    menuItem(label, () => change(changes), { checked: on, keepOpen: true });
  out.push(
    menuHead('Columns'),
    toggle('Author', c.author, { author: !c.author }),
    toggle('Date', c.date, { date: !c.date }),
    toggle('SHA', c.sha, { sha: !c.sha }),
    menuHead('Date format'),
    toggle(`Relative (${quoted(ctx.relativeSample)})`, c.dateMode === 'relative', { dateMode: 'relative' }),
    toggle('Absolute (date and time)', c.dateMode === 'absolute', { dateMode: 'absolute' }),
    menuSep,
    menuItem('Reset columns', resetColumns),
  );
  if (cb.onrefresh) out.push(menuItem('Refresh', cb.onrefresh));
  return out;
}

/** No separator first, last or twice in a row. */
function tidy(entries: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const e of entries) {
    if (e.kind === 'sep' && (out.length === 0 || out[out.length - 1].kind === 'sep')) continue;
    out.push(e);
  }
  while (out.length && out[out.length - 1].kind === 'sep') out.pop();
  return out;
}
