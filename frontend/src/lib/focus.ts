// Focus for a dialog's first field: the user types at once, over any
// prefilled text.

/** Svelte action: focuses the input when it mounts and selects its text. */
export function selectOnMount(node: HTMLInputElement): void {
  node.focus();
  node.select();
}
