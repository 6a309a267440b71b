// Marks in the program's start-up trace (shown with TARNWICK_TRACE=1): the
// moments only the page knows, such as its first paint and its first graph
// rows on screen. A mark never fails the page: without the program's bridge
// (the tests, a page opened elsewhere) it goes nowhere.

interface ShellBridge {
  postMessage(message: unknown): Promise<unknown>;
}

const marked = new Set<string>();

/** Records `stage` in the trace now. */
export function traceStage(stage: string): void {
  const bridge = (globalThis as { webkit?: { messageHandlers?: { tarnwickShell?: ShellBridge } } }).webkit
    ?.messageHandlers?.tarnwickShell;
  // A mark that does not arrive only leaves a gap in the trace.
  bridge?.postMessage({ op: 'trace', args: { stage } }).catch(() => undefined);
}

/** Records `stage` once per page load, after the next frame has been painted. */
export function traceOnceAfterPaint(stage: string): void {
  if (marked.has(stage)) return;
  marked.add(stage);
  afterPaint(() => traceStage(stage));
}

/** Runs `fn` once the next frame is on screen: a task queued from the frame's callback runs after its paint. */
export function afterPaint(fn: () => void): void {
  if (typeof requestAnimationFrame === 'undefined') {
    setTimeout(fn, 0);
    return;
  }
  requestAnimationFrame(() => setTimeout(fn, 0));
}
