// A checkpoint is a terminal's serialized buffer with what a page needs to take its shell back: the byte of
// the output stream it reaches and the size the shell was last told. The host keeps the text as it is, so
// these travel at its head as an application-program command, which a terminal that meets it ignores.
// Stored files are untrusted: a head that does not read exactly is no head.

export interface CheckpointPlace {
  /** Bytes of the session's output stream the text holds. */
  offset: number;
  cols: number;
  rows: number;
}

export interface ReadCheckpoint {
  /** The text without its head. */
  text: string;
  /** Null for a text of an earlier release, or one cut at its head. */
  place: CheckpointPlace | null;
}

// eslint-disable-next-line no-control-regex -- the head is framed by escapes
const HEAD = /^\x1b_kavro-checkpoint 1 (\d{1,16}) (\d{1,5}) (\d{1,5})\x1b\\/;

export function writeCheckpoint(place: CheckpointPlace, text: string): string {
  return `\x1b_kavro-checkpoint 1 ${String(place.offset)} ${String(place.cols)} ${String(place.rows)}\x1b\\${text}`;
}

export function readCheckpoint(saved: string): ReadCheckpoint {
  const head = HEAD.exec(saved);
  if (head === null) return { text: saved, place: null };
  const [offset, cols, rows] = [head[1], head[2], head[3]].map(Number) as [number, number, number];
  const text = saved.slice(head[0].length);
  if (!Number.isSafeInteger(offset) || cols > 0xffff || rows > 0xffff) return { text, place: null };
  return { text, place: { offset, cols, rows } };
}
