// Avatar initials and colours made from a person's name.

/** The first letters of the first and the last word, upper-cased; "?" for no name. */
export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  const first = Array.from(words[0])[0] ?? '?';
  const last = words.length >= 2 ? (Array.from(words[words.length - 1])[0] ?? '') : '';
  return (first + last).toUpperCase();
}

/** A stable colour per name: a hue from a 31-multiplier hash of its UTF-16 units. */
export function nameColour(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  const hue = ((h % 360) + 360) % 360;
  // Computed per name and the same in both appearances, so no palette property can hold it.
  return `hsl(${hue} 45% 45%)`;
}
