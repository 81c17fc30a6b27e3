// What the link confirmation shows and hands over. Terminal output is untrusted, so the URL is shown as
// the platform's URL parser reads it (that reading is what opens), invisible and control characters as
// escapes, and a host that could pass for another also in its ASCII form.
import { toUnicode } from 'punycode/';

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
  /** The box: the URL with its host in Unicode form, in parts. */
  parts: readonly TextPart[];
  /** The host in ASCII (punycode) when its Unicode form could pass for another host; else null. */
  asciiHost: string | null;
  /** The host a URL with a user name before "@" really goes to; else null. */
  hostAfterCredentials: string | null;
}

// Characters that draw nothing, draw as space or change the order of what follows; a plain space stays.
// Those that combine with what precedes them (the grapheme joiner, fillers, selectors) are alternatives, not
// members of a class.
const INVISIBLE_SOURCE =
  '[\\p{Cc}\\p{Cf}\\p{Zl}\\p{Zp}\\p{Zs}\\u3164\\uffa0\\u{e0000}-\\u{e0fff}]|' +
  '\\u034f|\\u115f|\\u1160|\\u17b4|\\u17b5|\\u180b|\\u180c|\\u180d|\\u180e|\\u180f|\\p{Variation_Selector}';
const INVISIBLE = new RegExp(INVISIBLE_SOURCE, 'gu');
const INVISIBLE_CHAR = new RegExp(`^(?:${INVISIBLE_SOURCE})$`, 'u');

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

// Letters of other scripts drawn like Latin ones (Cyrillic, Greek, Armenian, and Latin's own look-alikes).
const LOOK_ALIKES = new Set(
  'аеорсухіјѕԁԛԝһӏкмнтвпѵґьзАВЕКМНОРСТХЅІЈԌԚԜѴαβεικνορτυχγωΑΒΕΖΗΙΚΜΝΟΡΤΥΧօսհոցԁլıȷɑɡɩʏ',
);

const SCRIPTS = [
  'Latin',
  'Cyrillic',
  'Greek',
  'Armenian',
  'Georgian',
  'Hebrew',
  'Arabic',
  'Devanagari',
  'Thai',
  'Han',
  'Hiragana',
  'Katakana',
  'Hangul',
  'Bopomofo',
  'Cherokee',
] as const;
const SCRIPT_PATTERNS = SCRIPTS.map((script) => [script, new RegExp(`\\p{Script=${script}}`, 'u')] as const);

function scriptOf(char: string): string {
  for (const [script, pattern] of SCRIPT_PATTERNS) if (pattern.test(char)) return script;
  return `other:${char}`;
}

// Mixtures that are ordinary writing: Japanese, Chinese and Korean with Latin.
const USUAL_MIXTURES: readonly (readonly string[])[] = [
  ['Han', 'Hiragana', 'Katakana', 'Latin'],
  ['Han', 'Bopomofo', 'Latin'],
  ['Han', 'Hangul', 'Latin'],
];

function mixesScripts(label: string): boolean {
  const scripts = new Set<string>();
  for (const char of label) if (/\p{L}/u.test(char)) scripts.add(scriptOf(char));
  if (scripts.size <= 1) return false;
  return !USUAL_MIXTURES.some((usual) => [...scripts].every((script) => usual.includes(script)));
}

/** Whether a host in Unicode form could be taken for another host. */
export function hostMayDeceive(unicodeHost: string): boolean {
  let ascii = true;
  for (const char of unicodeHost) {
    if ((char.codePointAt(0) ?? 0) < 0x80) continue;
    ascii = false;
    if (LOOK_ALIKES.has(char) || /\p{M}/u.test(char) || INVISIBLE_CHAR.test(char)) return true;
  }
  if (ascii) return false;
  return unicodeHost.split('.').some(mixesScripts);
}

function unicodeHostOf(hostname: string): string {
  try {
    return toUnicode(hostname);
  } catch {
    return hostname;
  }
}

/**
 * The link as it will be opened and shown; null when it must not be opened: it does not parse, names a
 * scheme other than http, https, mailto and tel, or a web link without a host.
 */
export function linkToConfirm(raw: string): ShownLink | null {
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
  if (!web) return { href: url.href, parts: visibleParts(url.href), asciiHost: null, hostAfterCredentials: null };

  const unicodeHost = unicodeHostOf(url.hostname);
  const credentials =
    url.username !== '' || url.password !== '' ? `${url.username}${url.password === '' ? '' : `:${url.password}`}@` : '';
  const port = url.port === '' ? '' : `:${url.port}`;
  const shown = `${url.protocol}//${credentials}${unicodeHost}${port}${url.pathname}${url.search}${url.hash}`;
  return {
    href: url.href,
    parts: visibleParts(shown),
    asciiHost: hostMayDeceive(unicodeHost) ? url.hostname : null,
    hostAfterCredentials: credentials === '' ? null : unicodeHost,
  };
}
