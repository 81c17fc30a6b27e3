// The sponsored card in the real application, whose maker's origin (a build setting of the automation
// build) is a local HTTPS server here, with a certificate of a throw-away CA that only the automation build
// is told to trust (KAVRO_TEST_TRUSTED_CERT). The automation build turns the card every 2 s.
import { once } from 'node:events';
import type { IncomingHttpHeaders, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { newProfile, startApp, waitFor, type App, type Profile } from './harness';
import { makeTestCertificates, type TestCertificates } from './testCertificates';
import { centreOf, click, readStorage } from './workspaceDriver';

const PORT = Number(process.env.KAVRO_FEED_TEST_PORT ?? '47615');
const ORIGIN = `https://127.0.0.1:${String(PORT)}`;
const FEED_PATH = '/kavro-terminal/ads.json';
const CACHE_KEY = 'varnokel.adsCache';
const LOGO = path.join(import.meta.dirname, '../../assets/logo-crimson.png');

interface Seen {
  path: string;
  headers: IncomingHttpHeaders;
}

let work: string;
let tls: TestCertificates;
let server: Server | null = null;
let seen: Seen[] = [];
const held: ServerResponse[] = [];
/** Held answers whose connection the page closed before they were written. */
let dropped = 0;

/**
 * What the feed path answers: a document, nothing for `holdMs` and then a document, or a document followed
 * by 64 MiB of blanks (valid JSON all the way) and an end that never comes. (A page that waited for the end
 * holds no more than that.)
 */
type Feed = { body: string } | { holdMs: number; body: string } | { endlessAfter: string };

const MARKUP = '<img src=x onerror="window.__cardMarkupRan = true">Bold offer';
const entry = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `ad-${String(n)}`,
  title: `Offer ${String(n)}`,
  text: `Text of offer ${String(n)}`,
  url: `https://example.com/offer/${String(n)}`,
  ...extra,
});
const FIRST_FEED = [
  entry(1, { image: `${ORIGIN}/logo.png`, accent: '#0f0' }),
  // Another origin: the page's policy refuses it, the entry stays.
  entry(2, { image: `https://localhost:${String(PORT)}/elsewhere.png`, title: MARKUP }),
  entry(3, { url: 'http://example.com/plain' }),
];
const SECOND_FEED = [entry(4), entry(5), entry(6)];

async function serve(feed: Feed): Promise<void> {
  await stopServing();
  const logo = await readFile(LOGO);
  const current = createServer({ cert: tls.cert, key: tls.key }, (request, response) => {
    seen.push({ path: request.url ?? '', headers: request.headers });
    if (request.url === FEED_PATH && 'endlessAfter' in feed) {
      response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      const blanks = Buffer.alloc(64 * 1024, ' ');
      let left = 1024;
      const more = () => {
        while (!response.destroyed && left > 0) {
          left -= 1;
          if (!response.write(blanks)) return;
        }
      };
      response.on('drain', more);
      response.on('close', () => {
        dropped += 1;
      });
      response.write(feed.endlessAfter);
      more();
    } else if (request.url === FEED_PATH) {
      const body = 'body' in feed ? feed.body : '';
      const answer = () =>
        response
          .writeHead(200, {
            'Content-Type': 'application/json',
            'Access-Control-Allow-Origin': '*',
            // Would let any cache keep it for an hour, and revalidate by tag.
            'Cache-Control': 'max-age=3600',
            ETag: '"feed"',
          })
          .end(body);
      if ('holdMs' in feed) {
        held.push(response);
        response.on('close', () => {
          if (!response.writableEnded) dropped += 1;
        });
        setTimeout(() => {
          if (!response.destroyed) answer();
        }, feed.holdMs);
      } else {
        answer();
      }
    } else if (request.url === '/logo.png') {
      response.writeHead(200, { 'Content-Type': 'image/png' }).end(logo);
    } else {
      response.writeHead(404).end();
    }
  });
  current.listen(PORT, '127.0.0.1');
  await once(current, 'listening');
  server = current;
}

async function stopServing(): Promise<void> {
  for (const response of held.splice(0)) response.destroy();
  const current = server;
  server = null;
  if (current === null) return;
  current.closeAllConnections();
  current.close();
  await once(current, 'close');
}

const feedRequests = () => seen.filter((s) => s.path === FEED_PATH);

interface CardView {
  id: string;
  url: string;
  label: string;
  title: string;
  titleHtml: string;
  text: string;
  image: string | null;
  imageShown: boolean;
  edge: string;
}

function card(app: App): Promise<CardView | null> {
  return app.script<CardView | null>(`
    const card = document.querySelector('.sponsored-card');
    if (card === null) return null;
    const img = card.querySelector('.sponsored-image');
    return {
      id: card.dataset.entryId,
      url: card.title,
      label: card.querySelector('.sponsored-label').textContent,
      title: card.querySelector('.sponsored-title').textContent,
      titleHtml: card.querySelector('.sponsored-title').innerHTML,
      text: card.querySelector('.sponsored-text').textContent,
      image: img === null ? null : img.getAttribute('src'),
      imageShown: img !== null && img.complete && img.naturalWidth > 0,
      edge: getComputedStyle(card).borderLeftColor,
    };`);
}

const cardShowing = (app: App, id: string) =>
  waitFor(`the card to show ${id}`, async () => {
    const shown = await card(app);
    return shown?.id === id ? shown : undefined;
  }, 30_000);

async function start(profile: Profile): Promise<App> {
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  return app;
}

async function freshProfile(): Promise<Profile> {
  const profile = await newProfile();
  profile.env.KAVRO_TEST_TRUSTED_CERT = tls.serverFile;
  return profile;
}

beforeAll(async () => {
  work = await mkdtemp(path.join(os.tmpdir(), 'kavro-feed-'));
  tls = await makeTestCertificates(work, 'Kavro feed test CA');
}, 60_000);

afterEach(async () => {
  await stopServing();
  seen = [];
  dropped = 0;
});

afterAll(async () => {
  await stopServing();
  await rm(work, { recursive: true, force: true });
});

describe('one profile across starts', () => {
  let profile: Profile;
  beforeAll(async () => {
    profile = await freshProfile();
  });
  afterAll(async () => {
    await profile.remove();
  });

  it('first start with the server down: the built-in card, in crimson whatever the theme, nothing stored', async () => {
    const app = await start(profile);
    await app.waitForPrompt();
    const shown = await cardShowing(app, 'kavro-studio');
    expect(shown).toMatchObject({ label: 'Sponsored', title: 'Kavro Studio', url: ORIGIN });
    expect(shown.text).toBe("Games, tools and web experiences — see what we're building next.");
    expect(shown.image).toMatch(/logo-crimson/);
    expect(shown.edge).toBe('rgb(229, 72, 90)');
    expect((await readStorage(profile))?.[CACHE_KEY]).toBeUndefined();
  });

  it('a start with a valid feed shows and stores it; titles are text; an image of another origin is not loaded', async () => {
    await serve({ body: JSON.stringify({ ads: FIRST_FEED }) });
    const app = await start(profile);
    const first = await cardShowing(app, 'ad-1');
    expect(first).toMatchObject({ title: 'Offer 1', image: `${ORIGIN}/logo.png`, edge: 'rgb(0, 255, 0)' });
    await waitFor('the same-origin image to load', async () => (await card(app))?.imageShown === true || undefined);

    await cardShowing(app, 'ad-2');
    // The other origin's image is refused by the page's policy; its element goes once its error has fired.
    const second = await waitFor('the refused image left out', async () => {
      const now = await cardShowing(app, 'ad-2');
      return now.image === null ? now : undefined;
    });
    expect(second.title).toBe(MARKUP);
    expect(second.titleHtml).not.toContain('<img');
    expect(second.image).toBeNull();
    expect(await app.script<unknown>('return window.__cardMarkupRan ?? null;')).toBeNull();
    expect(seen.some((s) => s.path === '/elsewhere.png')).toBe(false);

    // The http entry was left out: the two valid entries alternate.
    await cardShowing(app, 'ad-1');
    const stored = (await readStorage(profile))?.[CACHE_KEY];
    expect((JSON.parse(stored ?? '{}') as { ads?: { id: string }[] }).ads?.map((e) => e.id)).toEqual(['ad-1', 'ad-2']);
    expect(feedRequests()).toHaveLength(1);
  });

  it('the next start asks the server again, past the HTTP cache, and the new feed replaces the stored one', async () => {
    await serve({ body: JSON.stringify({ ads: SECOND_FEED }) });
    const app = await start(profile);
    await cardShowing(app, 'ad-4');
    const [request] = feedRequests();
    expect(feedRequests()).toHaveLength(1);
    expect(request?.headers['if-none-match']).toBeUndefined();
    expect(request?.headers['if-modified-since']).toBeUndefined();
    await waitFor('the new feed stored', async () => (await readStorage(profile))?.[CACHE_KEY]?.includes('ad-6') === true || undefined);
  });

  it('with the server down, the stored entries are shown and rotate', async () => {
    const app = await start(profile);
    await cardShowing(app, 'ad-4');
    await cardShowing(app, 'ad-5');
    await cardShowing(app, 'ad-6');
    await cardShowing(app, 'ad-4');
  });
});

it('a server that holds its answer for 10 s: the request is dropped after 5 and the fallback shown', async () => {
  await serve({ holdMs: 10_000, body: JSON.stringify({ ads: [entry(7)] }) });
  const profile = await freshProfile();
  onTestFinished(() => profile.remove());
  const app = await start(profile);
  await waitFor('the feed request', () => feedRequests()[0]);
  // Nothing is shown while the feed may still answer.
  expect(await card(app)).toBeNull();
  await cardShowing(app, 'kavro-studio');
  // The page gave up before the answer came: had it waited, the card would show ad-7.
  await waitFor('the page to drop the request', () => dropped === 1 || undefined, 15_000);
  await delay(6_000);
  expect((await card(app))?.id).toBe('kavro-studio');
  expect((await readStorage(profile))?.[CACHE_KEY]).toBeUndefined();
});

it('a feed whose body never ends is dropped once past its limit: the fallback is shown and nothing stored', async () => {
  await serve({ endlessAfter: JSON.stringify({ ads: [entry(8)] }) });
  const profile = await freshProfile();
  onTestFinished(() => profile.remove());
  const app = await start(profile);
  // Only the page can end it: the answer never does.
  await waitFor('the page to close the endless answer', () => dropped === 1 || undefined, 30_000);
  await cardShowing(app, 'kavro-studio');
  expect((await readStorage(profile))?.[CACHE_KEY]).toBeUndefined();
  // The page still answers.
  await app.waitForPrompt();
});

it("a click opens the card's confirmation; it keeps its URL as the card turns, and Open link hands exactly that URL to the opener", async () => {
  await serve({ body: JSON.stringify({ ads: SECOND_FEED }) });
  const profile = await freshProfile();
  onTestFinished(() => profile.remove());
  const record = path.join(profile.root, 'opened.txt');
  profile.env.KAVRO_TEST_OPENER_LOG = record;
  const app = await start(profile);
  await cardShowing(app, 'ad-4');
  // The URL of the entry under the pointer at the moment of the click, whatever the card shows later.
  await app.script(`
    document.addEventListener('click', (event) => {
      const card = event.target instanceof Element ? event.target.closest('.sponsored-card') : null;
      if (card !== null) window.__clickedUrl = card.title;
    }, true);`);
  await click(app, await centreOf(app, '.sponsored-card'));
  const dialog = '[role="dialog"][aria-label="Sponsored link"]';
  const shown = await waitFor('the confirmation', () =>
    app.script<string | null>(`return document.querySelector('${dialog} .link-url')?.textContent ?? null;`).then((t) => t ?? undefined),
  );
  const clicked = await app.script<string>('return window.__clickedUrl;');
  expect(SECOND_FEED.map((e) => e.url)).toContain(clicked);
  expect(shown).toBe(clicked);
  // The card turns on underneath; the dialog keeps its URL.
  await waitFor('the card to turn', async () => (await card(app))?.url !== clicked || undefined);
  expect(await app.script<string>(`return document.querySelector('${dialog} .link-url').textContent;`)).toBe(clicked);
  expect(await readFile(record, 'utf8').catch(() => '')).toBe('');

  await click(app, await centreOf(app, `${dialog} .dialog-button.primary`));
  await waitFor('the opener to be called', async () => (await readFile(record, 'utf8').catch(() => '')) !== '' || undefined);
  expect(await readFile(record, 'utf8')).toBe(`${clicked}\n`);
  expect(await app.script<boolean>(`return document.querySelector('${dialog}') === null;`)).toBe(true);
});
