import { describe, expect, it } from 'vitest';
import { CLIPBOARD_WRITE_LIMIT, clipboardNotice, clipboardRequest, decodeBase64Strictly } from './clipboardWrite';

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const decode = (bytes: Uint8Array) => strictUtf8.decode(bytes);
const base64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

describe('strict base64', () => {
  it.each([
    ['', ''],
    ['YQ==', 'a'],
    ['YWI=', 'ab'],
    ['YWJj', 'abc'],
    ['w6k=', 'é'],
  ])('decodes %j', (text, expected) => {
    expect(Buffer.from(decodeBase64Strictly(text) ?? []).toString('utf8')).toBe(expected);
  });

  it.each([
    ['a length not a multiple of four', 'YWJ'],
    ['padding inside', 'YQ==YWJj'],
    ['padding in the middle of a group', 'Y=Jj'],
    ['the URL alphabet', 'a-_b'],
    ['a line break', 'YWJj\nYWJj'],
    ['a space', 'YW Jj'],
    ['bits set past the last byte', 'YR=='],
    ['three padding characters', 'Y==='],
  ])('refuses %s', (_name, text) => {
    expect(decodeBase64Strictly(text)).toBeNull();
  });

  it('agrees with a standard decoder on every byte value', () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    for (let cut = 253; cut <= 256; cut++) {
      const part = bytes.slice(0, cut);
      expect(decodeBase64Strictly(Buffer.from(part).toString('base64'))).toEqual(part);
    }
  });
});

describe('a program\'s clipboard request', () => {
  it.each([
    ['the clipboard', `c;${base64('copied text')}`, 'copied text'],
    ['no target named (the default one)', `;${base64('x')}`, 'x'],
    ['several targets', `pc;${base64('wide ✓')}`, 'wide ✓'],
  ])('writes what it names: %s', (_name, payload, text) => {
    expect(clipboardRequest(payload, decode)).toEqual({ kind: 'write', text, bytes: Buffer.byteLength(text) });
  });

  it.each([
    ['c;?', { kind: 'read' }],
    [';?', { kind: 'read' }],
    ['c', { kind: 'refused', reason: 'no data' }],
    [`x;${base64('a')}`, { kind: 'refused', reason: 'unknown target' }],
    ['c;not base64!', { kind: 'refused', reason: 'not base64' }],
    ['c;', { kind: 'refused', reason: 'empty' }],
    [`c;${Buffer.from([0xff, 0xfe]).toString('base64')}`, { kind: 'refused', reason: 'not UTF-8' }],
  ])('never answers a read and refuses the malformed: %j', (payload, expected) => {
    expect(clipboardRequest(payload, decode)).toEqual(expected);
  });

  it('takes the cap exactly and refuses a byte more, without decoding an oversized text', () => {
    const atCap = 'a'.repeat(CLIPBOARD_WRITE_LIMIT);
    expect(clipboardRequest(`c;${base64(atCap)}`, decode)).toMatchObject({ kind: 'write', bytes: CLIPBOARD_WRITE_LIMIT });
    expect(clipboardRequest(`c;${base64(`${atCap}a`)}`, decode)).toEqual({ kind: 'refused', reason: 'too large' });
    let decoded = false;
    const huge = `c;${'QUFB'.repeat(CLIPBOARD_WRITE_LIMIT)}`;
    expect(clipboardRequest(huge, () => ((decoded = true), ''))).toEqual({ kind: 'refused', reason: 'too large' });
    expect(decoded).toBe(false);
  });

  it.each([
    [1, 'A program copied 1 byte to the clipboard.'],
    [12, 'A program copied 12 bytes to the clipboard.'],
    [1234, 'A program copied 1.2 KB to the clipboard.'],
    [CLIPBOARD_WRITE_LIMIT, 'A program copied 1.0 MB to the clipboard.'],
  ])('names the size of %d bytes in its notice', (bytes, notice) => {
    expect(clipboardNotice(bytes)).toBe(notice);
  });
});
