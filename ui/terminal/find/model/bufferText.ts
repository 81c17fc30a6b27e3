// The terminal's buffer as the search addon reads it: logical lines (a row wrapped onto the next one is one
// line), compared without regard to case. Kept until the buffer changes, so that counting the matches of
// every keystroke reads each row once, not once per keystroke.

export interface CellLike {
  getChars(): string;
  getWidth(): number;
  getCode(): number;
}

export interface LineLike {
  readonly isWrapped: boolean;
  readonly length: number;
  translateToString(trimRight?: boolean): string;
  getCell(x: number): CellLike | undefined;
}

export interface BufferLike {
  readonly length: number;
  getLine(y: number): LineLike | undefined;
}

/** A cell of the buffer: column and row, the row counted from the first row of the scrollback. */
export interface CellPosition {
  x: number;
  y: number;
}

interface LogicalLine {
  /** Its first row. */
  row: number;
  /** Its text in lower case. */
  text: string;
}

/** Where the current match stands among all matches: `current` is 0 when no match is selected. */
export interface MatchCount {
  current: number;
  total: number;
}

export class BufferText {
  private lines: LogicalLine[] | null = null;

  constructor(
    private readonly buffer: () => BufferLike,
    private readonly columns: () => number,
  ) {}

  /** The buffer changed (output, a resize, the other screen): read it again when next asked. */
  invalidate(): void {
    this.lines = null;
  }

  /**
   * How many times the text occurs (counted from each line's start without overlapping, as stepping through
   * them finds them), and the ordinal of the match that begins at `at`, when given.
   */
  count(text: string, at?: CellPosition): MatchCount {
    const needle = text.toLowerCase();
    if (needle === '') return { current: 0, total: 0 };
    const lines = this.logicalLines();
    const line = at === undefined ? -1 : this.lineIndexOf(at.y);
    const offset = line < 0 || at === undefined ? -1 : this.stringOffset(lines[line]?.row ?? 0, at);
    let total = 0;
    let current = 0;
    for (let i = 0; i < lines.length; i++) {
      const haystack = lines[i]?.text ?? '';
      for (let found = haystack.indexOf(needle); found >= 0; found = haystack.indexOf(needle, found + needle.length)) {
        total++;
        if (i < line || (i === line && found <= offset)) current = total;
      }
    }
    // A selection that is no match of the text (the user's own) stands at no match.
    if (line >= 0 && !this.startsAt(at ?? { x: 0, y: 0 }, text)) current = 0;
    return { current, total };
  }

  /** Whether the text, compared without regard to case, begins at that cell. */
  startsAt(at: CellPosition, text: string): boolean {
    const index = this.lineIndexOf(at.y);
    const line = this.logicalLines()[index];
    if (line === undefined) return false;
    return line.text.startsWith(text.toLowerCase(), this.stringOffset(line.row, at));
  }

  private logicalLines(): LogicalLine[] {
    this.lines ??= readLogicalLines(this.buffer());
    return this.lines;
  }

  /** The logical line that holds the row; -1 when there is none. */
  private lineIndexOf(row: number): number {
    const lines = this.logicalLines();
    let low = 0;
    let high = lines.length - 1;
    let found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if ((lines[middle]?.row ?? 0) <= row) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return found;
  }

  /** The cell's offset in its logical line's text, counted as the search addon counts it. */
  private stringOffset(firstRow: number, at: CellPosition): number {
    const buffer = this.buffer();
    const columns = this.columns();
    let cols = (at.y - firstRow) * columns + at.x;
    let offset = 0;
    let y = firstRow;
    let line = buffer.getLine(y);
    while (cols > 0 && line !== undefined) {
      for (let x = 0; x < cols && x < columns; x++) {
        const cell = line.getCell(x);
        if (cell === undefined) break;
        // A wide character's second cell adds nothing; an empty cell reads as a blank.
        if (cell.getWidth() !== 0) offset += cell.getCode() === 0 ? 1 : cell.getChars().length;
      }
      y++;
      line = y < buffer.length ? buffer.getLine(y) : undefined;
      if (line?.isWrapped !== true) break;
      cols -= columns;
    }
    return offset;
  }
}

/** Every logical line of the buffer, in the search addon's reading: trailing blanks of its last row dropped. */
function readLogicalLines(buffer: BufferLike): LogicalLine[] {
  const lines: LogicalLine[] = [];
  let current: LogicalLine | null = null;
  // Bounded by the length: once the scrollback is full, xterm.js's circular list answers every row number.
  for (let y = 0; y < buffer.length; y++) {
    const line = buffer.getLine(y);
    if (line === undefined) break;
    const next = y + 1 < buffer.length ? buffer.getLine(y + 1) : undefined;
    const wrapsOn = next?.isWrapped === true;
    let text = line.translateToString(!wrapsOn);
    // A wide character that did not fit at the end of the row left an empty cell there.
    if (wrapsOn) {
      const last = line.getCell(line.length - 1);
      if (last !== undefined && last.getCode() === 0 && last.getWidth() === 1 && next.getCell(0)?.getWidth() === 2) {
        text = text.slice(0, -1);
      }
    }
    if (current === null || !line.isWrapped) {
      current = { row: y, text: '' };
      lines.push(current);
    }
    current.text += text.toLowerCase();
  }
  return lines;
}
