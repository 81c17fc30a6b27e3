// The search limited to the last command's output, on a real xterm.js terminal whose command marks come
// from the shell's OSC 133 reports.
import { Terminal } from '@xterm/xterm';
import { afterEach, describe, expect, it } from 'vitest';
import { CommandMarkers } from '../commandMarkers';
import { BufferText, type CellPosition } from './model/bufferText';
import { RangeText, rangeMatches } from './model/rangeFind';
import { TerminalFind, type SelectionPosition } from './model/terminalFind';

const COLS = 20;
const osc = (body: string) => `\x1b]133;${body}\x07`;
const prompt = `${osc('A')}$ ${osc('B')}`;
const command = (line: string, output: string, exit = 0) => `${prompt}${line}\r\n${osc('C')}${output}${osc(`D;${String(exit)}`)}`;

const open: Terminal[] = [];
afterEach(() => {
  for (const terminal of open.splice(0)) terminal.dispose();
});

async function terminal(data: string, scrollback = 1000) {
  const raw = new Terminal({ cols: COLS, rows: 6, scrollback, allowProposedApi: true });
  open.push(raw);
  const marks = new CommandMarkers(raw);
  await new Promise<void>((done) => raw.write(data, done));
  return { raw, marks };
}

const lines = (...rows: string[]) => rows.join('\r\n') + '\r\n';

/** Each match as its row and column, and the text the terminal would select there. */
function found(raw: Terminal, marks: CommandMarkers, text: string) {
  const range = marks.lastOutputRange();
  if (range === null) return null;
  return rangeMatches(raw.buffer.active, raw.cols, range, text).map(({ start, length }) => [start.y, start.x, cellText(raw, start, length)]);
}

/** The text of `length` cells from `start`, rows joined, as a selection of them reads. */
function cellText(raw: Terminal, start: CellPosition, length: number): string {
  let text = '';
  let { x, y } = start;
  for (let left = length; left > 0; y++, x = 0) {
    const take = Math.min(left, raw.cols - x);
    text += raw.buffer.active.getLine(y)?.translateToString(false, x, x + take) ?? '';
    left -= take;
  }
  return text;
}

describe('matches in the last command’s output', () => {
  it.each([
    ['only inside it, not in earlier output or the command line', command('echo foo', lines('foo 1')) + command('foo', lines('a foo', 'foo b')), 'foo', [[3, 2, 'foo'], [4, 0, 'foo']]],
    ['without regard to case', command('x', lines('FoO bar foo')), 'fOo', [[1, 0, 'FoO'], [1, 8, 'foo']]],
    ['characters of regular expressions as they are', command('x', lines('a.c abc a+c')), 'a.c', [[1, 0, 'a.c']]],
    ['over a wrapped row', command('x', lines('0123456789012345678wrapped')), '8WRAP', [[1, 18, '8wrap']]],
    ['not across rows that are not wrapped', command('x', lines('ab', 'cd')), 'bc', []],
    ['overlapping occurrences once', command('x', lines('aaaa')), 'aa', [[1, 0, 'aa'], [1, 2, 'aa']]],
    ['up to where the output ends, without a final newline', command('x', 'end here') + prompt + 'here', 'here', [[1, 4, 'here']]],
    ['not in the next prompt on the row of an output without a newline', command('x', 'abc') + prompt, '$', []],
    ['after wide characters, which take two cells', command('x', lines('日本 foo')), 'foo', [[1, 5, 'foo']]],
    ['a wide character itself', command('x', lines('a日本b')), '本', [[1, 3, '本']]],
  ])('%s', async (_what, data, text, expected) => {
    const { raw, marks } = await terminal(data);
    expect(found(raw, marks, text)).toEqual(expected);
  });

  it('follows the output after the screen scrolled and the oldest rows left the scrollback', async () => {
    const before = Array.from({ length: 40 }, (_, i) => `old ${String(i)}`);
    const output = Array.from({ length: 12 }, (_, i) => `new ${String(i)}`);
    const { raw, marks } = await terminal(lines(...before) + command('seq', lines(...output)) + prompt, 20);
    // 40 + 1 + 12 + 1 rows into 20 of scrollback and 6 on screen: the output's rows moved up with the trim.
    const matches = found(raw, marks, 'new 1');
    expect(matches).toEqual([
      [expect.any(Number), 0, 'new 1'],
      [expect.any(Number), 0, 'new 1'],
      [expect.any(Number), 0, 'new 1'],
    ]);
    const rows = (matches ?? []).map(([row]) => row as number);
    expect(rows.map((row) => raw.buffer.active.getLine(row)?.translateToString(true))).toEqual(['new 1', 'new 10', 'new 11']);
    expect(found(raw, marks, 'old')).toEqual([]);
  });

  it('is none once the output’s first row has left the scrollback', async () => {
    const output = Array.from({ length: 40 }, (_, i) => `row ${String(i)}`);
    const { marks } = await terminal(command('seq', lines(...output)) + prompt, 10);
    expect(marks.hasLastCommand()).toBe(false);
    expect(marks.lastOutputRange()).toBeNull();
  });

  it('is available for a command that printed nothing, and finds nothing there', async () => {
    const { raw, marks } = await terminal(command('echo x', lines('x')) + command('true', '') + prompt);
    expect(marks.hasLastCommand()).toBe(true);
    expect(found(raw, marks, 'x')).toBeNull();
  });
});

/** A find over a real buffer, with the selection kept where the find puts it. */
async function finder(data: string) {
  const { raw, marks } = await terminal(data);
  let selection: SelectionPosition | undefined;
  const buffer = () => raw.buffer.active;
  const columns = () => raw.cols;
  const find = new TerminalFind(
    { findNext: () => false, findPrevious: () => false },
    {
      selectionPosition: () => selection,
      select: (x, y, length) => {
        const end = x + length;
        selection = { start: { x, y }, end: { x: ((end - 1) % COLS) + 1, y: y + Math.floor((end - 1) / COLS) } };
      },
      clearSelection: () => (selection = undefined),
      recordAddonSearch: () => undefined,
      hasLastCommand: () => marks.hasLastCommand(),
      lastOutputRange: () => marks.lastOutputRange(),
      reveal: () => undefined,
    },
    new BufferText(buffer, columns),
    new RangeText(buffer, columns),
  );
  return { raw, find, where: () => (selection === undefined ? null : [selection.start.y, selection.start.x]) };
}

describe('stepping through the last command’s output', () => {
  // Rows: 0 and 1 the first command, 2 its prompt and command, 3 to 5 the output, 6 the next prompt.
  const data = command('echo foo', lines('foo')) + command('run', lines('foo foo', 'bar', 'x foo')) + prompt;

  it.each<[string, [string, boolean][], ([number, number] | null)[], string[]]>([
    ['forward, and around to the first', [['foo', false], ['foo', false], ['foo', false], ['foo', false]], [[3, 0], [3, 4], [5, 2], [3, 0]], ['1 of 3', '2 of 3', '3 of 3', '1 of 3']],
    ['backwards from the end, and around to the last', [['foo', true], ['foo', true], ['foo', true], ['foo', true]], [[5, 2], [3, 4], [3, 0], [5, 2]], ['3 of 3', '2 of 3', '1 of 3', '3 of 3']],
    ['a growing text keeps the match it still has', [['fo', false], ['foo', false], ['foo f', false]], [[3, 0], [3, 0], [3, 0]], ['1 of 3', '1 of 3', '1 of 1']],
    ['no match clears the selection', [['foo', false], ['zzz', false]], [[3, 0], null], ['1 of 3', '0 of 0']],
  ])('%s', async (_what, steps, places, counts) => {
    const { find, where } = await finder(data);
    const seen: ([number, number] | null)[] = [];
    const told: string[] = [];
    for (const [text, backwards] of steps) {
      const { count } = find.find(text, backwards, true);
      seen.push(where() as [number, number] | null);
      told.push(`${String(count.current)} of ${String(count.total)}`);
    }
    expect(seen).toEqual(places);
    expect(told).toEqual(counts);
  });

  it('searches the next command’s output once that command has finished', async () => {
    const { raw, find, where } = await finder(data);
    expect(find.find('foo', false, true).count.total).toBe(3);
    await new Promise<void>((done) => raw.write(`again\r\n${osc('C')}${lines('one foo')}${osc('D;1')}${prompt}`, done));
    find.bufferChanged();
    expect(find.find('foo', false, true)).toEqual({ found: true, count: { current: 1, total: 1 } });
    expect(where()).toEqual([7, 4]);
  });
});
