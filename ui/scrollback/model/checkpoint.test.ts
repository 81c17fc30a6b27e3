import { describe, expect, it } from 'vitest';
import { readCheckpoint, writeCheckpoint } from './checkpoint';

describe('a checkpoint', () => {
  it('carries where it stands ahead of its text, and gives both back', () => {
    const saved = writeCheckpoint({ offset: 12_345_678_901, cols: 132, rows: 43 }, '\x1b[31mred\x1b[?1049h');
    expect(saved.startsWith('\x1b_')).toBe(true);
    expect(readCheckpoint(saved)).toEqual({ text: '\x1b[31mred\x1b[?1049h', place: { offset: 12_345_678_901, cols: 132, rows: 43 } });
  });

  it.each([
    ['a text of an earlier release', 'old output'],
    ['another version', '\x1b_kavro-checkpoint 2 5 80 24\x1b\\text'],
    ['a head cut short', '\x1b_kavro-checkpoint 1 5 80'],
    ['a number that is no integer', '\x1b_kavro-checkpoint 1 5.5 80 24\x1b\\text'],
    ['a negative number', '\x1b_kavro-checkpoint 1 -5 80 24\x1b\\text'],
    ['a head later in the text', 'text\x1b_kavro-checkpoint 1 5 80 24\x1b\\'],
  ])('says nothing of where it stands for %s, and keeps the text whole', (_what, saved) => {
    expect(readCheckpoint(saved)).toEqual({ text: saved, place: null });
  });

  it.each([
    ['an offset past what a number holds exactly', '\x1b_kavro-checkpoint 1 9999999999999999 80 24\x1b\\text'],
    ['a grid past what the host takes', '\x1b_kavro-checkpoint 1 5 99999 24\x1b\\text'],
  ])('drops a head with %s and says nothing of where it stands', (_what, saved) => {
    expect(readCheckpoint(saved)).toEqual({ text: 'text', place: null });
  });
});
