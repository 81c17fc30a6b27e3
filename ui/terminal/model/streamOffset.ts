// Where a session's output stream stands in the terminal: the bytes of it the terminal has taken, as the
// host numbers them (UTF-8 bytes since the shell's spawn). A checkpoint made now holds everything before
// `value`; a page that takes the shell back asks the host for what follows. Pieces of the stream may end
// inside a character: those bytes are not counted yet, so a checkpoint never ends in half a character.

/** Bytes a UTF-8 sequence takes by its lead byte; 0 for a continuation byte, 1 for anything else. */
function sequenceLength(byte: number): number {
  if ((byte & 0xc0) === 0x80) return 0;
  if ((byte & 0xe0) === 0xc0) return 2;
  if ((byte & 0xf0) === 0xe0) return 3;
  if ((byte & 0xf8) === 0xf0) return 4;
  return 1;
}

/** How many bytes at the end of `bytes` begin a character that is not complete yet. */
export function incompleteTail(bytes: readonly number[]): number {
  for (let back = 1; back <= Math.min(3, bytes.length); back++) {
    const length = sequenceLength(bytes[bytes.length - back] ?? 0);
    if (length === 0) continue;
    return length > back ? back : 0;
  }
  return 0;
}

/** The UTF-8 length of a text, a lone surrogate counted as the replacement character the host makes of it. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

export class StreamOffset {
  private total: number;
  /** The last few bytes taken, to find a character cut between two pieces. */
  private recent: number[] = [];
  private tail = 0;

  constructor(start = 0) {
    this.total = start;
  }

  /** The offset just after the last whole character taken. */
  get value(): number {
    return this.total - this.tail;
  }

  /** Every byte taken, a cut character's first bytes included. */
  get taken(): number {
    return this.total;
  }

  add(data: string | Uint8Array): void {
    if (typeof data === 'string') {
      // Text pieces hold whole characters.
      this.total += utf8Length(data);
      this.recent = [];
      this.tail = 0;
      return;
    }
    this.total += data.length;
    const last = Array.from(data.subarray(Math.max(0, data.length - 3)));
    this.recent = [...this.recent, ...last].slice(-3);
    this.tail = incompleteTail(this.recent);
  }

  /** The stream goes on from `offset` (a checkpoint's, or where the host's replay starts). */
  moveTo(offset: number): void {
    this.total = offset;
    this.recent = [];
    this.tail = 0;
  }
}
