// The sponsored card's state for this run: its entries, loaded once the sidebar has appeared and the first
// prompt is on screen, and the rotation over them. Only with a host (the browser tests' fake included) is
// the feed asked for; a preview without one contacts no site and shows the stored copy or the built-in entry.
import type { SetTimer } from '../common/lifecycle';
import { CARD_ROTATION_MS, WEB_ORIGIN } from '../config';
import { inHost } from '../host/host';
import { ADS_CACHE_KEY } from '../storage/model/keys';
import type { KeyValueStorage } from '../storage/model/interfaceStorage';
import { THEME_LOGOS } from '../widgets/theme';
import { builtInEntry } from './model/feed';
import { loadEntries, type FeedRequest } from './model/loadEntries';
import { CardRotation } from './model/rotation';

export const FEED_URL = `${WEB_ORIGIN}/kavro-terminal/ads.json`;

export interface SponsoredCardState {
  readonly rotation: CardRotation;
  /** Loads the entries the first time; later calls give the same load. */
  loadOnce(): Promise<void>;
}

/** The one GET of this run: past every HTTP cache, without cookies. */
function requestFeed(): FeedRequest {
  if (!inHost()) return { response: Promise.reject(new Error('no host')), abort: () => undefined };
  const abort = new AbortController();
  return {
    response: fetch(FEED_URL, { cache: 'no-store', credentials: 'omit', signal: abort.signal }),
    abort: () => {
      abort.abort();
    },
  };
}

export interface SponsoredCardDeps {
  setTimer: SetTimer;
  storage: () => Promise<KeyValueStorage>;
  /** Runs the load when start-up allows: the feed's request and the stored copy's parse wait for it. */
  later: (task: () => void) => void;
}

export function sponsoredCard(deps: SponsoredCardDeps): SponsoredCardState {
  const rotation = new CardRotation(deps.setTimer, CARD_ROTATION_MS);
  let loading: Promise<void> | null = null;
  return {
    rotation,
    loadOnce: () => {
      loading ??= new Promise<void>((resolve) => {
        deps.later(resolve);
      })
        .then(() => deps.storage())
        .then(async (storage) => {
          const entries = await loadEntries({
            request: requestFeed,
            readCache: () => storage.getItem(ADS_CACHE_KEY),
            writeCache: (text) => {
              storage.setItem(ADS_CACHE_KEY, text);
            },
            // The crimson logo whatever the theme: it is the maker's mark, not the window's.
            builtIn: builtInEntry(WEB_ORIGIN, THEME_LOGOS.crimson),
            setTimer: deps.setTimer,
            decodeUtf8: (bytes) => new TextDecoder().decode(bytes),
          });
          rotation.show(entries);
        });
      return loading;
    },
  };
}
