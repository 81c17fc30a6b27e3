// A test page, never part of the product: one terminal as the product makes it (its find layer over the
// search addon included), written to and searched by a browser test through window.__KAVRO_FIND__.
import '@xterm/xterm/css/xterm.css';
import { toDisposable } from '../../common/lifecycle';
import { DEFAULT_TERMINAL_LOOK } from '../model/options';
import { XtermTerminal } from '../xtermTerminal';
import type { FindControl } from './findControl';


const term = new XtermTerminal(
  {
    ...DEFAULT_TERMINAL_LOOK,
    fontSize: 13,
    cursorBlink: false,
    palette: {},
    onLink: () => undefined,
    onClipboardWrite: () => undefined,
  },
  (ms, fn) => {
    const timer = window.setTimeout(fn, ms);
    return toDisposable(() => window.clearTimeout(timer));
  },
);
const container = document.createElement('div');
container.style.cssText = 'width: 900px; height: 400px;';
document.body.appendChild(container);
term.open(container);

const control: FindControl = {
  write: (data) => new Promise((resolve) => term.write(data, resolve)),
  resize: (cols, rows) => term.resize(cols, rows),
  find: (text, backwards, lastOutputOnly) => term.search.find(text, backwards, lastOutputOnly),
  selection: () => {
    const position = term.raw.getSelectionPosition();
    return position === undefined ? null : { ...position.start, text: term.raw.getSelection() };
  },
  select: (column, row, length) => term.select(column, row, length),
  clearSelection: () => term.clearSelection(),
  viewportY: () => term.raw.buffer.active.viewportY,
  scrollToLine: (line) => term.raw.scrollToLine(line),
};
(window as unknown as { __KAVRO_FIND__: FindControl }).__KAVRO_FIND__ = control;
