// @vitest-environment jsdom
// A terminal let go and made anew from its saved text, over the real pinned xterm.js: the same terminal
// afterwards, or it is not let go.
// eslint-disable-next-line @typescript-eslint/triple-slash-reference -- the component reads the build's settings, declared there for the page
/// <reference path="../vite-env.d.ts" />
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_TERMINAL_LOOK } from './model/options';
import { XtermTerminal } from './xtermTerminal';

beforeAll(() => {
  // jsdom has neither media queries nor display frames; xterm.js needs both to open a view.
  Object.assign(window, {
    matchMedia: () => ({ matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} }),
    requestAnimationFrame: () => 0,
    cancelAnimationFrame: () => undefined,
  });
});

const terminals: XtermTerminal[] = [];
afterEach(() => {
  for (const terminal of terminals.splice(0)) terminal.dispose();
});

function terminal(): XtermTerminal {
  const setup = { ...DEFAULT_TERMINAL_LOOK, scrollback: 1000, fontSize: 14, palette: {}, onLink: () => undefined, onClipboardWrite: () => undefined };
  const made = new XtermTerminal(setup, () => ({ dispose: () => undefined }));
  terminals.push(made);
  return made;
}

/** A terminal with a view in a laid-out container (jsdom lays out nothing): selections need one. */
function shownTerminal(): XtermTerminal {
  const term = terminal();
  const container = document.createElement('div');
  container.getClientRects = () => [new DOMRect(0, 0, 800, 600)] as unknown as DOMRectList;
  document.body.append(container);
  term.open(container);
  return term;
}

const parsed = (term: XtermTerminal, data: string) => new Promise<void>((resolve) => term.write(data, resolve));
const osc133 = (body: string) => `\x1b]133;${body}\x07`;
const prompt = `${osc133('A')}$ ${osc133('B')}`;
/** A shell's command: its prompt, the command line, its output and its end with the exit status. */
const command = (line: string, output: string, exit: number) => `${prompt}${line}\r\n${osc133('C')}${output}${osc133(`D;${String(exit)}`)}`;

/** Everything of a terminal that a user can reach, read through the terminal's own parts. */
function state(term: XtermTerminal) {
  const { raw } = term;
  return {
    text: term.serializeBuffer(),
    lastOutput: term.lastCommandOutput(),
    cursor: [raw.buffer.active.cursorX, raw.buffer.active.cursorY, raw.buffer.active.baseY],
    viewportY: raw.buffer.active.viewportY,
    modes: { ...raw.modes },
    size: [term.cols, term.rows],
  };
}

const lines = (count: number, prefix: string) => Array.from({ length: count }, (_, i) => `${prefix} ${String(i)}\r\n`).join('');

describe('a terminal let go', () => {
  it.each<[string, string]>([
    ['plain lines past the screen', lines(200, 'line')],
    ['colours, bold and a wide character', '\x1b[31mred\x1b[0m \x1b[1;48;5;22mbold on green\x1b[0m \u4e2d\u6587\r\n'],
    ['a wrapped line', `${'w'.repeat(130)}\r\n`],
    ['commands with their exit status', command('true', 'fine\r\n', 0) + command('false', lines(3, 'bad'), 1) + prompt],
    ['a command still running', command('ls', 'a b\r\n', 0) + `${prompt}sleep 9\r\n${osc133('C')}partial`],
    ['bracketed paste, mouse reports and application keys on', '\x1b[?2004h\x1b[?1000h\x1b[?1h\x1b=$ '],
    ['the cursor moved up into the screen', `${lines(10, 'row')}\x1b[5A\x1b[3Cmid`],
    ['the pen left coloured', 'text \x1b[33;4m'],
  ])('is the same terminal when made anew: %s', async (_what, output) => {
    const term = terminal();
    await parsed(term, output);
    const before = state(term);
    expect(term.letGoLosses()).toEqual([]);
    expect(term.letGo()).toBe(true);
    expect(term.lettingGo).toBe(true);
    // Its text is there without making the terminal anew: the scrollback keeper saves it as it is.
    expect(term.serializeBuffer()).toBe(before.text);
    expect(term.lettingGo).toBe(true);
    expect(state(term)).toEqual(before);
    expect(term.lettingGo).toBe(false);
  });

  it('keeps the marks of every command, with their exit status, and selects from them after', async () => {
    const term = terminal();
    await parsed(term, lines(100, 'before') + command('make', 'built\r\n', 0) + command('test', 'failed\r\n', 2) + prompt);
    term.letGo();
    expect(term.lastCommandOutput()).toBe('failed');
    // The mark of the last prompt goes on: the next command's end is marked as before.
    await parsed(term, `again\r\n${osc133('C')}more\r\n${osc133('D;0')}${prompt}`);
    expect(term.lastCommandOutput()).toBe('more');
    term.scrollLines(-1000);
    expect(term.jumpToPrompt(1)).toBe(true);
  });

  it('finds text in the terminal made anew', async () => {
    const term = shownTerminal();
    await parsed(term, `${lines(40, 'hay')}the needle here\r\n${lines(40, 'hay')}`);
    term.letGo();
    expect(term.hasView()).toBe(false);
    expect(term.search.find('needle', true)).toMatchObject({ found: true });
    expect(term.getSelection()).toBe('needle');
    expect(term.hasView()).toBe(true);
  });

  it('opens its view again where it was once shown, and only then', async () => {
    const term = shownTerminal();
    await parsed(term, 'shown again\r\n');
    const container = term.raw.element?.parentElement;
    term.letGo();
    expect(container?.querySelector('.xterm')).toBeNull();
    // Still counted as in the window: output for it is parsed as it was while its view was there.
    expect(term.isAttached()).toBe(true);
    await parsed(term, 'while hidden\r\n');
    expect(term.hasView()).toBe(false);
    term.reveal();
    expect(term.raw.element?.parentElement).toBe(container);
    expect(term.serializeBuffer()).toMatch(/shown again[^]*while hidden/);
  });

  it('keeps where the view was scrolled to', async () => {
    const term = terminal();
    await parsed(term, lines(300, 'line'));
    term.scrollLines(-120);
    const top = term.raw.buffer.active.viewportY;
    term.letGo();
    expect(term.raw.buffer.active.viewportY).toBe(top);
  });

  it('takes output after it was let go behind its saved text, and answers only what came after', async () => {
    const term = terminal();
    const seen: [string, boolean][] = [];
    const titles: string[] = [];
    term.onData((data, typed) => seen.push([data, typed]));
    term.onTitleChange((title) => titles.push(title));
    await parsed(term, `${lines(5, 'old')}\x1b[6n`);
    seen.length = 0;
    term.letGo();
    await parsed(term, '\x1b]0;new title\x07new\r\n\x1b[5n');
    expect(term.serializeBuffer()).toContain('old 4');
    expect(term.serializeBuffer()).toContain('new');
    // The listeners made before the terminal was let go hear the one made anew.
    expect(titles).toEqual(['new title']);
    expect(seen).toEqual([['\x1b[0n', false]]);
    term.raw.input('k', true);
    expect(seen.at(-1)).toEqual(['k', true]);
  });

  it('takes the font size, look and palette set while it was let go', async () => {
    const term = terminal();
    await parsed(term, 'x');
    term.letGo();
    term.setFontSize(19);
    term.setLook({ ...DEFAULT_TERMINAL_LOOK, scrollback: 777, cursorStyle: 'underline' });
    term.setPalette({ background: '#102030' });
    expect(term.lettingGo).toBe(true);
    const { options } = term.raw;
    expect([options.fontSize, options.scrollback, options.cursorStyle, options.theme?.background]).toEqual([19, 777, 'underline', '#102030']);
  });

  it.each<[string, string, string]>([
    ['the alternate screen', '\x1b[?1049hfull screen', 'alternate screen'],
    ['a scroll region', '\x1b[2;4r', 'scroll region'],
    ['line drawing characters selected', '\x1b(0q', 'character set'],
    ['a cursor style set by a program', '\x1b[3 q', 'cursor style'],
    ['SGR mouse reports', '\x1b[?1000h\x1b[?1006h', 'mouse encoding'],
    ['a hyperlink', '\x1b]8;;https://example.com\x07link\x1b]8;;\x07', 'hyperlinks or underline styles'],
    ['a curly underline', '\x1b[4:3mwavy\x1b[0m', 'hyperlinks or underline styles'],
    ['a coloured underline', '\x1b[4;58;5;1mred line\x1b[0m', 'hyperlinks or underline styles'],
    ['the reverse screen', '\x1b[?5h', 'reverse screen'],
  ])('is not let go with what its text would not bring back: %s', async (_what, output, loss) => {
    const term = terminal();
    await parsed(term, output);
    const before = term.serializeBuffer();
    expect(term.letGoLosses()).toContain(loss);
    expect(term.letGo()).toBe(false);
    expect(term.lettingGo).toBe(false);
    expect(term.serializeBuffer()).toBe(before);
  });

  it.each<[string, string]>([
    ['a single underline', '\x1b[4mplain\x1b[0m'],
    ['a hyperlink since overwritten', '\x1b]8;;https://example.com\x07link\x1b]8;;\x07\r\x1b[2K\r\nplain'],
    ['ASCII selected again', '\x1b(0q\x1b(B'],
    ['the alternate screen left', '\x1b[?1049hvim\x1b[?1049l'],
  ])('is let go with what its text does bring back: %s', async (_what, output) => {
    const term = terminal();
    await parsed(term, output);
    expect(term.letGoLosses()).toEqual([]);
  });

  it('is not let go with a selection, nor while output waits to be parsed', async () => {
    const term = shownTerminal();
    await parsed(term, 'select me');
    term.select(0, 0, 6);
    expect(term.letGoLosses()).toContain('selection');
    term.clearSelection();
    term.write(lines(50, 'more'));
    expect(term.letGoLosses()).toContain('output being parsed');
  });
});
