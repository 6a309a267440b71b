// Panel sizes of the window and the rules of their splitters, kept in local
// storage under "layout".
import { readStorageJson, writeStorage } from '../lib/storage';

export interface Layout {
  sidebarW: number;
  panelW: number;
  logDrawerH: number;
}

export const DEFAULT_LAYOUT: Layout = { sidebarW: 240, panelW: 500, logDrawerH: 220 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The stored layout; unreadable JSON counts as {} and every missing field takes its default. */
export function readLayout(): Layout {
  const stored = readStorageJson('layout');
  const obj = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const pick = (key: keyof Layout) =>
    typeof obj[key] === 'number' && Number.isFinite(obj[key]) ? (obj[key] as number) : DEFAULT_LAYOUT[key];
  return { sidebarW: pick('sidebarW'), panelW: pick('panelW'), logDrawerH: pick('logDrawerH') };
}

export function writeLayout(layout: Layout): void {
  writeStorage(
    'layout',
    JSON.stringify({ sidebarW: layout.sidebarW, panelW: layout.panelW, logDrawerH: layout.logDrawerH }),
  );
}

const SIDEBAR_MIN = 170;
const PANEL_MIN = 300;

/** Sidebar width after a drag of `dx` px from `start`. */
export const dragSidebar = (start: number, dx: number) => clamp(start + dx, SIDEBAR_MIN, 500);

/** Right panel width after a drag of `dx` px from `start` (the panel grows leftwards). */
export const dragPanel = (start: number, dx: number, windowW: number, sidebarW: number) =>
  clamp(start - dx, PANEL_MIN, Math.max(windowW - sidebarW - 350, PANEL_MIN));

/** The least the graph keeps beside the right panel: its lanes, description, author and date. */
export const GRAPH_KEEP_W = 520;

/**
 * The right panel's width as shown: the chosen width, narrowed (down to the
 * 300 px the splitter allows) so that the graph beside it keeps its room.
 */
export const shownPanelWidth = (panelW: number, windowW: number, sidebarW: number) =>
  clamp(panelW, PANEL_MIN, Math.max(windowW - sidebarW - GRAPH_KEEP_W, PANEL_MIN));

/**
 * The sidebar's width as shown. Beside an open right panel in a small window
 * the default width narrows (down to the 170 px the splitter allows) so that
 * the graph keeps its room; a width the user dragged to is kept as chosen.
 */
export const shownSidebarWidth = (sidebarW: number, windowW: number, panelOpen: boolean) =>
  panelOpen && sidebarW === DEFAULT_LAYOUT.sidebarW
    ? clamp(sidebarW, SIDEBAR_MIN, Math.max(windowW - PANEL_MIN - GRAPH_KEEP_W, SIDEBAR_MIN))
    : sidebarW;

/** The height the window keeps above the log drawer: toolbar, file lists and composer. */
export const BODY_KEEP_H = 460;

/** The log drawer's height as shown: the chosen one, lowered (not below 120 px) to leave the body usable. */
export const shownDrawerHeight = (drawerH: number, windowH: number) =>
  clamp(drawerH, 120, Math.max(windowH - BODY_KEEP_H, 120));

/** Log drawer height after a drag of `dy` px from `start` (it grows upwards). */
export const dragDrawer = (start: number, dy: number, windowH: number) =>
  clamp(start - dy, 120, Math.max(0.7 * windowH, 180));
