// The find bar: one for the window, over the layout area. It searches whichever terminal is active at each
// step, as the user types and on Enter, Shift+Enter and its arrows, and shows where the match stands.
import type { FindResult } from '../../terminal/find/model/terminalFind';

export interface FindBarState {
  readonly open: boolean;
  /** Kept while the bar is closed: it shows again when reopened. */
  readonly text: string;
  /** "3 of 17", "No results", or empty before a search. */
  readonly status: string;
  /** The user's choice to search only the last command's output; kept while unavailable. */
  readonly lastOutputOnly: boolean;
  /** Whether the active terminal has a finished command with marks, which the choice needs. */
  readonly lastOutputAvailable: boolean;
}

export interface FindBarSearch {
  find(text: string, backwards?: boolean, lastOutputOnly?: boolean): FindResult;
  hasLastOutput(): boolean;
}

export interface FindBarDeps {
  /** The find of the active terminal (the selected tab of the active tab set), taken anew at every call. */
  activeSearch(): FindBarSearch | undefined;
  /** Gives the keyboard to the active terminal, if there is one. */
  focusActiveTerminal(): void;
}

export const NO_RESULTS = 'No results';

export function findStatus({ found, count }: FindResult): string {
  if (!found) return NO_RESULTS;
  return count.current > 0 ? `${String(count.current)} of ${String(count.total)}` : '';
}

export class FindBar {
  private state: FindBarState = { open: false, text: '', status: '', lastOutputOnly: false, lastOutputAvailable: false };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: FindBarDeps) {}

  readonly getState = (): FindBarState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get isOpen(): boolean {
    return this.state.open;
  }

  /** Opens the bar; nothing is searched until the user types or steps. An open bar stays as it is. */
  openBar(): void {
    if (!this.state.open) this.update({ open: true, status: '', lastOutputAvailable: this.available() });
  }

  /** The active terminal may have changed or finished a command: whether the choice applies, anew. */
  refresh(): void {
    const lastOutputAvailable = this.available();
    if (lastOutputAvailable !== this.state.lastOutputAvailable) this.update({ lastOutputAvailable });
  }

  /** "Last command only" was switched: the text is searched again where it now applies. */
  limitToLastOutput(on: boolean): void {
    this.update({ lastOutputOnly: on });
    this.findInActiveTerminal(this.state.text);
  }

  closeFindBar(): void {
    this.update({ open: false });
    this.deps.focusActiveTerminal();
  }

  /** The field changed: the new text is searched forward from the current match. */
  change(text: string): void {
    this.update({ text });
    this.findInActiveTerminal(text);
  }

  /** Enter, Shift+Enter and the arrow buttons. */
  step(backwards: boolean): void {
    this.findInActiveTerminal(this.state.text, backwards);
  }

  findInActiveTerminal(text: string, backwards = false): void {
    const search = this.deps.activeSearch();
    const lastOutputAvailable = search?.hasLastOutput() === true;
    if (search === undefined || text === '') {
      this.update(text === '' ? { status: '', lastOutputAvailable } : { lastOutputAvailable });
      return;
    }
    const lastOutputOnly = this.state.lastOutputOnly && lastOutputAvailable;
    this.update({ status: findStatus(search.find(text, backwards, lastOutputOnly)), lastOutputAvailable });
  }

  private available(): boolean {
    return this.deps.activeSearch()?.hasLastOutput() === true;
  }

  private update(change: Partial<FindBarState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}

/** A box on the page, in the page's coordinates. */
export interface Box {
  readonly top: number;
  readonly right: number;
}

/** The find bar's offsets inside the layout area. */
export interface FindBarPlace {
  readonly top: number;
  readonly right: number;
}

export const FIND_BAR_GAP = { top: 8, right: 16 } as const;

/**
 * Over the top right corner of the active tab set's content, below its strip: the strips keep their
 * buttons, the neighbouring tab set's too. Without an active tab set, the layout area's corner.
 */
export function findBarPlace(area: Box, content: Box | null): FindBarPlace {
  if (content === null) return { ...FIND_BAR_GAP };
  return {
    top: Math.max(0, content.top - area.top) + FIND_BAR_GAP.top,
    right: Math.max(0, area.right - content.right) + FIND_BAR_GAP.right,
  };
}
