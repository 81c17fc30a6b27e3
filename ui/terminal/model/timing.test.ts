import { describe, expect, it } from 'vitest';
import { keyLatencies, quantile, watchedLatencies, type TimingRecord } from './timing';

const key = (t: number, k: string): TimingRecord => ({ kind: 'key', t, key: k });
const parsed = (t: number, data: string): TimingRecord => ({ kind: 'parsed', t, data, length: data.length });
const drawn = (t: number): TimingRecord => ({ kind: 'drawn', t });
const painted = (t: number): TimingRecord => ({ kind: 'painted', t });

describe('key latencies', () => {
  it.each<[string, TimingRecord[], { key: string; parsed: number; drawn: number; painted: number }[]]>([
    [
      'one key, its echo, its frame',
      [key(100, 'a'), parsed(104, 'a'), drawn(110), painted(112)],
      [{ key: 'a', parsed: 4, drawn: 10, painted: 12 }],
    ],
    [
      'two echoes coalesced into one write share a frame',
      [key(100, 'a'), key(105, 'b'), parsed(120, 'ab'), drawn(125), painted(126)],
      [
        { key: 'a', parsed: 20, drawn: 25, painted: 26 },
        { key: 'b', parsed: 15, drawn: 20, painted: 21 },
      ],
    ],
    [
      'a frame drawn before the echo was parsed does not count',
      [key(100, 'a'), drawn(101), painted(102), parsed(110, 'a'), drawn(117), painted(118)],
      [{ key: 'a', parsed: 10, drawn: 17, painted: 18 }],
    ],
    [
      'other output and keys without a character are passed over',
      [key(100, 'Shift'), key(101, 'x'), parsed(103, '\x1b[?2004lzzx'), drawn(105), painted(106)],
      [{ key: 'x', parsed: 2, drawn: 4, painted: 5 }],
    ],
    ['a key whose echo never came is left out', [key(100, 'q'), drawn(105), painted(106)], []],
    [
      'repeated characters are matched one echo each',
      [key(100, 'a'), key(101, 'a'), parsed(102, 'a'), drawn(103), painted(104), parsed(110, 'a'), drawn(120), painted(121)],
      [
        { key: 'a', parsed: 2, drawn: 3, painted: 4 },
        { key: 'a', parsed: 9, drawn: 19, painted: 20 },
      ],
    ],
  ])('%s', (_name, records, expected) => {
    expect(keyLatencies(records)).toEqual(expected);
  });
});

describe('watched latencies', () => {
  const hit = (t: number, hits: number): TimingRecord => ({ kind: 'parsed', t, data: 'flood', length: 65536, hits });
  it.each<[string, TimingRecord[], number[]]>([
    ['a key answered by a later write', [hit(90, 1), key(100, '#'), hit(110, 0), hit(150, 1)], [50]],
    ['two echoes in one write answer the two oldest keys', [key(100, '#'), key(120, '#'), key(130, '#'), hit(200, 2), hit(260, 1)], [100, 80, 130]],
    ['other keys are passed over', [key(100, 'a'), key(105, '#'), hit(125, 1)], [20]],
    ['a key never answered is left out', [key(100, '#'), hit(110, 0)], []],
  ])('%s', (_name, records, expected) => {
    expect(watchedLatencies(records, '#')).toEqual(expected);
  });
});

describe('quantile', () => {
  it.each<[number[], number, number]>([
    [[], 0.5, NaN],
    [[7], 0.99, 7],
    [[5, 1, 3, 2, 4], 0.5, 3],
    [[...Array(200).keys()].map((i) => i + 1), 0.99, 198],
    [[...Array(200).keys()].map((i) => i + 1), 0.5, 100],
  ])('of %j at %d is %d', (values, q, expected) => {
    expect(quantile(values, q)).toBe(expected);
  });
});
