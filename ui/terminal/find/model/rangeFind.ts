// Find within some rows of the buffer (a command's output), which the search addon cannot be limited to.
// The same rules as the whole-buffer find: plain text without regard to case, a row wrapped onto the next
// one read as one line, occurrences counted from each line's start without overlapping; the range's first
// row starts a line and its last ends one, whatever wraps beyond them.
import type { BufferLike, CellPosition, MatchCount } from './bufferText';

/** Rows of the buffer, the last one up to `lastColumns` cells (null: all of it). */
export interface RowRange {
  first: number;
  last: number;
  lastColumns: number | null;
}

/** A match: its first cell and how many cells it covers, row ends included (as the terminal selects). */
export interface RangeMatch {
  start: CellPosition;
  length: number;
}

/** One UTF-16 unit of a line's lower-cased text and the cell it came from. */
interface Unit {
  x: number;
  y: number;
  width: number;
}

interface Line {
  text: string;
  units: Unit[];
}

/** The range's lines, read again only after the buffer changed or for another range. */
export class RangeText {
  private read: { range: RowRange; columns: number; lines: Line[] } | null = null;

  constructor(
    private readonly buffer: () => BufferLike,
    private readonly columns: () => number,
  ) {}

  invalidate(): void {
    this.read = null;
  }

  /** Every match of the text inside the range, in buffer order. */
  matches(range: RowRange, text: string): RangeMatch[] {
    const columns = this.columns();
    const read = this.read;
    const same =
      read !== null &&
      read.columns === columns &&
      read.range.first === range.first &&
      read.range.last === range.last &&
      read.range.lastColumns === range.lastColumns;
    const lines = same ? read.lines : readLines(this.buffer(), columns, range);
    this.read = { range: { ...range }, columns, lines };
    return linesMatches(lines, columns, text);
  }
}

/** Every match of the text inside the range, in buffer order. */
export function rangeMatches(buffer: BufferLike, columns: number, range: RowRange, text: string): RangeMatch[] {
  return linesMatches(readLines(buffer, columns, range), columns, text);
}

function linesMatches(lines: readonly Line[], columns: number, text: string): RangeMatch[] {
  const needle = text.toLowerCase();
  if (needle === '') return [];
  const matches: RangeMatch[] = [];
  for (const line of lines) {
    for (let found = line.text.indexOf(needle); found >= 0; found = line.text.indexOf(needle, found + needle.length)) {
      const first = line.units[found];
      const last = line.units[found + needle.length - 1];
      if (first === undefined || last === undefined) continue;
      matches.push({ start: { x: first.x, y: first.y }, length: (last.y - first.y) * columns + last.x + last.width - first.x });
    }
  }
  return matches;
}

function readLines(buffer: BufferLike, columns: number, range: RowRange): Line[] {
  const lines: Line[] = [];
  let current: Line | null = null;
  const last = Math.min(range.last, buffer.length - 1);
  for (let y = Math.max(0, range.first); y <= last; y++) {
    const row = buffer.getLine(y);
    if (row === undefined) break;
    if (current === null || !row.isWrapped) {
      current = { text: '', units: [] };
      lines.push(current);
    }
    const next = y < last ? buffer.getLine(y + 1) : undefined;
    const wrapsOn = next?.isWrapped === true;
    const width = y === range.last && range.lastColumns !== null ? Math.min(range.lastColumns, columns) : columns;
    for (let x = 0; x < width; x++) {
      const cell = row.getCell(x);
      if (cell === undefined) break;
      const cellWidth = cell.getWidth();
      // A wide character's second cell adds nothing.
      if (cellWidth === 0) continue;
      // A wide character that did not fit at the end of the row left an empty cell there.
      if (wrapsOn && x === columns - 1 && cell.getCode() === 0 && next.getCell(0)?.getWidth() === 2) continue;
      const chars = (cell.getCode() === 0 ? ' ' : cell.getChars()).toLowerCase();
      current.text += chars;
      for (let i = 0; i < chars.length; i++) current.units.push({ x, y, width: cellWidth });
    }
    // Blanks at a line's end are the empty rest of its row, not text.
    if (!wrapsOn) {
      const kept = current.text.trimEnd().length;
      current.text = current.text.slice(0, kept);
      current.units.length = kept;
    }
  }
  return lines;
}

const before = (a: CellPosition, b: CellPosition) => a.y < b.y || (a.y === b.y && a.x < b.x);

/**
 * The match to go to: forward, the first that begins at or after `from`; backwards, the last that begins
 * before it; past either end, around to the other. Without `from`, the first or the last. -1 without matches.
 */
export function stepIndex(matches: readonly RangeMatch[], from: CellPosition | undefined, backwards: boolean): number {
  if (matches.length === 0) return -1;
  if (from === undefined) return backwards ? matches.length - 1 : 0;
  if (backwards) {
    for (let i = matches.length - 1; i >= 0; i--) {
      const match = matches[i];
      if (match !== undefined && before(match.start, from)) return i;
    }
    return matches.length - 1;
  }
  const index = matches.findIndex((match) => !before(match.start, from));
  return index < 0 ? 0 : index;
}

/** Where the match at `index` stands among them, as the bar shows it. */
export function rangeCount(matches: readonly RangeMatch[], index: number): MatchCount {
  return { current: index < 0 ? 0 : index + 1, total: matches.length };
}
