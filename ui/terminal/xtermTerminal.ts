// The one module that owns an xterm.js terminal and its addons, and disposes everything it created.
import type { ImageAddon } from '@xterm/addon-image';
import { SearchAddon } from '@xterm/addon-search';
import { SerializeAddon } from '@xterm/addon-serialize';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import type { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type ITerminalAddon } from '@xterm/xterm';
import { DisposableStore, Listeners, toDisposable, type Disposable, type SetTimer } from '../common/lifecycle';
import { loadImages } from './fidelity/images';
import { clipboardRequest } from './fidelity/model/clipboardWrite';
import { screenPalette } from './fidelity/model/reverseScreen';
import { clipboardHook, libraryMends, reverseScreenHook } from './fidelity/parserHooks';
import type { TerminalFind } from './find/model/terminalFind';
import { xtermFind } from './find/xtermFind';
import { CommandMarkers, type CommandMarks } from './commandMarkers';
import { paceFrames } from './framePacing';
import { skipEmptySelectionRedraws } from './selectionRedraw';
import { syncScrollBarPerFrame } from './viewportSync';
import { canWriteNow, checkpointLosses, clearRenderer, cssCellSize, frameRefresh, missingInternals, selectionRedraw, userInputEvent, viewportParts, writeNow } from './xtermInternals';
import { webLinkProvider } from './linkProvider';
import type { Box, MeasuredTerminal, Padding } from './model/fit';
import { CursorBlinkTimeout } from './model/cursorBlink';
import type { KeyEventLike } from './model/keyHook';
import { missingKeyInput } from './model/missingKeys';
import { TERMINAL_UNICODE_VERSION, type TerminalLook, type TerminalPalette, type TerminalSetup } from './model/options';
import { pastedInput } from './model/paste';
import { FRAME_PACING, FramePacer } from './model/framePacing';
import { startAcceleratedRenderer, type AcceleratedRenderer } from './model/renderer';
import type { TerminalPort, TerminalSearch } from './model/session';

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

const utf8Encoder = new TextEncoder();
const utf8Decoder = new TextDecoder();

// An xterm.js whose private parts moved runs without the mends that need them: said once, not per terminal.
let toldMissingInternals = false;

function pixels(style: CSSStyleDeclaration, name: string): number {
  const value = parseFloat(style.getPropertyValue(name));
  return Number.isFinite(value) ? value : 0;
}

/** One xterm.js terminal with the parts made for it; made anew when a terminal let go is needed again. */
interface Live {
  readonly raw: Terminal;
  readonly searchAddon: SearchAddon;
  readonly serializer: SerializeAddon;
  readonly marks: CommandMarkers;
  readonly find: TerminalFind;
  /** Everything made for this xterm.js terminal, its view's listeners included. */
  readonly disposables: DisposableStore;
  accelerated: AcceleratedRenderer | null;
  imageAddon: Promise<ImageAddon | null>;
  images: ImageAddon | null;
}

/** What a terminal let go keeps: its text with modes and cursor, its marks, its grid and where its view was. */
interface Checkpoint {
  /**
   * The serialized text as UTF-8: the serializer builds it from hundreds of thousands of pieces, which the
   * engine keeps apart (some 30 bytes each) until the string is flattened; as bytes it is a byte a character.
   */
  readonly text: Uint8Array;
  readonly marks: CommandMarks;
  readonly cols: number;
  readonly rows: number;
  /** The top line of the view when it was scrolled up; null at the bottom. */
  readonly viewportY: number | null;
}

export class XtermTerminal implements TerminalPort, MeasuredTerminal {
  readonly search: TerminalSearch;
  private readonly disposables = new DisposableStore();
  private live: Live | null = null;
  private checkpoint: Checkpoint | null = null;
  /** The container the view was opened in: a terminal let go opens its new view there. */
  private home: HTMLElement | null = null;
  private readonly setup: TerminalSetup;
  private readonly addons: ITerminalAddon[] = [];
  private keyHook: ((event: KeyEventLike) => boolean) | null = null;
  private parsedWrites = 0;
  /** Writes handed to xterm.js that it has not parsed yet. */
  private unparsed = 0;
  private lastWrite = 0;
  private lastWake = 0;
  /** A saved text is being parsed: what the terminal says back to it is not the shell's. */
  private loadingCheckpoint = false;
  private readonly pacer = new FramePacer(PACING);
  private durations: () => number | null = () => null;
  private readonly blink: CursorBlinkTimeout;
  private blinking: boolean;
  private palette: TerminalPalette;
  private reversed = false;
  private middleClickPaste: boolean;
  /** A middle button was let go in this task: the paste WebKit makes of it follows within the task. */
  private middleReleased = false;
  /** The core said the data it is about to hand on is the user's; read by the first data listener. */
  private userInputComing = false;
  private readonly data = new Listeners<[string, boolean]>();
  private readonly binary = new Listeners<[string]>();
  private readonly titles = new Listeners<[string]>();
  private readonly bells = new Listeners<[]>();
  private readonly selections = new Listeners<[]>();
  private readonly directories = new Listeners<[string]>();

  constructor(setup: TerminalSetup, setTimer: SetTimer) {
    this.setup = { ...setup };
    this.middleClickPaste = setup.middleClickPaste;
    this.palette = { ...setup.palette };
    this.blinking = setup.cursorBlink;
    this.blink = this.own(
      new CursorBlinkTimeout(
        {
          setTimer,
          setBlinking: (on) => {
            this.blinking = on;
            if (this.live !== null) this.live.raw.options.cursorBlink = on;
          },
        },
        setup.cursorBlink,
        setup.cursorBlinkTimeoutMs,
      ),
    );
    this.search = {
      // A find selects what it finds, which takes a view: the terminal's is opened again where it was.
      find: (text, backwards, lastOutputOnly) => {
        this.reveal();
        return this.wake().find.find(text, backwards, lastOutputOnly);
      },
      hasLastOutput: () => this.wake().find.hasLastOutput(),
    };
    this.live = this.build(null);
  }

  /** The xterm.js terminal; a terminal let go is made anew for whoever asks. */
  get raw(): Terminal {
    return this.wake().raw;
  }

  private wake(): Live {
    if (this.live !== null) return this.live;
    const checkpoint = this.checkpoint;
    this.checkpoint = null;
    const disposed = this.disposables.isDisposed;
    const live = this.build(disposed ? null : checkpoint);
    this.live = live;
    this.lastWake = performance.now();
    if (this.home !== null) delete this.home.dataset.letGo;
    // Asked for after the end, it is a disposed terminal, as one never let go would be.
    if (disposed) this.drop(live);
    return live;
  }

  private build(checkpoint: Checkpoint | null): Live {
    const { setup } = this;
    const disposables = new DisposableStore();
    const own = <D extends Disposable>(disposable: D): D => disposables.add(disposable);
    const raw = new Terminal({
      fontFamily: setup.fontFamily,
      fontSize: setup.fontSize,
      lineHeight: setup.lineHeight,
      cursorStyle: setup.cursorStyle,
      cursorBlink: this.blinking,
      scrollback: setup.scrollback,
      wordSeparator: setup.wordSeparator,
      theme: screenPalette(this.palette, this.reversed),
      ...(checkpoint === null ? {} : { cols: checkpoint.cols, rows: checkpoint.rows }),
      // The Unicode version switch is a proposed API.
      allowProposedApi: true,
      // Hyperlinks that programs print (OSC 8) take the same road as detected links: never opened here. Mail
      // and phone hyperlinks reach the confirmation too, which refuses every other scheme.
      linkHandler: { activate: (_event, url) => setup.onLink(url), allowNonHttpProtocols: true },
    });
    const searchAddon = own(new SearchAddon());
    raw.loadAddon(searchAddon);
    let marks: CommandMarkers | null = null;
    const find = own(xtermFind(raw, searchAddon, {
        hasLastCommand: () => marks?.hasLastCommand() ?? false,
        lastOutputRange: () => marks?.lastOutputRange() ?? null,
      })).find;
    own(raw.registerLinkProvider(webLinkProvider(raw, (url) => setup.onLink(url))));
    const unicode = own(new Unicode11Addon());
    raw.loadAddon(unicode);
    raw.unicode.activeVersion = TERMINAL_UNICODE_VERSION;
    raw.attachCustomKeyEventHandler((event) => {
      if (event.type === 'keydown') {
        this.pacer.keyPressed(performance.now(), event.key === 'Enter');
        this.blink.activity();
      }
      if (this.keyHook?.(event) === false) return false;
      const input = missingKeyInput(event, { applicationCursorKeys: raw.modes.applicationCursorKeysMode });
      if (input === null) return true;
      // Handled: no keypress follows, and neither WebKit nor the window acts on it.
      event.preventDefault();
      event.stopPropagation();
      raw.input(input, true);
      return false;
    });
    // Listened to before the data listener, so it knows what the data being handed on is.
    const userInput = userInputEvent(raw);
    if (userInput !== null) own(userInput(() => (this.userInputComing = true)));
    own(
      raw.onData((data) => {
        const typed = this.userInputComing;
        this.userInputComing = false;
        // Answers to a saved text were given to the shell when it printed what the text holds.
        if (this.loadingCheckpoint && !typed) return;
        this.data.fire(data, typed);
      }),
    );
    own(
      raw.onBinary((data) => {
        if (!this.loadingCheckpoint) this.binary.fire(data);
      }),
    );
    own(raw.onTitleChange((title) => this.titles.fire(title)));
    own(raw.onBell(() => this.bells.fire()));
    own(raw.onSelectionChange(() => this.selections.fire()));
    own(
      raw.parser.registerOscHandler(7, (data) => {
        this.directories.fire(data);
        return true;
      }),
    );
    const serializer = own(new SerializeAddon());
    raw.loadAddon(serializer);
    own(
      raw.onWriteParsed(() => {
        if (!this.loadingCheckpoint) this.parsedWrites++;
      }),
    );
    own(
      reverseScreenHook(raw, (on) => {
        this.reversed = on;
        raw.options.theme = screenPalette(this.palette, on);
      }),
    );
    const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
    own(
      clipboardHook(raw, (payload) => {
        const request = clipboardRequest(payload, (bytes) => strictUtf8.decode(bytes));
        if (request.kind === 'write') setup.onClipboardWrite(request.text, request.bytes);
      }),
    );
    own(libraryMends(raw, (reply) => raw.input(reply, false)));
    marks = own(new CommandMarkers(raw));
    marks.setDurations(() => this.durations());
    for (const addon of this.addons) raw.loadAddon(addon);
    const live: Live = { raw, searchAddon, serializer, marks, find, disposables, accelerated: null, imageAddon: Promise.resolve(null), images: null };
    if (checkpoint !== null) this.load(live, checkpoint);
    return live;
  }

  /** Writes the saved text into a new terminal, parsed before this returns, and marks its commands again. */
  private load(live: Live, checkpoint: Checkpoint): void {
    this.loadingCheckpoint = true;
    try {
      // Only a terminal whose library writes at once was let go (letGoLosses).
      writeNow(live.raw, utf8Decoder.decode(checkpoint.text));
    } finally {
      this.loadingCheckpoint = false;
    }
    live.marks.load(checkpoint.marks);
    if (checkpoint.viewportY !== null) live.raw.scrollToLine(checkpoint.viewportY);
  }

  // Letting go ---------------------------------------------------------------------------------------

  /** Whether the xterm.js terminal has been let go: only its saved text is kept. */
  get lettingGo(): boolean {
    return this.live === null;
  }

  /** Milliseconds (performance.now) it was last made anew from its saved text; 0 never. */
  get lastWakeAt(): number {
    return this.lastWake;
  }

  /**
   * Makes a terminal that was let go anew without showing it, where the user is about to show it: its text
   * is parsed now rather than between the click and the frame that shows it.
   */
  prepare(): void {
    this.wake();
  }

  /** Milliseconds (performance.now) of the last write; 0 before any. */
  get lastWriteAt(): number {
    return this.lastWrite;
  }

  /** What the terminal holds now that a saved text would not bring back; empty when it can be let go. */
  letGoLosses(): string[] {
    const live = this.live;
    if (live === null) return [];
    const { raw } = live;
    const losses = checkpointLosses(raw);
    if (this.reversed) losses.push('reverse screen');
    if (this.unparsed > 0) losses.push('output being parsed');
    if (raw.hasSelection()) losses.push('selection');
    if (live.images !== null && live.images.storageUsage > 0) losses.push('images');
    if (!canWriteNow(raw)) losses.push('synchronous write');
    return losses;
  }

  /**
   * Lets the xterm.js terminal go and keeps its serialized text with its command marks; the next use makes
   * it anew from them. False, with everything kept, where the text would not bring all of it back.
   */
  letGo(): boolean {
    const live = this.live;
    if (live === null) return true;
    if (this.disposables.isDisposed || this.letGoLosses().length > 0) return false;
    const { raw } = live;
    const buffer = raw.buffer.active;
    this.checkpoint = {
      text: utf8Encoder.encode(this.serializeBuffer()),
      marks: live.marks.save(),
      cols: raw.cols,
      rows: raw.rows,
      viewportY: buffer.viewportY === buffer.baseY ? null : buffer.viewportY,
    };
    this.live = null;
    this.drop(live);
    // Marked on its container for whoever looks at the page: it holds only text now.
    if (this.home !== null) this.home.dataset.letGo = '';
    return true;
  }

  /** Opens a terminal that was let go (or woke for output while hidden) in its container again, once shown. */
  reveal(): void {
    const home = this.home;
    if (home === null || this.live?.raw.element !== undefined) return;
    // A view opened in a hidden container measures no cells.
    if (!home.isConnected || home.getClientRects().length === 0) return;
    this.open(home);
  }

  private drop(live: Live): void {
    live.accelerated?.dispose();
    live.disposables.dispose();
    // Also disposes the addons loaded into it.
    live.raw.dispose();
  }

  // Commands -----------------------------------------------------------------------------------------

  setCommandDurations(take: () => number | null): void {
    this.durations = take;
  }

  /** Scrolls to the previous (-1) or next (1) prompt; false when there is none that way. */
  jumpToPrompt(step: 1 | -1): boolean {
    return this.wake().marks.jump(step);
  }

  /** The text of the last finished command's output; null when the shell marks no commands. */
  lastCommandOutput(): string | null {
    return this.wake().marks.lastOutput();
  }

  /**
   * The visual bell, when the preferences choose it: a short flash of the view; the style sheet keeps it
   * still where the desktop asks for less motion.
   */
  flash(): void {
    const element = this.live?.raw.element;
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

  /** An addon that lives as long as the terminal (the timing addon of a measurement); a new one gets it too. */
  loadAddon(addon: ITerminalAddon): void {
    this.addons.push(addon);
    this.live?.raw.loadAddon(addon);
  }

  get cols(): number {
    return this.live?.raw.cols ?? this.checkpoint?.cols ?? 0;
  }

  get rows(): number {
    return this.live?.raw.rows ?? this.checkpoint?.rows ?? 0;
  }

  get scrollback(): number {
    return this.setup.scrollback;
  }

  write(data: string | Uint8Array, parsed?: () => void): void {
    const now = performance.now();
    this.pacer.wrote(data.length, now);
    this.lastWrite = now;
    this.unparsed++;
    this.wake().raw.write(data, () => {
      this.unparsed--;
      parsed?.();
    });
  }

  resize(cols: number, rows: number, redraw = false): void {
    const { raw } = this.wake();
    // A full redraw at the new size, as xterm.js's own fit does.
    if (redraw) clearRenderer(raw);
    raw.resize(cols, rows);
  }

  /**
   * Sends pasted or dropped text as the shell should get it (model/paste.ts). xterm.js would wrap it in the
   * bracketed-paste markers as it is, an ESC inside included.
   */
  paste(text: string): void {
    if (text === '') return;
    this.blink.activity();
    const { raw } = this.wake();
    raw.input(pastedInput(text, raw.modes.bracketedPasteMode), true);
    if (raw.textarea !== undefined) raw.textarea.value = '';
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
    // Let go, it has not changed since its text was made: any write makes it anew first.
    if (this.live === null && this.checkpoint !== null) return utf8Decoder.decode(this.checkpoint.text);
    return this.wake().serializer.serialize({ scrollback: this.scrollback });
  }

  // View ---------------------------------------------------------------------------------------------

  hasView(): boolean {
    return this.live?.raw.element !== undefined;
  }

  /**
   * Whether the view is in the live window. A terminal let go, or made anew without a view while hidden,
   * counts as where its container is: output for it is parsed as for the view it had there.
   */
  isAttached(): boolean {
    const element = this.live?.raw.element;
    if (element !== undefined) return element.isConnected;
    return this.home?.isConnected === true;
  }

  /** Creates the view inside the container. */
  open(container: HTMLElement): void {
    this.home = container;
    const live = this.wake();
    live.raw.open(container);
    const element = live.raw.element;
    if (element !== undefined) {
      element.style.height = '100%';
      this.takePastes(live, element);
      this.restartBlinkOnFocus(live, element);
      this.mendRenderer(live, element.ownerDocument.defaultView ?? window);
      live.imageAddon = live.disposables.add(loadImages(live.raw)).ready;
      void live.imageAddon.then((addon) => (live.images = addon));
    }
    if (RENDERER === 'webgl') this.tryAcceleratedRenderer(live);
  }

  private restartBlinkOnFocus(live: Live, element: HTMLElement): void {
    const focused = () => this.blink.activity();
    element.addEventListener('focusin', focused);
    live.disposables.add(toDisposable(() => element.removeEventListener('focusin', focused)));
  }

  /** The pace of frames during a flood, the scroll bar synced once a frame, no empty selection redraws. */
  private mendRenderer({ raw, searchAddon, disposables }: Live, view: Window): void {
    const frames = frameRefresh(raw);
    if (frames !== null) disposables.add(paceFrames(frames, this.pacer, view));
    const viewport = viewportParts(raw);
    if (viewport !== null) disposables.add(syncScrollBarPerFrame(viewport));
    const redraw = selectionRedraw(raw);
    if (redraw !== null) disposables.add(skipEmptySelectionRedraws(redraw));
    const missing = missingInternals(raw, searchAddon);
    if (missing.length > 0 && !toldMissingInternals) {
      toldMissingInternals = true;
      console.warn('xterm.js parts not found, their mends are left out:', missing.join(', '));
    }
  }

  /** Every paste (keys, the edit menu, the middle button) and every text drop goes through paste(). */
  private takePastes(live: Live, element: HTMLElement): void {
    watchDrags();
    const listen = <K extends 'paste' | 'dragover' | 'drop' | 'mouseup'>(type: K, handler: (event: HTMLElementEventMap[K]) => void) => {
      // Capturing at the view runs ahead of xterm.js's own handlers on its input field.
      element.addEventListener(type, handler, true);
      live.disposables.add(toDisposable(() => element.removeEventListener(type, handler, true)));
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
      live.raw.focus();
    });
  }

  /** Moves the existing view into another container and redraws every row. */
  moveTo(container: HTMLElement): void {
    const raw = this.live?.raw;
    const element = raw?.element;
    if (raw === undefined || element === undefined) return;
    this.home = container;
    if (element.parentElement !== container) container.appendChild(element);
    try {
      raw.refresh(0, raw.rows - 1);
    } catch {
      // A view that cannot redraw now is redrawn by its next write.
    }
  }

  /** The laid-out box of the view's container, or null without a view in one. */
  containerBox(): Box | null {
    const container = this.live?.raw.element?.parentElement;
    if (container == null) return null;
    const rect = container.getBoundingClientRect();
    return { left: rect.left, right: rect.right, width: rect.width, height: rect.height };
  }

  /** The drawn rows, with the default renderer only: the accelerated one draws into a canvas. */
  drawnRowsBox(): Box | null {
    const live = this.live;
    if (live === null || live.accelerated?.active() === true) return null;
    const rows = live.raw.element?.querySelector('.xterm-rows');
    if (rows == null) return null;
    const rect = rows.getBoundingClientRect();
    return { left: rect.left, right: rect.right, width: rect.width, height: rect.height };
  }

  /** Width of the scroll bar of the terminal's scroll area; 0 without one. */
  scrollBarWidth(): number {
    const viewport = this.live?.raw.element?.querySelector<HTMLElement>('.xterm-viewport');
    return viewport == null ? 0 : Math.max(0, viewport.offsetWidth - viewport.clientWidth);
  }

  cellSize(): { width: number; height: number } {
    return this.live === null ? { width: 0, height: 0 } : cssCellSize(this.live.raw);
  }

  viewPadding(): Padding {
    const element = this.live?.raw.element;
    if (element === undefined) return { top: 0, right: 0, bottom: 0, left: 0 };
    const style = getComputedStyle(element);
    return {
      top: pixels(style, 'padding-top'),
      right: pixels(style, 'padding-right'),
      bottom: pixels(style, 'padding-bottom'),
      left: pixels(style, 'padding-left'),
    };
  }

  /** Takes the keyboard; a terminal let go while hidden gets its view back first. */
  focus(): void {
    this.reveal();
    this.live?.raw.focus();
  }

  // Selection and scrolling --------------------------------------------------------------------------

  hasSelection(): boolean {
    return this.live?.raw.hasSelection() ?? false;
  }

  getSelection(): string {
    return this.live?.raw.getSelection() ?? '';
  }

  clearSelection(): void {
    this.live?.raw.clearSelection();
  }

  select(column: number, row: number, length: number): void {
    this.wake().raw.select(column, row, length);
  }

  scrollLines(amount: number): void {
    this.wake().raw.scrollLines(amount);
  }

  // Options ------------------------------------------------------------------------------------------

  setPalette(palette: TerminalPalette): void {
    this.palette = { ...palette };
    if (this.live !== null) this.live.raw.options.theme = screenPalette(palette, this.reversed);
  }

  /** The image addon once its chunk is in; null before the view opens or where it failed to load. */
  images(): Promise<ImageAddon | null> {
    return this.live?.imageAddon ?? Promise.resolve(null);
  }

  setFontSize(size: number): void {
    this.setup.fontSize = size;
    if (this.live !== null) this.live.raw.options.fontSize = size;
  }

  /** Only what changed is set: each option set makes xterm.js measure or redraw again. */
  setLook(look: TerminalLook): void {
    const { setup } = this;
    setup.fontFamily = look.fontFamily;
    setup.lineHeight = look.lineHeight;
    setup.cursorStyle = look.cursorStyle;
    setup.scrollback = look.scrollback;
    setup.wordSeparator = look.wordSeparator;
    // Blinking is the blink timeout's: it starts and stops it within the preference.
    this.blink.setBlink(look.cursorBlink, look.cursorBlinkTimeoutMs);
    this.middleClickPaste = look.middleClickPaste;
    const options = this.live?.raw.options;
    if (options === undefined) return;
    if (options.fontFamily !== look.fontFamily) options.fontFamily = look.fontFamily;
    if (options.lineHeight !== look.lineHeight) options.lineHeight = look.lineHeight;
    if (options.cursorStyle !== look.cursorStyle) options.cursorStyle = look.cursorStyle;
    if (options.scrollback !== look.scrollback) options.scrollback = look.scrollback;
    if (options.wordSeparator !== look.wordSeparator) options.wordSeparator = look.wordSeparator;
  }

  // Events: they outlive each xterm.js terminal ---------------------------------------------------------

  setKeyHook(hook: (event: KeyEventLike) => boolean): void {
    this.keyHook = hook;
  }

  onData(handler: (data: string, typed: boolean) => void): Disposable {
    return this.data.add(handler);
  }

  onBinary(handler: (data: string) => void): Disposable {
    return this.binary.add(handler);
  }

  onTitleChange(handler: (title: string) => void): Disposable {
    return this.titles.add(handler);
  }

  onBell(handler: () => void): Disposable {
    return this.bells.add(handler);
  }

  onSelectionChange(handler: () => void): Disposable {
    return this.selections.add(handler);
  }

  onDirectoryReport(handler: (data: string) => void): Disposable {
    return this.directories.add(handler);
  }

  // Renderer -----------------------------------------------------------------------------------------

  /**
   * The accelerated renderer where the platform has one; on any failure, and when its context is lost,
   * the default renderer draws, with content and size kept. Its code is a chunk of its own, fetched only here.
   */
  private tryAcceleratedRenderer(live: Live): void {
    live.accelerated = startAcceleratedRenderer<WebglAddon>({
      create: async () => {
        const { WebglAddon } = await import('@xterm/addon-webgl');
        // WebKitGTK can show a WebGL canvas a frame late unless its drawing buffer is preserved.
        return new WebglAddon(true);
      },
      load: (addon) => live.raw.loadAddon(addon),
    });
  }

  dispose(): void {
    if (this.disposables.isDisposed) return;
    this.keyHook = null;
    this.disposables.dispose();
    this.checkpoint = null;
    if (this.live !== null) this.drop(this.live);
  }
}
