// The changed-file list as a folder tree: folders first, then files, each in
// the locale's order, with chains of lone folders shown as one row "a/b/c".
import type { DeltaKind } from '../diff/types';

export interface FileTreeItem {
  path: string;
  oldPath?: string | null;
  status?: DeltaKind | string;
  statusLabel?: string;
  isConflicted?: boolean;
  tag?: string;
  additions?: number;
  deletions?: number;
  isBinary?: boolean;
  payload?: unknown;
}

export interface TreeNode {
  name: string;
  path: string;
  isDir: boolean;
  children: TreeNode[];
  item?: FileTreeItem;
  fileCount: number;
}

const collator = new Intl.Collator(undefined);

function sortNode(node: TreeNode): void {
  node.children.sort((a, b) => (a.isDir === b.isDir ? collator.compare(a.name, b.name) : a.isDir ? -1 : 1));
  for (const child of node.children) if (child.isDir) sortNode(child);
}

// Children first, so a chain a -> b -> c collapses from its far end inwards.
function joinChains(node: TreeNode, isRoot: boolean): TreeNode {
  node.children = node.children.map((c) => (c.isDir ? joinChains(c, false) : c));
  if (!isRoot && node.children.length === 1 && node.children[0].isDir) {
    const only = node.children[0];
    return { ...only, name: `${node.name}/${only.name}` };
  }
  return node;
}

export function buildFileTree(items: FileTreeItem[]): TreeNode {
  const root: TreeNode = { name: '', path: '', isDir: true, children: [], fileCount: 0 };
  for (const item of items) {
    const parts = item.path.replaceAll('\\', '/').split('/').filter((p) => p !== '');
    if (parts.length === 0) continue;
    let folder = root;
    root.fileCount++;
    let folderPath = '';
    for (const segment of parts.slice(0, -1)) {
      folderPath = folderPath ? `${folderPath}/${segment}` : segment;
      let next = folder.children.find((c) => c.isDir && c.name === segment);
      if (!next) {
        next = { name: segment, path: folderPath, isDir: true, children: [], fileCount: 0 };
        folder.children.push(next);
      }
      next.fileCount++;
      folder = next;
    }
    folder.children.push({ name: parts[parts.length - 1], path: item.path, isDir: false, children: [], item, fileCount: 1 });
  }
  sortNode(root);
  return joinChains(root, true);
}

/** The items of every file under `node`, depth first in display order. */
export function collectTreeFiles(node: TreeNode): FileTreeItem[] {
  if (!node.isDir) return node.item ? [node.item] : [];
  return node.children.flatMap(collectTreeFiles);
}

const DELTA_LETTERS: Record<string, string> = {
  added: 'A',
  modified: 'M',
  deleted: 'D',
  renamed: 'R',
  copied: 'C',
  typeChange: 'T',
};

/** The one-letter label of a change kind ("A", "M", "D", "R", "C", "T"); its initial for any other. */
export function deltaLetter(kind: string): string {
  return DELTA_LETTERS[kind] ?? kind.charAt(0).toUpperCase();
}

/** The letter shown for an item: "!" when conflicted, else its label, else its kind's initial, else "M". */
export function statusLetter(item: FileTreeItem): string {
  if (item.isConflicted) return '!';
  if (item.statusLabel) return item.statusLabel;
  if (item.status) return item.status.charAt(0).toUpperCase();
  return 'M';
}

/** The folder part of a path (up to and including its last "/") and the file name. */
export function splitName(path: string): [string, string] {
  const slash = path.replaceAll('\\', '/').lastIndexOf('/');
  return slash < 0 ? ['', path] : [path.slice(0, slash + 1), path.slice(slash + 1)];
}
