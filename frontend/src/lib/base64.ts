// Bytes the back end hands over exactly, whatever they hold (a patch of a
// file in Latin-1, say), travel as standard Base64 text: a JSON string could
// carry only UTF-8. The page passes such text on as it came and decodes it
// only to look at it.

/** Standard Base64 text of bytes. */
export type Base64 = string;

/** The bytes of standard Base64 text. */
export function base64Bytes(text: Base64): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

/** The bytes read as UTF-8 text, with U+FFFD for what is not UTF-8 (for the clipboard). */
export function base64Text(text: Base64): string {
  return new TextDecoder().decode(base64Bytes(text));
}

/** Whether the bytes hold nothing but blanks, tabs and line ends (or nothing at all). */
export function base64IsBlank(text: Base64): boolean {
  return base64Bytes(text).every((b) => b === 0x20 || (b >= 0x09 && b <= 0x0d));
}
