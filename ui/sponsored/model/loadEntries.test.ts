import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { builtInEntry, feedDocument, type SponsoredEntry } from './feed';
import { FEED_RESPONSE_LIMIT_MS, loadEntries, type FeedRequest, type FeedResponse } from './loadEntries';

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

const respond = (ok: boolean, body: string) => () => Promise.resolve({ ok, text: () => Promise.resolve(body) });
const never = () => new Promise<FeedResponse>(() => undefined);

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
    ['a body that fails to arrive', () => Promise.resolve({ ok: true, text: () => Promise.reject(new Error('reset')) })],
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
    const slowBody = () =>
      Promise.resolve({
        ok: true,
        text: () => new Promise<string>((resolve) => setTimeout(() => resolve(feed('slow')), FEED_RESPONSE_LIMIT_MS * 2)),
      });
    const f = fixture(slowBody);
    expect(await f.run()).toEqual(['slow']);
    expect(f.aborted).toBe(false);
  });
});
