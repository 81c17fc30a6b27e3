// A test page, never part of the product: one terminal as the product makes it, written to and read by a
// browser test through window.__KAVRO_FIDELITY__ (fidelityControl.ts).
import '@xterm/xterm/css/xterm.css';
import { DEFAULT_TERMINAL_LOOK } from '../../model/options';
import { XtermTerminal } from '../../xtermTerminal';
import { missingParserInternals } from '../../xtermInternals';
import type { FidelityControl } from './fidelityControl';
import { toDisposable } from '../../../common/lifecycle';

const PALETTE = { background: '#102030', foreground: '#e0d0c0', red: '#ff0000' };
const copies: [string, number][] = [];
const term = new XtermTerminal({
  ...DEFAULT_TERMINAL_LOOK,
  fontSize: 13,
  cursorBlink: false,
  scrollback: 1000,
  palette: PALETTE,
  onLink: () => undefined,
  onClipboardWrite: (text, bytes) => copies.push([text, bytes]),
}, (ms, fn) => {
  const timer = window.setTimeout(fn, ms);
  return toDisposable(() => window.clearTimeout(timer));
});
const replies: string[] = [];
term.onData((data) => replies.push(data));
const container = document.createElement('div');
container.style.cssText = 'width: 900px; height: 480px;';
document.body.appendChild(container);
term.open(container);
term.resize(80, 24);

const control: FidelityControl = {
  write: (data) => new Promise((resolve) => term.write(data, resolve)),
  screen: () => {
    const buffer = term.raw.buffer.active;
    return Array.from({ length: term.rows }, (_, row) => buffer.getLine(buffer.viewportY + row)?.translateToString(true) ?? '');
  },
  drawn: () => [...container.querySelectorAll('.xterm-rows > div')].map((row) => row.textContent),
  underlined: (row, column) => {
    let at = 0;
    const line = container.querySelectorAll('.xterm-rows > div')[row];
    for (const span of line?.querySelectorAll('span') ?? []) {
      const length = span.textContent.length;
      if (column < at + length) return [...span.classList].some((name) => /^xterm-underline-[1-5]$/.test(name));
      at += length;
    }
    return false;
  },
  colours: () => {
    // The terminal paints its background on the one element inside it that has it set inline.
    const painted = [...container.querySelectorAll<HTMLElement>('.xterm *')].find((element) => element.style.backgroundColor !== '');
    return {
      background: term.raw.options.theme?.background,
      foreground: term.raw.options.theme?.foreground,
      drawnBackground: painted === undefined ? '' : getComputedStyle(painted).backgroundColor,
    };
  },
  setImageLimit: async (mb) => {
    const addon = await term.images();
    if (addon !== null) addon.storageLimit = mb;
  },
  heldFrame: (data) =>
    new Promise((resolve) => {
      term.write(data, () => {
        const parsed = performance.now();
        requestAnimationFrame(() =>
          requestAnimationFrame(() => resolve({ drawn: control.drawn(), elapsed: performance.now() - parsed })),
        );
      });
    }),
  replies: () => [...replies],
  copies: () => [...copies],
  missingInsides: () => missingParserInternals(term.raw),
  images: async () => {
    const addon = await term.images();
    if (addon === null) return null;
    return { usage: addon.storageUsage, limit: addon.storageLimit };
  },
  imageAt: async (row, column) => {
    const addon = await term.images();
    const canvas = addon?.getImageAtBufferCell(column, row);
    return canvas === undefined ? null : { width: canvas.width, height: canvas.height };
  },
};
(window as unknown as { __KAVRO_FIDELITY__: FidelityControl }).__KAVRO_FIDELITY__ = control;
