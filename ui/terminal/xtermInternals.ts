// The one module that reaches into the private parts of xterm.js and its search addon (the versions pinned in
// package.json). xterm.js offers no hook for its drawing pace, its per-line scroll-bar sync, its selection
// redraw, its cell size or the search addon's last term, so the mends that need them take their handles from
// here. xtermInternals.test.ts runs against the real pinned library and fails when an upgrade moves a part;
// at run time a part that is not found leaves its mend out, and the terminal says so once in the console.
import type { SearchAddon } from '@xterm/addon-search';
import type { Terminal } from '@xterm/xterm';
import { toDisposable, type Disposable } from '../common/lifecycle';

/** A method of a private object that a mend puts its own in front of. */
export interface MethodSlot<F extends (...args: never[]) => unknown> {
  /** The library's own method, bound to its object. */
  readonly original: F;
  /** Puts `fn` in its place; disposing gives the library's own back unless something else replaced it since. */
  replace(fn: F): Disposable;
}

export type SelectionRedraw = (start: unknown, end: unknown, columnSelectMode: unknown) => void;
export type ViewportSync = (...position: unknown[]) => void;
export type ViewportScroll = (...args: unknown[]) => void;

/** The render debouncer's drawing step, and the frame request it keeps so that disposing cancels it. */
export interface FrameRefresh {
  readonly refresh: MethodSlot<() => void>;
  /** Asks for the next frame as the debouncer's own pending one. */
  requestPendingFrame(view: Window, callback: FrameRequestCallback): void;
}

/** The viewport's scroll-bar sync, the scrolls that start from its position, and the renderer's frame callbacks. */
export interface ViewportParts {
  readonly sync: MethodSlot<ViewportSync>;
  readonly scrollLines: MethodSlot<ViewportScroll> | null;
  readonly scrollToLine: MethodSlot<ViewportScroll> | null;
  requestFrame(callback: FrameRequestCallback): void;
}

interface RenderDebouncer {
  _innerRefresh?: unknown;
  _animationFrame?: number;
}

interface RenderService {
  handleSelectionChanged?: unknown;
  clear?: unknown;
  addRefreshCallback?: unknown;
  dimensions?: { css?: { cell?: { width?: unknown; height?: unknown } } };
  _renderDebouncer?: RenderDebouncer;
}

interface Viewport {
  _sync?: unknown;
  scrollLines?: unknown;
  scrollToLine?: unknown;
}

interface Core {
  _renderService?: RenderService;
  _viewport?: Viewport;
  coreService?: { onUserInput?: unknown };
}

function core(terminal: Terminal): Core | undefined {
  return (terminal as unknown as { _core?: Core })._core;
}

function slot<F extends (...args: never[]) => unknown>(owner: object | undefined, name: string): MethodSlot<F> | null {
  if (owner === undefined) return null;
  const record = owner as Record<string, unknown>;
  const own = record[name];
  if (typeof own !== 'function') return null;
  const original = ((...args: unknown[]) => own.apply(owner, args) as unknown) as unknown as F;
  return {
    original,
    replace: (fn) => {
      record[name] = fn;
      return toDisposable(() => {
        if (record[name] === fn) record[name] = own;
      });
    },
  };
}

/** The render service's selection redraw; it exists once the terminal is open. */
export function selectionRedraw(terminal: Terminal): MethodSlot<SelectionRedraw> | null {
  return slot(core(terminal)?._renderService, 'handleSelectionChanged');
}

export function frameRefresh(terminal: Terminal): FrameRefresh | null {
  const debouncer = core(terminal)?._renderService?._renderDebouncer;
  const refresh = slot<() => void>(debouncer, '_innerRefresh');
  if (debouncer === undefined || refresh === null) return null;
  return {
    refresh,
    requestPendingFrame: (view, callback) => {
      debouncer._animationFrame = view.requestAnimationFrame(callback);
    },
  };
}

export function viewportParts(terminal: Terminal): ViewportParts | null {
  const parts = core(terminal);
  const service = parts?._renderService;
  const addRefreshCallback = service?.addRefreshCallback;
  const sync = slot<ViewportSync>(parts?._viewport, '_sync');
  if (sync === null || typeof addRefreshCallback !== 'function') return null;
  return {
    sync,
    scrollLines: slot(parts?._viewport, 'scrollLines'),
    scrollToLine: slot(parts?._viewport, 'scrollToLine'),
    requestFrame: (callback) => {
      addRefreshCallback.call(service, callback);
    },
  };
}

/** Drops what the renderer has drawn, for a full redraw at a new size as xterm.js's own fit does. */
export function clearRenderer(terminal: Terminal): void {
  const service = core(terminal)?._renderService;
  const clear = service?.clear;
  if (typeof clear === 'function') clear.call(service);
}

/** The size of one cell in CSS pixels; zeros before the renderer has measured it. */
export function cssCellSize(terminal: Terminal): { width: number; height: number } {
  const cell = core(terminal)?._renderService?.dimensions?.css?.cell;
  const number = (value: unknown) => (typeof value === 'number' ? value : 0);
  return { width: number(cell?.width), height: number(cell?.height) };
}

interface SearchState {
  cachedSearchTerm?: string;
}

function searchState(addon: SearchAddon): SearchState | undefined {
  const state = (addon as unknown as { _state?: unknown })._state;
  return typeof state === 'object' && state !== null && 'cachedSearchTerm' in state ? (state as SearchState) : undefined;
}

/** Makes the search addon take its next search for a repeat of `term`. */
export function recordSearchTerm(addon: SearchAddon, term: string): void {
  const state = searchState(addon);
  if (state === undefined) throw new Error('the search addon keeps no search state');
  state.cachedSearchTerm = term;
}

/**
 * Subscribes to the core's user-input signal, which fires right before `onData` for what the user typed,
 * pasted or did with the mouse, and never for the terminal's own replies. Null when this xterm.js lacks it.
 */
export function userInputEvent(terminal: Terminal): ((listener: () => void) => Disposable) | null {
  const service = core(terminal)?.coreService;
  const event = service?.onUserInput;
  if (typeof event !== 'function') return null;
  return (listener) => (event as (listener: () => void) => Disposable).call(service, listener);
}

/** The private parts not found on an open terminal and its search addon; empty with the pinned versions. */
export function missingInternals(terminal: Terminal, addon: SearchAddon): string[] {
  const service = core(terminal)?._renderService;
  const found: [string, boolean][] = [
    ['render service selection redraw', selectionRedraw(terminal) !== null],
    ['render debouncer refresh', frameRefresh(terminal) !== null],
    ['viewport sync', viewportParts(terminal) !== null],
    ['viewport scrollLines', viewportParts(terminal)?.scrollLines != null],
    ['viewport scrollToLine', viewportParts(terminal)?.scrollToLine != null],
    ['render service clear', typeof service?.clear === 'function'],
    ['render service cell size', typeof service?.dimensions?.css?.cell?.width === 'number'],
    ['search addon state', searchState(addon) !== undefined],
    ['core service user input', userInputEvent(terminal) !== null],
  ];
  return found.filter(([, present]) => !present).map(([name]) => name);
}

// Parser state ------------------------------------------------------------------------------------

interface AttributeData {
  extended: { clone(): AttributeData['extended'] };
}

/** The parts of xterm.js's core that the parser-hook mends (fidelity/parserHooks.ts) reach. */
export interface ParserInternals {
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

interface ParserCore {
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
export function missingParserInternals(terminal: Terminal): string[] {
  const core = (terminal as unknown as ParserCore)._core;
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
export function parserInternals(terminal: Terminal): ParserInternals | null {
  if (missingParserInternals(terminal).length > 0) return null;
  const core = (terminal as unknown as Required<ParserCore>)._core;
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

// What a checkpoint misses ----------------------------------------------------------------------------

interface StateCore {
  _core?: {
    buffer?: { scrollTop?: unknown; scrollBottom?: unknown };
    buffers?: { normal?: { lines?: { length?: unknown; get?(index: number): unknown } } };
    _charsetService?: { charset?: unknown; glevel?: unknown; _charsets?: unknown };
    coreService?: { decPrivateModes?: { cursorStyle?: unknown; cursorBlink?: unknown } };
    coreMouseService?: { activeEncoding?: unknown };
  };
}

interface LineInsides {
  _data?: unknown;
  _extendedAttrs?: Record<number, { ext?: unknown; urlId?: unknown } | undefined>;
}

/** A cell's background word carries this flag when the cell has extended attributes. */
const HAS_EXTENDED = 0x10000000;
/** The extended attributes of a plain single underline, which the serialized text carries as SGR 4. */
const SINGLE_UNDERLINE = 1 << 26;

/** Whether any cell holds a hyperlink, an underline style other than single, an underline colour or offset. */
function extendedCells(lines: NonNullable<NonNullable<NonNullable<StateCore['_core']>['buffers']>['normal']>['lines']): boolean | null {
  if (typeof lines?.length !== 'number' || typeof lines.get !== 'function') return null;
  for (let y = 0; y < lines.length; y++) {
    const line = lines.get(y) as LineInsides | undefined;
    const data = line?._data;
    const attrs = line?._extendedAttrs;
    if (!(data instanceof Uint32Array) || typeof attrs !== 'object') return null;
    for (const key of Object.keys(attrs)) {
      const index = Number(key);
      if (((data[index * 3 + 2] ?? 0) & HAS_EXTENDED) === 0) continue;
      const ext = attrs[index];
      if (ext === undefined) continue;
      if (ext.urlId !== 0 || ((Number(ext.ext) | 0) & ~SINGLE_UNDERLINE) !== 0) return true;
    }
  }
  return false;
}

/**
 * What the terminal holds that its serialized text (the serialize addon's) would not bring back: state the
 * addon does not write. Empty when a terminal made anew from the text is the same terminal. A part that is
 * not found counts as held, so an upgrade that moves one keeps every terminal as it is.
 */
export function checkpointLosses(terminal: Terminal): string[] {
  const parts = (terminal as unknown as StateCore)._core;
  const losses: string[] = [];
  if (terminal.buffer.active.type !== 'normal') losses.push('alternate screen');
  const buffer = parts?.buffer;
  if (buffer?.scrollTop !== 0 || buffer.scrollBottom !== terminal.rows - 1) losses.push('scroll region');
  const charsets = parts?._charsetService;
  const designated = Array.isArray(charsets?._charsets) ? (charsets._charsets as unknown[]) : null;
  if (charsets === undefined || charsets.charset !== undefined || charsets.glevel !== 0 || designated === null || designated.some((set) => set !== undefined)) {
    losses.push('character set');
  }
  const modes = parts?.coreService?.decPrivateModes;
  if (modes === undefined || modes.cursorStyle !== undefined || modes.cursorBlink !== undefined) losses.push('cursor style');
  if (parts?.coreMouseService?.activeEncoding !== 'DEFAULT') losses.push('mouse encoding');
  if (extendedCells(parts?.buffers?.normal?.lines) !== false) losses.push('hyperlinks or underline styles');
  return losses;
}

/**
 * Parses `data` before returning, on a terminal with nothing else queued: a terminal made anew from its saved
 * text is the same terminal at once, for whatever reads it next. False when this xterm.js lacks it.
 */
export function writeNow(terminal: Terminal, data: string): boolean {
  const buffer = writeBuffer(terminal);
  if (buffer === null) return false;
  (buffer.writeSync as (data: string) => void).call(buffer, data);
  return true;
}

/** The core's write queue, whose synchronous write the core's own would wrap in a warning. */
function writeBuffer(terminal: Terminal): { writeSync: unknown } | null {
  const buffer = (terminal as unknown as { _core?: { _writeBuffer?: { writeSync?: unknown } } })._core?._writeBuffer;
  return typeof buffer?.writeSync === 'function' ? (buffer as { writeSync: unknown }) : null;
}

/** Whether writeNow can write at once in this xterm.js. */
export function canWriteNow(terminal: Terminal): boolean {
  return writeBuffer(terminal) !== null;
}
