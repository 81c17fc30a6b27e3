import { describe, expect, it } from 'vitest';
import {
  MirroredStorage,
  openInterfaceStorage,
  StorageFullError,
  wellFormed,
  type StorageChange,
  type StorageSnapshot,
} from './interfaceStorage';
import { TestStorage } from '../testing/testStorage';

/** A host that records what it is sent; its writes fail while `failing` is set. */
function fakeHost(snapshot: StorageSnapshot | Error) {
  const sent: StorageChange[][] = [];
  const host = {
    failing: false,
    sent,
    load: () => (snapshot instanceof Error ? Promise.reject(snapshot) : Promise.resolve(snapshot)),
    write: (changes: StorageChange[]) => {
      sent.push(changes);
      return host.failing ? Promise.reject(new Error('storage write failed: No space left on device')) : Promise.resolve();
    },
  };
  return host;
}

function mirrored(entries: Record<string, string> = {}, capacity?: number) {
  const host = fakeHost(new Error('unused'));
  const deferred: (() => void)[] = [];
  let failures = 0;
  const storage = new MirroredStorage(new Map(Object.entries(entries)), {
    send: (changes) => host.write(changes),
    writeFailed: () => failures++,
    defer: (fn) => deferred.push(fn),
    capacity,
  });
  /** Ends the current task: runs what was deferred. */
  const endTask = () => {
    for (const fn of deferred.splice(0)) fn();
  };
  return { storage, host, endTask, failures: () => failures };
}

describe('the storage in memory, mirrored to the host', () => {
  it('reads its writes at once and sends one task\'s changes together, in order', () => {
    const { storage, host, endTask } = mirrored({ old: 'x' });
    storage.setItem('a', '1');
    storage.setItem('b', '2');
    storage.removeItem('old');
    storage.setItem('a', '3');
    expect([storage.getItem('a'), storage.getItem('b'), storage.getItem('old')]).toEqual(['3', '2', null]);
    expect(storage.keys().sort()).toEqual(['a', 'b']);
    expect(host.sent).toEqual([]);
    endTask();
    expect(host.sent).toEqual([[['a', '1'], ['b', '2'], ['old', null], ['a', '3']]]);
    storage.removeItem('missing');
    endTask();
    expect(host.sent).toHaveLength(1);
  });

  it('refuses a value that does not fit, changing nothing', () => {
    const { storage, host, endTask } = mirrored({ key: '12345' }, 20);
    storage.setItem('key', '1234567890123456'); // 3 + 16 = 19 units: a replaced value counts once
    expect(() => storage.setItem('k2', '12')).toThrow(StorageFullError);
    expect(() => storage.setItem('k2', '12')).toThrow(expect.objectContaining({ name: 'QuotaExceededError' }));
    expect(storage.getItem('k2')).toBeNull();
    storage.removeItem('key');
    storage.setItem('k2', '12');
    endTask();
    expect(host.sent).toEqual([[['key', '1234567890123456'], ['key', null], ['k2', '12']]]);
  });

  it('reports a write the host could not make', async () => {
    const { storage, host, endTask, failures } = mirrored();
    host.failing = true;
    storage.setItem('a', '1');
    endTask();
    await storage.settled();
    expect(failures()).toBe(1);
    expect(storage.getItem('a')).toBe('1');
  });

  it('sends lone surrogates as replacement characters and keeps them as they are', () => {
    const { storage, host, endTask } = mirrored();
    storage.setItem('name', 'a\uD800b \uD83D\uDE00 \uDC00');
    endTask();
    expect(storage.getItem('name')).toBe('a\uD800b \uD83D\uDE00 \uDC00');
    expect(host.sent).toEqual([[['name', 'a\uFFFDb \uD83D\uDE00 \uFFFD']]]);
    expect(wellFormed('plain \u2014 text')).toBe('plain \u2014 text');
  });
});

describe('opening the storage', () => {
  const open = (host: ReturnType<typeof fakeHost> | null, local: TestStorage | null) =>
    openInterfaceStorage({ host, local, writeFailed: () => undefined, defer: (fn) => queueMicrotask(fn) });

  it('uses the web view\'s storage outside the host', async () => {
    const local = new TestStorage({ a: '1' });
    expect(await open(null, local)).toBe(local);
  });

  it('uses the host\'s file, and nothing of the web view\'s storage, once the file exists', async () => {
    const host = fakeHost({ fresh: false, entries: new Map([['varnokel.theme', 'crimson']]) });
    const storage = await open(host, new TestStorage({ 'varnokel.theme': 'old', other: 'x' }));
    expect(storage.keys()).toEqual(['varnokel.theme']);
    expect(storage.getItem('varnokel.theme')).toBe('crimson');
    await Promise.resolve();
    expect(host.sent).toEqual([]);
  });

  it('takes over every value of the web view\'s storage unchanged the first time, and leaves it there', async () => {
    const projects = '[{"id":"p","name":"Default","layout":{"x":"\u2014"}}]';
    const local = new TestStorage({ 'varnokel.projects.v1': projects, 'varnokel.lastCwd': 'C:\\Users\\ana', foreign: '1' });
    const host = fakeHost({ fresh: true, entries: new Map() });
    const storage = await open(host, local);
    expect(storage.getItem('varnokel.projects.v1')).toBe(projects);
    expect(host.sent).toEqual([
      [
        ['varnokel.projects.v1', projects],
        ['varnokel.lastCwd', 'C:\\Users\\ana'],
        ['foreign', '1'],
      ],
    ]);
    expect(local.keys()).toHaveLength(3);
  });

  it('creates the file even when there is nothing to take over', async () => {
    const host = fakeHost({ fresh: true, entries: new Map() });
    await open(host, new TestStorage());
    expect(host.sent).toEqual([[]]);
  });

  it('falls back to the web view\'s storage when the host cannot load its file', async () => {
    const local = new TestStorage({ a: '1' });
    expect(await open(fakeHost(new Error('broken')), local)).toBe(local);
    const memory = await open(fakeHost(new Error('broken')), null);
    memory.setItem('k', 'v');
    expect(memory.getItem('k')).toBe('v');
  });
});
