// Links printed into a real terminal, clicked, and shown in the confirmation with the fake host: what the
// box shows, what the host's opener is given, and what never reaches the dialog.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { afterFrames, fakeCalls, layout, openInterface, print, screenText, shellSize, spawnedId } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

const dialog = (page: Page) => page.locator('[role="dialog"][aria-label="Link"]');

/** A hyperlink as programs print it (OSC 8): the target, then the text the terminal shows. */
const hyperlink = (target: string, text: string) => `\x1b]8;;${target}\x07${text}\x1b]8;;\x07`;

async function openedUrls(page: Page): Promise<unknown[]> {
  return (await fakeCalls(page)).filter((call) => call.op === 'opener.openUrl').map((call) => call.args.url);
}

/** Clicks the first row's cell at `col`, once the pointer has found a link there. */
async function clickLinkAt(page: Page, col: number): Promise<void> {
  const size = await shellSize(page);
  const { rows, pane, rowHeight } = await layout(page);
  const cell = rows.width / (size?.cols ?? 1);
  const at = { x: rows.left + (col + 0.5) * cell, y: pane.top + 4 + 0.5 * rowHeight };
  await page.mouse.move(at.x - 1, at.y);
  await page.mouse.move(at.x, at.y);
  await expect.poll(() => page.locator('.xterm-cursor-pointer').count()).toBeGreaterThan(0);
  await page.mouse.click(at.x, at.y);
}

async function terminalShowing(page: Page, output: string): Promise<void> {
  await page.setViewportSize({ width: 1200, height: 500 });
  const id = await spawnedId(page);
  await print(page, id, `${output}\r\n`);
  await expect.poll(() => screenText(page)).not.toBe('');
}

/** The dialog as the user reads it: the box, then each warning line. */
function shownLink(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('[aria-label="Link"] .link-url, [aria-label="Link"] .link-warning')].map(
      (item) => item.textContent,
    ),
  );
}

describe('a link from the terminal', () => {
  it.each([
    {
      case: 'a right-to-left override that would turn "gnp.exe" into "exe.png"',
      output: 'get https://example.com/files/\u202egnp.exe now',
      col: 8,
      shown: ['https://example.com/files/%E2%80%AEgnp.exe'],
      opened: 'https://example.com/files/%E2%80%AEgnp.exe',
    },
    {
      case: 'a zero-width joiner',
      output: 'see https://example.com/ad\u200dmin',
      col: 8,
      shown: ['https://example.com/ad%E2%80%8Dmin'],
      opened: 'https://example.com/ad%E2%80%8Dmin',
    },
    {
      case: 'a Cyrillic look-alike host behind a hyperlink',
      output: hyperlink('https://\u0430pple.com/login', 'Sign in to Apple'),
      col: 3,
      shown: ['https://xn--pple-43d.com/login', 'The host has characters that look like others. In ASCII it is xn--pple-43d.com'],
      opened: 'https://xn--pple-43d.com/login',
    },
    {
      case: 'a fraction slash that makes the host read "google.com/evil.com"',
      output: hyperlink('https://google.com\u2044evil.com/login', 'Google'),
      col: 2,
      shown: [
        'https://google.xn--comevil-3d7c.com/login',
        'The host has characters that look like others. In ASCII it is google.xn--comevil-3d7c.com',
      ],
      opened: 'https://google.xn--comevil-3d7c.com/login',
    },
    {
      case: 'an ordinary German host, shown in Unicode once the host has answered',
      output: hyperlink('https://xn--mnchen-3ya.de/stadtplan', 'Stadtplan'),
      col: 2,
      shown: ['https://m\u00fcnchen.de/stadtplan'],
      opened: 'https://xn--mnchen-3ya.de/stadtplan',
    },
    {
      case: 'a hyperlink whose text is another URL',
      output: hyperlink('https://evil.test/collect', 'https://bank.example/login'),
      col: 10,
      shown: ['https://evil.test/collect'],
      opened: 'https://evil.test/collect',
    },
    {
      case: 'a hyperlink with a user name before "@"',
      output: hyperlink('https://bank.example@evil.test/', 'bank'),
      col: 1,
      shown: ['https://bank.example@evil.test/', 'The text before “@” is a user name. The site is evil.test'],
      opened: 'https://bank.example@evil.test/',
    },
  ])('$case: the box shows what opens, and "Open link" opens exactly that', async ({ output, col, shown, opened }) => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: true });
    await terminalShowing(page, output);
    await clickLinkAt(page, col);
    await dialog(page).waitFor();
    // The host's answer on how to show the host follows the dialog's opening.
    await expect.poll(() => shownLink(page)).toEqual(shown);
    await page.getByRole('button', { name: 'Open link' }).click();
    await expect.poll(() => dialog(page).count()).toBe(0);
    await expect.poll(() => openedUrls(page)).toEqual([opened]);
    expect(problems.errors).toEqual([]);
    await page.close();
  });

  it('a mail hyperlink opens as mail after the confirmation', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await terminalShowing(page, hyperlink('mailto:ana@example.org?subject=Hi', 'write to Ana'));
    await clickLinkAt(page, 2);
    await dialog(page).waitFor();
    expect(await shownLink(page)).toEqual(['mailto:ana@example.org?subject=Hi']);
    await page.getByRole('button', { name: 'Open link' }).click();
    await expect.poll(() => openedUrls(page)).toEqual(['mailto:ana@example.org?subject=Hi']);
    await page.close();
  });

  it('a 100,000-character target scrolls in its box, whole, with the buttons in view', async () => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: true });
    const target = `https://example.com/${'a'.repeat(100_000)}`;
    await terminalShowing(page, hyperlink(target, 'long'));
    await clickLinkAt(page, 1);
    await dialog(page).waitFor();
    const seen = await page.evaluate(() => {
      const box = document.querySelector('[aria-label="Link"] .link-url') as HTMLElement;
      const viewport = { width: window.innerWidth, height: window.innerHeight };
      const inView = (element: Element) => {
        const r = element.getBoundingClientRect();
        return r.top >= 0 && r.left >= 0 && r.bottom <= viewport.height && r.right <= viewport.width;
      };
      const buttons = [...document.querySelectorAll('[aria-label="Link"] .dialog-button')];
      const range = document.createRange();
      range.selectNodeContents(box);
      return {
        buttons: buttons.map((button) => [button.textContent, inView(button)]),
        frameInView: inView(document.querySelector('[aria-label="Link"]') as Element),
        text: box.textContent,
        scrolls: box.scrollHeight > box.clientHeight && getComputedStyle(box).overflowY === 'auto',
        selectable: getComputedStyle(box).userSelect !== 'none',
        // What scrolls holds the whole text, its last line included.
        holdsWholeText: box.scrollHeight >= range.getBoundingClientRect().height,
      };
    });
    expect(seen.buttons).toEqual([
      ['Open link', true],
      ['Cancel', true],
    ]);
    expect(seen.frameInView).toBe(true);
    expect(seen.text).toBe(target);
    expect(seen.scrolls).toBe(true);
    expect(seen.selectable).toBe(true);
    expect(seen.holdsWholeText).toBe(true);
    await page.getByRole('button', { name: 'Open link' }).click();
    await expect.poll(() => openedUrls(page)).toEqual([target]);
    expect(problems.errors).toEqual([]);
    await page.close();
  });

  it.each([
    ['javascript:', hyperlink('javascript:alert(document.domain)', 'click me')],
    ['file:', hyperlink('file:///etc/passwd', 'click me')],
    ['data:', hyperlink('data:text/html,<script>alert(1)</script>', 'click me')],
  ])('a %s hyperlink never reaches the dialog or the opener', async (_scheme, output) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await terminalShowing(page, output);
    await clickLinkAt(page, 2);
    await afterFrames(page);
    await afterFrames(page);
    expect(await dialog(page).count()).toBe(0);
    expect(await openedUrls(page)).toEqual([]);
    await page.close();
  });
});
