// Themes, the overlays and the notice in a real browser with the fake host: the theme from storage before
// the first drawing, the popover, the Escape order against the stacking order, the link confirmation's
// rules, the notice, and the render-error screen inside and outside the host.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { FakeConfig } from '../host/testing/fakeHostCore';
import { launchBrowser, type Browser } from './browser';
import { afterFrames, fakeCalls, openConfigured, print, screenText, spawnedId } from './page';
import { serveHarness, type HarnessPage } from './harnessPage';

let browser: Browser;
let harness: HarnessPage;
let cardHarness: HarnessPage;
beforeAll(async () => {
  browser = await launchBrowser();
  harness = await serveHarness('/ui/window/testing/renderErrorHarness.tsx');
  cardHarness = await serveHarness('/ui/window/testing/cardSlotHarness.tsx');
});
afterAll(async () => {
  await browser.close();
  await harness.close();
  await cardHarness.close();
});

/** The interface with the fake host set up before it starts; waits for its first terminal. */
function open(config: FakeConfig = {}): Promise<Page> {
  return openConfigured(browser.context, config, { viewport: { width: 1400, height: 800 } });
}

function rootVariable(page: Page, name: string): Promise<string> {
  return page.evaluate((variable) => document.documentElement.style.getPropertyValue(variable), name);
}

function storedTheme(page: Page): Promise<string | undefined> {
  return page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.theme']);
}

/** The colour the terminal's rows are drawn on, as the browser computes it. */
function terminalBackground(page: Page): Promise<string> {
  return page.locator('.xterm-viewport').first().evaluate((element) => getComputedStyle(element).backgroundColor);
}

async function themeOptions(page: Page): Promise<string[]> {
  return page.locator('.theme-option').evaluateAll((options) =>
    options.map((option) => `${option.textContent}${option.classList.contains('active') ? ' (accent)' : ''}`),
  );
}

const gear = (page: Page) => page.locator('button[title="Settings — themes"]');

describe('themes', () => {
  it('a first start is crimson in the dark scheme, and stores "crimson"', async () => {
    const page = await open({ storage: {} });
    expect(await rootVariable(page, '--bg')).toBe('#17171a');
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe('dark');
    await expect.poll(() => storedTheme(page)).toBe('crimson');
    expect(await page.locator('.titlebar-logo').getAttribute('src')).toMatch(/logo-crimson/);
    await page.close();
  });

  it('draws the stored theme from the first frame: no frame shows the default theme first', async () => {
    const page = await browser.context.newPage();
    await page.addInitScript({ content: inject('fakeHostScript') });
    await page.addInitScript(() => {
      window.__KAVRO_FAKE__?.configure({ storage: { 'varnokel.theme': 'light' } });
      const frames: { bg: string; drawn: boolean }[] = [];
      (window as unknown as { __frames: typeof frames }).__frames = frames;
      const sample = () => {
        // The body is not there yet in the first frames of the document.
        const body = document.body as HTMLElement | null;
        if (body !== null) {
          frames.push({
            bg: getComputedStyle(body).backgroundColor,
            drawn: (document.getElementById('root')?.childElementCount ?? 0) > 0,
          });
        }
        if (frames.length < 600) requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    await page.goto(inject('baseUrl'));
    await page.locator('.xterm-rows').waitFor();
    const frames = await page.evaluate(() => (window as unknown as { __frames: { bg: string; drawn: boolean }[] }).__frames);
    const drawn = frames.filter((frame) => frame.drawn);
    expect(drawn.length).toBeGreaterThan(0);
    expect(new Set(drawn.map((frame) => frame.bg))).toEqual(new Set(['rgb(233, 233, 234)']));
    expect(frames.some((frame) => frame.bg === 'rgb(23, 23, 26)')).toBe(false);
    expect(await terminalBackground(page)).toBe('rgb(255, 255, 255)');
    expect(await page.locator('.titlebar-logo').getAttribute('src')).toMatch(/logo-light/);
    await page.close();
  });

  it('shows an unknown stored id as crimson with no option marked, and keeps it stored', async () => {
    const page = await open({ storage: { 'varnokel.theme': 'solarized' } });
    expect(await rootVariable(page, '--accent')).toBe('#e5485a');
    await gear(page).click();
    expect(await themeOptions(page)).toEqual(['Kavro Crimson', 'Midnight Blue', 'Emerald', 'Porcelain', 'Follow the desktop']);
    expect(await storedTheme(page)).toBe('solarized');
    await page.close();
  });

  it('the popover: under the gear, right-aligned, the active theme marked; a choice repaints every terminal in place', async () => {
    const page = await open();
    const id = await spawnedId(page);
    const lines = Array.from({ length: 80 }, (_, i) => `line ${String(i)}`).join('\r\n');
    await print(page, id, lines);
    await expect.poll(() => screenText(page)).toContain('line 79');
    // Scrolled back a little: the repaint keeps the place.
    await page.locator('.xterm-screen').first().hover();
    await page.mouse.wheel(0, -200);
    await afterFrames(page);
    const scrolled = await page.locator('.xterm-viewport').first().evaluate((viewport) => viewport.scrollTop);
    const shownBefore = await screenText(page);

    await gear(page).click();
    const popover = page.locator('.theme-popover');
    await popover.waitFor();
    const [button, box] = [await gear(page).boundingBox(), await popover.boundingBox()];
    expect(box && button && Math.round(box.x + box.width)).toBe(button && Math.round(button.x + button.width));
    expect(box && button && Math.round(box.y)).toBe(button && Math.round(button.y + button.height + 6));
    expect(await themeOptions(page)).toEqual(['Kavro Crimson ✓ (accent)', 'Midnight Blue', 'Emerald', 'Porcelain', 'Follow the desktop']);
    // A click inside is not a click outside.
    await page.locator('.theme-popover .overlay-heading').click();
    expect(await popover.count()).toBe(1);

    await page.getByRole('button', { name: 'Porcelain' }).click();
    expect(await popover.count()).toBe(0);
    await expect.poll(() => terminalBackground(page)).toBe('rgb(255, 255, 255)');
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe('light');
    await expect.poll(() => storedTheme(page)).toBe('light');
    expect(await screenText(page)).toBe(shownBefore);
    expect(await page.locator('.xterm-viewport').first().evaluate((viewport) => viewport.scrollTop)).toBe(scrolled);

    // A terminal opened afterwards takes the new palette.
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => page.locator('.xterm-viewport').count()).toBe(2);
    await expect
      .poll(() => page.locator('.xterm-viewport').evaluateAll((all) => all.map((v) => getComputedStyle(v).backgroundColor)))
      .toEqual(['rgb(255, 255, 255)', 'rgb(255, 255, 255)']);

    await gear(page).click();
    await page.getByRole('button', { name: 'Midnight Blue' }).click();
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe('dark');
    await expect.poll(() => terminalBackground(page)).toBe('rgb(20, 22, 26)');
    // The gear closes it (its layer covers the gear: a click there lands on the layer), and so does a click
    // anywhere outside.
    await gear(page).click();
    await gear(page).dispatchEvent('click');
    expect(await popover.count()).toBe(0);
    await gear(page).click();
    await page.mouse.click(300, 400);
    expect(await popover.count()).toBe(0);
    await page.close();
  });

  it('keeps the popover right-aligned to the gear near the right window edge', async () => {
    const page = await open();
    await page.setViewportSize({ width: 900, height: 600 });
    await gear(page).click();
    const [button, box] = [await gear(page).boundingBox(), await page.locator('.theme-popover').boundingBox()];
    expect(box && Math.round(box.x + box.width)).toBe(button && Math.round(button.x + button.width));
    await page.close();
  });
});

/** Moves the keyboard off the terminal, as a click into a dialog does, so Escape reaches the window. */
async function pressEscapeOutsideTheTerminal(page: Page): Promise<void> {
  await page.evaluate(() => {
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  });
  await page.keyboard.press('Escape');
}

function openOverlays(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const shown: string[] = [];
    if (document.querySelector('.pane-menu') !== null) shown.push('pane menu');
    if (document.querySelector('[aria-label="Link"]') !== null) shown.push('link');
    if (document.querySelector('[aria-label="Keyboard shortcuts"]') !== null) shown.push('shortcuts');
    if (document.querySelector('.theme-popover') !== null) shown.push('popover');
    if (document.querySelector('[aria-label="Update"]') !== null) shown.push('update');
    return shown;
  });
}

function askLink(page: Page, detail: unknown): Promise<void> {
  return page.evaluate((url) => {
    window.dispatchEvent(new CustomEvent('varnokel:open-link', { detail: url }));
  }, detail);
}

/** Which overlay's content lies on top at a point. */
function topmostAt(page: Page, x: number, y: number): Promise<string | null> {
  return page.evaluate(
    ([px, py]) => {
      const element = document.elementFromPoint(px, py);
      if (element === null) return null;
      return element.closest('[role="dialog"]')?.getAttribute('aria-label') ?? element.className;
    },
    [x, y] as const,
  );
}

describe('overlays', () => {
  it('Escape peels off one overlay per press in the fixed order, whatever was opened last', async () => {
    const page = await open();
    await askLink(page, 'https://example.com/');
    await page.locator('button[title="Keyboard shortcuts"]').dispatchEvent('click');
    await page.locator('.flexlayout__tab_button').first().dispatchEvent('contextmenu', { button: 2, clientX: 100, clientY: 60 });
    await page.locator('.pane-menu').waitFor();
    // Stacked in their own order, not the order they opened in: the link confirmation lies above the
    // shortcuts dialog, which lies above the pane menu's layer; the theme popover's layer above them all.
    expect(await topmostAt(page, 700, 400)).toBe('Link');
    await gear(page).dispatchEvent('click');
    expect(await topmostAt(page, 700, 400)).toBe('dialog-overlay theme-overlay');
    const seen: string[][] = [await openOverlays(page)];
    for (let i = 0; i < 4; i++) {
      await pressEscapeOutsideTheTerminal(page);
      await afterFrames(page);
      seen.push(await openOverlays(page));
    }
    expect(seen).toEqual([
      ['pane menu', 'link', 'shortcuts', 'popover'],
      ['link', 'shortcuts', 'popover'],
      ['shortcuts', 'popover'],
      ['popover'],
      [],
    ]);
    await page.close();
  });

  it('the update dialog on top of the shortcuts dialog: Escape closes the shortcuts dialog underneath first', async () => {
    const page = await open({ updateOffer: { version: '0.3.0', currentVersion: '0.2.2', body: 'notes', date: null, cannotInstall: null } });
    await page.locator('[aria-label="Update"]').waitFor();
    await page.locator('button[title="Keyboard shortcuts"]').dispatchEvent('click');
    expect(await topmostAt(page, 700, 400)).toBe('Update');
    await pressEscapeOutsideTheTerminal(page);
    expect(await openOverlays(page)).toEqual(['update']);
    await pressEscapeOutsideTheTerminal(page);
    expect(await openOverlays(page)).toEqual([]);
    await page.close();
  });

  it('with the find bar open, Escape closes the find bar and nothing else', async () => {
    const page = await open();
    await page.locator('.xterm-screen').first().click();
    await page.keyboard.press('Control+Shift+F');
    await page.locator('.find-field').waitFor();
    await askLink(page, 'https://example.com/');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.find-field').count()).toBe(0);
    expect(await openOverlays(page)).toEqual(['link']);
    await page.close();
  });

  it('the link confirmation: the second link replaces the first, "Open link" opens only it; Cancel and a click outside open nothing', async () => {
    const page = await open();
    await askLink(page, 'https://first.example/');
    await askLink(page, 42);
    await askLink(page, 'https://second.example/');
    await expect.poll(() => page.locator('.link-url').textContent()).toBe('https://second.example/');
    const texts = await page
      .locator('[aria-label="Link"]')
      .evaluate((frame) => [...frame.querySelectorAll('.dialog-title, button')].map((item) => item.textContent));
    expect(texts).toEqual(['Open this link?', 'Open link', 'Cancel']);
    await page.getByRole('button', { name: 'Open link' }).click();
    expect(await openOverlays(page)).toEqual([]);

    await askLink(page, 'https://third.example/');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await askLink(page, 'https://fourth.example/');
    await page.locator('.link-url').click();
    expect(await openOverlays(page)).toEqual(['link']);
    await page.mouse.click(10, 500);
    expect(await openOverlays(page)).toEqual([]);
    const opened = (await fakeCalls(page)).filter((call) => call.op === 'opener.openUrl').map((call) => call.args.url);
    expect(opened).toEqual(['https://second.example/']);
    await page.close();
  });

  it('the shortcuts dialog lists the shortcut table group by group, and closes by "×" and by a click outside', async () => {
    const page = await open();
    const openIt = () => page.locator('button[title="Keyboard shortcuts"]').click();
    await openIt();
    const shown = await page.locator('[aria-label="Keyboard shortcuts"]').evaluate((frame) =>
      [...frame.querySelectorAll('.shortcuts-header span, .overlay-heading, .shortcuts-row')].map((item) =>
        item.classList.contains('shortcuts-row')
          ? `${item.querySelector('.key-cap')?.textContent ?? ''} = ${item.lastElementChild?.textContent ?? ''}`
          : item.textContent,
      ),
    );
    expect(shown.slice(0, 4)).toEqual(['Keyboard shortcuts', 'Terminals', 'Ctrl+Shift+T = New terminal', 'Ctrl+Shift+D = Duplicate terminal']);
    expect(shown.filter((text) => !text.includes('='))).toEqual(['Keyboard shortcuts', 'Terminals', 'Tabs & panes', 'View', 'Edit']);
    expect(shown).toContain('Esc = Close find bar');
    await page.locator('.shortcuts-close').click();
    expect(await openOverlays(page)).toEqual([]);
    await openIt();
    await page.locator('.shortcuts-row').first().click();
    expect(await openOverlays(page)).toEqual(['shortcuts']);
    await page.mouse.click(10, 500);
    expect(await openOverlays(page)).toEqual([]);
    await page.close();
  });
});

describe('the keyboard after an overlay closes', () => {
  // How an overlay is opened and closed, as a user does it. Typing afterwards reaches the terminal.
  const tabButton = (page: Page) => page.locator('.flexlayout__tab_button').first();
  it.each<[string, (page: Page) => Promise<void>, (page: Page) => Promise<void>]>([
    ['the link confirmation, Cancel', (page) => askLink(page, 'https://example.com/'), (page) => page.getByRole('button', { name: 'Cancel' }).click()],
    ['the link confirmation, Open link', (page) => askLink(page, 'https://example.com/'), (page) => page.getByRole('button', { name: 'Open link' }).click()],
    ['the link confirmation, a click outside', (page) => askLink(page, 'https://example.com/'), (page) => page.mouse.click(10, 500)],
    ['the link confirmation, Escape after a click into it', (page) => askLink(page, 'https://example.com/'), async (page) => {
      await page.locator('.link-url').click();
      await pressEscapeOutsideTheTerminal(page);
    }],
    ['the shortcuts dialog, "×"', (page) => page.locator('button[title="Keyboard shortcuts"]').click(), (page) => page.locator('.shortcuts-close').click()],
    ['the theme popover, a theme chosen', (page) => gear(page).click(), (page) => page.locator('.theme-option').nth(1).click()],
    ['the theme popover, a click outside', (page) => gear(page).click(), (page) => page.mouse.click(10, 500)],
    ['the pane menu, an entry', (page) => tabButton(page).click({ button: 'right' }), (page) => page.getByRole('menuitem', { name: 'Zoom / Unzoom Pane' }).click()],
    ['the rename field, Escape', (page) => tabButton(page).dblclick(), async (page) => {
      await page.locator('.rename-field').waitFor();
      await page.keyboard.press('Escape');
    }],
  ])('%s', async (_name, openIt, closeIt) => {
    const page = await open();
    await page.locator('.xterm-screen').first().click();
    await openIt(page);
    await afterFrames(page);
    expect((await openOverlays(page)).length + (await page.locator('.rename-field').count())).toBe(1);
    await closeIt(page);
    await afterFrames(page);
    expect(await openOverlays(page)).toEqual([]);
    await page.keyboard.type('echo typed-after');
    await expect.poll(() => screenText(page)).toContain('echo typed-after');
    await page.close();
  });
});

describe("the sponsored card's confirmation", () => {
  it('opens below the other overlays, ignores Escape, and opens its own link only', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 800 });
    await page.addInitScript({ content: inject('fakeHostScript') });
    await page.goto(cardHarness.url);
    await page.locator('.xterm-rows').first().waitFor();
    const card = page.locator('[role="dialog"][aria-label="Sponsored link"]');
    await page.locator('.fake-sponsored-card').click();
    await expect.poll(() => card.locator('.link-url').textContent()).toBe('https://sponsor.example/offer');
    await pressEscapeOutsideTheTerminal(page);
    expect(await card.count()).toBe(1);

    // The pane menu and the terminal's own confirmation lie above it; Escape closes those, never the card's.
    await page.locator('.flexlayout__tab_button').first().dispatchEvent('contextmenu', { button: 2, clientX: 100, clientY: 60 });
    expect(await topmostAt(page, 700, 400)).toBe('overlay');
    await pressEscapeOutsideTheTerminal(page);
    await askLink(page, 'https://terminal.example/');
    expect(await topmostAt(page, 700, 400)).toBe('Link');
    await pressEscapeOutsideTheTerminal(page);
    expect(await openOverlays(page)).toEqual([]);
    expect(await card.count()).toBe(1);

    await card.getByRole('button', { name: 'Open link' }).click();
    await expect.poll(() => card.count()).toBe(0);
    const opened = (await fakeCalls(page)).filter((call) => call.op === 'opener.openUrl').map((call) => call.args.url);
    expect(opened).toEqual(['https://sponsor.example/offer']);
    await page.locator('.fake-sponsored-card').click();
    await card.waitFor();
    await page.mouse.click(1000, 700);
    await expect.poll(() => card.count()).toBe(0);
    await page.close();
  });
});

describe('the notice', () => {
  const corrupted = {
    'varnokel.projects.v1': JSON.stringify([{ id: 'work', name: 'Work', layout: { layout: 'not a row' } }]),
    'varnokel.activeProject': 'work',
  };
  const notice = (page: Page) => page.locator('.notice-text');

  it('names the reset layout, is replaced by a newer text, outlives Escape and closes only by "×"', async () => {
    const page = await open({ storage: corrupted });
    await expect
      .poll(() => notice(page).textContent())
      .toBe('Layout of "Work" was corrupted and has been reset. A backup was kept (varnokel.corruptBackup).');
    await pressEscapeOutsideTheTerminal(page);
    expect(await notice(page).count()).toBe(1);

    await page.evaluate(() => window.__KAVRO_FAKE__?.configure({ failStorageWrites: 'disk full' }));
    await gear(page).click();
    await page.getByRole('button', { name: 'Emerald' }).click();
    await expect
      .poll(() => notice(page).textContent())
      .toBe("Couldn't save — device storage may be full. Recent layout changes might not persist.");
    // Lies below a dialog.
    await askLink(page, 'https://example.com/');
    const box = await page.locator('.notice').boundingBox();
    expect(box && (await topmostAt(page, box.x + 5, box.y + box.height / 2))).toBe('dialog-overlay');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Close notice' }).click();
    expect(await page.locator('.notice').count()).toBe(0);
    await page.close();
  });
});

describe('the render-error screen', () => {
  it.each([
    ['outside the host', false, ['Reload']],
    ['inside the host', true, ['Reload', 'Close']],
  ])('%s shows the error in fixed colours with %j', async (_where, host, buttons) => {
    const page = await browser.context.newPage();
    const logged: string[] = [];
    page.on('console', (message) => logged.push(message.text()));
    if (host) await page.addInitScript({ content: inject('fakeHostScript') });
    await page.goto(harness.url);
    const screen = page.locator('.render-error');
    await screen.waitFor();
    expect(await screen.evaluate((element) => [...element.querySelectorAll('button')].map((b) => b.textContent))).toEqual(buttons);
    expect(await page.locator('.render-error-title').textContent()).toBe('Kavro Terminal hit a render error');
    expect(await page.locator('.render-error-message').textContent()).toMatch(/^a component failed on purpose: x+$/);
    expect(await screen.evaluate((element) => [getComputedStyle(element).backgroundColor, getComputedStyle(element).color])).toEqual([
      'rgb(23, 23, 26)',
      'rgb(234, 234, 234)',
    ]);
    expect(logged.some((text) => text.startsWith('render crash'))).toBe(true);
    if (host) {
      await page.getByRole('button', { name: 'Close' }).click();
      await expect.poll(async () => (await fakeCalls(page)).map((call) => call.op)).toContain('window.close');
    }
    await page.getByRole('button', { name: 'Reload' }).click();
    await page.waitForLoadState('load');
    await screen.waitFor();
    await page.close();
  });
});
