// Sizing a terminal to its pane: the arithmetic, and the one function that every caller uses to fit a
// terminal and report its grid (pane refits, the tab drawing hook, font size changes). Measurements come
// in through a narrow interface so the rules run under test without a DOM.

/** Width kept free for the vertical scroll bar of a terminal with scrollback. */
export const SCROLL_BAR_RESERVE = 14;
/** Below this width or height a pane is hidden or collapsed: fitting it would shrink the grid to nothing. */
export const MIN_PANE_SIZE = 10;
/** The overflow correction never takes a grid below this many columns. */
export const MIN_CORRECTED_COLUMNS = 10;
/** Overflow that the correction leaves alone, in pixels. */
export const OVERFLOW_TOLERANCE = 2;

export interface Grid {
  cols: number;
  rows: number;
}

export interface Padding {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface FitInput {
  /** The container's laid-out size with its padding, in pixels (fractions allowed). */
  width: number;
  height: number;
  /** Padding of the terminal's own view inside the container. */
  viewPadding: Padding;
  /** Cell size in pixels, fractions included; 0 while not yet measured. */
  cellWidth: number;
  cellHeight: number;
  scrollback: number;
}

/** Whether a pane of this size is shown at all; smaller ones are not fitted. */
export function paneIsFittable(width: number, height: number): boolean {
  return width >= MIN_PANE_SIZE && height >= MIN_PANE_SIZE;
}

/** The grid that fills the container, or null while the cell size is unknown. */
export function fitGrid(input: FitInput): Grid | null {
  const { cellWidth, cellHeight, scrollback } = input;
  if (!(cellWidth > 0) || !(cellHeight > 0)) return null;
  const padding = input.viewPadding;
  const width = Math.max(0, Math.trunc(input.width));
  const height = Math.trunc(input.height);
  const reserve = scrollback === 0 ? 0 : SCROLL_BAR_RESERVE;
  const availableWidth = width - padding.left - padding.right - reserve;
  const availableHeight = height - padding.top - padding.bottom;
  return {
    cols: Math.max(2, Math.floor(availableWidth / cellWidth)),
    rows: Math.max(1, Math.floor(availableHeight / cellHeight)),
  };
}

export interface OverflowInput {
  /** Right edge and width of the drawn rows, in pixels. */
  rowsRight: number;
  rowsWidth: number;
  /** Right edge of the container. */
  containerRight: number;
  /** Width of the scroll bar of the terminal's scroll area; 0 without one. */
  scrollBarWidth: number;
  cols: number;
}

/**
 * Columns for a grid whose drawn rows stick out past the visible area, or null when it may stay: the fit
 * measures the pane with its padding while the rows start inside it, so a wide scroll bar can push the
 * last columns out of sight.
 */
export function correctedColumns(input: OverflowInput): number | null {
  const { rowsRight, rowsWidth, containerRight, scrollBarWidth, cols } = input;
  const overflow = rowsRight - (containerRight - scrollBarWidth);
  if (!(overflow > OVERFLOW_TOLERANCE) || cols <= MIN_CORRECTED_COLUMNS) return null;
  const cell = rowsWidth / cols;
  if (!(cell > 0)) return null;
  return Math.max(MIN_CORRECTED_COLUMNS, cols - Math.ceil(overflow / cell));
}

export interface Box {
  left: number;
  right: number;
  width: number;
  height: number;
}

/** What fitting needs of a terminal: its measurements, and a resize. */
export interface MeasuredTerminal {
  readonly cols: number;
  readonly rows: number;
  readonly scrollback: number;
  /** The laid-out box of the view's container, padding included; null without a view in one. */
  containerBox(): Box | null;
  /** Padding of the terminal's own view inside the container. */
  viewPadding(): Padding;
  /** Cell size in pixels, fractions included; 0 while not measured yet. */
  cellSize(): { width: number; height: number };
  /** The drawn rows; null when the renderer draws into a canvas. */
  drawnRowsBox(): Box | null;
  /** Width of the scroll bar of the terminal's scroll area; 0 without one. */
  scrollBarWidth(): number;
  /** `redraw` clears the renderer first, for a full redraw at the new size. */
  resize(cols: number, rows: number, redraw?: boolean): void;
}

export interface Fittable {
  readonly term: MeasuredTerminal;
  /** Reports the terminal's grid to the host, delayed and only when it changed. */
  scheduleResize(): void;
}

/**
 * Fits the terminal to its pane, corrects a grid that sticks out, and reports the size. A pane that is
 * hidden or collapsed (below 10 pixels either way) is left alone: its terminal keeps its size until shown.
 */
export function fitAndReport(session: Fittable): void {
  try {
    const { term } = session;
    const box = term.containerBox();
    if (box === null || !paneIsFittable(box.width, box.height)) return;
    const cell = term.cellSize();
    const grid = fitGrid({
      width: box.width,
      height: box.height,
      viewPadding: term.viewPadding(),
      cellWidth: cell.width,
      cellHeight: cell.height,
      scrollback: term.scrollback,
    });
    if (grid !== null && (grid.cols !== term.cols || grid.rows !== term.rows)) term.resize(grid.cols, grid.rows, true);
    const rows = term.drawnRowsBox();
    if (rows !== null) {
      const cols = correctedColumns({
        rowsRight: rows.right,
        rowsWidth: rows.width,
        containerRight: box.right,
        scrollBarWidth: term.scrollBarWidth(),
        cols: term.cols,
      });
      if (cols !== null) term.resize(cols, term.rows);
    }
    session.scheduleResize();
  } catch {
    // A view in the middle of being torn down or moved: the next refit catches up.
  }
}
