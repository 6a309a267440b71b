// Syntax colours and word ranges of one diff line as a list of segments; the
// viewer renders each as text inside a span (never as markup).
import type { Token, TokenStream } from 'prismjs';
import Prism from './grammars';
import type { Range } from './diffLogic';
import { traceFailure } from '../lib/failures';

export interface Segment {
  text: string;
  /** The token type and its aliases ("keyword", "key property"), or null for plain text. */
  tokenType: string | null;
  isWord: boolean;
}

/** Lines longer than this stay uncoloured: tokenizing them costs more than the colours are worth. */
export const MAX_COLOURED_LENGTH = 2000;

interface Piece {
  text: string;
  type: string | null;
}

function typeOf(token: Token, parent: string | null): string | null {
  const aliases = token.alias ? (Array.isArray(token.alias) ? token.alias : [token.alias]) : [];
  const own = [token.type, ...aliases].filter(Boolean).join(' ');
  return own || parent;
}

function flatten(stream: TokenStream, parent: string | null, out: Piece[]): void {
  if (typeof stream === 'string') {
    if (stream) out.push({ text: stream, type: parent });
  } else if (Array.isArray(stream)) {
    for (const part of stream) flatten(part, parent, out);
  } else {
    flatten(stream.content, typeOf(stream, parent), out);
  }
}

function tokenPieces(text: string, language: string | null): Piece[] {
  const grammar = language && text.length <= MAX_COLOURED_LENGTH ? Prism.languages[language] : undefined;
  if (!grammar) return [{ text, type: null }];
  try {
    const pieces: Piece[] = [];
    flatten(Prism.tokenize(text, grammar), null, pieces);
    return pieces;
  } catch (e) {
    // An uncoloured line still shows the text.
    traceFailure('colouring a diff line', e);
    return [{ text, type: null }];
  }
}

/** The line cut into typed pieces, and those pieces cut again at the word ranges. */
export function highlightSegments(text: string, language: string | null, ranges: Range[] | null = null): Segment[] {
  if (!text) return [];
  const pieces = tokenPieces(text, language);
  if (!ranges || ranges.length === 0) return pieces.map((p) => ({ text: p.text, tokenType: p.type, isWord: false }));

  const segments: Segment[] = [];
  let offset = 0;
  let r = 0;
  for (const piece of pieces) {
    const end = offset + piece.text.length;
    let at = offset;
    while (at < end) {
      while (r < ranges.length && ranges[r][1] <= at) r++;
      const range = ranges[r];
      let stop: number;
      let inside: boolean;
      if (range && range[0] <= at) {
        inside = true;
        stop = Math.min(end, range[1]);
      } else {
        inside = false;
        stop = range ? Math.min(end, range[0]) : end;
      }
      segments.push({ text: piece.text.slice(at - offset, stop - offset), tokenType: piece.type, isWord: inside });
      at = stop;
    }
    offset = end;
  }
  return segments;
}

/** The class list of a rendered segment, or null for plain text. */
export function segmentClass(segment: Segment): string | null {
  const token = segment.tokenType ? `token ${segment.tokenType}` : '';
  if (segment.isWord) return token ? `word ${token}` : 'word';
  return token || null;
}
