// The entries the card shows in this run: the feed's, else the stored copy of the last good feed, else the
// built-in entry. Every failure is silent and falls through to the next source.
import type { SetTimer } from '../../common/lifecycle';
import { entriesOfFeed, feedDocument, type SponsoredEntry } from './feed';

/** How long the feed has to answer; reading its body is not limited. */
export const FEED_RESPONSE_LIMIT_MS = 5000;

export interface FeedResponse {
  readonly ok: boolean;
  text(): Promise<string>;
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
    const entries = entriesOfFeed(await response.text());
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
