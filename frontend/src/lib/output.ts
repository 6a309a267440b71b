// Texts that come from git and from hosting services, as the page keeps and
// shows them. git writes for a terminal: colours, "erase line" codes and
// progress lines redrawn after a carriage return; a hosting service can
// answer a failure with a whole web page. What the page logs holds the plain
// text, bounded; what it shows in a line, a banner or a title holds a few
// lines of it.

/** At most this many lines of a text are kept, each of at most so many characters. */
interface Bounds {
  lines: number;
  lineChars: number;
}

/** What the activity log and the error texts keep: git's output of a failed operation, whole as a rule. */
const KEPT: Bounds = { lines: 200, lineChars: 1000 };
/** What a banner, an error line or a title attribute shows. */
const SHORT: Bounds = { lines: 4, lineChars: 300 };

/** Above this size only the head and the tail of a text are read at all. */
const READ_CHARS = 256 * 1024;

// Escape sequences: CSI (parameters, intermediates, final byte), OSC and the
// other strings up to BEL or ST (or the line's end, where a terminal would
// wait for more), and the two- or three-byte ones (ESC 7, ESC ( B).
const ESCAPES =
  // eslint-disable-next-line no-control-regex
  /\x1b\[[0-?]*[ -/]*[@-~]|\x1b[\]PX^_][^\x07\x1b\n]*(?:\x07|\x1b\\)?|\x1b[ -/]*[0-~]/g;
// Control characters other than the line break and the tab (the carriage
// return is read before these go).
// eslint-disable-next-line no-control-regex
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/g;

/**
 * A line as a terminal leaves it: after a carriage return the line is
 * written again, so what counts is the last writing that shows anything
 * (git redraws a progress line, then clears it with blanks or an erase code).
 */
function lastWriting(line: string): string {
  if (!line.includes('\r')) return line;
  const writings = line.split('\r');
  for (let i = writings.length - 1; i >= 0; i--) if (writings[i].trim() !== '') return writings[i];
  return '';
}

/**
 * The text without terminal control sequences and control characters, each
 * line as a terminal would show it after its carriage returns; line breaks
 * and tabs stay.
 */
export function plainText(text: string): string {
  // eslint-disable-next-line no-control-regex
  if (!/[\x00-\x08\x0b-\x1f\x7f-\x9f]/.test(text)) return text;
  const stripped = text.replace(ESCAPES, '').replace(/\r+\n/g, '\n');
  return stripped.split('\n').map(lastWriting).join('\n').replace(CONTROLS, '');
}

/** The head and the tail of a text too long to be read whole, with a mark where the rest was. */
function readable(text: string): string {
  if (text.length <= READ_CHARS) return text;
  const head = text.slice(0, READ_CHARS / 2);
  const tail = text.slice(-READ_CHARS / 4);
  return `${head}\n…\n${tail}`;
}

const cutLine = (line: string, chars: number) => (line.length <= chars ? line : `${line.slice(0, chars - 1)}…`);

/**
 * The text within `bounds`: its first lines and its last one or more (git
 * names what failed last, a web page says first what it is), with a line
 * that says how many were left out, and every line cut to its length.
 */
function clip(text: string, bounds: Bounds): string {
  let lines = text.split('\n');
  if (lines.length > bounds.lines) {
    const tail = Math.max(1, Math.floor(bounds.lines / 4));
    const head = Math.max(1, bounds.lines - tail - 1);
    const left = lines.length - head - tail;
    lines = [...lines.slice(0, head), `… ${left} more ${left === 1 ? 'line' : 'lines'} …`, ...lines.slice(-tail)];
  }
  return lines.map((l) => cutLine(l, bounds.lineChars)).join('\n');
}

/**
 * Output or an error text as the page keeps it (the activity log, the error
 * shown): plain text, bounded in size.
 */
export function keptText(text: string): string {
  return clip(plainText(readable(text)), KEPT);
}

/**
 * An error text as a banner, an error line or a title attribute shows it: a
 * few lines of its plain text (blank lines left out). Every place that shows
 * an error text in the window passes it through here.
 */
export function shortError(text: string | null | undefined): string {
  if (!text) return '';
  const lines = keptText(text)
    .split('\n')
    .filter((l) => l.trim() !== '');
  return clip(lines.join('\n'), SHORT);
}

/** One line of a text as a single-line place shows it (the error bar's line). */
export function shortLine(line: string): string {
  return cutLine(line, SHORT.lineChars);
}
