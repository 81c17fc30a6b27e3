import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { AfterFirstPrompt, GIVE_UP_MS, QUIET_SHELL_MS, SETTLE_MS } from './afterFirstPrompt';

let ran: string[];
let logged: unknown[];
let queue: AfterFirstPrompt;

beforeEach(() => {
  vi.useFakeTimers();
  ran = [];
  logged = [];
  queue = new AfterFirstPrompt({
    setTimer: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return toDisposable(() => clearTimeout(timer));
    },
    log: (message, detail) => logged.push([message, detail]),
  });
  queue.run(() => ran.push('update check'));
  queue.run(() => ran.push('feed'));
});
afterEach(() => {
  vi.useRealTimers();
});

describe('what lets the held work go', () => {
  it.each([
    { case: 'a terminal drew output', events: ['shell', 'drawn'], after: SETTLE_MS },
    { case: 'output drawn before the spawn was answered', events: ['drawn', 'shell'], after: SETTLE_MS },
    { case: 'a shell that prints nothing', events: ['shell'], after: QUIET_SHELL_MS },
    { case: 'no terminal at all', events: [], after: GIVE_UP_MS },
  ])('$case: after $after ms, in the order handed in, once', ({ events, after }) => {
    for (const event of events) {
      if (event === 'shell') queue.shellStarted();
      else queue.outputDrawn();
    }
    vi.advanceTimersByTime(after - 1);
    expect(ran).toEqual([]);
    expect(queue.released).toBe(false);
    vi.advanceTimersByTime(1);
    expect(ran).toEqual(['update check', 'feed']);
    vi.advanceTimersByTime(GIVE_UP_MS * 2);
    queue.outputDrawn();
    queue.shellStarted();
    vi.advanceTimersByTime(GIVE_UP_MS * 2);
    expect(ran).toEqual(['update check', 'feed']);
  });

  it('counts only the first output and the first shell: later ones do not put the work off', () => {
    queue.shellStarted();
    vi.advanceTimersByTime(QUIET_SHELL_MS - 100);
    queue.shellStarted();
    queue.outputDrawn();
    vi.advanceTimersByTime(100);
    expect(ran).toEqual(['update check', 'feed']);
  });
});

describe('once let go', () => {
  it('runs what is handed in at once', () => {
    queue.outputDrawn();
    vi.advanceTimersByTime(SETTLE_MS);
    queue.run(() => ran.push('late'));
    expect(ran).toEqual(['update check', 'feed', 'late']);
  });

  it('a task that throws is logged and the others still run, then and later', () => {
    const failure = new Error('no storage');
    queue.run(() => {
      throw failure;
    });
    queue.run(() => ran.push('housekeeping'));
    vi.advanceTimersByTime(GIVE_UP_MS);
    queue.run(() => {
      throw failure;
    });
    queue.run(() => ran.push('late'));
    expect(ran).toEqual(['update check', 'feed', 'housekeeping', 'late']);
    expect(logged).toEqual([
      ['deferred start-up work failed', failure],
      ['deferred start-up work failed', failure],
    ]);
  });
});
