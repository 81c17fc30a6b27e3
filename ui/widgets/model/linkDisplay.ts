// What the link confirmation shows and hands over. Terminal output is untrusted, so the URL is shown as
// the platform's URL parser reads it (that reading is what opens), invisible and control characters as
// escapes, and its host as the host program says it may be shown: internationalised labels in Unicode only
// when they cannot pass for another host (ICU's spoof checker), else in ASCII with a warning.
import type { HostDisplay } from '../../host/model/contract';

// The model is checked without the DOM library; URL is a global of every place it runs.
declare const URL: new (text: string) => {
  readonly href: string;
  readonly protocol: string;
  readonly username: string;
  readonly password: string;
  readonly hostname: string;
  readonly port: string;
  readonly pathname: string;
  readonly search: string;
  readonly hash: string;
};

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export interface TextPart {
  text: string;
  /** An invisible or control character written as an escape. */
  escaped: boolean;
}

export interface ShownLink {
  /** Exactly what the opener is given. */
  href: string;
  /** The box: the URL with its host in its display form, in parts. */
  parts: readonly TextPart[];
  /** The host in ASCII (punycode) when its Unicode form could pass for another host; else null. */
  asciiHost: string | null;
  /** The host a URL with a user name before "@" really goes to; else null. */
  hostAfterCredentials: string | null;
}

/** A link that may be opened, as the URL parser read it. */
export interface ParsedLink {
  href: string;
  /** The host of a web link in ASCII, as the parser writes it (punycode labels); null for mailto: and tel:. */
  host: string | null;
  /** Scheme and user name, everything before the host. */
  beforeHost: string;
  hasCredentials: boolean;
  /** Port, path, query and fragment: all ASCII, as the parser percent-encodes them. */
  afterHost: string;
}

// Characters that draw nothing, draw as space or change the order of what follows; a plain space stays.
// Those that combine with what precedes them (the grapheme joiner, fillers, selectors) are alternatives, not
// members of a class.
const INVISIBLE_SOURCE =
  '[\\p{Cc}\\p{Cf}\\p{Zl}\\p{Zp}\\p{Zs}\\u3164\\uffa0\\u{e0000}-\\u{e0fff}]|' +
  '\\u034f|\\u115f|\\u1160|\\u17b4|\\u17b5|\\u180b|\\u180c|\\u180d|\\u180e|\\u180f|\\p{Variation_Selector}';
const INVISIBLE = new RegExp(INVISIBLE_SOURCE, 'gu');

function escapeOf(char: string): string {
  const code = char.codePointAt(0) ?? 0;
  const hex = code.toString(16).toUpperCase();
  return code > 0xffff ? `\\u{${hex}}` : `\\u${hex.padStart(4, '0')}`;
}

/** The text with every invisible or control character (but the plain space) as an escape. */
export function visibleParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(INVISIBLE)) {
    if (match[0] === ' ') continue;
    if (match.index > last) parts.push({ text: text.slice(last, match.index), escaped: false });
    parts.push({ text: escapeOf(match[0]), escaped: true });
    last = match.index + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), escaped: false });
  return parts;
}

/**
 * The link as it will be opened; null when it must not be opened: it does not parse, names a scheme other
 * than http, https, mailto and tel, or a web link without a host.
 */
export function parseLink(raw: string): ParsedLink | null {
  let url: InstanceType<typeof URL>;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  const scheme = url.protocol.toLowerCase();
  if (!OPENABLE_SCHEMES.has(scheme)) return null;
  const web = scheme === 'http:' || scheme === 'https:';
  if (web && url.hostname === '') return null;
  if (!web) return { href: url.href, host: null, beforeHost: url.href, hasCredentials: false, afterHost: '' };
  const hasCredentials = url.username !== '' || url.password !== '';
  const credentials = hasCredentials ? `${url.username}${url.password === '' ? '' : `:${url.password}`}@` : '';
  const port = url.port === '' ? '' : `:${url.port}`;
  return {
    href: url.href,
    host: url.hostname,
    beforeHost: `${url.protocol}//${credentials}`,
    hasCredentials,
    afterHost: `${port}${url.pathname}${url.search}${url.hash}`,
  };
}

/** Whether the host has a label only the host program may show in Unicode. */
export function hasInternationalLabel(host: string): boolean {
  return /(?:^|\.)xn--/i.test(host);
}

/**
 * What the dialog shows for a link, with the host program's display of its host; without one (outside the
 * host, or before it answered) the host is shown in ASCII, which is what opens.
 */
export function showLink(link: ParsedLink, display: HostDisplay | null): ShownLink {
  if (link.host === null) return { href: link.href, parts: visibleParts(link.href), asciiHost: null, hostAfterCredentials: null };
  const warn = display?.warn === true;
  // A warned host is shown as the page read it, whatever the answer holds.
  const host = display === null || warn ? link.host : display.host;
  return {
    href: link.href,
    parts: visibleParts(`${link.beforeHost}${host}${link.afterHost}`),
    asciiHost: warn ? link.host : null,
    hostAfterCredentials: link.hasCredentials ? host : null,
  };
}

/**
 * A link's text where no dialog shows it, as a tooltip: as written when it is printable ASCII (nothing there
 * can pass for another character), else as it opens, all in ASCII; null for a link that does not open.
 */
export function linkTooltip(raw: string): string | null {
  const link = parseLink(raw);
  if (link === null) return null;
  return /^[!-~]*$/.test(raw) ? raw : link.href;
}
