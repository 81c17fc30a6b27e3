// What the find test page (findHarness.ts) offers a browser test.
import type { FindResult } from '../find/model/terminalFind';

export interface FindControl {
  write(data: string): Promise<void>;
  resize(cols: number, rows: number): void;
  find(text: string, backwards: boolean, lastOutputOnly?: boolean): FindResult;
  /** The selection's first cell and its text; null without one. */
  selection(): { x: number; y: number; text: string } | null;
  select(column: number, row: number, length: number): void;
  clearSelection(): void;
  /** The first buffer row in view. */
  viewportY(): number;
  scrollToLine(line: number): void;
}
