// Joins a terminal's find layer (model/terminalFind.ts) to xterm.js and its search addon.
import type { SearchAddon } from '@xterm/addon-search';
import type { Terminal } from '@xterm/xterm';
import { DisposableStore, type Disposable } from '../../common/lifecycle';
import { BufferText } from './model/bufferText';
import { TerminalFind } from './model/terminalFind';
import { recordSearchTerm } from '../xtermInternals';

export function xtermFind(raw: Terminal, addon: SearchAddon): { find: TerminalFind } & Disposable {
  const text = new BufferText(
    () => raw.buffer.active,
    () => raw.cols,
  );
  const find = new TerminalFind(
    addon,
    {
      selectionPosition: () => raw.getSelectionPosition(),
      select: (column, row, length) => raw.select(column, row, length),
      // The addon keeps the text of its last search in private state; the layer sets it where a rule needs it.
      recordAddonSearch: (term) => recordSearchTerm(addon, term),
    },
    text,
  );
  const disposables = new DisposableStore();
  const changed = () => text.invalidate();
  disposables.add(raw.onWriteParsed(changed));
  disposables.add(raw.onResize(changed));
  disposables.add(raw.buffer.onBufferChange(changed));
  return { find, dispose: () => disposables.dispose() };
}
