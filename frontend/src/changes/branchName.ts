// The rules a new branch name must follow, checked on the trimmed name; the
// first rule that applies gives the message shown under the field.

const RULES: [(name: string) => boolean, string][] = [
  [(n) => /[\s~^:?*[\\]/.test(n), 'No spaces or ~ ^ : ? * [ \\ characters'],
  [(n) => n.includes('..') || n.includes('@{') || n.includes('//'), 'Cannot contain "..", "@{", or "//"'],
  [(n) => /^[/.]|[/.]$/.test(n), 'Cannot start or end with / or .'],
  [(n) => n.endsWith('.lock'), 'Cannot end with ".lock"'],
  [(n) => n === '@', 'Cannot be "@"'],
];

/**
 * The message of the first rule the trimmed name breaks; null when it breaks
 * none or is empty. With `localBranches` (the add worktree dialog), a name
 * already taken by one of them is refused too.
 */
export function branchNameRules(name: string, localBranches: string[] = []): string | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  const broken = RULES.find(([breaks]) => breaks(trimmed))?.[1] ?? null;
  return broken ?? (localBranches.includes(trimmed) ? 'Branch already exists' : null);
}
