// @vitest-environment jsdom
import { afterEach, expect, it } from 'vitest';
import { FakeHostCore } from './testing/fakeHostCore';
import { hostStorage } from './host';

function install(core: FakeHostCore): void {
  Object.defineProperty(window, '__KAVRO_HOST__', { value: core.host(), configurable: true });
}

afterEach(() => {
  Reflect.deleteProperty(window, '__KAVRO_HOST__');
});

it('is absent outside the host', () => {
  expect(hostStorage()).toBeNull();
});

it('loads the host file, writes changes in order, and rejects a failed write with the host text', async () => {
  const core = new FakeHostCore((fn) => setTimeout(fn, 0));
  install(core);
  const control = core.control();
  control.configure({ storage: null });
  const storage = hostStorage();
  if (storage === null) throw new Error('no storage');
  expect(await storage.load()).toEqual({ fresh: true, entries: new Map() });

  await storage.write([
    ['varnokel.a', '1'],
    ['__proto__', 'x'],
    ['varnokel.a', null],
    ['varnokel.b', '\u2014'],
  ]);
  expect(control.storage()).toEqual(
    Object.fromEntries([
      ['__proto__', 'x'],
      ['varnokel.b', '\u2014'],
    ]),
  );
  expect(await storage.load()).toEqual({
    fresh: false,
    entries: new Map([
      ['__proto__', 'x'],
      ['varnokel.b', '\u2014'],
    ]),
  });

  control.configure({ failStorageWrites: 'No space left on device' });
  await expect(storage.write([['k', 'v']])).rejects.toBe('storage write failed: No space left on device');
});

it('refuses a load reply of another shape', async () => {
  const host = { ...new FakeHostCore((fn) => setTimeout(fn, 0)).host() };
  Object.defineProperty(window, '__KAVRO_HOST__', {
    value: { ...host, storage: { load: () => Promise.resolve({ fresh: 'no' }), write: () => Promise.resolve(null) } },
    configurable: true,
  });
  await expect(hostStorage()?.load()).rejects.toBe('unexpected reply to storage.load');
});
