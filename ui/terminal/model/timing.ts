// What a terminal records about its timing while a benchmark has switched measurement on, and how a key's
// way to the screen is read from it. The records are kept in the page; the reading runs anywhere.

export type TimingRecord =
  /**
   * A key-down reached the terminal at t. stamp is the event's own time stamp, which WebKitGTK derives from
   * the X server's clock: it can lie tens of milliseconds off the page's clock, so it is kept only for looking.
   */
  | { kind: 'key'; t: number; key: string; stamp?: number }
  /**
   * The terminal finished parsing a write; data holds at most its first 64 characters, hits how often
   * the watched text (the `watch` property of the record list) occurs in all of it.
   */
  | { kind: 'parsed'; t: number; data: string; length: number; hits?: number }
  /** The renderer drew rows, inside a display frame. */
  | { kind: 'drawn'; t: number }
  /** The first task after that frame: the frame has been painted by then. */
  | { kind: 'painted'; t: number };

/** The global a benchmark sets to an empty list to switch measurement on. */
export const TIMING_GLOBAL = '__KAVRO_TIMING__';

export interface KeyLatency {
  key: string;
  /** Milliseconds from the key event to the end of parsing of its echo, to the frame drawing it, and to the end of that frame. */
  parsed: number;
  drawn: number;
  painted: number;
}

/**
 * Follows every printable key to the frame that shows its echo: the first parsed output holding the
 * key's character (keys are matched in order, so echoes coalesced into one write are told apart), the
 * next frame drawn after that, and the end of that frame. Keys whose echo never came are left out.
 */
export function keyLatencies(records: readonly TimingRecord[]): KeyLatency[] {
  interface Pending {
    key: string;
    t: number;
    parsed?: number;
    drawn?: number;
  }
  const waiting: Pending[] = [];
  let parsed: Pending[] = [];
  let drawn: Pending[] = [];
  const done: KeyLatency[] = [];
  for (const record of records) {
    switch (record.kind) {
      case 'key':
        // Printable keys are named by their one character (a code point), others by a word.
        if (Array.from(record.key).length === 1) waiting.push({ key: record.key, t: record.t });
        break;
      case 'parsed':
        for (const char of record.data) {
          if (waiting[0]?.key !== char) continue;
          const key = waiting.shift();
          if (key !== undefined) parsed.push({ ...key, parsed: record.t });
        }
        break;
      case 'drawn':
        drawn = drawn.concat(parsed.map((key) => ({ ...key, drawn: record.t })));
        parsed = [];
        break;
      case 'painted':
        for (const key of drawn) {
          done.push({
            key: key.key,
            parsed: (key.parsed ?? record.t) - key.t,
            drawn: (key.drawn ?? record.t) - key.t,
            painted: record.t - key.t,
          });
        }
        drawn = [];
        break;
    }
  }
  return done;
}

/** Times from each key to the end of parsing of the first later write that holds the watched text. */
export function watchedLatencies(records: readonly TimingRecord[], key: string): number[] {
  const out: number[] = [];
  let pending: number[] = [];
  for (const record of records) {
    if (record.kind === 'key' && record.key === key) pending.push(record.t);
    if (record.kind === 'parsed' && (record.hits ?? 0) > 0) {
      // One echo per key: a write that holds n of them answers the n oldest keys.
      const answered = pending.slice(0, record.hits);
      pending = pending.slice(answered.length);
      for (const t of answered) out.push(record.t - t);
    }
  }
  return out;
}

/** The q-quantile (0 to 1) by the nearest-rank method; NaN for no values. */
export function quantile(values: readonly number[], q: number): number {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.min(sorted.length, Math.max(1, Math.ceil(q * sorted.length)));
  return sorted[rank - 1] ?? NaN;
}
