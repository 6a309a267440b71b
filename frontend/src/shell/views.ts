// The views the window mounts that are built in their own folders. Each line
// names the component the shell mounts for that place, with the properties it
// passes (below). A placeholder stands in until the real view replaces it: to
// land a view, point its line at the component.
import type { Component, ComponentProps } from 'svelte';
import type { Run, RunSteps, WatchScope } from '../lib/run';
import type {
  BisectStatus,
  GraphRow,
  GraphScope,
  IdentityInfo,
  RefInfo,
  Settings,
  StashEntry,
} from '../lib/types';
import GraphView from '../history/GraphView.svelte';
import WorkingTree from '../changes/WorkingTree.svelte';
import RepoSidebar from '../commands/sidebar/RepoSidebar.svelte';
import type { GraphMenuCallbacks } from '../history/graphMenus';
import CommitDetailsPanel from '../details/CommitDetailsPanel.svelte';

/** The history view's commit graph (main area, view "history"); its menus call the optional callbacks. */
export interface CommitGraphViewProps extends GraphMenuCallbacks {
  repoPath: string;
  rowCount: number;
  laneCount: number;
  /** The shell's graphEpoch: a change reloads the rows. */
  epoch: number;
  selectedId: string | null;
  selectedIds: string[];
  refsByCommit: Map<string, RefInfo[]>;
  /** The targetId of the checked-out reference. */
  headCommitId: string | null;
  initialScrollTop: number;
  mergeBlocked: boolean;
  scope: GraphScope;
  headName: string | null;
  bisectStatus: BisectStatus | null;
  onselect: (row: GraphRow) => void;
  onmultiselect: (rows: GraphRow[]) => void;
  onclearselection: () => void;
  oncompare: (fromId: string, toId: string) => void;
  oncreatebranch: (row: GraphRow) => void;
  onbadgeopen?: (ref: RefInfo, row: GraphRow) => void;
  /** The view's first rows are on screen. */
  onrowsshown?: () => void;
}

/** What the shell asks of the mounted commit graph view. */
export interface CommitGraphViewHandle {
  getScrollTop(): number;
  scrollToRow(index: number): void;
}

/** The working tree view (main area, view "changes"). */
export interface WorkingTreeViewProps {
  path: string;
  isMerging: boolean;
  mergeMessage: string | null;
  identity: IdentityInfo | null;
  settings: Settings | null;
  ontogglesetting: (key: keyof Settings, value: unknown) => void;
  /** The shell's actions: every command that changes something runs through them. */
  run: Run;
  steps: RunSteps;
  /** The view reads its files again when an action refreshes the "status" scope. */
  watch: WatchScope;
  onfileinsight: (file: string, mode: string) => void;
  /** The identity bar's click; the bar only shows the identity without it. */
  onidentity?: () => void;
  onopenrepository: (path: string) => void;
  /** Without it the export buttons are hidden. */
  onexportpatch?: (stagedOnly: boolean) => void;
  onstashpaths: (paths: string[]) => void;
}

/** The repository sidebar (left of the main area). */
export type SidebarProps = ComponentProps<typeof RepoSidebar>;

/** The right panel: the details of the selected commit. */
export type DetailsPanelProps = ComponentProps<typeof CommitDetailsPanel>;

export const CommitGraphView: Component<CommitGraphViewProps, CommitGraphViewHandle> = GraphView;
export const WorkingTreeView: Component<WorkingTreeViewProps> = WorkingTree;
export const Sidebar: Component<SidebarProps> = RepoSidebar;
export const DetailsPanel: Component<DetailsPanelProps> = CommitDetailsPanel;
