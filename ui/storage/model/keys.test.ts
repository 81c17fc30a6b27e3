import { expect, it } from 'vitest';
import { STORAGE_KEYS } from './keys';

it('lists every key of the storage once, each beginning with varnokel.', () => {
  const keys = STORAGE_KEYS.map((entry) => entry.key);
  expect(new Set(keys).size).toBe(keys.length);
  for (const key of keys) expect(key.startsWith('varnokel.')).toBe(true);
});
