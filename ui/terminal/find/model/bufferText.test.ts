import { describe, expect, it } from 'vitest';
import { BufferText, type BufferLike, type CellLike, type LineLike } from './bufferText';

const COLUMNS = 10;

/** Rows of single-width characters; a row starting with "|" continues the row above (wrapped). */
function buffer(rows: string[]): BufferLike {
  const lines: LineLike[] = rows.map((row) => {
    const isWrapped = row.startsWith('|');
    const text = (isWrapped ? row.slice(1) : row).padEnd(COLUMNS, ' ');
    const cell = (x: number): CellLike | undefined =>
      x < COLUMNS ? { getChars: () => text[x] ?? '', getWidth: () => 1, getCode: () => text.charCodeAt(x) } : undefined;
    return {
      isWrapped,
      length: COLUMNS,
      translateToString: (trimRight = false) => (trimRight ? text.trimEnd() : text),
      getCell: cell,
    };
  });
  // As xterm.js's circular list does once the scrollback is full, rows past the end answer with other rows
  // (here for one more round only, so that reading past the end shows as a wrong count, not a hang).
  return { length: lines.length, getLine: (y) => (y < 0 || y >= 2 * lines.length ? undefined : lines[y % lines.length]) };
}

const textOf = (rows: string[]) => new BufferText(() => buffer(rows), () => COLUMNS);

describe('counting matches', () => {
  const rows = ['foo bar Fo', '|o baz', 'a.b a+b', 'FOOFOOFOO', 'fo', 'o'];

  it.each([
    // text, a match's cell, current, total
    ['foo', { x: 0, y: 0 }, 1, 5],
    // The match that runs over the wrap of rows 0 and 1.
    ['foo', { x: 8, y: 0 }, 2, 5],
    ['FOO', { x: 3, y: 3 }, 4, 5],
    // Characters of regular expressions are plain text.
    ['a.b', { x: 0, y: 2 }, 1, 1],
    ['a+b', { x: 4, y: 2 }, 1, 1],
    ['.', undefined, 0, 1],
    // Rows not wrapped onto each other are separate lines.
    ['fo o', undefined, 0, 0],
    ['fofo', undefined, 0, 0],
  ])('%s at %o is %i of %i', (text, at, current, total) => {
    expect(textOf(rows).count(text, at)).toEqual({ current, total });
  });

  it('counts overlapping occurrences once, as stepping through them finds them', () => {
    expect(textOf(['aaaa']).count('aa')).toEqual({ current: 0, total: 2 });
  });

  it('places a selection that is no match at no match', () => {
    expect(textOf(rows).count('foo', { x: 4, y: 0 })).toEqual({ current: 0, total: 5 });
  });

  it('reads the buffer again only after it changed', () => {
    let current = ['one'];
    let reads = 0;
    const text = new BufferText(
      () => {
        reads++;
        return buffer(current);
      },
      () => COLUMNS,
    );
    text.count('one');
    current = ['one one'];
    expect(text.count('one').total).toBe(1);
    text.invalidate();
    expect(text.count('one').total).toBe(2);
    expect(reads).toBeLessThanOrEqual(2);
  });
});

it('tells whether the text begins at a cell, in any case, also across a wrap', () => {
  const text = textOf(['xx abcdefg', '|hij']);
  expect(text.startsAt({ x: 3, y: 0 }, 'ABC')).toBe(true);
  expect(text.startsAt({ x: 8, y: 0 }, 'fgh')).toBe(true);
  expect(text.startsAt({ x: 4, y: 0 }, 'abc')).toBe(false);
  expect(text.startsAt({ x: 1, y: 1 }, 'ij')).toBe(true);
});
