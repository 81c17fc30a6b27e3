// A terminal's saved text in a real browser with the fake host: drawn before the new shell, with the marker
// below it; what the terminal answers to the saved text (which came from a file) never reaches the shell;
// the close request saves what changed; closing the tab removes its text.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { FakeConfig } from '../host/testing/fakeHostCore';
import { launchBrowser, type Browser } from './browser';
import { invoked, openConfigured, print, screenText } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

const TAB = '3c0d7e9a-5b1f-4a2c-8d3e-6f7a8b9c0d1e';
const layout = {
  global: {},
  borders: [],
  layout: {
    type: 'row',
    children: [
      { type: 'tabset', active: true, children: [{ type: 'tab', id: TAB, name: 'Bash', component: 'terminal', config: { shellKey: 'bash', cwd: '/srv' } }] },
    ],
  },
};
const storage = {
  'varnokel.projects.v1': JSON.stringify([{ id: 'p', name: 'P', layout }]),
  'varnokel.activeProject': 'p',
};

function open(config: FakeConfig): Promise<Page> {
  return openConfigured(browser.context, { home: '/home/tester', storage, ...config });
}

it('draws the saved text above a dim marker before the shell, and nothing the terminal answers to it reaches the shell', async () => {
  // Queries a file edited by hand could hold: device attributes (primary and secondary), a cursor position
  // report, a status report, a title and a directory report.
  const queries = '\x1b[c\x1b[>c\x1b[6n\x1b[5n\x1b]0;from the file\x07\x1b]7;file:///etc\x07';
  const page = await open({
    scrollback: { [TAB]: { savedAt: Date.now() - 60_000, text: `\x1b[31mold red line\x1b[0m\r\nsecond line\r\n${queries}$ ` } },
  });
  await expect.poll(() => invoked(page, 'pty_spawn')).toHaveLength(1);
  await print(page, TAB, 'new prompt$ ');
  await expect.poll(() => screenText(page)).toMatch(/old red line\nsecond line\n\$ *\n\u2014 restored, saved \d\d:\d\d \u2014\nnew prompt\$$/);
  const red = await page.locator('.xterm-rows > div').first().locator('span').first().getAttribute('class');
  expect(red).toContain('xterm-fg-1');
  const marker = page.locator('.xterm-rows > div', { hasText: 'restored, saved' }).locator('span').first();
  expect(await marker.getAttribute('class')).toContain('xterm-dim');

  await page.keyboard.type('ls');
  await expect.poll(async () => (await invoked(page, 'pty_write')).map((args) => args.data).join('')).toBe('ls');
  expect(await page.locator('.flexlayout__tab_button_content').first().textContent()).toBe('Bash');
});

it('saves a changed terminal on the close request, and removes its text when its tab is closed', async () => {
  const page = await open({});
  await expect.poll(() => invoked(page, 'pty_spawn')).toHaveLength(1);
  await print(page, TAB, '\x1b[32mgreen output\x1b[0m\r\n$ ');
  await expect.poll(() => screenText(page)).toContain('green output');
  // The window's ✕: the host asks the page to save before it closes.
  await page.locator('.window-close').click();
  // The page saves as it answers the request, after the click has returned.
  const savedText = () => page.evaluate((id) => window.__KAVRO_FAKE__?.scrollback()[id]?.text ?? '', TAB);
  await expect.poll(savedText).toContain('green output');
  const saved = await savedText();
  const before = saved.slice(0, saved.indexOf('green output'));
  expect(before.slice(before.lastIndexOf('\x1b['))).toContain('32');

  await page.keyboard.press('Control+Shift+W');
  await expect.poll(() => page.evaluate((id) => Object.keys(window.__KAVRO_FAKE__?.scrollback() ?? {}).includes(id), TAB)).toBe(false);
});
