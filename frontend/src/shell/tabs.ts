/**
 * The tab order after dropping `dragged` before or after `target`; null when
 * nothing moves (no drag, the same tab, or a tab no longer in the list).
 */
export function reorderByDrop(tabs: string[], dragged: string | null, target: string, after: boolean): string[] | null {
  if (!dragged || dragged === target || !tabs.includes(dragged)) return null;
  const rest = tabs.filter((t) => t !== dragged);
  const index = rest.indexOf(target);
  if (index < 0) return null;
  rest.splice(index + (after ? 1 : 0), 0, dragged);
  return rest;
}
