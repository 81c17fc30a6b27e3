import { describe, expect, it } from 'vitest';
import { defaultDocument } from './layoutDocument';
import {
  ACTIVE_PROJECT_KEY,
  CORRUPT_LAYOUT_BACKUP_PREFIX,
  CORRUPT_STORE_BACKUP_PREFIX,
  LEGACY_LAYOUT_KEY,
  LEGACY_WORKSPACES_KEY,
  PROJECTS_KEY,
} from '../../storage/model/keys';
import { TestStorage } from '../../storage/testing/testStorage';
import {
  corruptedLayoutBackup,
  corruptedLayoutNotice,
  loadProjects,
  prune,
  saveProjects,
  saveProjectsKeeping,
  type ProjectRecord,
  type StoreDeps,
} from './projectStore';

function deps(storage: TestStorage, start = 1_700_000_000_000) {
  let clock = start;
  let ids = 0;
  const errors: string[] = [];
  const store: StoreDeps = {
    storage,
    now: () => clock,
    newId: () => `id-${String(++ids)}`,
    raiseStorageError: () => errors.push('varnokel:storage-error'),
  };
  return { store, errors, advance: (ms: number) => (clock += ms) };
}

const layoutA = { global: {}, borders: [], layout: { type: 'row', children: [] } };
const record = (id: string, name = id, extra: Record<string, unknown> = {}) => ({ id, name, layout: layoutA, ...extra });

describe('loading projects', () => {
  it.each<[string, Record<string, string>, { names: string[]; active: string; backups: number }]>([
    ['empty storage', {}, { names: ['Default'], active: 'Default', backups: 0 }],
    ['a lone opening brace', { [PROJECTS_KEY]: '{' }, { names: ['Default'], active: 'Default', backups: 1 }],
    ['an empty JSON array', { [PROJECTS_KEY]: '[]' }, { names: ['Default'], active: 'Default', backups: 0 }],
    ['an empty JSON object', { [PROJECTS_KEY]: '{}' }, { names: ['Default'], active: 'Default', backups: 0 }],
    ['JSON null', { [PROJECTS_KEY]: 'null' }, { names: ['Default'], active: 'Default', backups: 0 }],
    [
      'a list of records of which none is usable',
      { [PROJECTS_KEY]: JSON.stringify([null, 7, { id: 1, name: 'x', layout: {} }, { id: 'a', name: 'x' }]) },
      { names: ['Default'], active: 'Default', backups: 0 },
    ],
    [
      'a good record beside one whose id is a number',
      { [PROJECTS_KEY]: JSON.stringify([{ id: 3, name: 'Bad', layout: {} }, record('good', 'Good')]) },
      { names: ['Good'], active: 'Good', backups: 0 },
    ],
    [
      'an active project that names no loaded project',
      { [PROJECTS_KEY]: JSON.stringify([record('a', 'A'), record('b', 'B')]), [ACTIVE_PROJECT_KEY]: 'gone' },
      { names: ['A', 'B'], active: 'A', backups: 0 },
    ],
    [
      'an active project that names the second',
      { [PROJECTS_KEY]: JSON.stringify([record('a', 'A'), record('b', 'B')]), [ACTIVE_PROJECT_KEY]: 'b' },
      { names: ['A', 'B'], active: 'B', backups: 0 },
    ],
    [
      'a project whose layout is null (shown as a fresh layout later)',
      { [PROJECTS_KEY]: JSON.stringify([{ id: 'a', name: 'A', layout: null }]) },
      { names: ['A'], active: 'A', backups: 0 },
    ],
    [
      'legacy data: a layout and two workspaces',
      {
        [LEGACY_LAYOUT_KEY]: JSON.stringify(layoutA),
        [LEGACY_WORKSPACES_KEY]: JSON.stringify({ Work: layoutA, Play: { layout: 'odd' } }),
      },
      { names: ['Default', 'Work', 'Play'], active: 'Default', backups: 0 },
    ],
    [
      'legacy data that does not parse',
      { [LEGACY_LAYOUT_KEY]: '{', [LEGACY_WORKSPACES_KEY]: '{"Work":' },
      { names: ['Default'], active: 'Default', backups: 0 },
    ],
    [
      'legacy workspaces that cannot be enumerated',
      { [LEGACY_WORKSPACES_KEY]: 'null' },
      { names: ['Default'], active: 'Default', backups: 0 },
    ],
    [
      'legacy workspaces that are a JSON array: no names to migrate',
      { [LEGACY_WORKSPACES_KEY]: JSON.stringify([layoutA, layoutA]) },
      { names: ['Default'], active: 'Default', backups: 0 },
    ],
    [
      'a legacy layout beside legacy workspaces that are a JSON array',
      { [LEGACY_LAYOUT_KEY]: JSON.stringify(layoutA), [LEGACY_WORKSPACES_KEY]: JSON.stringify([layoutA]) },
      { names: ['Default'], active: 'Default', backups: 0 },
    ],
    [
      'legacy workspaces alone, behind an unreadable projects value',
      { [PROJECTS_KEY]: 'not json', [LEGACY_WORKSPACES_KEY]: JSON.stringify({ Work: layoutA }) },
      { names: ['Work'], active: 'Work', backups: 1 },
    ],
  ])('%s', (_name, initial, expected) => {
    const storage = new TestStorage(initial);
    const { store } = deps(storage);
    const { projects, activeId } = loadProjects(store);
    expect(projects.map((p) => p.name)).toEqual(expected.names);
    expect(projects.find((p) => p.id === activeId)?.name).toBe(expected.active);
    expect(storage.keysStartingWith(CORRUPT_STORE_BACKUP_PREFIX)).toHaveLength(expected.backups);
    // Nothing but a backup is written while loading.
    expect(storage.writes.filter((key) => !key.startsWith(CORRUPT_STORE_BACKUP_PREFIX))).toEqual([]);
  });

  it('gives a new project the default document, and a migrated one the stored value as it was', () => {
    const fresh = loadProjects(deps(new TestStorage()).store);
    expect(fresh.projects).toEqual([{ id: 'id-1', name: 'Default', layout: defaultDocument() }]);

    const legacy = { layout: { type: 'row', children: ['anything'] }, extra: 1 };
    const migrated = loadProjects(deps(new TestStorage({ [LEGACY_LAYOUT_KEY]: JSON.stringify(legacy) })).store);
    expect(migrated.projects).toEqual([{ id: 'id-1', name: 'Default', layout: legacy }]);
  });

  it('backs up an unreadable projects value under the time it was met, raw', () => {
    const storage = new TestStorage({ [PROJECTS_KEY]: '{' });
    loadProjects(deps(storage, 1234).store);
    expect(Object.fromEntries(storage.entries)).toMatchObject({ [`${CORRUPT_STORE_BACKUP_PREFIX}1234`]: '{' });
    // The unreadable value stays until the first save replaces it.
    expect(storage.getItem(PROJECTS_KEY)).toBe('{');
  });

  it('goes on loading when the backup cannot be written, and hands on the value that has none', () => {
    const storage = new TestStorage({ [PROJECTS_KEY]: '{' });
    storage.refuse = () => true;
    const { projects, unbacked } = loadProjects(deps(storage).store);
    expect(projects.map((p) => p.name)).toEqual(['Default']);
    expect(unbacked).toBe('{');
    expect(loadProjects(deps(new TestStorage({ [PROJECTS_KEY]: '{' })).store).unbacked).toBeNull();
  });

  it('keeps the three newest backups of five unreadable values met over five starts', () => {
    const storage = new TestStorage();
    const { store, advance } = deps(storage);
    for (let start = 0; start < 5; start++) {
      storage.setItem(PROJECTS_KEY, `{ broken ${String(start)}`);
      loadProjects(store);
      advance(60_000);
    }
    expect(storage.keysStartingWith(CORRUPT_STORE_BACKUP_PREFIX).map((key) => storage.getItem(key))).toEqual([
      '{ broken 2',
      '{ broken 3',
      '{ broken 4',
    ]);
  });
});

describe('saving projects', () => {
  it('writes the compact list, then the active id; the legacy keys stay', () => {
    const storage = new TestStorage({
      [LEGACY_LAYOUT_KEY]: JSON.stringify(layoutA),
      [LEGACY_WORKSPACES_KEY]: JSON.stringify({ Work: layoutA, Play: layoutA }),
    });
    const { store, errors } = deps(storage);
    const { projects, activeId } = loadProjects(store);
    expect(saveProjects(store, projects, activeId)).toBe(true);
    expect(storage.writes).toEqual([PROJECTS_KEY, ACTIVE_PROJECT_KEY]);
    expect(storage.getItem(PROJECTS_KEY)).toBe(JSON.stringify(projects));
    expect(storage.getItem(ACTIVE_PROJECT_KEY)).toBe(activeId);
    expect(storage.getItem(LEGACY_LAYOUT_KEY)).not.toBeNull();
    expect(storage.getItem(LEGACY_WORKSPACES_KEY)).not.toBeNull();
    expect(errors).toEqual([]);
  });

  it('drops a record it could not load at the next save, and keeps fields it does not know', () => {
    const kept = record('good', 'Good', { rootDir: '/src', lastCwd: '/src/x', pinned: true });
    const storage = new TestStorage({ [PROJECTS_KEY]: JSON.stringify([{ id: 3, name: 'Bad', layout: {} }, kept]) });
    const { store } = deps(storage);
    const { projects, activeId } = loadProjects(store);
    saveProjects(store, projects, activeId);
    expect(JSON.parse(storage.getItem(PROJECTS_KEY) ?? '')).toEqual([kept]);
  });

  it.each<[string, (key: string) => boolean, { list: boolean; active: boolean }]>([
    ['the list cannot be written', () => true, { list: false, active: false }],
    ['only the active id cannot be written', (key) => key === ACTIVE_PROJECT_KEY, { list: true, active: false }],
  ])('raises the storage error once and stops when %s', (_name, refuse, stored) => {
    const storage = new TestStorage();
    storage.refuse = refuse;
    const { store, errors } = deps(storage);
    const projects: ProjectRecord[] = [record('a')];
    expect(saveProjects(store, projects, 'a')).toBe(false);
    expect(errors).toEqual(['varnokel:storage-error']);
    expect(storage.getItem(PROJECTS_KEY) !== null).toBe(stored.list);
    expect(storage.getItem(ACTIVE_PROJECT_KEY) !== null).toBe(stored.active);
    // The next save tries everything again.
    storage.refuse = () => false;
    expect(saveProjects(store, projects, 'a')).toBe(true);
    expect(storage.getItem(ACTIVE_PROJECT_KEY)).toBe('a');
  });
});

describe('saving over an unreadable projects value without a backup', () => {
  const isBackup = (key: string) => key.startsWith(CORRUPT_STORE_BACKUP_PREFIX);
  const list = [record('a', 'A')];

  it.each<[string, string | null, (key: string) => boolean, { left: string | null; stored: string; backup: string | null }]>([
    ['the backup still cannot be written: the value stays', '{ broken', isBackup, { left: '{ broken', stored: '{ broken', backup: null }],
    ['the backup can be written now: it comes first', '{ broken', () => false, { left: null, stored: JSON.stringify(list), backup: '{ broken' }],
    ['nothing without a backup: a plain save', null, isBackup, { left: null, stored: JSON.stringify(list), backup: null }],
  ])('%s', (_name, unbacked, refuse, expected) => {
    const storage = new TestStorage({ [PROJECTS_KEY]: '{ broken' });
    storage.refuse = refuse;
    const { store, errors } = deps(storage);
    expect(saveProjectsKeeping(store, unbacked, list, 'a')).toBe(expected.left);
    expect(storage.getItem(PROJECTS_KEY)).toBe(expected.stored);
    const [backup] = storage.keysStartingWith(CORRUPT_STORE_BACKUP_PREFIX);
    expect(backup === undefined ? null : storage.getItem(backup)).toBe(expected.backup);
    if (backup !== undefined) expect(storage.writes.indexOf(backup)).toBeLessThan(storage.writes.indexOf(PROJECTS_KEY));
    // A save that cannot keep the value is a failed save, and writes nothing.
    const refused = expected.left !== null;
    expect(errors).toEqual(refused ? ['varnokel:storage-error'] : []);
    expect(storage.getItem(ACTIVE_PROJECT_KEY)).toBe(refused ? null : 'a');
  });
});

describe('backups of corrupted layouts', () => {
  it('keeps the JSON of the value under the project and time, and gives the notice naming the project', () => {
    const storage = new TestStorage();
    const { store } = deps(storage, 42);
    const { kept, notice } = corruptedLayoutBackup(store, 'p1', 'Work', { layout: 'broken' });
    expect(Object.fromEntries(storage.entries)).toEqual({ [`${CORRUPT_LAYOUT_BACKUP_PREFIX}p1.42`]: '{"layout":"broken"}' });
    expect(kept).toBe(true);
    expect(notice).toBe('Layout of "Work" was corrupted and has been reset. A backup was kept (varnokel.corruptBackup).');
    expect(corruptedLayoutNotice('A "quoted" name')).toContain('"A "quoted" name"');
  });

  it('keeps the three newest of four met in two projects, whichever project they belong to', () => {
    const storage = new TestStorage();
    const { store, advance } = deps(storage);
    for (const project of ['p1', 'p2', 'p1', 'p2']) {
      corruptedLayoutBackup(store, project, project, { n: project });
      advance(1000);
    }
    expect(storage.keysStartingWith(CORRUPT_LAYOUT_BACKUP_PREFIX)).toEqual([
      `${CORRUPT_LAYOUT_BACKUP_PREFIX}p1.1700000002000`,
      `${CORRUPT_LAYOUT_BACKUP_PREFIX}p2.1700000001000`,
      `${CORRUPT_LAYOUT_BACKUP_PREFIX}p2.1700000003000`,
    ]);
  });

  it('claims no backup when it cannot be written', () => {
    const storage = new TestStorage();
    storage.refuse = () => true;
    expect(corruptedLayoutBackup(deps(storage).store, 'p', 'Play', {})).toEqual({
      kept: false,
      notice: 'Layout of "Play" was corrupted and has been reset. No backup could be written, so the stored layout is kept as it was.',
    });
  });
});

describe('pruning', () => {
  it('orders by the number after the last dot, a suffix that is not a number counting as 0', () => {
    const storage = new TestStorage(
      Object.fromEntries(['9', '10', 'x', '100', '2', 'a.5'].map((suffix) => [`varnokel.b.${suffix}`, suffix])),
    );
    storage.setItem('varnokel.other.1', 'kept');
    prune(storage, 'varnokel.b.');
    expect(storage.keys().sort()).toEqual(['varnokel.b.10', 'varnokel.b.100', 'varnokel.b.9', 'varnokel.other.1']);
  });
});
