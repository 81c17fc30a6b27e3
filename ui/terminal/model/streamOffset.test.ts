import { describe, expect, it } from 'vitest';
import { StreamOffset, utf8Length } from './streamOffset';

const bytes = (...values: number[]) => new Uint8Array(values);
const utf8 = (text: string) => new TextEncoder().encode(text);

describe('the stream offset', () => {
  it.each<[string, (string | Uint8Array)[], number]>([
    ['ASCII pieces', [utf8('abc'), utf8('de')], 5],
    ['text pieces count their UTF-8 bytes', ['é€', '😀'], 2 + 3 + 4],
    ['a two-byte character cut after its first byte', [utf8('a'), bytes(0xc3)], 1],
    ['...and completed by the next piece', [utf8('a'), bytes(0xc3), bytes(0xa9)], 3],
    ['a four-byte character cut after three bytes', [bytes(0x41, 0xf0, 0x9f, 0x98)], 1],
    ['a four-byte character spread over four pieces', [bytes(0xf0), bytes(0x9f), bytes(0x98), bytes(0x80)], 4],
    ['a piece ending in a whole four-byte character', [bytes(0x41, 0xf0, 0x9f, 0x98, 0x80)], 5],
    ['stray continuation bytes count as they are', [bytes(0x80, 0x80, 0x80, 0x80)], 4],
    ['an empty piece changes nothing', [utf8('ab'), bytes()], 2],
  ])('%s', (_what, pieces, offset) => {
    const stream = new StreamOffset();
    for (const piece of pieces) stream.add(piece);
    expect(stream.value).toBe(offset);
  });

  it('goes on from where a taken-back shell replays, and counts every byte it took', () => {
    const stream = new StreamOffset();
    stream.add(bytes(0x41, 0xe2, 0x82));
    expect([stream.value, stream.taken]).toEqual([1, 3]);
    stream.moveTo(1_000_000);
    stream.add(utf8('xy'));
    expect([stream.value, stream.taken]).toEqual([1_000_002, 1_000_002]);
  });

  it.each([
    ['', 0],
    ['plain', 5],
    ['\u00e9', 2],
    ['\u20ac', 3],
    ['\ud83d\ude00', 4],
    // The host makes a lone surrogate the replacement character, three bytes.
    ['\ud83d', 3],
    ['\ude00x', 4],
  ])('counts %j as %i UTF-8 bytes', (text, length) => {
    expect(utf8Length(text)).toBe(length);
  });
});
