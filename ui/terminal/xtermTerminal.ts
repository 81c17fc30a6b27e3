// The one module that owns an xterm.js terminal and its addons, and disposes everything it created.
import type { ImageAddon } from '@xterm/addon-image';
import { SearchAddon } from '@xterm/addon-search';
import { SerializeAddon } from '@xterm/addon-serialize';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import type { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type ITerminalAddon } from '@xterm/xterm';
import { DisposableStore, toDisposable, type Disposable, type SetTimer } from '../common/lifecycle';
import { loadImages } from './fidelity/images';
import { clipboardRequest } from './fidelity/model/clipboardWrite';
import { screenPalette } from './fidelity/model/reverseScreen';
import { clipboardHook, libraryMends, reverseScreenHook } from './fidelity/parserHooks';
import type { TerminalFind } from './find/model/terminalFind';
import { xtermFind } from './find/xtermFind';
import { CommandMarkers } from './commandMarkers';
import { paceFrames } from './framePacing';
import { skipEmptySelectionRedraws } from './selectionRedraw';
import { syncScrollBarPerFrame } from './viewportSync';
import { clearRenderer, cssCellSize, frameRefresh, missingInternals, selectionRedraw, userInputEvent, viewportParts } from './xtermInternals';
import { webLinkProvider } from './linkProvider';
import type { Box, MeasuredTerminal, Padding } from './model/fit';
import { CursorBlinkTimeout } from './model/cursorBlink';
import type { KeyEventLike } from './model/keyHook';
import { missingKeyInput } from './model/missingKeys';
import { TERMINAL_UNICODE_VERSION, type TerminalLook, type TerminalPalette, type TerminalSetup } from './model/options';
import { pastedInput } from './model/paste';
import { FRAME_PACING, FramePacer } from './model/framePacing';
import { startAcceleratedRenderer, type AcceleratedRenderer } from './model/renderer';
import type { TerminalPort } from './model/session';

export type Renderer = 'dom' | 'webgl';

/**
 * The renderer switch, the only one. The DOM renderer, chosen by measurement in the real web view
 * (ui/README.md, "Renderer"). A build may override it for measuring the other one (VITE_KAVRO_RENDERER).
 * Full-stack tests read the DOM renderer's rows.
 */
export const RENDERER: Renderer = import.meta.env.VITE_KAVRO_RENDERER || 'dom';

/** A build may override the pace of frames during a flood for measuring it (VITE_KAVRO_FLOOD_FRAME_MS, 0: off). */
const FORCED_FLOOD_FRAME_MS = parseInt(import.meta.env.VITE_KAVRO_FLOOD_FRAME_MS, 10);
const PACING = Number.isFinite(FORCED_FLOOD_FRAME_MS) ? { ...FRAME_PACING, floodFrameMs: FORCED_FLOOD_FRAME_MS } : FRAME_PACING;

// A drag that starts in the page is the docking layout moving a tab; only text dragged in from elsewhere is
// pasted when it is dropped on a terminal.
let dragFromPage = false;
let watchingDrags = false;
function watchDrags(): void {
  if (watchingDrags) return;
  watchingDrags = true;
  window.addEventListener('dragstart', () => (dragFromPage = true), true);
  for (const end of ['dragend', 'drop'] as const) window.addEventListener(end, () => (dragFromPage = false));
}

// An xterm.js whose private parts moved runs without the mends that need them: said once, not per terminal.
let toldMissingInternals = false;

function pixels(style: CSSStyleDeclaration, name: string): number {
  const value = parseFloat(style.getPropertyValue(name));
  return Number.isFinite(value) ? value : 0;
}

export class XtermTerminal implements TerminalPort, MeasuredTerminal {
  readonly raw: Terminal;
  readonly search: TerminalFind;
  private readonly disposables = new DisposableStore();
  private accelerated: AcceleratedRenderer | null = null;
  private keyHook: ((event: KeyEventLike) => boolean) | null = null;
  private readonly serializer: SerializeAddon;
  private readonly searchAddon: SearchAddon;
  private parsedWrites = 0;
  private readonly pacer = new FramePacer(PACING);
  private readonly marks: CommandMarkers;
  private readonly blink: CursorBlinkTimeout;
  private palette: TerminalPalette;
  private reversed = false;
  private imageAddon: Promise<ImageAddon | null> = Promise.resolve(null);
  private middleClickPaste: boolean;
  /** A middle button was let go in this task: the paste WebKit makes of it follows within the task. */
  private middleReleased = false;
  /** The core said the data it is about to hand on is the user's; read by the first data listener. */
  private userInputComing = false;
  /** The data being handed on now is the user's, not the terminal's reply. */
  private dataTyped = false;

  constructor(setup: TerminalSetup, setTimer: SetTimer) {
    this.middleClickPaste = setup.middleClickPaste;
    this.raw = new Terminal({
      fontFamily: setup.fontFamily,
      fontSize: setup.fontSize,
      lineHeight: setup.lineHeight,
      cursorStyle: setup.cursorStyle,
      cursorBlink: setup.cursorBlink,
      scrollback: setup.scrollback,
      wordSeparator: setup.wordSeparator,
      theme: { ...setup.palette },
      // The Unicode version switch is a proposed API.
      allowProposedApi: true,
      // Hyperlinks that programs print (OSC 8) take the same road as detected links: never opened here. Mail
      // and phone hyperlinks reach the confirmation too, which refuses every other scheme.
      linkHandler: { activate: (_event, url) => setup.onLink(url), allowNonHttpProtocols: true },
    });
    this.searchAddon = this.own(new SearchAddon());
    this.raw.loadAddon(this.searchAddon);
    this.search = this.own(xtermFind(this.raw, this.searchAddon, {
        hasLastCommand: () => this.marks.hasLastCommand(),
        lastOutputRange: () => this.marks.lastOutputRange(),
      })).find;
    this.own(this.raw.registerLinkProvider(webLinkProvider(this.raw, (url) => setup.onLink(url))));
    const unicode = this.own(new Unicode11Addon());
    this.raw.loadAddon(unicode);
    this.raw.unicode.activeVersion = TERMINAL_UNICODE_VERSION;
    this.blink = this.own(
      new CursorBlinkTimeout(
        {
          setTimer,
          setBlinking: (on) => {
            this.raw.options.cursorBlink = on;
          },
        },
        setup.cursorBlink,
        setup.cursorBlinkTimeoutMs,
      ),
    );
    this.raw.attachCustomKeyEventHandler((event) => {
      if (event.type === 'keydown') {
        this.pacer.keyPressed(performance.now(), event.key === 'Enter');
        this.blink.activity();
      }
      if (this.keyHook?.(event) === false) return false;
      const input = missingKeyInput(event, { applicationCursorKeys: this.raw.modes.applicationCursorKeysMode });
      if (input === null) return true;
      // Handled: no keypress follows, and neither WebKit nor the window acts on it.
      event.preventDefault();
      event.stopPropagation();
      this.raw.input(input, true);
      return false;
    });
    // Listened to before anyone else's data listener, so each of them reads what the data being handed on is.
    const userInput = userInputEvent(this.raw);
    if (userInput !== null) this.own(userInput(() => (this.userInputComing = true)));
    this.own(
      this.raw.onData(() => {
        this.dataTyped = this.userInputComing;
        this.userInputComing = false;
      }),
    );
    this.serializer = this.own(new SerializeAddon());
    this.raw.loadAddon(this.serializer);
    this.own(this.raw.onWriteParsed(() => this.parsedWrites++));
    this.palette = { ...setup.palette };
    this.own(
      reverseScreenHook(this.raw, (on) => {
        this.reversed = on;
        this.raw.options.theme = screenPalette(this.palette, on);
      }),
    );
    const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
    this.own(
      clipboardHook(this.raw, (payload) => {
        const request = clipboardRequest(payload, (bytes) => strictUtf8.decode(bytes));
        if (request.kind === 'write') setup.onClipboardWrite(request.text, request.bytes);
      }),
    );
    this.own(libraryMends(this.raw, (reply) => this.raw.input(reply, false)));
    this.marks = this.own(new CommandMarkers(this.raw));
  }

  // Commands -----------------------------------------------------------------------------------------

  setCommandDurations(take: () => number | null): void {
    this.marks.setDurations(take);
  }

  /** Scrolls to the previous (-1) or next (1) prompt; false when there is none that way. */
  jumpToPrompt(step: 1 | -1): boolean {
    return this.marks.jump(step);
  }

  /** The text of the last finished command's output; null when the shell marks no commands. */
  lastCommandOutput(): string | null {
    return this.marks.lastOutput();
  }

  /**
   * The visual bell, when the preferences choose it: a short flash of the view; the style sheet keeps it
   * still where the desktop asks for less motion.
   */
  flash(): void {
    const element = this.raw.element;
    if (element?.isConnected !== true) return;
    element.classList.remove('bell-flash');
    // Restarts the animation of a bell rung again while it runs: the removal must reach the layout first.
    element.getBoundingClientRect();
    element.classList.add('bell-flash');
    element.addEventListener('animationend', () => element.classList.remove('bell-flash'), { once: true });
  }

  private own<D extends Disposable>(disposable: D): D {
    return this.disposables.add(disposable);
  }

  /** An addon that lives as long as the terminal (the timing addon of a measurement). */
  loadAddon(addon: ITerminalAddon): void {
    this.raw.loadAddon(addon);
  }

  get cols(): number {
    return this.raw.cols;
  }

  get rows(): number {
    return this.raw.rows;
  }

  get scrollback(): number {
    return this.raw.options.scrollback ?? 0;
  }

  write(data: string | Uint8Array, parsed?: () => void): void {
    this.pacer.wrote(data.length, performance.now());
    this.raw.write(data, parsed);
  }

  resize(cols: number, rows: number, redraw = false): void {
    // A full redraw at the new size, as xterm.js's own fit does.
    if (redraw) clearRenderer(this.raw);
    this.raw.resize(cols, rows);
  }

  /**
   * Sends pasted or dropped text as the shell should get it (model/paste.ts). xterm.js would wrap it in the
   * bracketed-paste markers as it is, an ESC inside included.
   */
  paste(text: string): void {
    if (text === '') return;
    this.blink.activity();
    this.raw.input(pastedInput(text, this.raw.modes.bracketedPasteMode), true);
    if (this.raw.textarea !== undefined) this.raw.textarea.value = '';
  }

  // Saved text ---------------------------------------------------------------------------------------

  /** Grows with every write the terminal has parsed: a saved buffer is out of date once it has moved. */
  get changeCount(): number {
    return this.parsedWrites;
  }

  /**
   * The terminal as text that draws it again: screen and scrollback with their colours and attributes, the
   * alternate screen, the modes and the cursor, so a shell taken back by the next page looks as it did. A
   * new shell's terminal ends that state after the text (scrollback/model/restore.ts).
   */
  serializeBuffer(): string {
    return this.serializer.serialize({ scrollback: this.scrollback });
  }

  // View ---------------------------------------------------------------------------------------------

  hasView(): boolean {
    return this.raw.element !== undefined;
  }

  isAttached(): boolean {
    return this.raw.element?.isConnected === true;
  }

  /** Creates the view inside the container. */
  open(container: HTMLElement): void {
    this.raw.open(container);
    const element = this.raw.element;
    if (element !== undefined) {
      element.style.height = '100%';
      this.takePastes(element);
      this.restartBlinkOnFocus(element);
      this.mendRenderer(element.ownerDocument.defaultView ?? window);
      this.imageAddon = this.own(loadImages(this.raw)).ready;
    }
    if (RENDERER === 'webgl') this.tryAcceleratedRenderer();
  }

  private restartBlinkOnFocus(element: HTMLElement): void {
    const focused = () => this.blink.activity();
    element.addEventListener('focusin', focused);
    this.own(toDisposable(() => element.removeEventListener('focusin', focused)));
  }

  /** The pace of frames during a flood, the scroll bar synced once a frame, no empty selection redraws. */
  private mendRenderer(view: Window): void {
    const frames = frameRefresh(this.raw);
    if (frames !== null) this.own(paceFrames(frames, this.pacer, view));
    const viewport = viewportParts(this.raw);
    if (viewport !== null) this.own(syncScrollBarPerFrame(viewport));
    const redraw = selectionRedraw(this.raw);
    if (redraw !== null) this.own(skipEmptySelectionRedraws(redraw));
    const missing = missingInternals(this.raw, this.searchAddon);
    if (missing.length > 0 && !toldMissingInternals) {
      toldMissingInternals = true;
      console.warn('xterm.js parts not found, their mends are left out:', missing.join(', '));
    }
  }

  /** Every paste (keys, the edit menu, the middle button) and every text drop goes through paste(). */
  private takePastes(element: HTMLElement): void {
    watchDrags();
    const listen = <K extends 'paste' | 'dragover' | 'drop' | 'mouseup'>(type: K, handler: (event: HTMLElementEventMap[K]) => void) => {
      // Capturing at the view runs ahead of xterm.js's own handlers on its input field.
      element.addEventListener(type, handler, true);
      this.own(toDisposable(() => element.removeEventListener(type, handler, true)));
    };
    // With the middle button's paste switched off, the primary selection WebKit pastes on its release is dropped.
    listen('mouseup', (event) => {
      if (event.button !== 1 || this.middleClickPaste) return;
      event.preventDefault();
      this.middleReleased = true;
      setTimeout(() => (this.middleReleased = false), 0);
    });
    listen('paste', (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (this.middleReleased) return;
      this.paste(event.clipboardData?.getData('text/plain') ?? '');
    });
    listen('dragover', (event) => {
      if (dragFromPage || event.dataTransfer?.types.includes('text/plain') !== true) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    listen('drop', (event) => {
      const text = dragFromPage ? '' : (event.dataTransfer?.getData('text/plain') ?? '');
      if (text === '') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      this.paste(text);
      this.raw.focus();
    });
  }

  /** Moves the existing view into another container and redraws every row. */
  moveTo(container: HTMLElement): void {
    const element = this.raw.element;
    if (element === undefined) return;
    if (element.parentElement !== container) container.appendChild(element);
    try {
      this.raw.refresh(0, this.raw.rows - 1);
    } catch {
      // A view that cannot redraw now is redrawn by its next write.
    }
  }

  /** The laid-out box of the view's container, or null without a view in one. */
  containerBox(): Box | null {
    const container = this.raw.element?.parentElement;
    if (container == null) return null;
    const rect = container.getBoundingClientRect();
    return { left: rect.left, right: rect.right, width: rect.width, height: rect.height };
  }

  /** The drawn rows, with the default renderer only: the accelerated one draws into a canvas. */
  drawnRowsBox(): Box | null {
    if (this.accelerated?.active() === true) return null;
    const rows = this.raw.element?.querySelector('.xterm-rows');
    if (rows == null) return null;
    const rect = rows.getBoundingClientRect();
    return { left: rect.left, right: rect.right, width: rect.width, height: rect.height };
  }

  /** Width of the scroll bar of the terminal's scroll area; 0 without one. */
  scrollBarWidth(): number {
    const viewport = this.raw.element?.querySelector<HTMLElement>('.xterm-viewport');
    return viewport == null ? 0 : Math.max(0, viewport.offsetWidth - viewport.clientWidth);
  }

  cellSize(): { width: number; height: number } {
    return cssCellSize(this.raw);
  }

  viewPadding(): Padding {
    const element = this.raw.element;
    if (element === undefined) return { top: 0, right: 0, bottom: 0, left: 0 };
    const style = getComputedStyle(element);
    return {
      top: pixels(style, 'padding-top'),
      right: pixels(style, 'padding-right'),
      bottom: pixels(style, 'padding-bottom'),
      left: pixels(style, 'padding-left'),
    };
  }

  focus(): void {
    this.raw.focus();
  }

  // Selection and scrolling --------------------------------------------------------------------------

  hasSelection(): boolean {
    return this.raw.hasSelection();
  }

  getSelection(): string {
    return this.raw.getSelection();
  }

  clearSelection(): void {
    this.raw.clearSelection();
  }

  select(column: number, row: number, length: number): void {
    this.raw.select(column, row, length);
  }

  scrollLines(amount: number): void {
    this.raw.scrollLines(amount);
  }

  // Options ------------------------------------------------------------------------------------------

  setPalette(palette: TerminalPalette): void {
    this.palette = { ...palette };
    this.raw.options.theme = screenPalette(palette, this.reversed);
  }

  /** The image addon once its chunk is in; null before the view opens or where it failed to load. */
  images(): Promise<ImageAddon | null> {
    return this.imageAddon;
  }

  setFontSize(size: number): void {
    this.raw.options.fontSize = size;
  }

  /** Only what changed is set: each option set makes xterm.js measure or redraw again. */
  setLook(look: TerminalLook): void {
    const { options } = this.raw;
    if (options.fontFamily !== look.fontFamily) options.fontFamily = look.fontFamily;
    if (options.lineHeight !== look.lineHeight) options.lineHeight = look.lineHeight;
    if (options.cursorStyle !== look.cursorStyle) options.cursorStyle = look.cursorStyle;
    // Blinking is the blink timeout's: it starts and stops it within the preference.
    this.blink.setBlink(look.cursorBlink, look.cursorBlinkTimeoutMs);
    if (options.scrollback !== look.scrollback) options.scrollback = look.scrollback;
    if (options.wordSeparator !== look.wordSeparator) options.wordSeparator = look.wordSeparator;
    this.middleClickPaste = look.middleClickPaste;
  }

  // Events -------------------------------------------------------------------------------------------

  setKeyHook(hook: (event: KeyEventLike) => boolean): void {
    this.keyHook = hook;
  }

  onData(handler: (data: string, typed: boolean) => void): Disposable {
    return this.raw.onData((data) => handler(data, this.dataTyped));
  }

  onBinary(handler: (data: string) => void): Disposable {
    return this.raw.onBinary(handler);
  }

  onTitleChange(handler: (title: string) => void): Disposable {
    return this.raw.onTitleChange(handler);
  }

  onBell(handler: () => void): Disposable {
    return this.raw.onBell(handler);
  }

  onSelectionChange(handler: () => void): Disposable {
    return this.raw.onSelectionChange(handler);
  }

  onDirectoryReport(handler: (data: string) => void): Disposable {
    return this.raw.parser.registerOscHandler(7, (data) => {
      handler(data);
      return true;
    });
  }

  // Renderer -----------------------------------------------------------------------------------------

  /**
   * The accelerated renderer where the platform has one; on any failure, and when its context is lost,
   * the default renderer draws, with content and size kept. Its code is a chunk of its own, fetched only here.
   */
  private tryAcceleratedRenderer(): void {
    this.accelerated = startAcceleratedRenderer<WebglAddon>({
      create: async () => {
        const { WebglAddon } = await import('@xterm/addon-webgl');
        // WebKitGTK can show a WebGL canvas a frame late unless its drawing buffer is preserved.
        return new WebglAddon(true);
      },
      load: (addon) => this.raw.loadAddon(addon),
    });
  }

  dispose(): void {
    if (this.disposables.isDisposed) return;
    this.keyHook = null;
    this.accelerated?.dispose();
    this.disposables.dispose();
    // Also disposes the addons loaded into it.
    this.raw.dispose();
  }
}
