// Sequences xterm.js 6 handles unlike xterm, mended through its parser hooks. Three of the mends need its
// insides (named in LibraryInsides); where a later xterm.js lacks them the mend is left out and the
// terminal behaves as the library does. The browser tests of this module check the insides are still
// there, so an upgrade that moves them fails those tests instead of losing the mend silently.
// docs/terminal-fidelity.md keeps the notes for the library's authors.
import type { IDisposable, Terminal } from '@xterm/xterm';
import { DisposableStore, toDisposable, type Disposable } from '../../common/lifecycle';
import { modeNumbers } from './model/reverseScreen';

interface AttributeData {
  extended: { clone(): AttributeData['extended'] };
}

/** The parts of xterm.js's core the mends reach. */
export interface LibraryInsides {
  /** The active buffer's scroll region, for cursor reports under origin mode. */
  scrollTop(): number;
  /** The pen's and the saved cursor's attributes, whose extended part (the underline style) DECSC loses. */
  pen(): AttributeData;
  savedPen(): AttributeData;
  /** The DEC special graphics table, shared by every terminal. */
  specialGraphics(): Record<string, string | undefined>;
  /** What a column-mode switch does besides the width: margins reset, cursor home, screen erased. */
  columnModeReset(): void;
}

/** The parameters of one CSI sequence as the library's own handlers take them. */
interface Params {
  params: number[];
  length: number;
}

interface Core {
  _core?: {
    buffer?: { scrollTop?: unknown };
    _inputHandler?: {
      _curAttrData?: AttributeData;
      _activeBuffer?: { savedCurAttrData?: AttributeData };
      _charsetService?: { _charsets?: unknown[]; setgCharset?(g: number, charset: unknown): void };
      selectCharset?(collectAndFlag: string): boolean;
      setScrollRegion?(params: Params): boolean;
      eraseInDisplay?(params: Params): boolean;
    };
  };
}

function hasExtended(value: unknown): value is AttributeData {
  const extended = (value as { extended?: { clone?: unknown } } | undefined)?.extended;
  return typeof extended?.clone === 'function';
}

/** The names of the insides this xterm.js lacks; empty when the mends can reach everything. */
export function missingInsides(terminal: Terminal): string[] {
  const core = (terminal as unknown as Core)._core;
  const input = core?._inputHandler;
  const charsets = input?._charsetService;
  const checks: [string, boolean][] = [
    ['_core.buffer.scrollTop', typeof core?.buffer?.scrollTop === 'number'],
    ['_inputHandler._curAttrData.extended', hasExtended(input?._curAttrData)],
    ['_inputHandler._activeBuffer.savedCurAttrData.extended', hasExtended(input?._activeBuffer?.savedCurAttrData)],
    ['_inputHandler.selectCharset', typeof input?.selectCharset === 'function'],
    ['_charsetService.setgCharset', typeof charsets?.setgCharset === 'function'],
    ['_charsetService._charsets', Array.isArray(charsets?._charsets)],
    ['_inputHandler.setScrollRegion', typeof input?.setScrollRegion === 'function'],
    ['_inputHandler.eraseInDisplay', typeof input?.eraseInDisplay === 'function'],
  ];
  return checks.filter(([, found]) => !found).map(([name]) => name);
}

/** The insides the mends need, or null when this xterm.js does not have them all. */
export function libraryInsides(terminal: Terminal): LibraryInsides | null {
  if (missingInsides(terminal).length > 0) return null;
  const core = (terminal as unknown as Required<Core>)._core;
  const input = core._inputHandler as Required<NonNullable<typeof core._inputHandler>>;
  const charsets = input._charsetService as Required<NonNullable<typeof input._charsetService>>;
  // The table is reached by selecting it into G0 and putting G0 back, as nothing else hands it out.
  const before = charsets._charsets[0];
  input.selectCharset('(0');
  const table = charsets._charsets[0];
  charsets.setgCharset(0, before);
  if (typeof table !== 'object' || table === null) return null;
  return {
    scrollTop: () => Number(core.buffer?.scrollTop ?? 0),
    pen: () => input._curAttrData,
    savedPen: () => input._activeBuffer.savedCurAttrData as AttributeData,
    specialGraphics: () => table as Record<string, string | undefined>,
    columnModeReset: () => {
      // Setting the full screen as the scroll region also homes the cursor.
      input.setScrollRegion({ params: [], length: 0 });
      input.eraseInDisplay({ params: [2], length: 1 });
    },
  };
}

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
function originCursorReports(terminal: Terminal, insides: LibraryInsides, reply: (data: string) => void): IDisposable[] {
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
function savedUnderline(terminal: Terminal, insides: LibraryInsides): IDisposable[] {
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
function specialGraphicsBlank(insides: LibraryInsides): void {
  const table = insides.specialGraphics();
  if (table._ === undefined) table._ = '\u00a0';
}

/**
 * DECCOLM ("CSI ? 3 h/l") erases the screen, resets the margins and homes the cursor even where the width
 * stays (here it always does: 132 columns are not offered). xterm.js skips all of it, and test programs
 * that rely on the erase leave the last screen's rows behind.
 */
function columnModeReset(terminal: Terminal, insides: LibraryInsides): IDisposable[] {
  return (['h', 'l'] as const).map((final) =>
    terminal.parser.registerCsiHandler({ prefix: '?', final }, (params) => {
      if (modeNumbers(params).includes(3) && terminal.options.windowOptions?.setWinLines !== true) insides.columnModeReset();
      return false;
    }),
  );
}

/** The mends that need the library's insides; none when it lacks them. */
export function libraryMends(terminal: Terminal, reply: (data: string) => void): Disposable {
  const insides = libraryInsides(terminal);
  if (insides === null) return toDisposable(() => {});
  specialGraphicsBlank(insides);
  const store = new DisposableStore();
  for (const hook of [...originCursorReports(terminal, insides, reply), ...savedUnderline(terminal, insides), ...columnModeReset(terminal, insides)]) store.add(hook);
  return store;
}
