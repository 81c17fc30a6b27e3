// Which hidden terminals let their xterm.js terminal go and keep only its serialized text: 5000 lines of
// scrollback hold some 10 MB in xterm.js's cells, and a few hundred KB as text. A terminal is let go once it
// has been hidden and quiet for a while; it is made anew from the text when it is shown or written to again.
// Plain logic: the terminals are described to it, the caller lets them go.

/** Hidden this long, and nothing written to it for this long, a terminal is let go. */
export const LET_GO_AFTER_MS = 10_000;
/** How often the terminals are looked at. */
export const LET_GO_CHECK_MS = 5_000;

export interface LetGoCandidate {
  readonly id: string;
  /** In the window and in front: the user sees it. */
  readonly shown: boolean;
  /** Its xterm.js terminal is gone already. */
  readonly letGo: boolean;
  /** When it was last written to (ms, the same clock as `now`); 0 never. */
  readonly lastWriteAt: number;
  /** When it was last made anew from its text (ms, the same clock); 0 never. Woken early and not shown, it
   * waits the whole time again before it lets go, as a tab just hidden does. */
  readonly lastWakeAt: number;
  /** Its session is between states (its saved text being written, its shell being taken back). */
  readonly busy: boolean;
}

export type KeepReason = 'shown' | 'let go' | 'busy' | 'hidden lately' | 'written lately' | 'woken lately';

/** Why the terminal keeps its xterm.js terminal now; null when it may let it go. */
export function keepReason(candidate: LetGoCandidate, hiddenSince: number, now: number): KeepReason | null {
  if (candidate.shown) return 'shown';
  if (candidate.letGo) return 'let go';
  if (candidate.busy) return 'busy';
  if (now - hiddenSince < LET_GO_AFTER_MS) return 'hidden lately';
  if (now - candidate.lastWriteAt < LET_GO_AFTER_MS) return 'written lately';
  if (now - candidate.lastWakeAt < LET_GO_AFTER_MS) return 'woken lately';
  return null;
}

/** Remembers since when each terminal has been hidden, from one look to the next. */
export class LetGoWatch {
  private readonly hiddenSince = new Map<string, number>();

  /** The terminals that may be let go now, in the order given. */
  due(now: number, candidates: readonly LetGoCandidate[]): string[] {
    const seen = new Set<string>();
    const due: string[] = [];
    for (const candidate of candidates) {
      seen.add(candidate.id);
      if (candidate.shown) {
        this.hiddenSince.delete(candidate.id);
        continue;
      }
      const since = this.hiddenSince.get(candidate.id) ?? now;
      this.hiddenSince.set(candidate.id, since);
      if (keepReason(candidate, since, now) === null) due.push(candidate.id);
    }
    // Closed tabs are forgotten.
    for (const id of [...this.hiddenSince.keys()]) if (!seen.has(id)) this.hiddenSince.delete(id);
    return due;
  }
}
