import { describe, expect, it } from 'vitest';
import { correctedColumns, fitGrid, paneIsFittable, type FitInput } from './fit';

const base: FitInput = {
  width: 1000,
  height: 640,
  viewPadding: { top: 0, right: 0, bottom: 0, left: 0 },
  cellWidth: 8.4375,
  cellHeight: 16,
  scrollback: 5000,
};

describe('fitting the grid to the pane', () => {
  it.each<[string, Partial<FitInput>, { cols: number; rows: number } | null]>([
    ['a usual pane', {}, { cols: 116, rows: 40 }],
    ['fractions of pixels are cut off', { width: 1000.9, height: 655.99 }, { cols: 116, rows: 40 }],
    ['the scroll bar reserve decides a column', { width: 14 + 8.4375 * 32 }, { cols: 32, rows: 40 }],
    ['one pixel less loses it', { width: 14 + 8.4375 * 32 - 1 }, { cols: 31, rows: 40 }],
    ['no reserve without scrollback', { width: 8.4375 * 32, scrollback: 0 }, { cols: 32, rows: 40 }],
    ['the view padding is taken off', { viewPadding: { top: 10, right: 3, bottom: 6, left: 5 } }, { cols: 115, rows: 39 }],
    ['never fewer than 2 columns', { width: 5 }, { cols: 2, rows: 40 }],
    ['a negative width counts as 0', { width: -20 }, { cols: 2, rows: 40 }],
    ['never fewer than 1 row', { height: 3 }, { cols: 116, rows: 1 }],
    ['unknown cell width', { cellWidth: 0 }, null],
    ['unknown cell height', { cellHeight: 0 }, null],
  ])('%s', (_name, change, expected) => {
    expect(fitGrid({ ...base, ...change })).toEqual(expected);
  });

  it.each<[number, number, boolean]>([
    [10, 10, true],
    [9.99, 500, false],
    [500, 9, false],
    [0, 0, false],
  ])('a pane of %d x %d is fitted: %s', (width, height, fittable) => {
    expect(paneIsFittable(width, height)).toBe(fittable);
  });
});

describe('correcting a grid that sticks out of the pane', () => {
  // Rows from x = 6, 8 px per column.
  const rows = (cols: number) => ({ rowsRight: 6 + cols * 8, rowsWidth: cols * 8, cols });

  it.each<[string, ReturnType<typeof rows> & { containerRight: number; scrollBarWidth: number }, number | null]>([
    ['a grid that fits', { ...rows(100), containerRight: 900, scrollBarWidth: 0 }, null],
    ['an overflow of exactly 2 px', { ...rows(100), containerRight: 804, scrollBarWidth: 0 }, null],
    ['an overflow of 2.5 px', { ...rows(100), containerRight: 803.5, scrollBarWidth: 0 }, 99],
    ['an overflow of 9 px', { ...rows(100), containerRight: 797, scrollBarWidth: 0 }, 98],
    ['a scroll bar that covers the last columns', { ...rows(100), containerRight: 820, scrollBarWidth: 17 }, 99],
    ['a large overflow stops at 10 columns', { ...rows(100), containerRight: 50, scrollBarWidth: 0 }, 10],
    ['a grid of 11 columns', { ...rows(11), containerRight: 60, scrollBarWidth: 0 }, 10],
    ['a grid of 10 columns is left', { ...rows(10), containerRight: 20, scrollBarWidth: 0 }, null],
    ['a grid of 4 columns is left', { ...rows(4), containerRight: 10, scrollBarWidth: 0 }, null],
  ])('%s', (_name, input, expected) => {
    expect(correctedColumns(input)).toBe(expected);
  });
});
