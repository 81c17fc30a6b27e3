import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { builtInEntry, feedDocument, type SponsoredEntry } from './feed';
import {
  FEED_BODY_LIMIT_BYTES,
  FEED_RESPONSE_LIMIT_MS,
  loadEntries,
  type FeedRequest,
  type FeedResponse,
} from './loadEntries';

const BUILT_IN = builtInEntry('https://maker.example', 'logo.png');
const ad = (id: string): SponsoredEntry => ({ id, title: id, text: id, url: `https://maker.example/${id}` });
const feed = (...ids: string[]) => feedDocument(ids.map(ad));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

interface Fixture {
  stored: string | null;
  aborted: boolean;
  writes: string[];
  /** Starts loading; the clock stands still until the test moves it. */
  start: () => Promise<string[]>;
  /** Loads with the clock running to the end. */
  run: () => Promise<string[]>;
}

function fixture(answer: (signal: { aborted: boolean }) => Promise<FeedResponse>, opts: { stored?: string | null; storageFull?: boolean } = {}): Fixture {
  const f: Fixture = {
    stored: opts.stored ?? null,
    aborted: false,
    writes: [],
    start: async () => {
      const list = loadEntries({
        request: (): FeedRequest => {
          const signal = { aborted: false };
          let reject: (error: Error) => void = () => undefined;
          const response = new Promise<FeedResponse>((resolve, fail) => {
            reject = fail;
            answer(signal).then(resolve, fail);
          });
          return {
            response,
            abort: () => {
              f.aborted = signal.aborted = true;
              reject(new Error('aborted'));
            },
          };
        },
        readCache: () => f.stored,
        writeCache: (text) => {
          if (opts.storageFull === true) throw new Error('full');
          f.writes.push(text);
          f.stored = text;
        },
        builtIn: BUILT_IN,
        setTimer: (ms, fn) => {
          const timer = setTimeout(fn, ms);
          return toDisposable(() => {
            clearTimeout(timer);
          });
        },
        decodeUtf8: (bytes) => new TextDecoder().decode(bytes),
      });
      return (await list).map((e) => e.id);
    },
    run: async () => {
      const list = f.start();
      await vi.runAllTimersAsync();
      return list;
    },
  };
  return f;
}

/** A body that arrives in these pieces, each once the one before has been read. */
interface Body {
  stream: ReadableStream<Uint8Array>;
  /** Bytes handed to the reader so far. */
  readonly sent: number;
  readonly cancelled: boolean;
}

function body(next: (piece: number) => Promise<Uint8Array | null> | Uint8Array | null): Body {
  let piece = 0;
  const b = {
    sent: 0,
    cancelled: false,
    stream: new ReadableStream<Uint8Array>(
      {
        async pull(controller) {
          const bytes = await next(piece++);
          if (bytes === null) {
            controller.close();
            return;
          }
          b.sent += bytes.byteLength;
          controller.enqueue(bytes);
        },
        cancel() {
          b.cancelled = true;
        },
      },
      { highWaterMark: 0 },
    ),
  };
  return b;
}

const utf8 = (text: string) => new TextEncoder().encode(text);
/** The text in pieces of `size` bytes. */
const bodyOf = (text: string, size = 4096) => {
  const bytes = utf8(text);
  return body((i) => (i * size < bytes.length ? bytes.subarray(i * size, (i + 1) * size) : null));
};
const respondWith = (ok: boolean, b: () => Body) => () => Promise.resolve<FeedResponse>({ ok, body: b().stream });
const respond = (ok: boolean, text: string) => respondWith(ok, () => bodyOf(text));
const never = () => new Promise<FeedResponse>(() => undefined);
/** A feed document padded with blanks (still valid JSON) to `bytes` in all. */
const paddedFeed = (bytes: number, ...ids: string[]) => {
  const text = feed(...ids);
  return text + ' '.repeat(bytes - utf8(text).length);
};

describe('loading the entries', () => {
  it('a good feed is used and stored for the next start', async () => {
    const f = fixture(respond(true, feed('a', 'b')), { stored: feed('old') });
    expect(await f.run()).toEqual(['a', 'b']);
    expect(f.writes).toEqual([feed('a', 'b')]);
  });

  it.each([
    ['a network error', () => Promise.reject(new Error('offline'))],
    ['an error status', respond(false, feed('a'))],
    ['a body that is no JSON', respond(true, '<html>')],
    ['a document that is no feed', respond(true, '{"ads":null}')],
    ['an empty list', respond(true, '{"ads":[]}')],
    ['entries that are all invalid', respond(true, '{"ads":[{"id":"x"},null]}')],
    [
      'a body that fails to arrive',
      respondWith(true, () => body((i) => (i === 0 ? utf8('{"ads":') : Promise.reject(new Error('reset'))))),
    ],
    ['no body', () => Promise.resolve({ ok: true, body: null })],
    ['a body one byte over the limit', respond(true, paddedFeed(FEED_BODY_LIMIT_BYTES + 1, 'a'))],
  ])('after %s: the stored copy, left as it was; without one the built-in entry', async (_, answer) => {
    const withCopy = fixture(answer, { stored: feed('kept1', 'kept2') });
    expect(await withCopy.run()).toEqual(['kept1', 'kept2']);
    expect(withCopy.writes).toEqual([]);
    expect(await fixture(answer).run()).toEqual(['kavro-studio']);
  });

  it('a stored copy is read back with the same validation', async () => {
    const down = () => Promise.reject(new Error('offline'));
    const tampered = JSON.stringify({ ads: [{ ...ad('http'), url: 'http://x' }, { ...ad('ok'), title: 'T'.repeat(700) }] });
    expect(await fixture(down, { stored: tampered }).run()).toEqual(['ok']);
    for (const stored of ['not json', '{"ads":[]}', '{"ads":[null]}', '[]']) {
      expect(await fixture(down, { stored }).run()).toEqual(['kavro-studio']);
    }
  });

  it('fresh entries that cannot be stored give way to the stored copy', async () => {
    expect(await fixture(respond(true, feed('new')), { stored: feed('kept'), storageFull: true }).run()).toEqual(['kept']);
  });

  it('no response within the limit aborts the request and falls back', async () => {
    const f = fixture(never, { stored: feed('kept') });
    const list = f.start();
    await vi.advanceTimersByTimeAsync(FEED_RESPONSE_LIMIT_MS - 1);
    expect(f.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await list).toEqual(['kept']);
    expect(f.aborted).toBe(true);
  });

  it('the limit covers the wait for the response, not the reading of its body', async () => {
    const text = utf8(feed('slow'));
    const slowBody = respondWith(true, () =>
      body((i) =>
        i === 0 ? new Promise<Uint8Array>((resolve) => setTimeout(() => resolve(text), FEED_RESPONSE_LIMIT_MS * 2)) : null,
      ),
    );
    const f = fixture(slowBody);
    expect(await f.run()).toEqual(['slow']);
    expect(f.aborted).toBe(false);
  });
});

describe("the feed's body", () => {
  it('is read up to the limit: a feed of exactly that size is used', async () => {
    const f = fixture(respond(true, paddedFeed(FEED_BODY_LIMIT_BYTES, 'a')), { stored: feed('kept') });
    expect(await f.run()).toEqual(['a']);
  });

  it('that never ends is cancelled once past the limit, and the request dropped: a failed fetch', async () => {
    let endless: Body | undefined;
    const piece = new Uint8Array(64 * 1024).fill(0x20);
    const answer = respondWith(true, () => (endless = body(() => piece)));
    const f = fixture(answer, { stored: feed('kept') });
    expect(await f.run()).toEqual(['kept']);
    expect(f.writes).toEqual([]);
    expect(endless?.cancelled).toBe(true);
    expect(f.aborted).toBe(true);
    // Not a piece more than it takes to pass the limit.
    expect(endless?.sent).toBe(FEED_BODY_LIMIT_BYTES + piece.length);
  });

  it('keeps a character whose bytes arrive in two pieces', async () => {
    const entry = { ...ad('e'), title: 'Caf\u00e9 \u{1F600}' };
    const f = fixture(respondWith(true, () => bodyOf(feedDocument([entry]), 1)));
    expect(await f.run()).toEqual(['e']);
    expect(JSON.parse(f.writes[0] ?? '{}')).toEqual({ ads: [entry] });
  });
});
