import { Terminal } from '@xterm/xterm';
import { afterEach, describe, expect, it } from 'vitest';
import { CommandMarkers } from './commandMarkers';
import { outputSpan } from './model/commandMarks';

const COLS = 20;
const osc = (body: string) => `\x1b]133;${body}\x07`;
const prompt = `${osc('A')}$ ${osc('B')}`;

const open: Terminal[] = [];
afterEach(() => {
  for (const terminal of open.splice(0)) terminal.dispose();
});

/** A real terminal that has run one command printing `output`, and shows the next prompt. */
async function afterCommand(output: string, before = '') {
  const raw = new Terminal({ cols: COLS, rows: 6, scrollback: 100, allowProposedApi: true });
  open.push(raw);
  const marks = new CommandMarkers(raw);
  const run = `${before}${prompt}cmd\r\n${osc('C')}${output}${osc('D;0')}${prompt}`;
  await new Promise<void>((done) => raw.write(run, done));
  return marks;
}

describe("the last command's output", () => {
  it.each([
    ['one line ending in a newline', 'abc\r\n', 'abc'],
    ['one line without a newline', 'abc', 'abc'],
    ['lines whose last has no newline', 'one\r\ntwo', 'one\ntwo'],
    ['blank lines inside, newline at the end', 'a\r\n\r\nb\r\n', 'a\n\nb'],
    ['trailing spaces without a newline', 'a b  ', 'a b  '],
    ['a line as wide as the terminal, no newline', 'x'.repeat(COLS), 'x'.repeat(COLS)],
    ['a wrapped line without a newline', 'y'.repeat(COLS + 5), 'y'.repeat(COLS + 5)],
    ['a wrapped line with a newline', 'z'.repeat(COLS + 5) + '\r\n', 'z'.repeat(COLS + 5)],
    ['nothing', '', ''],
  ])('%s', async (_name, output, expected) => {
    expect((await afterCommand(output)).lastOutput()).toBe(expected);
  });

  it('is found after the screen has scrolled', async () => {
    const earlier = Array.from({ length: 10 }, (_, i) => `line ${String(i)}\r\n`).join('');
    const many = Array.from({ length: 9 }, (_, i) => `out ${String(i)}`).join('\r\n');
    expect((await afterCommand(many, earlier)).lastOutput()).toBe(many.replaceAll('\r\n', '\n'));
  });

  it('is null before any command has finished', () => {
    const raw = new Terminal({ cols: COLS, rows: 6, allowProposedApi: true });
    open.push(raw);
    expect(new CommandMarkers(raw).lastOutput()).toBeNull();
  });
});

describe('the cells of an output', () => {
  it.each([
    ['ends in a newline', 3, 5, 0, { first: 3, last: 4, lastColumns: null }],
    ['ends without one', 3, 5, 7, { first: 3, last: 5, lastColumns: 7 }],
    ['one line without a newline', 3, 3, 2, { first: 3, last: 3, lastColumns: 2 }],
    ['is empty', 3, 3, 0, null],
    ['began in lines gone with the scrollback', -1, 2, 0, null],
  ] as const)('%s', (_name, outputLine, endLine, endColumn, expected) => {
    expect(outputSpan(outputLine, endLine, endColumn)).toEqual(expected);
  });
});
