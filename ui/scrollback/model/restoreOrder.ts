// The order in which restored terminals read and parse their saved text at start. Reading and parsing a full
// saved text takes a terminal a good part of a second; twenty of them side by side hold back every prompt.
// The lead (the terminal the user looks at) goes first and alone; the others wait until its shell has
// printed, then go one at a time in the order they asked. A lead with nothing saved holds no one back: the
// start restores nothing worth an order. Nothing waits for ever: a lead that never prints lets the others go
// after a while. Plain logic: the timer and the clock are handed in.
import { MutableDisposable, type SetTimer } from '../../common/lifecycle';

/** From the lead's choice: the others go then even when its shell has printed nothing. */
export const LEAD_WAIT_MS = 3000;
/** A saved text is written in pieces of this many UTF-16 units, so that no long task holds the page. */
export const RESTORE_SLICE = 32_768;

export interface RestoreOrderDeps {
  setTimer: SetTimer;
  /** Milliseconds on a steady clock. */
  now(): number;
  /**
   * The lead had nothing saved: the others' texts (most likely none either) can be read all together, to be
   * parsed one at a time. After a lead's restore they are read in turn: a text read is decoded by the page
   * at once, and twenty of them would hold back the lead's prompt on its way to the screen.
   */
  nothingToLead?(): void;
}

/** How long a terminal's saved text took: from its turn to its text parsed, on the steady clock. */
export interface RestoreTime {
  id: string;
  start: number;
  end: number;
}

/** Lets the next terminal go; `restored`: it had saved text. Later calls do nothing. */
export type ReleaseTurn = (restored: boolean) => void;

export class RestoreOrder {
  private lead: string | null = null;
  private leadPrinted = false;
  private busy = false;
  private readonly waiting: (() => void)[] = [];
  private readonly wait = new MutableDisposable();
  private readonly times: RestoreTime[] = [];

  constructor(private readonly deps: RestoreOrderDeps) {}

  /** The terminal whose prompt should come first; the first choice stands. */
  setLead(id: string | undefined): void {
    if (this.lead !== null || id === undefined) return;
    this.lead = id;
    this.wait.value = this.deps.setTimer(LEAD_WAIT_MS, () => this.open());
  }

  /** The lead's shell has shown its first output, or will show none (it failed, ended or was closed). */
  printed(id: string): void {
    if (id === this.lead) this.open();
  }

  /** Resolves when this terminal may write its saved text; a turn is released once that text is parsed. */
  turn(id: string): Promise<ReleaseTurn> {
    // Asked before any lead was chosen: the first to ask leads.
    this.setLead(id);
    if (id === this.lead && !this.leadPrinted) {
      return Promise.resolve(
        this.timed(id, (restored) => {
          if (restored) return;
          this.deps.nothingToLead?.();
          this.open();
        }),
      );
    }
    return new Promise((granted) => {
      this.waiting.push(() => {
        this.busy = true;
        granted(
          this.timed(id, () => {
            this.busy = false;
            this.next();
          }),
        );
      });
      this.next();
    });
  }

  /** The restores done so far (with saved text), in the order they finished. */
  restoreTimes(): readonly RestoreTime[] {
    return this.times;
  }

  private timed(id: string, release: (restored: boolean) => void): ReleaseTurn {
    const start = this.deps.now();
    let released = false;
    return (restored) => {
      if (released) return;
      released = true;
      if (restored) this.times.push({ id, start, end: this.deps.now() });
      release(restored);
    };
  }

  private open(): void {
    if (this.leadPrinted) return;
    this.leadPrinted = true;
    this.wait.dispose();
    this.next();
  }

  private next(): void {
    if (!this.leadPrinted || this.busy) return;
    this.waiting.shift()?.();
  }
}

/** The text in pieces of at most `size` units (one more where a piece would end between a surrogate pair). */
export function slices(text: string, size = RESTORE_SLICE): string[] {
  const pieces: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + size);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end++;
    pieces.push(text.slice(at, end));
    at = end;
  }
  return pieces;
}
