// The page's own component and style files as text, for tests that check a
// rule across the components (their colours, their stacking). Vite hands
// style sheets to tests empty, so the files are read with Node's file
// functions; such a test runs in the node environment.

// The page's type set has no Node types; this shape covers the two functions used.
type FileSystem = {
  readFileSync(file: URL, encoding: 'utf8'): string;
  readdirSync(dir: URL, options: { recursive: true; encoding: 'utf8' }): string[];
};
const nodeFs = 'node:fs';
const fs: FileSystem = await import(/* @vite-ignore */ nodeFs);

const src = new URL('../', import.meta.url);

/** A file under src/ by its path there ("styles/theme.css"). */
export const readSource = (file: string): string => fs.readFileSync(new URL(file, src), 'utf8');

/** The .svelte and .css files of the given folders of src/ (all of src/ by default), by their paths there. */
export function styleSources(folders: string[] = ['']): Record<string, string> {
  return Object.fromEntries(
    folders
      .flatMap((dir) =>
        fs
          .readdirSync(new URL(dir ? `${dir}/` : './', src), { recursive: true, encoding: 'utf8' })
          .map((f) => (dir ? `${dir}/${f}` : f)),
      )
      .filter((file) => /\.(svelte|css)$/.test(file))
      .map((file) => [file, readSource(file)]),
  );
}
