// The fake host's stand-in for how the host shows a link's host (ICU's spoof checker there): a label in
// Unicode only when it is all lower-case Latin-1 letters, digits and hyphens, or Han, kana and Hangul;
// anything else keeps the whole host in ASCII, with the warning. Enough for the page's side of it; the
// real rules are the host's own and tested there.
import { decode } from 'punycode/';
import type { HostDisplay } from '../model/contract';

const MAX_HOST_LENGTH = 1024;
const SHOWN_LABEL = /^[a-z0-9\-\u00df-\u00f6\u00f8-\u00ff\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]+$/u;
const ACE = /^xn--/i;

function unicodeOf(label: string): string | null {
  try {
    const unicode = decode(label.slice(4));
    return SHOWN_LABEL.test(unicode) && /\P{ASCII}/u.test(unicode) ? unicode : null;
  } catch {
    return null;
  }
}

/** The display of a host, or the host's error text thrown. */
export function fakeDisplayHost(host: string): HostDisplay {
  // eslint-disable-next-line @typescript-eslint/only-throw-error -- host errors are plain strings
  if (host.length > MAX_HOST_LENGTH) throw 'host name too long';
  // eslint-disable-next-line @typescript-eslint/only-throw-error -- host errors are plain strings
  if (!/^[!-~]+$/.test(host)) throw 'not an ASCII host name';
  const labels = host.split('.').map((label) => (ACE.test(label) ? unicodeOf(label) : label));
  if (labels.some((label) => label === null)) return { host, warn: true };
  return { host: labels.join('.'), warn: false };
}
