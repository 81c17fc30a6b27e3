// What a program's clipboard request (OSC 52) may do. Programs in the terminal (tmux, an editor, a remote
// shell over ssh) copy through it, so a write is honoured; its text is the program's, hence untrusted: the
// base64 is decoded strictly, its size is capped, and the text must be UTF-8. A read would hand the user's
// clipboard to whatever prints to the terminal, so it is never answered.

/** The most a program may copy at once, decoded. */
export const CLIPBOARD_WRITE_LIMIT = 1024 * 1024;

export type ClipboardRequest =
  | { kind: 'write'; text: string; bytes: number }
  /** A read ("?") or an empty selection list's read: ignored, never answered. */
  | { kind: 'read' }
  | { kind: 'refused'; reason: string };

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const VALUE = new Map(Array.from({ length: BASE64.length }, (_, index) => [BASE64.charAt(index), index]));
// The targets xterm knows: clipboard, primary, secondary, selection, cut buffers 0-7.
const TARGETS = /^[cpqs0-7]*$/;

/** Standard base64 with its padding, nothing else (no line breaks, no URL alphabet); null otherwise. */
export function decodeBase64Strictly(text: string): Uint8Array | null {
  if (text.length % 4 !== 0) return null;
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let at = 0;
  for (let i = 0; i < text.length; i += 4) {
    const last = i + 4 === text.length;
    let group = 0;
    for (let j = 0; j < 4; j++) {
      const char = text.charAt(i + j);
      const value = VALUE.get(char);
      if (value === undefined) {
        if (!(last && char === '=' && j >= 4 - padding)) return null;
      } else if (last && j >= 4 - padding) {
        return null;
      }
      group = (group << 6) | (value ?? 0);
    }
    const bytes = [(group >> 16) & 0xff, (group >> 8) & 0xff, group & 0xff];
    const kept = last ? 3 - padding : 3;
    // Bits past the last byte must be zero, or two texts would decode to the same bytes.
    if (last && padding > 0 && bytes.slice(kept).some((byte) => byte !== 0)) return null;
    for (let k = 0; k < kept; k++) out[at++] = bytes[k] ?? 0;
  }
  return out;
}

/**
 * The request in an OSC 52 payload ("targets;data"). decodeUtf8 throws on bytes that are not UTF-8.
 * The size is checked on the encoded text first, so an oversized payload is never decoded.
 */
export function clipboardRequest(payload: string, decodeUtf8: (bytes: Uint8Array) => string): ClipboardRequest {
  const split = payload.indexOf(';');
  if (split < 0) return { kind: 'refused', reason: 'no data' };
  const targets = payload.slice(0, split);
  const data = payload.slice(split + 1);
  if (!TARGETS.test(targets)) return { kind: 'refused', reason: 'unknown target' };
  if (data === '?') return { kind: 'read' };
  if ((data.length / 4) * 3 > CLIPBOARD_WRITE_LIMIT + 2) return { kind: 'refused', reason: 'too large' };
  const bytes = decodeBase64Strictly(data);
  if (bytes === null) return { kind: 'refused', reason: 'not base64' };
  if (bytes.length > CLIPBOARD_WRITE_LIMIT) return { kind: 'refused', reason: 'too large' };
  // An empty write clears the selection in xterm; here it leaves the clipboard as it is.
  if (bytes.length === 0) return { kind: 'refused', reason: 'empty' };
  let text: string;
  try {
    text = decodeUtf8(bytes);
  } catch {
    return { kind: 'refused', reason: 'not UTF-8' };
  }
  return { kind: 'write', text, bytes: bytes.length };
}

/** How long the notice of a copy stays. */
export const CLIPBOARD_NOTICE_MS = 4000;

/** The brief notice after a program copied: "A program copied 1.2 KB to the clipboard." */
export function clipboardNotice(bytes: number): string {
  return `A program copied ${byteSize(bytes)} to the clipboard.`;
}

function byteSize(bytes: number): string {
  if (bytes < 1000) return bytes === 1 ? '1 byte' : `${String(bytes)} bytes`;
  if (bytes < 1000 * 1000) return `${(bytes / 1000).toFixed(1)} KB`;
  return `${(bytes / (1000 * 1000)).toFixed(1)} MB`;
}
