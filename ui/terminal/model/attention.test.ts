import { describe, expect, it, vi } from 'vitest';
import { AttentionBoard, commandAttention, LONG_COMMAND_MS, strongest, type Attention } from './attention';

describe('what a finished command asks for', () => {
  it.each([
    [0, 10, 'none'],
    [0, LONG_COMMAND_MS, 'done'],
    [1, 10, 'failed'],
    [130, LONG_COMMAND_MS * 2, 'failed'],
    [null, 10, 'none'],
    [null, LONG_COMMAND_MS, 'done'],
  ] as const)('status %s after %s ms: %s', (exitCode, ms, expected) => {
    expect(commandAttention(exitCode, ms)).toBe(expected);
  });
});

describe('the attention board', () => {
  it('keeps the strongest mark of a terminal until it is shown', () => {
    const board = new AttentionBoard();
    const changed = vi.fn();
    board.subscribe(changed);
    const raised: Attention[] = ['done', 'failed', 'bell', 'none', 'done'];
    for (const mark of raised) board.raise('t1', mark);
    expect(board.of('t1')).toBe('failed');
    // Only the raises that changed the mark are told.
    expect(changed).toHaveBeenCalledTimes(2);
    board.clear('t1');
    expect(board.of('t1')).toBe('none');
    board.clear('t1');
    expect(changed).toHaveBeenCalledTimes(3);
  });

  it('gives a project the strongest mark of its terminals', () => {
    const board = new AttentionBoard();
    board.raise('a', 'done');
    board.raise('b', 'bell');
    expect(board.strongestOf(['a', 'b', 'c'])).toBe('bell');
    expect(board.strongestOf(['c'])).toBe('none');
    expect(strongest([])).toBe('none');
  });
});
