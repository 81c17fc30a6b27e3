// The sponsored feed's entries: what a feed document or the stored copy must hold to be shown, cut to the
// card's limits. Everything in it comes from outside and is only ever shown as text or used as a URL.

export interface SponsoredEntry {
  readonly id: string;
  readonly title: string;
  readonly text: string;
  /** Opened only after the confirmation; begins with "https://". */
  readonly url: string;
  /** Begins with "https://", or is the program's own logo for the built-in entry. */
  readonly image?: string;
  /** "#" and 3 to 8 hexadecimal digits. */
  readonly accent?: string;
  /** Members the card does not use are kept as they came. */
  readonly [other: string]: unknown;
}

export const MAX_ENTRIES = 10;
export const ID_LIMIT = 100;
export const TEXT_LIMIT = 500;

const ACCENT = /^#[0-9a-fA-F]{3,8}$/;
const HTTPS = 'https://';

/**
 * The first `limit` UTF-16 code units of text. A cut that would leave half of a surrogate pair at the end
 * drops that half as well: the text ends one unit short rather than in a broken character.
 */
export function cutUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  const splitsPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, splitsPair ? limit - 1 : limit);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function passes(entry: unknown): entry is Record<string, unknown> & { id: string; title: string; text: string; url: string } {
  if (!isRecord(entry)) return false;
  const { id, title, text, url } = entry;
  if (typeof id !== 'string' || typeof title !== 'string' || typeof text !== 'string') return false;
  if (typeof url !== 'string' || !url.startsWith(HTTPS)) return false;
  // Present, the image must be https text: null or anything else rejects the entry.
  return !('image' in entry) || (typeof entry.image === 'string' && entry.image.startsWith(HTTPS));
}

/** Drops what fails the rules, keeps the first ten of the rest, then cuts them to their limits. */
export function validateEntries(entries: readonly unknown[]): SponsoredEntry[] {
  return entries
    .filter(passes)
    .slice(0, MAX_ENTRIES)
    .map((entry) => {
      const { accent, ...rest } = entry;
      const kept: Record<string, unknown> = {
        ...rest,
        id: cutUnits(entry.id, ID_LIMIT),
        title: cutUnits(entry.title, TEXT_LIMIT),
        text: cutUnits(entry.text, TEXT_LIMIT),
      };
      if (typeof accent === 'string' && ACCENT.test(accent)) kept.accent = accent;
      return kept as SponsoredEntry;
    });
}

/** The validated entries of a feed document's text; null when it is no JSON or no feed. */
export function entriesOfFeed(text: string): SponsoredEntry[] | null {
  let document: unknown;
  try {
    document = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(document) || !Array.isArray(document.ads)) return null;
  return validateEntries(document.ads as unknown[]);
}

/** The feed document the stored copy holds: the same shape as the feed's. */
export function feedDocument(entries: readonly SponsoredEntry[]): string {
  return JSON.stringify({ ads: entries });
}

/** The card shown when neither the feed nor the stored copy yields an entry: the maker's own. */
export function builtInEntry(webOrigin: string, logo: string): SponsoredEntry {
  return {
    id: 'kavro-studio',
    title: 'Kavro Studio',
    text: "Games, tools and web experiences — see what we're building next.",
    url: webOrigin,
    image: logo,
    accent: '#e5485a',
  };
}
