// How a repository command appears in the activity log: its title, the Git
// command line the user would type for it, and its category.

export interface CommandDescription {
  title: string;
  commandStr: string;
  category: string;
}

type Args = Record<string, unknown>;

const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));

function stashCommand(args: Args): string {
  const options: string[] = [];
  if (args.includeUntracked !== false) options.push('-u');
  if (args.keepIndex === true) options.push('--keep-index');
  if (typeof args.message === 'string' && args.message) options.push(`-m ${JSON.stringify(args.message)}`);
  let line = 'git stash push';
  if (options.length) line += ` ${options.join(' ')}`;
  const paths = Array.isArray(args.paths) ? args.paths.map(text).filter((p) => p !== '') : [];
  if (paths.length) line += ` -- ${paths.map((p) => (p.includes(' ') ? `"${p}"` : p)).join(' ')}`;
  return line;
}

function stashTitle(args: Args): string {
  if (typeof args.message === 'string' && args.message) return `Stash: ${args.message}`;
  const paths = Array.isArray(args.paths) ? args.paths.filter((p) => text(p) !== '') : [];
  if (paths.length) return `Stash ${paths.length} ${paths.length === 1 ? 'file' : 'files'}`;
  return 'Stash changes';
}

export function describeRepoCommand(command: string, args: Args = {}): CommandDescription {
  const name = text(args.name);
  switch (command) {
    case 'checkout_branch':
      return { title: `Checkout branch ${name}`, commandStr: `git checkout ${name}`, category: 'branch' };
    case 'checkout_remote_branch':
      return { title: `Checkout remote branch ${name}`, commandStr: `git checkout --track ${name}`, category: 'branch' };
    case 'create_branch':
      return {
        title: `Create branch ${name}`,
        commandStr: `git branch ${name} ${text(args.target)}`.trim(),
        category: 'branch',
      };
    case 'delete_branch':
      return { title: `Delete branch ${name}`, commandStr: `git branch -d ${name}`, category: 'branch' };
    case 'rename_branch':
      return {
        title: `Rename branch ${name} to ${text(args.newName)}`,
        commandStr: `git branch -m ${name} ${text(args.newName)}`,
        category: 'branch',
      };
    case 'push_branch':
      return args.force
        ? { title: `Force push branch ${name}`, commandStr: `git push --force-with-lease ${name}`, category: 'sync' }
        : { title: `Push branch ${name}`, commandStr: `git push ${name}`, category: 'sync' };
    case 'push_tags':
      return { title: 'Push tags', commandStr: 'git push --tags', category: 'sync' };
    case 'push_tag':
      return { title: `Push tag ${name}`, commandStr: `git push origin ${name}`, category: 'sync' };
    case 'delete_remote_branch': {
      const remote = text(args.remote);
      return {
        title: `Delete remote branch ${remote}/${name}`,
        commandStr: `git push ${remote} --delete ${name}`,
        category: 'branch',
      };
    }
    case 'stash_save':
      return { title: stashTitle(args), commandStr: stashCommand(args), category: 'stash' };
    case 'create_tag':
      return { title: `Create tag ${name}`, commandStr: `git tag ${name}`, category: 'branch' };
    case 'delete_tag':
      return { title: `Delete tag ${name}`, commandStr: `git tag -d ${name}`, category: 'branch' };
    default:
      return {
        title: command.replaceAll('_', ' '),
        commandStr: `git ${command.replaceAll('_', '-')}`,
        category: 'git',
      };
  }
}
