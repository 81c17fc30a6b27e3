// Detects web links in a terminal's buffer with the pure matcher: the line under the pointer is read
// together with the lines wrapped onto it, and every match is mapped back to buffer cells.
import type { IBufferCell, IBufferLine, ILink, ILinkProvider, Terminal } from '@xterm/xterm';
import { findLinks } from './model/links';

/** How far a logical line is followed through its wrapped rows, in cells, each way. */
const MAX_WINDOW_CELLS = 2048;

interface CellAt {
  x: number;
  y: number;
  width: number;
}

/** The text of rows top..bottom and, per UTF-16 code unit, the cell it came from. */
function readRows(term: Terminal, top: number, bottom: number): { text: string; cells: CellAt[] } {
  const buffer = term.buffer.active;
  const cell: IBufferCell = buffer.getNullCell();
  let text = '';
  const cells: CellAt[] = [];
  for (let y = top; y <= bottom; y++) {
    const line = buffer.getLine(y);
    if (line === undefined) break;
    for (let x = 0; x < line.length; x++) {
      line.getCell(x, cell);
      const width = cell.getWidth();
      // The second half of a wide character.
      if (width === 0) continue;
      let chars = cell.getChars();
      if (chars === '') {
        // A wide character that did not fit leaves the last cell empty and continues on the next row.
        if (x === line.length - 1 && startsWithWideCharacter(buffer.getLine(y + 1), cell)) continue;
        chars = ' ';
      }
      text += chars;
      for (let i = 0; i < chars.length; i++) cells.push({ x, y, width });
    }
  }
  return { text, cells };
}

function startsWithWideCharacter(line: IBufferLine | undefined, cell: IBufferCell): boolean {
  if (line?.isWrapped !== true) return false;
  line.getCell(0, cell);
  return cell.getWidth() === 2;
}

/** The links of the logical line through buffer row `y` (0-based). */
export function linksAt(term: Terminal, y: number, activate: (url: string) => void): ILink[] {
  const buffer = term.buffer.active;
  const { cols } = term;
  let top = y;
  while (top > 0 && buffer.getLine(top)?.isWrapped === true && (y - top) * cols < MAX_WINDOW_CELLS) top--;
  let bottom = y;
  while (buffer.getLine(bottom + 1)?.isWrapped === true && (bottom - y) * cols < MAX_WINDOW_CELLS) bottom++;

  const { text, cells } = readRows(term, top, bottom);
  const links: ILink[] = [];
  for (const found of findLinks(text)) {
    const first = cells[found.index];
    const last = cells[found.index + found.text.length - 1];
    if (first === undefined || last === undefined) continue;
    links.push({
      // 1-based, end inclusive.
      range: { start: { x: first.x + 1, y: first.y + 1 }, end: { x: last.x + last.width, y: last.y + 1 } },
      text: found.text,
      activate: (_event, url) => activate(url),
    });
  }
  return links;
}

export function webLinkProvider(term: Terminal, activate: (url: string) => void): ILinkProvider {
  return {
    provideLinks(bufferLineNumber, callback) {
      const links = linksAt(term, bufferLineNumber - 1, activate);
      callback(links.length === 0 ? undefined : links);
    },
  };
}
