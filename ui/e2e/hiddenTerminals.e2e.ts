// A terminal hidden behind another tab for a while lets its xterm.js terminal go; shown again, it is the same
// terminal: its text and colours, its command marks with their exit status, its modes, its title.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { openInterface, print } from './page';
import { paneRows, spawnedIds } from './workspacePage';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

const osc = (body: string) => `\x1b]133;${body}\x07`;
const prompt = `${osc('A')}$ ${osc('B')}`;
const command = (line: string, output: string, exit: number) => `${prompt}${line}\r\n${osc('C')}${output}${osc(`D;${String(exit)}`)}`;
/** The hidden terminal lets go within a look or two after its wait (terminal/model/letGo.ts). */
const LET_GO_WAIT_MS = 45_000;

describe('a terminal in a hidden tab', () => {
  it('lets go of its xterm.js terminal, and is the same terminal once shown again', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: (fake) => fake.configure({ home: '/home/tester' }) });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    const [first = ''] = await spawnedIds(page);
    const lines = Array.from({ length: 300 }, (_, i) => `\x1b[3${String(i % 7 + 1)}mline ${String(i + 1)}\x1b[0m\r\n`).join('');
    // Application cursor keys and bracketed paste on, as a program leaves them.
    await print(page, first, lines + command('true', 'fine\r\n', 0) + command('false', 'broken\r\n', 1) + `${prompt}\x1b[?1h\x1b[?2004h`);
    await expect.poll(() => paneRows(page, first)).toContain('$');
    const view = (id: string) => page.locator(`.terminal-pane[data-session-id="${id}"] .xterm`);
    const marks = (id: string) =>
      page.locator(`.terminal-pane[data-session-id="${id}"] .command-mark`).evaluateAll((found) => found.map((mark) => (mark as HTMLElement).dataset.exitCode));
    await expect.poll(() => marks(first)).toEqual(['0', '1']);
    const colours = () =>
      page.locator(`.terminal-pane[data-session-id="${first}"] .xterm-rows span`).evaluateAll((spans: Element[]) => [...new Set(spans.map((span) => span.getAttribute('class') ?? ''))].sort());
    const coloursBefore = await colours();

    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    await expect.poll(() => view(first).count(), { timeout: LET_GO_WAIT_MS }).toBe(0);
    // Output while it is let go: parsed at once, its title reaches the tab now.
    await print(page, first, '\x1b]0;while hidden\x07after\r\n');
    await expect.poll(() => page.locator('.flexlayout__tab_button', { hasText: 'while hidden' }).count()).toBe(1);

    await page.locator('[role="tab"]').first().click();
    await expect.poll(() => view(first).count()).toBe(1);
    await expect.poll(() => paneRows(page, first)).toContain('$ after');
    expect(await marks(first)).toEqual(['0', '1']);
    expect(await colours()).toEqual(coloursBefore);
    await page.keyboard.press('ArrowUp');
    const sent = () => page.evaluate((id) => window.__KAVRO_FAKE__?.output(id), first);
    await expect.poll(sent).toContain('\x1bOA');
    // Every line is still there, from the first on.
    await expect
      .poll(async () => {
        await page.keyboard.press('Shift+PageUp');
        return (await paneRows(page, first))[0];
      })
      .toBe('line 1');
  }, 120_000);

  it('gets its view back when the tab in front of it closes, without a click on its own', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: (fake) => fake.configure({ home: '/home/tester' }) });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    const [first = ''] = await spawnedIds(page);
    await print(page, first, 'still here\r\n$ ');
    await expect.poll(() => paneRows(page, first)).toContain('still here');
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    const view = page.locator(`.terminal-pane[data-session-id="${first}"] .xterm`);
    await expect.poll(() => view.count(), { timeout: LET_GO_WAIT_MS }).toBe(0);

    await page.locator('.flexlayout__tab_button--selected [data-layout-path$="/button/close"]').click();
    await expect.poll(() => view.count()).toBe(1);
    await expect.poll(() => paneRows(page, first)).toContain('still here');
    await page.keyboard.type('k');
    await expect.poll(() => page.evaluate((id) => window.__KAVRO_FAKE__?.output(id), first)).toContain('k');
  }, 120_000);

  it('is made anew while the pointer presses its tab, and the click shows it as it was', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: (fake) => fake.configure({ home: '/home/tester' }) });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    const [first = ''] = await spawnedIds(page);
    await print(page, first, 'kept line\r\n' + command('true', 'fine\r\n', 0) + command('false', 'broken\r\n', 1) + `${prompt}\x1b[?1h`);
    await expect.poll(() => paneRows(page, first)).toContain('$');
    const pane = page.locator(`.terminal-pane[data-session-id="${first}"]`);
    const marks = () => pane.locator('.command-mark').evaluateAll((found) => found.map((mark) => (mark as HTMLElement).dataset.exitCode));
    await expect.poll(marks).toEqual(['0', '1']);
    const rowsBefore = await paneRows(page, first);

    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    await expect.poll(() => pane.getAttribute('data-let-go'), { timeout: LET_GO_WAIT_MS }).toBe('');

    const tab = page.locator('[role="tab"]').first();
    const box = await tab.boundingBox();
    if (box === null) throw new Error('no tab button');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    // Woken, and still hidden until the click.
    await expect.poll(() => pane.getAttribute('data-let-go')).toBeNull();
    expect(await pane.locator('.xterm').count()).toBe(0);
    expect(await tab.getAttribute('aria-selected')).toBe('false');
    await page.mouse.up();

    await expect.poll(() => paneRows(page, first)).toEqual(rowsBefore);
    expect(await marks()).toEqual(['0', '1']);
    await page.keyboard.press('ArrowUp');
    await expect.poll(() => page.evaluate((id) => window.__KAVRO_FAKE__?.output(id), first)).toContain('\x1bOA');
  }, 120_000);
});
