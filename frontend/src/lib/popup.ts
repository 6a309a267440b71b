// Placing popups (context menus, drop-down menus) inside the window.

export interface PopupAnchor {
  x: number;
  y: number;
  path: string;
}

export interface PopupPlacement {
  left: number;
  top: number;
  flipX: boolean;
  flipY: boolean;
  maxHeight: number | null;
  overflowY: boolean;
}

/** Room a submenu needs on the right before the menu opens its submenus to the left. */
const SUBMENU_ROOM = 220;

/**
 * Where a popup of size w x h opened at (x, y) goes in a vw x vh window: it
 * stays `margin` inside every edge, flips to the left of or above the anchor
 * when it does not fit, and scrolls when it is taller than the window.
 */
export function computePopupPlacement(
  x: number,
  y: number,
  w: number,
  h: number,
  vw: number,
  vh: number,
  margin = 8,
): PopupPlacement {
  const m = Math.max(0, margin);
  const usable = Math.max(80, vh - 2 * m);
  const tooTall = h > usable;
  const height = tooTall ? usable : h;

  let left = x;
  let flipX = false;
  if (left + w > vw - m) {
    left = x - w >= m ? x - w : Math.max(m, vw - w - m);
    flipX = true;
  }
  left = Math.max(left, m);
  if (!flipX && left + w + SUBMENU_ROOM > vw) flipX = true;

  let top = y;
  let flipY = false;
  if (top + height > vh - m) {
    top = y - height >= m ? y - height : Math.max(m, vh - height - m);
    flipY = true;
  }
  top = Math.max(top, m);

  return {
    left: Math.round(left),
    top: Math.round(top),
    flipX,
    flipY,
    maxHeight: tooTall ? usable : null,
    overflowY: tooTall,
  };
}

export interface PopupOptions {
  x: number;
  y: number;
  padding?: number;
}

function place(node: HTMLElement, options: PopupOptions) {
  node.style.maxHeight = '';
  node.style.overflowY = '';
  const rect = node.getBoundingClientRect();
  const p = computePopupPlacement(
    options.x,
    options.y,
    rect.width,
    rect.height,
    window.innerWidth,
    window.innerHeight,
    options.padding ?? 8,
  );
  node.style.left = `${p.left}px`;
  node.style.top = `${p.top}px`;
  if (p.maxHeight !== null) node.style.maxHeight = `${p.maxHeight}px`;
  if (p.overflowY) node.style.overflowY = 'auto';
  node.classList.toggle('flip', p.flipX);
  node.classList.toggle('flip-y', p.flipY);
}

/** Svelte action: `use:popupPlacement={{ x, y }}` keeps a fixed popup inside the window. */
export function popupPlacement(node: HTMLElement, options: PopupOptions) {
  let current = options;
  place(node, current);
  const onResize = () => place(node, current);
  window.addEventListener('resize', onResize, { passive: true });
  return {
    update(next: PopupOptions) {
      current = next;
      place(node, current);
    },
    destroy() {
      window.removeEventListener('resize', onResize);
    },
  };
}
