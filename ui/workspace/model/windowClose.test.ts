import { describe, expect, it } from 'vitest';
import { askBeforeWindowCloses, type WindowCloseDeps } from './windowClose';

interface World {
  calls: string[];
  deps: WindowCloseDeps;
  settle(close: boolean): void;
}

function world(setup: { enabled?: boolean; canAsk?: boolean; live?: string[]; guardFails?: boolean } = {}): World {
  const calls: string[] = [];
  let settle: (close: boolean) => void = () => undefined;
  const deps: WindowCloseDeps = {
    enabled: () => setup.enabled ?? true,
    canAsk: () => setup.canAsk ?? true,
    liveTerminals: () => setup.live ?? ['a', 'b'],
    mayClose: (ids) => {
      calls.push(`ask ${ids.join(' ')}`);
      if (setup.guardFails === true) return Promise.reject(new Error('no answer'));
      return new Promise<boolean>((resolve) => (settle = resolve));
    },
    hold: () => {
      calls.push('hold');
      return Promise.resolve();
    },
    answer: (close) => {
      calls.push(close ? 'close' : 'keep');
      return Promise.resolve();
    },
    log: (message) => calls.push(`log ${message}`),
  };
  return { calls, deps, settle: (close) => settle(close) };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the window close', () => {
  it.each([
    { name: 'a session ending or a restart', ask: false, setup: {} },
    { name: 'the preference off', ask: true, setup: { enabled: false } },
    { name: 'no terminal whose shell runs', ask: true, setup: { live: [] } },
    { name: 'no dialog to ask with (the error screen)', ask: true, setup: { canAsk: false } },
  ])('is not held for $name', async ({ ask, setup }) => {
    const w = world(setup);
    askBeforeWindowCloses(w.deps, ask);
    await settled();
    expect(w.calls).toEqual([]);
  });

  it('is held at once, before the question, and answered as the user answers', async () => {
    for (const close of [true, false]) {
      const w = world();
      askBeforeWindowCloses(w.deps, true);
      // Synchronous: the host hears of the hold while it still delivers its close event.
      expect(w.calls).toEqual(['hold', 'ask a b']);
      w.settle(close);
      await settled();
      expect(w.calls).toEqual(['hold', 'ask a b', close ? 'close' : 'keep']);
    }
  });

  it('closes when the question itself fails, instead of keeping the window for ever', async () => {
    const w = world({ guardFails: true });
    askBeforeWindowCloses(w.deps, true);
    await settled();
    expect(w.calls).toEqual(['hold', 'ask a b', 'log asking before the window closes failed', 'close']);
  });
});
