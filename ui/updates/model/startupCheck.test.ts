import { describe, expect, it } from 'vitest';
import type { UpdateOffer } from '../../host/model/contract';
import { UPDATE_FLOOR_KEY } from '../../storage/model/keys';
import { TestStorage } from '../../storage/testing/testStorage';
import { raisedFloor, runStartupCheck } from './startupCheck';

const offerOf = (version: string): UpdateOffer => ({ version, currentVersion: '0.2.2', body: null, date: null, cannotInstall: null });

async function start(options: {
  stored?: string;
  running?: string | Error;
  offered?: string | null | Error;
  storage?: { getItem(key: string): string | null; setItem(key: string, value: string): void };
}) {
  const storage = options.storage ?? new TestStorage(options.stored === undefined ? {} : { [UPDATE_FLOOR_KEY]: options.stored });
  const shown: UpdateOffer[] = [];
  const { running = '0.2.2', offered = null } = options;
  await runStartupCheck({
    runningVersion: () => (running instanceof Error ? Promise.reject(running) : Promise.resolve(running)),
    storage,
    check: () =>
      offered instanceof Error ? Promise.reject(offered) : Promise.resolve(offered === null ? null : offerOf(offered)),
    offer: (update) => shown.push(update),
  });
  let floor: string | null = null;
  try {
    floor = storage.getItem(UPDATE_FLOOR_KEY);
  } catch {
    // the throwing storage of one case
  }
  return { shown: shown.map((u) => u.version), floor };
}

describe('the start-up check', () => {
  it.each([
    { case: 'a floor above the running version hides an offer equal to it', stored: '0.3.0', offered: '0.3.0', shown: [], floor: '0.3.0' },
    { case: 'an offer above that floor is shown', stored: '0.3.0', offered: '0.3.1', shown: ['0.3.1'], floor: '0.3.0' },
    { case: 'no floor: the running version becomes it', stored: undefined, offered: '0.3.0', shown: ['0.3.0'], floor: '0.2.2' },
    { case: 'a lower floor is raised', stored: '0.1.9', offered: null, shown: [], floor: '0.2.2' },
    { case: 'a floor compared by the interface rule', stored: '0.2.10', offered: '0.2.9', shown: [], floor: '0.2.10' },
    { case: 'an unreadable stored floor counts as 0', stored: 'garbage', offered: '0.2.3', shown: ['0.2.3'], floor: '0.2.2' },
    { case: 'no update', stored: undefined, offered: null, shown: [], floor: '0.2.2' },
    { case: 'a failed check shows nothing', stored: undefined, offered: new Error('Timeout was reached'), shown: [], floor: '0.2.2' },
  ])('$case', async ({ stored, offered, shown, floor }) => {
    expect(await start({ stored, offered })).toEqual({ shown, floor });
  });

  it('an unknown running version counts as 0.0.0, and an offer is still measured against the floor', async () => {
    expect(await start({ running: new Error('no host'), offered: '0.0.1' })).toEqual({ shown: ['0.0.1'], floor: '0.0.0' });
    expect(await start({ running: new Error('no host'), stored: '0.2.2', offered: '0.2.2' })).toEqual({ shown: [], floor: '0.2.2' });
  });

  it('a storage that throws neither stops the check nor hides the offer', async () => {
    const storage = {
      getItem: (): string | null => {
        throw new Error('denied');
      },
      setItem: (): void => {
        throw new Error('quota');
      },
    };
    expect((await start({ storage, offered: '0.3.0' })).shown).toEqual(['0.3.0']);
  });

  it('the floor is never lowered', () => {
    expect(raisedFloor('1.0.0', '0.9.9')).toBe('1.0.0');
    expect(raisedFloor('1.0', '1.0.0')).toBe('1.0');
    expect(raisedFloor(null, '0.2.2')).toBe('0.2.2');
  });
});
