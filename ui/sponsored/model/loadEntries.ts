// The entries the card shows in this run: the feed's, else the stored copy of the last good feed, else the
// built-in entry. Every failure is silent and falls through to the next source.
import type { SetTimer } from '../../common/lifecycle';
import { entriesOfFeed, feedDocument, type SponsoredEntry } from './feed';

/** How long the feed has to answer; the time its body takes is not limited. */
export const FEED_RESPONSE_LIMIT_MS = 5000;
/**
 * A feed is a few KiB. A longer body is a failed fetch and is not read further: held in memory whole, a
 * body of some GiB froze the page at every start.
 */
export const FEED_BODY_LIMIT_BYTES = 1024 * 1024;

/** A response body as a web stream gives it: chunks of bytes as they arrive, and a way to stop it. */
export interface FeedBody {
  getReader(): {
    read(): Promise<{ done: true; value?: unknown } | { done: false; value: Uint8Array }>;
    cancel(): Promise<void>;
  };
}

export interface FeedResponse {
  readonly ok: boolean;
  /** Null when there is none. */
  readonly body: FeedBody | null;
}

/** One request for the feed, under way. */
export interface FeedRequest {
  readonly response: Promise<FeedResponse>;
  abort(): void;
}

export interface LoadDeps {
  /** Starts the one GET of this run, past every HTTP cache. */
  request(): FeedRequest;
  /** The stored copy's text, or null. */
  readCache(): string | null;
  /** Throws when the storage refuses it. */
  writeCache(text: string): void;
  builtIn: SponsoredEntry;
  setTimer: SetTimer;
  /** UTF-8, as a response's text is decoded. */
  decodeUtf8(bytes: Uint8Array): string;
}

function cachedEntries(deps: LoadDeps): SponsoredEntry[] | null {
  try {
    const text = deps.readCache();
    const entries = text === null ? null : entriesOfFeed(text);
    return entries !== null && entries.length > 0 ? entries : null;
  } catch {
    return null;
  }
}

/** The body's bytes, or null once they pass `limit`: the rest is cancelled unread. Rejects when the body fails. */
export async function bodyWithin(body: FeedBody | null, limit: number): Promise<Uint8Array | null> {
  const chunks: Uint8Array[] = [];
  let size = 0;
  const reader = body?.getReader();
  while (reader !== undefined) {
    const next = await reader.read();
    if (next.done) break;
    size += next.value.byteLength;
    if (size > limit) {
      reader.cancel().catch(() => undefined);
      return null;
    }
    chunks.push(next.value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return bytes;
}

async function fetchedEntries(deps: LoadDeps): Promise<SponsoredEntry[] | null> {
  let request: FeedRequest;
  try {
    request = deps.request();
  } catch {
    return null;
  }
  const limit = deps.setTimer(FEED_RESPONSE_LIMIT_MS, () => {
    request.abort();
  });
  let response: FeedResponse;
  try {
    response = await request.response;
  } catch {
    return null;
  } finally {
    limit.dispose();
  }
  if (!response.ok) return null;
  try {
    const bytes = await bodyWithin(response.body, FEED_BODY_LIMIT_BYTES);
    if (bytes === null) {
      request.abort();
      return null;
    }
    const entries = entriesOfFeed(deps.decodeUtf8(bytes));
    if (entries === null || entries.length === 0) return null;
    // Entries that could not be kept for the next start are not used either: the stored copy is.
    deps.writeCache(feedDocument(entries));
    return entries;
  } catch {
    return null;
  }
}

/** Never rejects; the list it gives is never empty. */
export async function loadEntries(deps: LoadDeps): Promise<SponsoredEntry[]> {
  return (await fetchedEntries(deps)) ?? cachedEntries(deps) ?? [deps.builtIn];
}
