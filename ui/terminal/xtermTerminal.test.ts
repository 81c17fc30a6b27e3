// @vitest-environment jsdom
// The terminal component over the real pinned xterm.js: what it hands the session as the user's input.
// eslint-disable-next-line @typescript-eslint/triple-slash-reference -- the component reads the build's settings, declared there for the page
/// <reference path="../vite-env.d.ts" />
import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_TERMINAL_LOOK } from './model/options';
import { XtermTerminal } from './xtermTerminal';

const terminals: XtermTerminal[] = [];
afterEach(() => {
  for (const terminal of terminals.splice(0)) terminal.dispose();
});

function terminal(): XtermTerminal {
  const setup = { ...DEFAULT_TERMINAL_LOOK, fontSize: 14, palette: {}, onLink: () => undefined, onClipboardWrite: () => undefined };
  const made = new XtermTerminal(setup, () => ({ dispose: () => undefined }));
  terminals.push(made);
  return made;
}

const parsed = (term: XtermTerminal, data: string) => new Promise<void>((resolve) => term.write(data, resolve));

describe('data the terminal hands on', () => {
  it.each<[string, (term: XtermTerminal) => Promise<void> | void, string, boolean]>([
    ['a paste', (term) => term.paste('echo hi'), 'echo hi', true],
    ['typed text', (term) => term.raw.input('ls\r', true), 'ls\r', true],
    ['the answer to a device-attributes query', (term) => parsed(term, '\x1b[c'), '\x1b[?1;2c', false],
    ['a cursor position report', (term) => parsed(term, '\x1b[2;3H\x1b[6n'), '\x1b[2;3R', false],
  ])('says whether the user gave it: %s', async (_what, act, data, typed) => {
    const term = terminal();
    const seen: [string, boolean][] = [];
    term.onData((text, user) => seen.push([text, user]));
    await act(term);
    expect(seen).toEqual([[data, typed]]);
  });

  it('tells each of several listeners the same, a reply right after a key included', async () => {
    const term = terminal();
    const seen: [number, string, boolean][] = [];
    term.onData((text, user) => seen.push([1, text, user]));
    term.onData((text, user) => seen.push([2, text, user]));
    term.raw.input('a', true);
    await parsed(term, '\x1b[5n');
    expect(seen).toEqual([
      [1, 'a', true],
      [2, 'a', true],
      [1, '\x1b[0n', false],
      [2, '\x1b[0n', false],
    ]);
  });
});
