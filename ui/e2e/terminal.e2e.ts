import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { fakeCalls, invoked, layout, openInterface, print, screenText, shellSize, spawnedId } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: inject('baseUrl') });
});
afterAll(async () => {
  await browser.close();
});

const SCROLL_BAR_RESERVE = 14;

async function spawned(page: Page): Promise<Record<string, unknown>> {
  await expect.poll(() => invoked(page, 'pty_spawn')).toHaveLength(1);
  const [args] = await invoked(page, 'pty_spawn');
  if (args === undefined) throw new Error('no spawn');
  return args;
}

const writes = async (page: Page): Promise<string[]> => (await invoked(page, 'pty_write')).map((args) => String(args.data));

describe('with the host', () => {
  it('starts the login shell in the home directory after listening, and shows typed input echoed', async () => {
    const { page, problems } = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake) => {
        fake.configure({
          home: '/home/tester',
          shells: {
            shells: [
              { key: 'sh', label: 'sh', program: 'sh', args: [] },
              { key: 'zsh', label: 'Zsh', program: 'zsh', args: ['-l'] },
            ],
            loginShell: 'zsh',
          },
        });
      },
    });
    const spawn = await spawned(page);
    expect(spawn).toMatchObject({ program: 'zsh', args: ['-l'], cwd: '/home/tester' });
    // Past every earlier page's generations (a reloaded page reuses its tabs' ids), and exact.
    expect(Number.isSafeInteger(spawn.gen) && Number(spawn.gen) > Date.UTC(2020, 0) * 1000).toBe(true);
    expect(spawn.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // The shell starts at the fitted size, not the emulator's 80 x 24.
    expect(spawn.rows).toBe((await layout(page)).rowCount);
    expect(spawn.cols).not.toBe(80);
    const pane = page.locator('.terminal-pane');
    expect(await pane.getAttribute('data-session-id')).toBe(spawn.id);

    const order = (await fakeCalls(page)).map((c) => c.cmd ?? `${c.op} ${JSON.stringify(c.args)}`);
    expect(order.slice(0, order.indexOf('pty_spawn'))).toEqual(
      expect.arrayContaining([
        `listen ${JSON.stringify({ event: `pty-output-${String(spawn.id)}` })}`,
        `listen ${JSON.stringify({ event: `pty-exit-${String(spawn.id)}` })}`,
      ]),
    );

    // The pane has the keyboard without a click.
    await page.keyboard.type('echo hi');
    await page.keyboard.press('Enter');
    await expect.poll(() => screenText(page)).toBe('echo hi');
    expect((await writes(page)).join('')).toBe('echo hi\r');
    expect(problems.errors).toEqual([]);
  });

  it('keeps the scroll bar at the end of a long output, and the wheel scrolls back through it', async () => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: true });
    const id = String((await spawned(page)).id);
    const lines = Array.from({ length: 3000 }, (_, i) => `line ${String(i)}\r\n`);
    for (let i = 0; i < lines.length; i += 500) await print(page, id, lines.slice(i, i + 500).join(''));
    await expect.poll(() => screenText(page)).toContain('line 2999');
    const slider = () =>
      page.evaluate(() => {
        const bar = document.querySelector('.xterm-scrollable-element > .scrollbar.vertical');
        const thumb = bar?.querySelector('.slider');
        if (!bar || !thumb) return null;
        const track = bar.getBoundingClientRect();
        const box = thumb.getBoundingClientRect();
        return { toEnd: Math.round(track.bottom - box.bottom), share: box.height / track.height };
      });
    await expect.poll(slider).toMatchObject({ toEnd: 0 });
    expect((await slider())?.share).toBeLessThan(0.1);
    const pane = await page.locator('.terminal-pane').boundingBox();
    if (pane === null) throw new Error('no pane');
    await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
    await page.mouse.wheel(0, -2000);
    await expect.poll(() => screenText(page)).not.toContain('line 2999');
    await expect.poll(async () => (await slider())?.toEnd ?? 0).toBeGreaterThan(0);
    expect(problems.errors).toEqual([]);
  });

  it('shows the end of the shell and of a failed start', async () => {
    const ended = await openInterface(browser.context, { fakeHost: true });
    const id = await spawnedId(ended.page);
    await print(ended.page, id, 'bye');
    await ended.page.evaluate((sessionId) => window.__KAVRO_FAKE__?.exit(sessionId), id);
    await expect.poll(() => screenText(ended.page)).toBe('bye\n[process exited]');

    const failed = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake) => {
        fake.failNextSpawn('directory does not exist: /nowhere');
      },
    });
    await expect.poll(() => screenText(failed.page)).toBe('[shell failed to start: directory does not exist: /nowhere]');
  });

  it('reports a burst of window sizes to the shell once, with the last size', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    const spawn = await spawned(page);
    // The mount's own refits change nothing once the shell has the grid the pane shows.
    await expect.poll(async () => (await shellSize(page))?.rows).toBe((await layout(page)).rowCount);
    await page.setViewportSize({ width: 700, height: 400 });
    await page.setViewportSize({ width: 600, height: 300 });
    await expect.poll(() => invoked(page, 'pty_resize')).toHaveLength(1);
    const [resize] = await invoked(page, 'pty_resize');
    expect(resize).toMatchObject({ id: spawn.id });
    expect(Number(resize?.cols)).toBeLessThan(Number(spawn.cols));
    expect(Number(resize?.rows)).toBeLessThan(Number(spawn.rows));
  });
});

describe('fitting', () => {
  /** The grid the pane's size gives, with the cell size the terminal draws. */
  /** Sizes the window so that the layout area, beside the sidebar and under the title bar, has this size. */
  async function setLayoutAreaSize(page: Page, width: number, height: number): Promise<void> {
    const chrome = await page.evaluate(() => {
      const area = document.querySelector('.layout-area')?.getBoundingClientRect();
      if (area === undefined) throw new Error('no layout area');
      return { width: window.innerWidth - area.width, height: window.innerHeight - area.height };
    });
    await page.setViewportSize({ width: width + chrome.width, height: height + chrome.height });
  }

  async function expectedGrid(page: Page): Promise<{ cols: number; rows: number } | null> {
    const size = await shellSize(page);
    if (size === null) return null;
    const { pane, rows, rowHeight } = await layout(page);
    const cellWidth = rows.width / size.cols;
    return {
      cols: Math.max(2, Math.floor((Math.trunc(pane.width) - SCROLL_BAR_RESERVE) / cellWidth)),
      rows: Math.max(1, Math.floor(Math.trunc(pane.height) / rowHeight)),
    };
  }

  it.each([
    [1000, 640],
    [733, 411],
    [421, 263],
    [1291, 197],
  ])('fills a %d x %d layout area with whole cells, the scroll bar kept free', async (width, height) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await spawnedId(page);
    await setLayoutAreaSize(page, width, height);
    await expect
      .poll(async () => {
        const [shell, expected] = [await shellSize(page), await expectedGrid(page)];
        // The drawn rows follow the grid on the next frame, not with the size report.
        const drawn = (await layout(page)).rowCount;
        return shell !== null && expected !== null && shell.cols === expected.cols && shell.rows === expected.rows
          && drawn === shell.rows
          ? 'as the rule says'
          : `${JSON.stringify(shell)} with ${String(drawn)} rows drawn, expected ${JSON.stringify(expected)}`;
      })
      .toBe('as the rule says');
    const { rows, pane } = await layout(page);
    // Whole columns of the grid lie inside the pane.
    expect(rows.left + rows.width).toBeLessThanOrEqual(pane.left + pane.width);
    // What the rows leave free below them shows the pane's colour, not the emulator's black.
    const colours = await page.evaluate(() =>
      ['.terminal-pane', '.xterm-viewport'].map((selector) => {
        const element = document.querySelector(selector);
        return element === null ? null : getComputedStyle(element).backgroundColor;
      }),
    );
    expect(colours[1]).toBe(colours[0]);
  });

  it.each<[string, number, number]>([
    // name, layout area width, left padding of the pane
    ['loses the columns that stick out', 1000, 60],
    ['never goes below 10 columns', 300, 280],
    ['leaves a grid of fewer than 10 columns alone', 70, 40],
  ])('a grid pushed past the pane edge %s', async (_name, width, padding) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await spawnedId(page);
    await setLayoutAreaSize(page, width, 400);
    // The pane lies below its tab strip: its own height decides the rows.
    const paneRows = async () => {
      const { pane, rowHeight } = await layout(page);
      return Math.floor(Math.trunc(pane.height) / rowHeight);
    };
    await expect.poll(async () => (await shellSize(page))?.rows === (await paneRows())).toBe(true);
    // The fit measures the pane with its padding, so a wider padding pushes the grid out to the right. The
    // height changes with it, so the report of the new rows shows that the pane was fitted again.
    await page.evaluate((left) => {
      const pane = document.querySelector<HTMLElement>('.terminal-pane');
      if (pane !== null) pane.style.paddingLeft = `${String(left)}px`;
    }, padding);
    await setLayoutAreaSize(page, width, 300);

    await expect
      .poll(async () => {
        const size = await shellSize(page);
        const { pane, rows, rowHeight } = await layout(page);
        if (size === null) return 'no shell';
        const cell = rows.width / size.cols;
        const fitted = Math.max(2, Math.floor((Math.trunc(pane.width) - SCROLL_BAR_RESERVE) / cell));
        const overflow = pane.left + padding + fitted * cell - (pane.left + pane.width);
        const cols = fitted > 10 && overflow > 2 ? Math.max(10, fitted - Math.ceil(overflow / cell)) : fitted;
        const expected = { cols, rows: Math.floor(Math.trunc(pane.height) / rowHeight) };
        return size.cols === expected.cols && size.rows === expected.rows
          ? 'as the rule says'
          : `${JSON.stringify(size)}, expected ${JSON.stringify(expected)}`;
      })
      .toBe('as the rule says');
  });
});

describe('copy and paste keys', () => {
  const CLIPBOARD = 'from the clipboard\nsecond line';
  const PASTED = 'from the clipboard\rsecond line';

  it.each<[string, string, boolean, string[], string]>([
    // name, keys, with a selection, what the shell receives, the clipboard afterwards
    ['Ctrl+C with a selection copies it', 'Control+C', true, [], 'hello'],
    ['Ctrl+C without a selection interrupts the shell', 'Control+C', false, ['\x03'], CLIPBOARD],
    ['Ctrl+Shift+C copies the selection', 'Control+Shift+C', true, [], 'hello'],
    ['Ctrl+Shift+C without a selection does nothing', 'Control+Shift+C', false, [], CLIPBOARD],
    ['Ctrl+V pastes', 'Control+V', false, [PASTED], CLIPBOARD],
    ['Ctrl+V with a selection pastes', 'Control+V', true, [PASTED], CLIPBOARD],
    ['Ctrl+Shift+V pastes', 'Control+Shift+V', false, [PASTED], CLIPBOARD],
    ['Ctrl+Alt+C goes to the shell', 'Control+Alt+C', true, ['\x1b\x03'], CLIPBOARD],
  ])('%s', async (_name, keys, selected, received, clipboard) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    const id = await spawnedId(page);
    await print(page, id, 'hello world');
    await expect.poll(() => screenText(page)).toBe('hello world');
    await page.evaluate((text) => navigator.clipboard.writeText(text), CLIPBOARD);
    const selection = page.locator('.xterm-selection > div');
    if (selected) {
      const { rows, pane } = await layout(page);
      await page.mouse.dblclick(rows.left + 10, pane.top + 10);
      await expect.poll(() => selection.count()).toBeGreaterThan(0);
    }
    await page.evaluate(() => window.__KAVRO_FAKE__?.clearCalls());

    await page.keyboard.press(keys);
    // Input reaches the shell in order: once a key typed after them has arrived, so has all the keys sent.
    await page.keyboard.press('z');
    await expect.poll(() => writes(page)).toEqual([...received, 'z']);
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(clipboard);
    // A copy clears the selection once the clipboard has it.
    if (clipboard !== CLIPBOARD) await expect.poll(() => selection.count()).toBe(0);
  });
});

describe('a selection while output scrolls', () => {
  it('moves up with the lines that scroll, and is gone from the screen once cleared while output goes on', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    const id = await spawnedId(page);
    const { rows, rowHeight, rowCount } = await layout(page);
    // A full screen with the cursor on its last row, so every further line scrolls it.
    const middle = Math.floor(rowCount / 2);
    const lines = Array.from({ length: rowCount }, (_, i) => (i === middle ? 'hello world' : `filler ${String(i)}`));
    await print(page, id, lines.join('\r\n'));
    await expect.poll(() => screenText(page)).toContain(`filler ${String(rowCount - 1)}`);
    const rowsTop = await page.evaluate(() => document.querySelector('.xterm-rows')?.getBoundingClientRect().top ?? NaN);
    const selection = page.locator('.xterm-selection > div');
    const selectedRow = async () => {
      const top = await selection.first().evaluate((element) => element.getBoundingClientRect().top);
      return Math.round((top - rowsTop) / rowHeight);
    };
    await page.mouse.dblclick(rows.left + 10, rowsTop + rowHeight * (middle + 0.5));
    await expect.poll(() => selection.count()).toBeGreaterThan(0);
    expect(await selectedRow()).toBe(middle);

    await print(page, id, '\r\nnew 1\r\nnew 2\r\nnew 3');
    await expect.poll(() => screenText(page)).toContain('new 3');
    await expect.poll(selectedRow).toBe(middle - 3);

    // A click elsewhere clears it; the lines printed after it must not bring it back.
    await page.mouse.click(rows.left + 10, rowsTop + rowHeight * (middle + 2.5));
    await expect.poll(() => selection.count()).toBe(0);
    for (let i = 0; i < 3; i++) await print(page, id, `\r\nmore ${String(i)}`);
    await expect.poll(() => screenText(page)).toContain('more 2');
    expect(await selection.count()).toBe(0);
  });
});

describe('pasted text', () => {
  const HOSTILE = 'echo a\x1b[201~\rtouch x\r';

  it('reaches a program that asked for bracketed paste without a control that could end the paste', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    const id = await spawnedId(page);
    await print(page, id, '\x1b[?2004hready');
    await expect.poll(() => screenText(page)).toBe('ready');
    await page.evaluate(() => window.__KAVRO_FAKE__?.clearCalls());

    await page.evaluate((text) => navigator.clipboard.writeText(text), HOSTILE);
    await page.keyboard.press('Control+V');
    await expect.poll(() => writes(page)).toHaveLength(1);
    // Text dragged in from another program and dropped on the terminal.
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      const screen = document.querySelector('.xterm-screen');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        screen?.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
      }
    }, 'dropped\x1b[201~\x03');
    await expect.poll(() => writes(page)).toEqual([
      '\x1b[200~echo a[201~\rtouch x\r\x1b[201~',
      '\x1b[200~dropped[201~\x1b[201~',
    ]);
  });
});

describe('links', () => {
  it.each<[string, string, number, number]>([
    // name, output, row and column clicked
    ['on one line', 'docs: https://example.com/guide?x=1 (new)', 0, 12],
    ['wrapped onto the next line', `${'-'.repeat(100)} https://example.com/${'a'.repeat(60)}/end`, 1, 40],
  ])('a click on a link %s raises the open-link event and opens nothing', async (_name, output, row, col) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await page.setViewportSize({ width: 1000, height: 400 });
    const id = await spawnedId(page);
    await page.evaluate(() => {
      const seen: unknown[] = [];
      (window as unknown as { __links: unknown[] }).__links = seen;
      window.addEventListener('varnokel:open-link', (event) => seen.push((event as CustomEvent<unknown>).detail));
      window.open = () => {
        seen.push('window.open');
        return null;
      };
    });
    const url = /https:\/\/\S+[^\s)]/.exec(output)?.[0];
    await print(page, id, output);
    await expect.poll(() => screenText(page)).toContain(output.slice(0, 30));
    const size = await shellSize(page);
    const { rows, pane, rowHeight } = await layout(page);
    const cell = rows.width / (size?.cols ?? 1);
    const at = { x: rows.left + (col + 0.5) * cell, y: pane.top + 4 + (row + 0.5) * rowHeight };
    const pages = browser.context.pages().length;
    const address = page.url();

    await page.mouse.move(at.x - 1, at.y);
    await page.mouse.move(at.x, at.y);
    await expect.poll(() => page.locator('.xterm-cursor-pointer').count()).toBeGreaterThan(0);
    await page.mouse.click(at.x, at.y);

    await expect.poll(() => page.evaluate(() => (window as unknown as { __links: unknown[] }).__links)).toEqual([url]);
    expect(browser.context.pages()).toHaveLength(pages);
    expect(page.url()).toBe(address);
    expect((await fakeCalls(page)).filter((call) => call.op === 'opener.openUrl')).toEqual([]);
  });
});

describe('without the host', () => {
  it('shows only the browser preview notice', async () => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: false });
    await expect.poll(() => screenText(page)).toBe('[no shell \u2014 browser preview]');
    expect(await page.evaluate(() => 'KAVRO_FAKE' in window || '__KAVRO_FAKE__' in window)).toBe(false);
    expect(problems.errors).toEqual([]);
  });
});
