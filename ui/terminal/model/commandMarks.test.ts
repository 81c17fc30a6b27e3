import { describe, expect, it } from 'vitest';
import { jumpTarget, markText } from './commandMarks';

describe('jumping from prompt to prompt', () => {
  const prompts = [40, 0, 12, -1, 25];
  it.each([
    [25, -1, 12],
    [26, -1, 25],
    [0, -1, null],
    [12, 1, 25],
    [11, 1, 12],
    [40, 1, null],
  ] as const)('from a view whose top is line %s, step %s lands on %s', (top, step, expected) => {
    expect(jumpTarget(prompts, top, step)).toBe(expected);
  });
});

describe('the hover text of a mark', () => {
  it.each([
    [0, 850, 'Exit status 0 · ran 850 ms'],
    [1, 2_440, 'Exit status 1 · ran 2.4 s'],
    [130, 125_000, 'Exit status 130 · ran 2 min 5 s'],
    [0, 3_720_000, 'Exit status 0 · ran 1 h 2 min'],
    [null, null, 'Exit status unknown'],
  ] as const)('status %s, %s ms', (code, ms, expected) => {
    expect(markText(code, ms)).toBe(expected);
  });
});
