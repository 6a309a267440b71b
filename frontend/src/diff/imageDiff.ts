// The image comparison's small rules: which kind of change two versions make
// and where the swipe divider goes for a pointer position.

export type ImageChange = 'added' | 'deleted' | 'modified' | null;

export function imageChange(oldUrl: string | null, newUrl: string | null): ImageChange {
  if (oldUrl && newUrl) return 'modified';
  if (newUrl) return 'added';
  if (oldUrl) return 'deleted';
  return null;
}

/** The divider's position in whole percent of the region, held inside 0..100. */
export function swipePosition(pointerX: number, regionLeft: number, regionWidth: number): number {
  if (regionWidth <= 0) return 0;
  const x = Math.min(regionWidth, Math.max(0, pointerX - regionLeft));
  return Math.round((x / regionWidth) * 100);
}
