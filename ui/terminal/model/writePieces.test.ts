import { describe, expect, it } from 'vitest';
import { writePieces } from './writePieces';

const utf8 = (text: string) => new TextEncoder().encode(text);
const decodeEach = (pieces: Uint8Array[]) => pieces.map((p) => new TextDecoder('utf-8', { fatal: true }).decode(p));

describe('write pieces', () => {
  it.each([
    ['short text stays whole', 'abc', 8, ['abc']],
    ['an exact multiple', 'abcdef', 3, ['abc', 'def']],
    ['a remainder', 'abcdefg', 3, ['abc', 'def', 'g']],
    ['a surrogate pair is never cut', 'ab🙂cd', 3, ['ab', '🙂c', 'd']],
    ['only emoji', '🙂🙂🙂', 3, ['🙂', '🙂', '🙂']],
    ['a piece too small for a pair still moves on', '🙂', 1, ['\ud83d', '\ude42']],
  ])('text: %s', (_name, text, size, expected) => {
    expect(writePieces(text, size)).toEqual(expected);
  });

  it.each([
    ['ascii', 'abcdefgh', 3],
    ['two-byte letters across cuts', 'ééééé', 3],
    ['three-byte CJK across cuts', '漢字テスト中文', 4],
    ['four-byte emoji across cuts', 'a🙂b🚀c🙂', 5],
    ['a mix with escapes', '\x1b[31mé漢🙂\x1b[0m\n'.repeat(20), 7],
  ])('bytes: %s are cut between characters and join up again', (_name, text, size) => {
    const bytes = utf8(text);
    const pieces = writePieces(bytes, size);
    expect(pieces.every((p) => p.length > 0 && p.length <= size)).toBe(true);
    expect(decodeEach(pieces).join('')).toBe(text);
  });

  it('bytes that are not UTF-8 are still all handed over, none twice', () => {
    const bytes = new Uint8Array([0x80, 0x80, 0x80, 0x80, 0x80, 0x41, 0xff, 0x80, 0x80]);
    const pieces = writePieces(bytes, 2);
    expect(Array.from(pieces.flatMap((p) => Array.from(p)))).toEqual(Array.from(bytes));
  });
});
