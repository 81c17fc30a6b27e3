// A terminal's find: the search addon's find next and find previous, with no options, and a small layer
// where the addon's behaviour departs from the rules the find bar follows.
//
// The rules: plain text without regard to case over the whole buffer, wrapped rows as one line; a match
// becomes the selection and a match out of view is scrolled to the middle row; no match clears the
// selection. Find next starts at the selection's end for a repeated text and at its start for a changed
// one; find previous at the selection's start. Either records the text as the terminal's last search.
//
// | Case                                              | Addon                               | Rule                         |
// |---------------------------------------------------|-------------------------------------|------------------------------|
// | Find previous, changed text, a match begins at     | takes it                            | takes it                     |
// | the selection's start                              |                                     |                              |
// | Find previous, changed text, no match at the       | takes the first match after the     | searches backwards from the  |
// | selection's start but one later in its line        | selection's start in that line      | selection's end              |
// | Every other case                                   | as the rule                         |                              |
//
// Limited to the last command's output, the layer searches those rows itself (rangeFind.ts), by the same
// rules, going around within them.
import type { BufferText, CellPosition, MatchCount } from './bufferText';
import { rangeCount, stepIndex, type RangeText, type RowRange } from './rangeFind';

export interface SearchAddonLike {
  findNext(text: string): boolean;
  findPrevious(text: string): boolean;
}

export interface SelectionPosition {
  start: CellPosition;
  end: CellPosition;
}

/** What the layer needs of the terminal besides the addon. */
export interface FindTerminal {
  selectionPosition(): SelectionPosition | undefined;
  select(column: number, row: number, length: number): void;
  clearSelection(): void;
  /** Makes the addon take its next search for a repeat of this text (its own record is private). */
  recordAddonSearch(text: string): void;
  /** Whether a command has finished whose output is still in the buffer. */
  hasLastCommand(): boolean;
  /** The rows of its output; null when it printed nothing. */
  lastOutputRange(): RowRange | null;
  /** Scrolls a row that is out of view to the view's middle. */
  reveal(row: number): void;
}

export interface FindResult {
  found: boolean;
  /** Where the selected match stands among all matches of the text in the buffer. */
  count: MatchCount;
}

export class TerminalFind {
  private lastText: string | undefined;
  /** Whether the last search was limited to the last command's output: a change of scope is a new search. */
  private lastLimited = false;

  constructor(
    private readonly addon: SearchAddonLike,
    private readonly terminal: FindTerminal,
    private readonly text: BufferText,
    private readonly ranges: RangeText,
  ) {}

  /** Whether a search can be limited to the last command's output. */
  hasLastOutput(): boolean {
    return this.terminal.hasLastCommand();
  }

  /**
   * Find next (or previous, `backwards`), in the last command's output only with `lastOutputOnly` (nothing
   * is found without one); an empty text searches nothing.
   */
  find(text: string, backwards = false, lastOutputOnly = false): FindResult {
    if (text === '') return { found: false, count: { current: 0, total: 0 } };
    if (lastOutputOnly) return this.findInLastOutput(text, backwards);
    const found = backwards ? this.previous(text) : this.addon.findNext(text);
    this.lastText = text;
    this.lastLimited = false;
    return { found, count: found ? this.text.count(text, this.terminal.selectionPosition()?.start) : { current: 0, total: 0 } };
  }

  /** The buffer changed: matches are counted anew. */
  bufferChanged(): void {
    this.text.invalidate();
    this.ranges.invalidate();
  }

  private findInLastOutput(text: string, backwards: boolean): FindResult {
    const range = this.terminal.lastOutputRange();
    const matches = range === null ? [] : this.ranges.matches(range, text);
    const selection = this.terminal.selectionPosition();
    const repeated = text === this.lastText && this.lastLimited;
    // As over the whole buffer: a repeated text steps past the selection, a changed one may take it.
    const from = selection === undefined ? undefined : repeated === backwards ? selection.start : selection.end;
    const index = stepIndex(matches, from, backwards);
    this.lastText = text;
    this.lastLimited = true;
    const match = matches[index];
    if (match === undefined) {
      this.terminal.clearSelection();
      return { found: false, count: { current: 0, total: 0 } };
    }
    this.terminal.reveal(match.start.y);
    this.terminal.select(match.start.x, match.start.y, match.length);
    return { found: true, count: rangeCount(matches, index) };
  }

  private previous(text: string): boolean {
    const selection = this.terminal.selectionPosition();
    if (selection === undefined || text === this.lastText) return this.addon.findPrevious(text);
    // A changed text: the addon's find next starts at the selection's start and takes the match there.
    if (this.text.startsAt(selection.start, text)) return this.addon.findNext(text);
    // Otherwise backwards from the selection's end: the addon's repeated search from a selection there.
    this.terminal.recordAddonSearch(text);
    this.terminal.select(selection.end.x, selection.end.y, 1);
    return this.addon.findPrevious(text);
  }
}
