// Sequences xterm.js 6 handles unlike xterm, mended through its parser hooks. Four of the mends need its
// insides (parserInternals in ../xtermInternals.ts); where a later xterm.js lacks them those mends are left
// out and the terminal behaves as the library does. docs/terminal-fidelity.md keeps the notes for the
// library's authors.
import type { IDisposable, Terminal } from '@xterm/xterm';
import { DisposableStore, toDisposable, type Disposable } from '../../common/lifecycle';
import { missingParserInternals, parserInternals, type ParserInternals } from '../xtermInternals';
import { modeNumbers } from './model/reverseScreen';

/**
 * DECSCNM: reversed(true) on "CSI ? 5 h", reversed(false) on "CSI ? 5 l" and on a reset. The other modes of the same
 * sequence still reach the library's own handler.
 */
export function reverseScreenHook(terminal: Terminal, reversed: (on: boolean) => void): Disposable {
  const store = new DisposableStore();
  for (const [final, on] of [['h', true], ['l', false]] as const) {
    store.add(
      terminal.parser.registerCsiHandler({ prefix: '?', final }, (params) => {
        if (modeNumbers(params).includes(5)) reversed(on);
        return false;
      }),
    );
  }
  // A full reset (RIS) and a soft one (DECSTR) end it as well.
  const off = (): boolean => {
    reversed(false);
    return false;
  };
  store.add(terminal.parser.registerEscHandler({ final: 'c' }, off));
  store.add(terminal.parser.registerCsiHandler({ intermediates: '!', final: 'p' }, off));
  return store;
}

/** OSC 52: every request goes to the handler (model/clipboardWrite.ts decides); none reaches the library. */
export function clipboardHook(terminal: Terminal, request: (payload: string) => void): Disposable {
  return terminal.parser.registerOscHandler(52, (payload) => {
    request(payload);
    return true;
  });
}

/**
 * Cursor reports ("CSI 6 n", "CSI ? 6 n") under origin mode count rows from the top of the scroll region,
 * as the cursor addressing does; xterm.js counts them from the top of the screen.
 */
function originCursorReports(terminal: Terminal, insides: ParserInternals, reply: (data: string) => void): IDisposable[] {
  return (['', '?'] as const).map((prefix) =>
    terminal.parser.registerCsiHandler({ prefix, final: 'n' }, (params) => {
      if (params[0] !== 6 || !terminal.modes.originMode) return false;
      const buffer = terminal.buffer.active;
      const row = buffer.cursorY - insides.scrollTop() + 1;
      reply(`\x1b[${prefix}${String(row)};${String(buffer.cursorX + 1)}R`);
      return true;
    }),
  );
}

/** DECSC/DECRC (and "CSI s"/"CSI u") keep the underline's style, which xterm.js keeps beside the colours. */
function savedUnderline(terminal: Terminal, insides: ParserInternals): IDisposable[] {
  const save = (): boolean => {
    insides.savedPen().extended = insides.pen().extended.clone();
    return false;
  };
  const restore = (): boolean => {
    insides.pen().extended = insides.savedPen().extended.clone();
    return false;
  };
  return [
    terminal.parser.registerEscHandler({ final: '7' }, save),
    terminal.parser.registerEscHandler({ final: '8' }, restore),
    terminal.parser.registerCsiHandler({ final: 's' }, save),
    terminal.parser.registerCsiHandler({ final: 'u' }, restore),
  ];
}

/** In DEC special graphics, 0x5F is a blank (xterm draws U+00A0); xterm.js leaves it as "_". */
function specialGraphicsBlank(insides: ParserInternals): void {
  const table = insides.specialGraphics();
  if (table._ === undefined) table._ = '\u00a0';
}

/**
 * DECCOLM ("CSI ? 3 h/l") erases the screen, resets the margins and homes the cursor even where the width
 * stays (here it always does: 132 columns are not offered). xterm.js skips all of it, and test programs
 * that rely on the erase leave the last screen's rows behind.
 */
function columnModeReset(terminal: Terminal, insides: ParserInternals): IDisposable[] {
  return (['h', 'l'] as const).map((final) =>
    terminal.parser.registerCsiHandler({ prefix: '?', final }, (params) => {
      if (modeNumbers(params).includes(3) && terminal.options.windowOptions?.setWinLines !== true) insides.columnModeReset();
      return false;
    }),
  );
}

// Said once, not per terminal.
let toldMissing = false;

/** The mends that need the library's insides; none when it lacks them. */
export function libraryMends(terminal: Terminal, reply: (data: string) => void): Disposable {
  const insides = parserInternals(terminal);
  if (insides === null) {
    if (!toldMissing) console.warn('xterm.js parser parts not found, their mends are left out:', missingParserInternals(terminal).join(', '));
    toldMissing = true;
    return toDisposable(() => {});
  }
  specialGraphicsBlank(insides);
  const store = new DisposableStore();
  for (const hook of [...originCursorReports(terminal, insides, reply), ...savedUnderline(terminal, insides), ...columnModeReset(terminal, insides)]) store.add(hook);
  return store;
}
