// A terminal's find, on the real terminal and search addon in Chromium (terminal/testing/findHarness.ts):
// every rule the find bar follows, as a table of cases, each on a fresh terminal.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FindControl } from '../terminal/testing/findControl';
import { launchBrowser, type Browser } from './browser';
import { serveHarness, type HarnessPage } from './harnessPage';

declare global {
  interface Window {
    __KAVRO_FIND__?: FindControl;
  }
}

let server: HarnessPage;
let browser: Browser;

beforeAll(async () => {
  server = await serveHarness('/ui/terminal/testing/findHarness.ts');
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.close();
});

const COLUMNS = 20;
const ROWS = 5;
// Row by row; the third line is longer than a row and wraps onto the fourth.
const LINES = [
  'alpha foo bar',
  'x Foo y a.c abc',
  '0123456789012345wordwrap',
  'foo again foo',
  'only-once',
  ...Array.from({ length: 30 }, (_, i) => `filler ${String(i)}`),
  'the end foo',
];
const LAST_ROW = LINES.length;
const FILLER_17 = 6 + 17;

async function terminal(): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.__KAVRO_FIND__ !== undefined);
  await page.evaluate(
    async ([cols, rows, text]) => {
      window.__KAVRO_FIND__?.resize(cols, rows);
      await window.__KAVRO_FIND__?.write(text);
    },
    [COLUMNS, ROWS, LINES.join('\r\n')] as const,
  );
  return page;
}

type Step = [text: string, backwards?: 'back'];
/** Where the selection stands after the step: row, column and text, or null for none. */
type Selected = [row: number, col: number, text: string] | null;

const find = (page: Page, [text, backwards]: Step) =>
  page.evaluate(([t, back]) => window.__KAVRO_FIND__?.find(t, back), [text, backwards === 'back'] as const);
const selection = async (page: Page): Promise<Selected> => {
  const found = await page.evaluate(() => window.__KAVRO_FIND__?.selection() ?? null);
  return found === null ? null : [found.y, found.x, found.text];
};
const viewportY = (page: Page) => page.evaluate(() => window.__KAVRO_FIND__?.viewportY());

describe('find', () => {
  it.each<[string, [Step, Selected][]]>([
    ['finds plain text without regard to case, starting at the first row of the scrollback', [[['FOO'], [0, 6, 'foo']]]],
    [
      'steps on with a repeated text, row by row, and over the end back to the top',
      [
        [['foo'], [0, 6, 'foo']],
        [['foo'], [1, 2, 'Foo']],
        [['foo'], [4, 0, 'foo']],
        [['foo'], [4, 10, 'foo']],
        [['foo'], [LAST_ROW, 8, 'foo']],
        [['foo'], [0, 6, 'foo']],
      ],
    ],
    [
      'keeps the current match while a growing text still matches there',
      [
        [['fo'], [0, 6, 'fo']],
        [['foo'], [0, 6, 'foo']],
        [['foo '], [0, 6, 'foo ']],
        [['foo a'], [4, 0, 'foo a']],
      ],
    ],
    [
      'matches the characters of regular expressions as they are',
      [
        [['a.c'], [1, 8, 'a.c']],
        [['a+c'], null],
      ],
    ],
    ['finds a match that runs over a wrapped row', [[['WORDWRAP'], [2, 16, 'wordwrap']]]],
    [
      'keeps selecting the one match there is',
      [
        [['only-once'], [5, 0, 'only-once']],
        [['only-once'], [5, 0, 'only-once']],
        [['only-once', 'back'], [5, 0, 'only-once']],
      ],
    ],
    [
      'clears the selection when nothing matches',
      [
        [['foo'], [0, 6, 'foo']],
        [['zzz'], null],
      ],
    ],
    [
      'goes backwards from the end of the buffer without a selection, and over the top to the bottom',
      [
        [['foo', 'back'], [LAST_ROW, 8, 'foo']],
        [['foo', 'back'], [4, 10, 'foo']],
        [['foo', 'back'], [4, 0, 'foo']],
        [['foo', 'back'], [1, 2, 'Foo']],
        [['foo', 'back'], [0, 6, 'foo']],
        [['foo', 'back'], [LAST_ROW, 8, 'foo']],
      ],
    ],
    [
      'takes a match of a changed text that begins at the selection, going backwards',
      [
        [['foo again'], [4, 0, 'foo again']],
        [['foo', 'back'], [4, 0, 'foo']],
      ],
    ],
    [
      // The search addon on its own would take the later match in the row, at column 10.
      'goes backwards from the selection’s end for a changed text that does not begin there',
      [
        [['again'], [4, 4, 'again']],
        [['foo', 'back'], [4, 0, 'foo']],
      ],
    ],
  ])('%s', async (_name, steps) => {
    const page = await terminal();
    for (const [step, expected] of steps) {
      await find(page, step);
      expect(await selection(page), JSON.stringify(step)).toEqual(expected);
    }
    await page.close();
  });

  it('brings a match out of view to the middle row, and leaves a match in view where it is', async () => {
    const page = await terminal();
    const bottom = await viewportY(page);
    await find(page, ['the end']);
    expect(await viewportY(page)).toBe(bottom);
    await find(page, ['filler 17']);
    expect(await selection(page)).toEqual([FILLER_17, 0, 'filler 17']);
    // The view follows its scroll bar, which may move in the next frame.
    await expect.poll(() => viewportY(page)).toBe(FILLER_17 - Math.floor(ROWS / 2));
    // No match: the view stays where it is.
    await find(page, ['zzz']);
    expect(await viewportY(page)).toBe(FILLER_17 - Math.floor(ROWS / 2));
    await page.close();
  });

  it('searches nothing for an empty text and leaves the selection as it is', async () => {
    const page = await terminal();
    await find(page, ['again']);
    expect(await find(page, [''])).toEqual({ found: false, count: { current: 0, total: 0 } });
    expect(await selection(page)).toEqual([4, 4, 'again']);
    await page.close();
  });

  it('counts every match in the buffer and where the selected one stands', async () => {
    const page = await terminal();
    const counts: unknown[] = [];
    for (const step of [['foo'], ['foo'], ['foo', 'back'], ['foo', 'back'], ['zzz']] as Step[]) {
      counts.push((await find(page, step))?.count);
    }
    expect(counts).toEqual([
      { current: 1, total: 5 },
      { current: 2, total: 5 },
      { current: 1, total: 5 },
      { current: 5, total: 5 },
      { current: 0, total: 0 },
    ]);
    // New output is counted at the next step.
    await page.evaluate(() => window.__KAVRO_FIND__?.write('\r\nfoo foo'));
    expect((await find(page, ['foo']))?.count).toEqual({ current: 1, total: 7 });
    await page.close();
  });

  it('counts on a full scrollback, where the oldest rows have given way', async () => {
    const page = await terminal();
    // 5100 lines into 5000 rows of scrollback and 5 on screen: "line 95" is the oldest row kept.
    await page.evaluate((text) => window.__KAVRO_FIND__?.write(text), Array.from({ length: 5100 }, (_, i) => `\r\nline ${String(i)}`).join(''));
    // "line 500" to "line 509", "line 5000" to "line 5099"; "line 50" itself has given way.
    expect(await find(page, ['LINE 50'])).toEqual({ found: true, count: { current: 1, total: 110 } });
    // "line 95" to "line 99", "line 900" to "line 999".
    expect((await find(page, ['line 9']))?.count.total).toBe(105);
    await page.close();
  });

  it('limited to the last command, brings a match of its output out of view to the middle row', async () => {
    const page = await terminal();
    const osc = (body: string) => `\x1b]133;${body}\x07`;
    const output = Array.from({ length: 30 }, (_, i) => `out ${String(i)}`).join('\r\n');
    await page.evaluate((text) => window.__KAVRO_FIND__?.write(text), `\r\n${osc('A')}$ ${osc('B')}run\r\n${osc('C')}${output}\r\n${osc('D;0')}${osc('A')}$ `);
    const first = LAST_ROW + 2;
    const result = await page.evaluate(() => window.__KAVRO_FIND__?.find('OUT 1', false, true));
    expect(result).toEqual({ found: true, count: { current: 1, total: 11 } });
    expect(await selection(page)).toEqual([first + 1, 0, 'out 1']);
    await expect.poll(() => viewportY(page)).toBe(first + 1 - Math.floor(ROWS / 2));
    // Nothing of the earlier text, which holds "foo" five times.
    expect(await page.evaluate(() => window.__KAVRO_FIND__?.find('foo', false, true))).toEqual({ found: false, count: { current: 0, total: 0 } });
    expect(await selection(page)).toBeNull();
    await page.close();
  });
});
