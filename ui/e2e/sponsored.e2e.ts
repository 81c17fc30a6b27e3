// The sponsored card in a real browser with the fake host, the maker's origin answered by the test: what it
// shows from the feed and from the stored copy, entry texts as text, its look and hover.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { FakeConfig } from '../host/testing/fakeHostCore';
import { launchBrowser, MAKER_ORIGIN, type Browser } from './browser';
import { openConfigured } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

const FEED_URL = `${MAKER_ORIGIN}/kavro-terminal/ads.json`;
const CACHE_KEY = 'varnokel.adsCache';
const MARKUP = '<img src=x onerror="window.__cardMarkupRan = true"><b>Bold</b>';
const entry = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: id, text: `text of ${id}`, url: `https://example.com/${id}`, ...extra });

/** The interface with the fake host and, when given, a feed the maker's origin answers with. */
function open(config: FakeConfig, feed?: { status: number; body: string }): Promise<Page> {
  return openConfigured(browser.context, config, {
    prepare: async (page) => {
      if (feed === undefined) return;
      await page.route(FEED_URL, (route) =>
        route.fulfill({ status: feed.status, body: feed.body, headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' } }),
      );
    },
    ready: (page) => page.locator('.sponsored-card').waitFor(),
  });
}

/** A CSS colour value as the browser computes it, e.g. var(--hover) → rgb(...). */
const computedColour = (page: Page, value: string) =>
  page.evaluate((css) => {
    const probe = document.createElement('div');
    probe.style.color = css;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, value);
const cardStyle = (page: Page, property: 'borderLeftColor' | 'backgroundColor') =>
  page.locator('.sponsored-card').evaluate((card, name) => getComputedStyle(card)[name], property);

const shownId = (page: Page) => page.locator('.sponsored-card').getAttribute('data-entry-id');
const storedCopy = (page: Page) => page.evaluate((key) => window.__KAVRO_FAKE__?.storage()?.[key] ?? null, CACHE_KEY);

it('a feed is shown and stored; its texts are drawn as text, never as markup', async () => {
  const page = await open({}, { status: 200, body: JSON.stringify({ ads: [null, entry('first', { title: MARKUP, accent: '#0f0' }), entry('second')] }) });
  await expect.poll(() => shownId(page)).toBe('first');
  const title = page.locator('.sponsored-title');
  expect(await title.textContent()).toBe(MARKUP);
  expect(await title.locator('img, b').count()).toBe(0);
  expect(await page.evaluate(() => (window as { __cardMarkupRan?: boolean }).__cardMarkupRan ?? null)).toBeNull();
  expect(await cardStyle(page, 'borderLeftColor')).toBe('rgb(0, 255, 0)');
  await expect.poll(() => storedCopy(page)).toContain('"second"');
  await page.close();
});

it.each([
  ['an error status', { status: 503, body: JSON.stringify({ ads: [entry('fresh')] }) }],
  ['an empty list', { status: 200, body: '{"ads":[]}' }],
  ['no feed at all', undefined],
])('after %s the stored copy is shown and left as it was', async (_, feed) => {
  const stored = JSON.stringify({ ads: [entry('kept', { accent: 'red' })] });
  const page = await open({ storage: { [CACHE_KEY]: stored } }, feed);
  await expect.poll(() => shownId(page)).toBe('kept');
  // A colour name is no accent: the theme's own.
  expect(await cardStyle(page, 'borderLeftColor')).toBe(await computedColour(page, 'var(--accent)'));
  expect(await storedCopy(page)).toBe(stored);
  await page.close();
});

it('the card: its label, the image across its inner width at 16:9, and the hover colour', async () => {
  const page = await open({});
  expect(await shownId(page)).toBe('kavro-studio');
  const look = await page.locator('.sponsored-card').evaluate((card) => {
    const label = getComputedStyle(card.querySelector('.sponsored-label') as Element);
    const image = (card.querySelector('.sponsored-image') as Element).getBoundingClientRect();
    const box = card.getBoundingClientRect();
    return {
      label: [label.fontSize, label.textTransform, label.marginBottom],
      imageWidth: image.width,
      // The card's width inside its 1-pixel right border and 3-pixel left edge.
      innerWidth: box.width - 4,
      ratio: image.width / image.height,
      cursor: getComputedStyle(card).cursor,
    };
  });
  expect(look.label).toEqual(['10px', 'uppercase', '4px']);
  expect(look.imageWidth).toBeCloseTo(look.innerWidth, 0);
  expect(look.ratio).toBeCloseTo(16 / 9, 1);
  expect(look.cursor).toBe('pointer');
  const background = () => cardStyle(page, 'backgroundColor');
  const hover = await computedColour(page, 'var(--hover)');
  expect(await background()).not.toBe(hover);
  await page.locator('.sponsored-card').hover();
  await expect.poll(background).toBe(hover);
  await page.close();
});

const LONG = 'word '.repeat(100).trim();

it.each([
  ['the default sidebar', 220, 203],
  ['a sidebar widened to its most', 480, 240],
])('in %s the card is at most 240 pixels wide and a long entry keeps it small', async (_, sidebarWidth, cardWidth) => {
  const feed = { ads: [entry('long', { title: LONG, text: LONG, image: `${MAKER_ORIGIN}/long.png` })] };
  const page = await open({ storage: { 'varnokel.sidebarWidth': String(sidebarWidth) } }, { status: 200, body: JSON.stringify(feed) });
  await page.setViewportSize({ width: 1400, height: 900 });
  await expect.poll(() => shownId(page)).toBe('long');
  const { card, sidebar } = await page.evaluate(() => {
    const box = (selector: string) => document.querySelector(selector)?.getBoundingClientRect();
    return { card: box('.sponsored-card'), sidebar: box('.sidebar') };
  });
  if (card === undefined || sidebar === undefined) throw new Error('no card or no sidebar');
  expect(card.width).toBeCloseTo(cardWidth, 0);
  // Centred in the sidebar, inside its 1-pixel right border.
  expect(card.left - sidebar.left).toBeCloseTo(sidebar.right - 1 - card.right, 0);
  // Image, three lines of title and five of text: about a quarter of the window's height, never the sidebar.
  expect(card.height).toBeLessThan(320);
  await page.close();
});

it.each([
  {
    case: 'a look-alike host',
    url: 'https://google.com\u2044evil.com/login',
    tooltip: 'https://google.xn--comevil-3d7c.com/login',
    shown: [
      'https://google.xn--comevil-3d7c.com/login',
      'The host has characters that look like others. In ASCII it is google.xn--comevil-3d7c.com',
    ],
  },
  { case: 'an ordinary German host', url: 'https://m\u00fcnchen.de/', tooltip: 'https://xn--mnchen-3ya.de/', shown: ['https://m\u00fcnchen.de/'] },
])("an entry's link to $case is shown as terminal links are, in its tooltip and its confirmation", async ({ url, tooltip, shown }) => {
  const page = await open({}, { status: 200, body: JSON.stringify({ ads: [entry('spoof', { url })] }) });
  await expect.poll(() => shownId(page)).toBe('spoof');
  expect(await page.locator('.sponsored-card').getAttribute('title')).toBe(tooltip);
  await page.locator('.sponsored-card').click();
  const readDialog = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[aria-label="Sponsored link"] .link-url, [aria-label="Sponsored link"] .link-warning')].map(
        (item) => item.textContent,
      ),
    );
  await expect.poll(readDialog).toEqual(shown);
  await page.close();
});
