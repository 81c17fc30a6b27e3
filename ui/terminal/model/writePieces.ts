// xterm.js parses each write whole before it looks at the clock, so one large write holds the page's
// thread for as long as it takes: a key pressed meanwhile, and the frame that would show it, wait behind
// it. Output is handed over in pieces, each cut where no character is split, so the parser yields between
// them as it does between small writes.

/** Units (UTF-8 bytes or UTF-16 code units) per piece: a few milliseconds of parsing. */
export const WRITE_PIECE = 32 * 1024;

function isContinuationByte(byte: number | undefined): boolean {
  return byte !== undefined && (byte & 0xc0) === 0x80;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** Where the piece starting at start ends: at most size units on, moved back so no character is split. */
function pieceEnd(data: string | Uint8Array, start: number, size: number): number {
  let end = start + size;
  if (end >= data.length) return data.length;
  if (typeof data === 'string') {
    if (end - 1 > start && isHighSurrogate(data.charCodeAt(end - 1))) end--;
  } else {
    // A UTF-8 character is at most four bytes: its lead byte lies within three bytes before the cut.
    let back = end;
    while (back > end - 3 && back > start + 1 && isContinuationByte(data[back])) back--;
    if (!isContinuationByte(data[back])) end = back;
  }
  return end;
}

export function writePieces(data: string, size?: number): string[];
export function writePieces(data: Uint8Array, size?: number): Uint8Array[];
export function writePieces(data: string | Uint8Array, size?: number): (string | Uint8Array)[];
export function writePieces(data: string | Uint8Array, size = WRITE_PIECE): (string | Uint8Array)[] {
  if (data.length <= size) return [data];
  const pieces: (string | Uint8Array)[] = [];
  for (let start = 0; start < data.length; ) {
    const end = pieceEnd(data, start, size);
    pieces.push(typeof data === 'string' ? data.slice(start, end) : data.subarray(start, end));
    start = end;
  }
  return pieces;
}
