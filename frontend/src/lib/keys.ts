// The page's one key dispatcher. The shell installs a single window keydown
// listener that hands every event to `keys.dispatch`; views and dialogs
// register their handlers here instead of listening on the window themselves.
//
// Order: open modals first, the most recently opened one only; then, unless a
// modal is open, the page handlers by priority, the most recent first. A
// handler that returns true has handled the event: its default is cancelled
// and nobody else sees it. Keys typed into inputs, text areas and editable
// elements are skipped unless the handler asks for them (`inInputs`).

export type KeyHandler = (event: KeyboardEvent) => boolean | void;

export interface KeyOptions {
  /** Also receive keys typed into inputs, text areas and editable elements. */
  inInputs?: boolean;
  /** Keep receiving keys while a modal is open (page handlers only). */
  whileModal?: boolean;
  /**
   * Page handlers with a higher priority go first (default 0); among equals
   * the newest goes first. The application-wide shortcuts sit below every
   * view, so a view that has the focus serves its keys first.
   */
  priority?: number;
}

interface Registration extends KeyOptions {
  handler: KeyHandler;
  seq: number;
}

/** True for an input, a text area, a select or an editable element. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  if (tag === 'input' || tag === 'textarea' || tag === 'select') return true;
  if (el.isContentEditable) return true;
  const editable = el.getAttribute?.('contenteditable');
  return editable !== null && editable !== undefined && editable !== 'false';
}

export class KeyDispatcher {
  private modals: Registration[] = [];
  private handlers: Registration[] = [];
  private handled = new WeakSet<Event>();
  private seq = 0;

  /** Registers a page handler; returns the function that removes it. */
  register(handler: KeyHandler, options: KeyOptions = {}): () => void {
    const reg: Registration = { handler, ...options, seq: ++this.seq };
    this.handlers = [...this.handlers, reg].sort(
      (a, b) => (b.priority ?? 0) - (a.priority ?? 0) || b.seq - a.seq,
    );
    return () => {
      this.handlers = this.handlers.filter((r) => r !== reg);
    };
  }

  /**
   * Opens a modal layer: while it is the newest open modal it gets every key
   * first, and page handlers (except `whileModal` ones) get none. Modals see
   * keys typed into their own fields unless `inInputs` is false. Returns the
   * function that closes the layer.
   */
  pushModal(handler: KeyHandler, options: KeyOptions = {}): () => void {
    const reg: Registration = { handler, inInputs: options.inInputs ?? true, seq: ++this.seq };
    this.modals.push(reg);
    return () => {
      this.modals = this.modals.filter((r) => r !== reg);
    };
  }

  get modalOpen(): boolean {
    return this.modals.length > 0;
  }

  /** Marks an event as handled by a component's own listener, so the dispatcher leaves it alone. */
  markHandled(event: Event): void {
    this.handled.add(event);
  }

  /** Hands one event to the handlers; true when one of them handled it. */
  dispatch(event: KeyboardEvent): boolean {
    if (this.handled.has(event)) return false;
    const editable = isEditableTarget(event.target);
    const candidates: Registration[] = [];
    const top = this.modals[this.modals.length - 1];
    if (top) candidates.push(top);
    for (const reg of this.handlers) if (!top || reg.whileModal) candidates.push(reg);
    for (const reg of candidates) {
      if (editable && !reg.inInputs) continue;
      if (reg.handler(event) === true) {
        this.handled.add(event);
        event.preventDefault();
        return true;
      }
    }
    return false;
  }
}

/** The page's one dispatcher. */
export const keys = new KeyDispatcher();

/**
 * Svelte action for a modal dialog: `use:modalKeys={{ onescape }}` makes the
 * element's dialog the top modal while it is mounted; Escape calls `onescape`
 * and `onkey` sees every other key first.
 */
export function modalKeys(
  _node: HTMLElement,
  options: { onescape?: () => void; onkey?: KeyHandler } = {},
) {
  let current = options;
  const close = keys.pushModal((event) => {
    if (current.onkey && current.onkey(event) === true) return true;
    if (event.key === 'Escape' && current.onescape) {
      event.stopPropagation();
      current.onescape();
      return true;
    }
    return false;
  });
  return {
    update(next: { onescape?: () => void; onkey?: KeyHandler }) {
      current = next;
    },
    destroy: close,
  };
}
