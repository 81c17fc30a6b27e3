// A terminal's view taken out of the page and shown again, as the docking layout does on a project
// switch: the real terminal and pane in Chromium, on a test page that shows or removes one pane
// (terminal/testing/viewsHarness.tsx), with the fake host for the shell.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, inject, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { serveHarness, type HarnessPage } from './harnessPage';
import { invoked, print, screenText } from './page';

declare global {
  interface Window {
    __KAVRO_VIEWS__?: { show(id: string | null): void; attached(id: string): boolean };
  }
}

let server: HarnessPage;
let browser: Browser;

beforeAll(async () => {
  server = await serveHarness('/ui/terminal/testing/viewsHarness.tsx');
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.close();
});

const ID = 'tab-1';
const show = (page: Page, id: string | null) =>
  page.evaluate((shown) => {
    window.__KAVRO_VIEWS__?.show(shown);
  }, id);
const attached = (page: Page) => page.evaluate((id) => window.__KAVRO_VIEWS__?.attached(id) ?? false, ID);
const rowCount = (page: Page) => page.locator('.xterm-rows > div').count();

/** The colour a row's text is drawn in. */
const rowColour = (page: Page, row: number) =>
  page.evaluate((index) => {
    const span = document.querySelectorAll('.xterm-rows > div')[index]?.querySelector('span');
    return span ? getComputedStyle(span).color : null;
  }, row);

/** What a pager draws: every row but the last from the top, in colour, and a status line in reverse video. */
function fullScreen(rows: number, first: number): string {
  let out = '\x1b[?1049h\x1b[H\x1b[2J';
  for (let row = 1; row < rows; row++) out += `\x1b[${String(row)};1H\x1b[38;2;40;200;90mentry ${String(first + row - 1)}\x1b[0m`;
  return `${out}\x1b[${String(rows)};1H\x1b[7m(END)\x1b[0m`;
}

it('keeps a full-screen program intact while its view is away, and shows what it drew meanwhile', async () => {
  const page = await browser.context.newPage();
  await page.addInitScript({ content: inject('fakeHostScript') });
  await page.goto(server.url);
  await show(page, ID);
  await expect.poll(async () => (await invoked(page, 'pty_spawn')).length).toBe(1);
  await print(page, ID, 'before the program\r\n$ pager\r\n');
  await expect.poll(() => screenText(page)).toBe('before the program\n$ pager');

  const rows = await rowCount(page);
  await print(page, ID, fullScreen(rows, 1));
  const drawn = [...Array.from({ length: rows - 1 }, (_, i) => `entry ${String(i + 1)}`), '(END)'].join('\n');
  await expect.poll(() => screenText(page)).toBe(drawn);

  // Away: the view leaves the page, its session and shell stay, and what the program draws is held back.
  await show(page, null);
  await expect.poll(() => attached(page)).toBe(false);
  expect(await page.locator('.xterm').count()).toBe(0);
  await print(page, ID, fullScreen(rows, 101));

  // Back: the same terminal, redrawn whole, with the held-back drawing applied.
  await show(page, ID);
  await expect.poll(() => attached(page)).toBe(true);
  const redrawn = [...Array.from({ length: rows - 1 }, (_, i) => `entry ${String(i + 101)}`), '(END)'].join('\n');
  await expect.poll(() => screenText(page)).toBe(redrawn);
  expect(await rowColour(page, 0)).toBe('rgb(40, 200, 90)');
  expect(await invoked(page, 'pty_spawn')).toHaveLength(1);
  // The DOM renderer draws; the WebGL addon's code was never fetched.
  expect(await page.locator('.xterm-screen canvas').count()).toBe(0);
  expect(
    await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => e.name.includes('addon-webgl')).length),
  ).toBe(0);

  // Away and back with nothing drawn meanwhile: still the same screen.
  await show(page, null);
  await expect.poll(() => attached(page)).toBe(false);
  await show(page, ID);
  await expect.poll(() => attached(page)).toBe(true);
  await expect.poll(() => screenText(page)).toBe(redrawn);

  // The program ends: the shell's screen from before it is back.
  await print(page, ID, '\x1b[?1049l$ ');
  await expect.poll(() => screenText(page)).toBe('before the program\n$ pager\n$');
  await page.close();
});
