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
import type { BufferText, CellPosition, MatchCount } from './bufferText';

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
  /** Makes the addon take its next search for a repeat of this text (its own record is private). */
  recordAddonSearch(text: string): void;
}

export interface FindResult {
  found: boolean;
  /** Where the selected match stands among all matches of the text in the buffer. */
  count: MatchCount;
}

export class TerminalFind {
  private lastText: string | undefined;

  constructor(
    private readonly addon: SearchAddonLike,
    private readonly terminal: FindTerminal,
    private readonly text: BufferText,
  ) {}

  /** Find next (or previous, `backwards`); an empty text searches nothing. */
  find(text: string, backwards = false): FindResult {
    if (text === '') return { found: false, count: { current: 0, total: 0 } };
    const found = backwards ? this.previous(text) : this.addon.findNext(text);
    this.lastText = text;
    return { found, count: found ? this.text.count(text, this.terminal.selectionPosition()?.start) : { current: 0, total: 0 } };
  }

  /** The buffer changed: matches are counted anew. */
  bufferChanged(): void {
    this.text.invalidate();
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
