// @vitest-environment jsdom
// Against the real pinned xterm.js and search addon: an upgrade that moves a private part fails here.
import { SearchAddon } from '@xterm/addon-search';
import { Terminal } from '@xterm/xterm';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DisposableStore } from '../common/lifecycle';
import {
  canWriteNow,
  checkpointLosses,
  cssCellSize,
  frameRefresh,
  missingInternals,
  missingParserInternals,
  parserInternals,
  recordSearchTerm,
  selectionRedraw,
  userInputEvent,
  viewportParts,
  writeNow,
} from './xtermInternals';

const frames: FrameRequestCallback[] = [];
function runFrames(): void {
  for (const callback of frames.splice(0)) callback(0);
}

beforeAll(() => {
  // jsdom has neither media queries nor display frames; xterm.js needs both to open a view.
  Object.assign(window, {
    matchMedia: () => ({ matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} }),
    requestAnimationFrame: (callback: FrameRequestCallback) => frames.push(callback),
    cancelAnimationFrame: () => undefined,
  });
});

const cleanup = new DisposableStore();
afterEach(() => {
  frames.length = 0;
  cleanup.clear();
});

function openTerminal() {
  const terminal = cleanup.add(new Terminal({ cols: 20, rows: 5, scrollback: 100 }));
  const addon = new SearchAddon();
  terminal.loadAddon(addon);
  const container = document.createElement('div');
  document.body.append(container);
  terminal.open(container);
  return { terminal, addon };
}

function found<T>(part: T | null | undefined): T {
  if (part == null) throw new Error('a private part of xterm.js is missing');
  return part;
}

const written = (terminal: Terminal, data: string) => new Promise<void>((resolve) => terminal.write(data, resolve));

describe('the private parts of the pinned xterm.js', () => {
  it('are all found on an open terminal and its search addon', () => {
    const { terminal, addon } = openTerminal();
    expect(missingInternals(terminal, addon)).toEqual([]);
    expect(cssCellSize(terminal)).toEqual({ width: expect.any(Number) as number, height: expect.any(Number) as number });
  });

  it('include the parser state the sequence mends reach, before and after opening', () => {
    const closed = cleanup.add(new Terminal({ cols: 20, rows: 5 }));
    expect(missingParserInternals(closed)).toEqual([]);
    const { terminal } = openTerminal();
    expect(missingParserInternals(terminal)).toEqual([]);
    const parts = found(parserInternals(terminal));
    expect(parts.specialGraphics().q).toBe('\u2500');
    expect(parts.scrollTop()).toBe(0);
    expect(missingParserInternals({} as unknown as Terminal).length).toBeGreaterThan(0);
    expect(parserInternals({} as unknown as Terminal)).toBeNull();
  });

  it('include what a saved text misses, so a fresh terminal can be let go and one without them cannot', () => {
    const fresh = cleanup.add(new Terminal({ cols: 20, rows: 5, allowProposedApi: true }));
    expect(checkpointLosses(fresh)).toEqual([]);
    expect(canWriteNow(fresh)).toBe(true);
    expect(writeNow(fresh, 'at once')).toBe(true);
    expect(fresh.buffer.active.getLine(0)?.translateToString(true)).toBe('at once');
    // Parts that are not found count as held: nothing is let go on a guess.
    const stranger = { buffer: { active: { type: 'normal' } }, rows: 5 } as unknown as Terminal;
    expect(checkpointLosses(stranger)).toEqual(['scroll region', 'character set', 'cursor style', 'mouse encoding', 'hyperlinks or underline styles']);
    expect(canWriteNow(stranger)).toBe(false);
    expect(writeNow(stranger, 'x')).toBe(false);
  });

  it('are not there before the terminal is open, and nothing breaks', () => {
    const terminal = cleanup.add(new Terminal());
    expect(selectionRedraw(terminal)).toBeNull();
    expect(frameRefresh(terminal)).toBeNull();
    expect(viewportParts(terminal)).toBeNull();
    expect(cssCellSize(terminal)).toEqual({ width: 0, height: 0 });
  });

  // Each slot is what the library itself calls: a replacement there sees the library's own calls.
  const called: { name: string; replaceAndAct: (terminal: Terminal, seen: () => void) => Promise<void> }[] = [
    {
      name: 'the selection redraw, on a selection',
      replaceAndAct: async (terminal, seen) => {
        cleanup.add(found(selectionRedraw(terminal)).replace(seen));
        await written(terminal, 'some text');
        terminal.select(0, 0, 4);
        runFrames();
      },
    },
    {
      name: 'the render debouncer refresh, at the frame after a refresh',
      replaceAndAct: async (terminal, seen) => {
        const frameParts = frameRefresh(terminal);
        await written(terminal, 'x');
        runFrames();
        cleanup.add(found(frameParts).refresh.replace(seen));
        terminal.refresh(0, terminal.rows - 1);
        runFrames();
      },
    },
    {
      name: 'the viewport sync, on lines scrolled by output',
      replaceAndAct: async (terminal, seen) => {
        cleanup.add(found(viewportParts(terminal)).sync.replace(seen));
        await written(terminal, 'line\r\n'.repeat(30));
      },
    },
    {
      name: 'the viewport scroll by lines, on a scroll',
      replaceAndAct: async (terminal, seen) => {
        await written(terminal, 'line\r\n'.repeat(30));
        cleanup.add(found(found(viewportParts(terminal)).scrollLines).replace(seen));
        terminal.scrollLines(-3);
      },
    },
    {
      name: 'the viewport scroll to a line, on typing while scrolled up',
      replaceAndAct: async (terminal, seen) => {
        await written(terminal, 'line\r\n'.repeat(30));
        // The view scrolls the buffer only on the scroll event of its element, which jsdom never lays out.
        (terminal as unknown as { _core: { _bufferService: Terminal } })._core._bufferService.scrollLines(-3);
        cleanup.add(found(found(viewportParts(terminal)).scrollToLine).replace(seen));
        terminal.input('x');
      },
    },
  ];
  it.each(called)('include $name', async ({ replaceAndAct }) => {
    const { terminal } = openTerminal();
    let calls = 0;
    await replaceAndAct(terminal, () => calls++);
    expect(calls).toBeGreaterThan(0);
  });

  it.each<[string, (terminal: Terminal) => Promise<void> | void, boolean]>([
    ['typed text', (terminal) => terminal.input('ls\r', true), true],
    ['a paste', (terminal) => terminal.paste('echo hi'), true],
    ['the answer to a device-attributes query', (terminal) => written(terminal, '\x1b[c'), false],
    ['a cursor position report', (terminal) => written(terminal, '\x1b[6n'), false],
  ])('tell the user\u2019s input from the terminal\u2019s replies: %s', async (_what, act, typed) => {
    const { terminal } = openTerminal();
    const seen: [string, boolean][] = [];
    let userInput = false;
    cleanup.add(found(userInputEvent(terminal))(() => (userInput = true)));
    cleanup.add(
      terminal.onData((data) => {
        seen.push([data, userInput]);
        userInput = false;
      }),
    );
    await act(terminal);
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every(([, user]) => user === typed)).toBe(true);
  });

  it('give the library its own method back when the replacement is disposed', async () => {
    const { terminal } = openTerminal();
    let calls = 0;
    const replaced = found(viewportParts(terminal)).sync.replace(() => calls++);
    replaced.dispose();
    await written(terminal, 'line\r\n'.repeat(30));
    expect(calls).toBe(0);
  });

  it('include the search addon record of its last term, which a search sets and a repeat reads', () => {
    const { terminal, addon } = openTerminal();
    const state = (addon as unknown as { _state: { cachedSearchTerm?: string } })._state;
    addon.findNext('needle');
    expect(state.cachedSearchTerm).toBe('needle');
    recordSearchTerm(addon, 'other');
    expect(state.cachedSearchTerm).toBe('other');
    terminal.clear();
  });
});
