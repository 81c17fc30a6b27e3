import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { mountPane, type PaneMountDeps } from './paneMount';

interface FakeSession {
  disposed: boolean;
  spawned: boolean;
}

let steps: string[];
let session: FakeSession;
let timers: number;
let observers: number;
let active: boolean;
let containerExists: boolean;
let opened: { resolve: () => void };
let spawned: { resolve: () => void };

beforeEach(() => {
  vi.useFakeTimers();
  steps = [];
  session = { disposed: false, spawned: false };
  timers = 0;
  observers = 0;
  active = true;
  containerExists = true;
});

afterEach(() => {
  vi.useRealTimers();
});

function deps(): PaneMountDeps<FakeSession> {
  return {
    openSession: () =>
      new Promise((resolve) => {
        opened = { resolve: () => resolve(session) };
      }),
    containerExists: () => containerExists,
    show: () => steps.push('show'),
    flushPendingOutput: () => steps.push('flush'),
    isActive: () => active,
    focus: () => steps.push('focus'),
    refit: () => steps.push('refit'),
    spawnShell: (s) =>
      new Promise((resolve) => {
        steps.push('spawn');
        spawned = {
          resolve: () => {
            s.spawned = true;
            resolve();
          },
        };
      }),
    setTimer: (ms, fn) => {
      timers += 1;
      const timer = setTimeout(fn, ms);
      return toDisposable(() => {
        timers -= 1;
        clearTimeout(timer);
      });
    },
    observeSize: () => {
      observers += 1;
      return toDisposable(() => (observers -= 1));
    },
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe('mounting a pane', () => {
  it('shows, flushes, focuses and fits before it spawns, then refits on a timer and on size changes', async () => {
    const mounted = mountPane(deps());
    const stop = () => mounted.dispose();
    opened.resolve();
    await flush();
    expect(steps).toEqual(['show', 'flush', 'focus', 'refit', 'spawn']);
    expect(timers + observers).toBe(0);
    spawned.resolve();
    await flush();
    expect(observers).toBe(1);
    await vi.advanceTimersByTimeAsync(600);
    expect(steps.slice(5)).toEqual(['refit', 'refit']);
    stop();
    expect(observers).toBe(0);
  });

  it('does not focus an inactive pane, nor spawn a session that has spawned', async () => {
    active = false;
    session.spawned = true;
    mountPane(deps());
    opened.resolve();
    await flush();
    expect(steps).toEqual(['show', 'flush', 'refit']);
    expect(observers).toBe(1);
  });

  it.each<[string, (stop: () => void) => void]>([
    ['the pane goes', (stop) => stop()],
    ['the session is disposed', () => void (session.disposed = true)],
    ['the container is gone', () => void (containerExists = false)],
  ])('stops before showing anything when %s while the session opens', async (_name, meanwhile) => {
    const mounted = mountPane(deps());
    const stop = () => mounted.dispose();
    meanwhile(stop);
    opened.resolve();
    await flush();
    expect(steps).toEqual([]);
  });

  it.each<[string, (stop: () => void) => void]>([
    ['the pane goes', (stop) => stop()],
    ['the session is disposed', () => void (session.disposed = true)],
  ])('leaves no timer or observer behind when %s during the spawn', async (_name, meanwhile) => {
    const mounted = mountPane(deps());
    const stop = () => mounted.dispose();
    opened.resolve();
    await flush();
    meanwhile(stop);
    spawned.resolve();
    await vi.advanceTimersByTimeAsync(1000);
    expect(timers + observers).toBe(0);
    expect(steps).toEqual(['show', 'flush', 'focus', 'refit', 'spawn']);
  });
});
