import { describe, expect, it } from 'vitest';
import { CORRUPT_PREFERENCES_BACKUP_PREFIX, PREFERENCES_KEY } from '../../storage/model/keys';
import { TestStorage } from '../../storage/testing/testStorage';
import { prune } from '../../workspace/model/projectStore';
import {
  DEFAULT_PREFERENCES,
  fontFamilyList,
  parsePreferences,
  serializePreferences,
  wordSeparators,
  type Preferences,
} from './preferences';
import { CORRUPTED_PREFERENCES_NOTICE, PreferenceStore, UNBACKED_PREFERENCES_NOTICE } from './preferenceStore';

describe('reading the stored preferences', () => {
  it('gives the defaults when nothing is stored', () => {
    expect(parsePreferences(null)).toEqual({ preferences: DEFAULT_PREFERENCES, unknown: {}, corrupted: false });
  });

  it.each<[string, string]>([
    ['not JSON', '{"fontFamily":'],
    ['an array', '[1,2]'],
    ['a number', '7'],
    ['null', 'null'],
    ['a string', '"block"'],
  ])('calls %s corrupted and gives the defaults', (_, text) => {
    expect(parsePreferences(text)).toEqual({ preferences: DEFAULT_PREFERENCES, unknown: {}, corrupted: true });
  });

  it.each<[keyof Preferences, unknown]>([
    ['fontFamily', ''],
    ['fontFamily', '   '],
    ['fontFamily', 'Mono\u0000'],
    ['fontFamily', 'x'.repeat(201)],
    ['fontFamily', 12],
    ['lineHeight', 0.5],
    ['lineHeight', 2.5],
    ['lineHeight', '1.2'],
    ['lineHeight', null],
    ['cursorShape', 'beam'],
    ['cursorBlink', 'yes'],
    ['scrollbackLines', 999],
    ['scrollbackLines', 100_001],
    ['scrollbackLines', 5000.5],
    ['scrollbackLines', Number.POSITIVE_INFINITY],
    ['bell', 'loud'],
    ['copyOnSelect', 1],
    ['pasteOnMiddleClick', 'true'],
    ['askBeforeClosing', null],
    ['wordCharacters', 'ab'],
    ['wordCharacters', '- '],
    ['wordCharacters', '\t'],
    ['defaultShell', ''],
    ['shellIntegration', 0],
  ])('falls back for %s = %j alone, keeping every other field', (field, value) => {
    const others = { cursorShape: 'bar', scrollbackLines: 20_000, copyOnSelect: true };
    const text = JSON.stringify({ ...others, [field]: value });
    const { preferences, corrupted } = parsePreferences(text);
    expect(corrupted).toBe(false);
    expect(preferences[field]).toEqual(DEFAULT_PREFERENCES[field]);
    for (const [name, kept] of Object.entries(others)) {
      if (name !== field) expect(preferences[name as keyof Preferences]).toBe(kept);
    }
  });

  it('takes every valid value, at the limits too', () => {
    const stored: Preferences = {
      fontFamily: 'Fira Code "Retina"',
      lineHeight: 2,
      cursorShape: 'underline',
      cursorBlink: false,
      scrollbackLines: 100_000,
      bell: 'none',
      copyOnSelect: true,
      pasteOnMiddleClick: false,
      askBeforeClosing: false,
      wordCharacters: '',
      defaultShell: 'zsh',
      shellIntegration: false,
      keyBindings: { zoom: null, newTerminal: 'Ctrl+Alt+N' },
    };
    expect(parsePreferences(JSON.stringify(stored)).preferences).toEqual(stored);
  });

  it('keeps the fields of a later release and stores them back unchanged', () => {
    const later = { ligatures: { on: true }, cursorShape: 'bar' };
    const { preferences, unknown } = parsePreferences(JSON.stringify(later));
    expect(unknown).toEqual({ ligatures: { on: true } });
    expect(JSON.parse(serializePreferences(preferences, unknown))).toEqual({ ...DEFAULT_PREFERENCES, ...later });
  });
});

describe('what a preference gives the terminal', () => {
  it.each<[string | null, string]>([
    [null, 'monospace'],
    ['DejaVu Sans Mono', '"DejaVu Sans Mono", monospace'],
    // A name cannot close its quotes and add a family or a declaration of its own.
    ['x", serif; color: red', '"x\\", serif; color: red", monospace'],
    ['back\\slash', '"back\\\\slash", monospace'],
  ])('quotes the family %j', (family, list) => {
    expect(fontFamilyList(family, 'monospace')).toBe(list);
  });

  it('separates words at the punctuation not listed as word characters, and always at a space', () => {
    const separators = wordSeparators('-./');
    expect(separators.startsWith(' ')).toBe(true);
    for (const c of '-./') expect(separators).not.toContain(c);
    for (const c of '()[]{}\'",;|') expect(separators).toContain(c);
    expect(separators).not.toMatch(/[A-Za-z0-9]/);
  });
});

function storeOver(storage: TestStorage) {
  const notices: string[] = [];
  let errors = 0;
  let clock = 1000;
  const store = new PreferenceStore();
  store.load({
    storage,
    now: () => clock++,
    prune,
    announce: (notice) => notices.push(notice),
    raiseStorageError: () => errors++,
  });
  return { store, notices, errors: () => errors };
}

describe('the preference store', () => {
  it('stores a change at once and tells its listeners; an invalid value changes nothing', () => {
    const storage = new TestStorage();
    const { store } = storeOver(storage);
    const seen: number[] = [];
    store.subscribe(() => seen.push(store.get().scrollbackLines));
    expect(store.set('scrollbackLines', 20_000)).toBe(true);
    expect(store.set('scrollbackLines', 5)).toBe(false);
    expect(seen).toEqual([20_000]);
    expect(JSON.parse(storage.getItem(PREFERENCES_KEY) ?? '')).toMatchObject({ scrollbackLines: 20_000 });
  });

  it('backs up an unreadable value, announces it, and then stores changes over it', () => {
    const storage = new TestStorage({ [PREFERENCES_KEY]: '{broken' });
    const { store, notices } = storeOver(storage);
    expect(notices).toEqual([CORRUPTED_PREFERENCES_NOTICE]);
    const [backup] = storage.keysStartingWith(CORRUPT_PREFERENCES_BACKUP_PREFIX);
    expect(storage.getItem(backup ?? '')).toBe('{broken');
    expect(store.get()).toEqual(DEFAULT_PREFERENCES);
    store.set('bell', 'none');
    expect(JSON.parse(storage.getItem(PREFERENCES_KEY) ?? '')).toMatchObject({ bell: 'none' });
  });

  it('keeps an unreadable value that could not be backed up until a backup can be written', () => {
    const storage = new TestStorage({ [PREFERENCES_KEY]: '[1]' });
    let full = true;
    storage.refuse = (key) => full && key.startsWith(CORRUPT_PREFERENCES_BACKUP_PREFIX);
    const { store, notices } = storeOver(storage);
    expect(notices).toEqual([UNBACKED_PREFERENCES_NOTICE]);
    store.set('bell', 'none');
    expect(storage.getItem(PREFERENCES_KEY)).toBe('[1]');
    expect(store.get().bell).toBe('none');
    full = false;
    store.set('bell', 'sound');
    expect(storage.keysStartingWith(CORRUPT_PREFERENCES_BACKUP_PREFIX).map((key) => storage.getItem(key))).toEqual(['[1]']);
    expect(JSON.parse(storage.getItem(PREFERENCES_KEY) ?? '')).toMatchObject({ bell: 'sound' });
  });

  it('keeps the change on screen and reports a storage that refuses it', () => {
    const storage = new TestStorage();
    storage.refuse = (key) => key === PREFERENCES_KEY;
    const { store, errors } = storeOver(storage);
    store.set('cursorShape', 'bar');
    expect(store.get().cursorShape).toBe('bar');
    expect(errors()).toBe(1);
  });
});
