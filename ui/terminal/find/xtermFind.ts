// Joins a terminal's find layer (model/terminalFind.ts) to xterm.js and its search addon.
import type { SearchAddon } from '@xterm/addon-search';
import type { Terminal } from '@xterm/xterm';
import { DisposableStore, type Disposable } from '../../common/lifecycle';
import { BufferText } from './model/bufferText';
import { RangeText, type RowRange } from './model/rangeFind';
import { TerminalFind } from './model/terminalFind';
import { recordSearchTerm } from '../xtermInternals';

export function xtermFind(raw: Terminal, addon: SearchAddon, lastOutput: { hasLastCommand(): boolean; lastOutputRange(): RowRange | null }): { find: TerminalFind } & Disposable {
  const buffer = () => raw.buffer.active;
  const columns = () => raw.cols;
  const text = new BufferText(buffer, columns);
  const ranges = new RangeText(buffer, columns);
  const find = new TerminalFind(
    addon,
    {
      selectionPosition: () => raw.getSelectionPosition(),
      select: (column, row, length) => raw.select(column, row, length),
      clearSelection: () => raw.clearSelection(),
      // The addon keeps the text of its last search in private state; the layer sets it where a rule needs it.
      recordAddonSearch: (term) => recordSearchTerm(addon, term),
      hasLastCommand: () => lastOutput.hasLastCommand(),
      lastOutputRange: () => lastOutput.lastOutputRange(),
      reveal: (row) => {
        const top = raw.buffer.active.viewportY;
        if (row < top || row >= top + raw.rows) raw.scrollToLine(Math.max(0, row - Math.floor(raw.rows / 2)));
      },
    },
    text,
    ranges,
  );
  const disposables = new DisposableStore();
  const changed = () => find.bufferChanged();
  disposables.add(raw.onWriteParsed(changed));
  disposables.add(raw.onResize(changed));
  disposables.add(raw.buffer.onBufferChange(changed));
  return { find, dispose: () => disposables.dispose() };
}
