import { describe, expect, it } from 'vitest';
import { startAcceleratedRenderer, type AcceleratedAddon } from './renderer';

class FakeAddon implements AcceleratedAddon {
  disposed = 0;
  lossListeners = 0;
  private listener: (() => void) | null = null;

  constructor(private readonly failDispose = false) {}

  onContextLoss(listener: () => void) {
    this.listener = listener;
    this.lossListeners += 1;
    return {
      dispose: () => {
        this.listener = null;
        this.lossListeners -= 1;
      },
    };
  }

  loseContext(): void {
    this.listener?.();
  }

  dispose(): void {
    this.disposed += 1;
    if (this.failDispose) throw new Error('teardown failed');
  }
}

function start(options: { create?: () => Promise<FakeAddon>; loadFails?: boolean } = {}) {
  const addon = new FakeAddon();
  const loaded: FakeAddon[] = [];
  const changes: boolean[] = [];
  const renderer = startAcceleratedRenderer<FakeAddon>({
    create: options.create ?? (() => Promise.resolve(addon)),
    load: (a) => {
      if (options.loadFails === true) throw new Error('no WebGL2 context');
      loaded.push(a);
    },
    changed: (accelerated) => changes.push(accelerated),
  });
  return { addon, loaded, changes, renderer };
}

describe('the accelerated renderer', () => {
  it('draws once created and loaded', async () => {
    const { addon, loaded, changes, renderer } = start();
    await renderer.ready;
    expect(renderer.active()).toBe(true);
    expect(loaded).toEqual([addon]);
    expect(changes).toEqual([true]);
  });

  it.each<[string, () => Promise<FakeAddon>]>([
    ['its code cannot be fetched', () => Promise.reject(new Error('chunk missing'))],
    [
      'its constructor throws',
      () => {
        throw new Error('no canvas');
      },
    ],
  ])('leaves the default renderer when %s', async (_name, create) => {
    const { changes, renderer } = start({ create });
    await renderer.ready;
    expect(renderer.active()).toBe(false);
    expect(changes).toEqual([]);
  });

  it('disposes an addon the terminal cannot draw with and keeps the default renderer', async () => {
    const { addon, changes, renderer } = start({ loadFails: true });
    await renderer.ready;
    expect(renderer.active()).toBe(false);
    expect(addon.disposed).toBe(1);
    expect(changes).toEqual([]);
  });

  it('returns to the default renderer for good when the context is lost', async () => {
    const { addon, changes, renderer } = start();
    await renderer.ready;
    addon.loseContext();
    expect(renderer.active()).toBe(false);
    expect(addon.disposed).toBe(1);
    expect(addon.lossListeners).toBe(0);
    expect(changes).toEqual([true, false]);
    // The terminal's own end disposes nothing twice.
    renderer.dispose();
    expect(addon.disposed).toBe(1);
    expect(changes).toEqual([true, false]);
  });

  it('never loads an addon whose terminal ended while it was being created', async () => {
    let resolve: (a: FakeAddon) => void = () => undefined;
    const late = new FakeAddon();
    const { loaded, changes, renderer } = start({
      create: () =>
        new Promise<FakeAddon>((r) => {
          resolve = r;
        }),
    });
    renderer.dispose();
    resolve(late);
    await renderer.ready;
    expect(loaded).toEqual([]);
    expect(late.disposed).toBe(1);
    expect(renderer.active()).toBe(false);
    expect(changes).toEqual([]);
  });

  it('is back on the default renderer even when the addon fails to tear down', async () => {
    const failing = new FakeAddon(true);
    const { changes, renderer } = start({ create: () => Promise.resolve(failing) });
    await renderer.ready;
    expect(() => {
      failing.loseContext();
    }).not.toThrow();
    expect(renderer.active()).toBe(false);
    expect(changes).toEqual([true, false]);
  });
});
