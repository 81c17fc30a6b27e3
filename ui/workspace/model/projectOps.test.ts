import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { ACTIVE_PROJECT_KEY, CORRUPT_LAYOUT_BACKUP_PREFIX, PROJECTS_KEY } from '../../storage/model/keys';
import { TestStorage } from '../../storage/testing/testStorage';
import { SAVE_DELAY_MS, WorkspaceController } from './controller';
import { FORCED_GLOBAL, serializeLayout, tabIds } from './layoutDocument';
import { corruptedLayoutNotice, unbackedLayoutNotice, type ProjectRecord } from './projectStore';

type Json = Record<string, unknown>;

const layoutOf = (...ids: string[]): Json => ({
  global: { ...FORCED_GLOBAL },
  borders: [],
  layout: {
    type: 'row',
    children: [
      {
        type: 'tabset',
        id: `set-${ids.join('-')}`,
        children: ids.map((id) => ({ type: 'tab', id, name: id, component: 'terminal', config: { shellKey: 'bash', cwd: `/srv/${id}` } })),
      },
    ],
  },
});
const CORRUPTED = { layout: { type: 'tabset', children: [] } };

interface Pick {
  start: string;
  resolve(folder: string | null): void;
  reject(error: Error): void;
}

interface Setup {
  projects: ProjectRecord[];
  active?: string;
  cwd?: string;
  mayClose?: (tabIds: readonly string[]) => Promise<boolean>;
}

/** A controller over four projects A to D unless told otherwise; A is active. */
function setup({ projects, active = projects[0]?.id ?? '', cwd = '/toolbar', mayClose }: Setup) {
  const storage = new TestStorage({ [PROJECTS_KEY]: JSON.stringify(projects), [ACTIVE_PROJECT_KEY]: active });
  const toolbar = { selectedShellKey: 'bash', cwd };
  const disposed: string[] = [];
  const finishDisposals: (() => void)[] = [];
  const errors: string[] = [];
  const picks: Pick[] = [];
  let ids = 0;
  const controller = new WorkspaceController({
    store: { storage, now: () => Date.now(), newId: () => `new${String(++ids)}`, raiseStorageError: () => errors.push('storage-error') },
    sessions: {
      disposeSession: (id) => {
        disposed.push(id);
        return new Promise<void>((resolve) => finishDisposals.push(resolve));
      },
      refitTab: () => undefined,
      workingDirectory: () => Promise.resolve(null),
      mayClose,
    },
    shells: {
      state: () => ({ ...toolbar }),
      setCwd: (next) => {
        toolbar.cwd = next;
      },
      profileFor: () => ({ label: 'Bash' }),
    },
    pickFolder: (start) => new Promise((resolve, reject) => picks.push({ start, resolve, reject })),
    setTimer: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return toDisposable(() => clearTimeout(timer));
    },
  });
  const state = () => controller.getState();
  return {
    controller,
    ops: controller.projectOps,
    storage,
    toolbar,
    disposed,
    finishDisposals,
    errors,
    picks,
    /** Names in list order, the active one marked with a star. */
    names: () => state().projects.map((p) => (p.id === state().activeProjectId ? `${p.name}*` : p.name)),
    shownTabs: () => tabIds(serializeLayout(state().model)),
    stored: () => JSON.parse(storage.getItem(PROJECTS_KEY) ?? 'null') as ProjectRecord[],
    storedActive: () => storage.getItem(ACTIVE_PROJECT_KEY),
    project: (id: string) => state().projects.find((p) => p.id === id),
  };
}

const four = (extra: Partial<Record<string, Json>> = {}): ProjectRecord[] =>
  ['A', 'B', 'C', 'D'].map((name) => ({ id: name.toLowerCase(), name, layout: layoutOf(`${name.toLowerCase()}1`), ...extra[name] }));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('switching', () => {
  it('stores the layout and directory of the project left, shows the target, and ends no terminal', () => {
    const w = setup({ projects: four() });
    w.controller.newTerminal();
    w.ops.switchTo('b');
    expect(w.names()).toEqual(['A', 'B*', 'C', 'D']);
    expect(w.shownTabs()).toEqual(['b1']);
    expect(w.storedActive()).toBe('b');
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['a1', 'new1']);
    expect(w.stored()[0]?.lastCwd).toBe('/toolbar');
    expect(w.disposed).toEqual([]);

    // Back again: the same terminals, by id.
    w.ops.switchTo('a');
    expect(w.shownTabs()).toEqual(['a1', 'new1']);
    expect(w.disposed).toEqual([]);
  });

  it.each<[string, Json, string]>([
    ['the project directory', { rootDir: '/proj', lastCwd: '/last' }, '/proj'],
    ['else the directory last used with it', { lastCwd: '/last' }, '/last'],
    ['even when that is empty', { lastCwd: '' }, ''],
    ['else the field stays', {}, '/toolbar'],
  ])('sets the working directory to %s', (_name, fields, expected) => {
    const w = setup({ projects: four({ B: fields }) });
    w.ops.switchTo('b');
    expect(w.toolbar.cwd).toBe(expected);
  });

  it('does nothing for the active project or an unknown one', () => {
    const w = setup({ projects: four() });
    w.ops.switchTo('a');
    w.ops.switchTo('nope');
    expect(w.storage.writes).toEqual([]);
    expect(w.names()).toEqual(['A*', 'B', 'C', 'D']);
  });

  it('shows a project without a layout as a fresh one, without a notice', () => {
    const w = setup({ projects: four({ B: { layout: null } }) });
    w.controller.afterFirstDisplay();
    w.ops.switchTo('b');
    expect(w.shownTabs()).toEqual([]);
    expect(w.controller.getState().notice).toBeNull();
    expect(w.storage.keysStartingWith(CORRUPT_LAYOUT_BACKUP_PREFIX)).toEqual([]);
  });

  it('shows the default for a corrupted layout, backs it up, names the project, and replaces it at the next save', () => {
    const w = setup({ projects: four({ B: { layout: CORRUPTED } }) });
    w.controller.afterFirstDisplay();
    w.ops.switchTo('b');
    expect(w.shownTabs()).toEqual([]);
    const [backup] = w.storage.keysStartingWith(`${CORRUPT_LAYOUT_BACKUP_PREFIX}b.`);
    expect(JSON.parse(w.storage.getItem(backup ?? '') ?? '')).toEqual(CORRUPTED);
    expect(w.controller.getState().notice).toBe(corruptedLayoutNotice('B'));
    w.controller.newTerminal();
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(tabIds(w.stored()[1]?.layout)).toEqual(['new1']);
  });

  it('keeps a corrupted layout as stored while no backup of it can be written', () => {
    const w = setup({ projects: four({ B: { layout: CORRUPTED } }) });
    w.controller.afterFirstDisplay();
    w.storage.refuse = (key) => key.startsWith(CORRUPT_LAYOUT_BACKUP_PREFIX);
    w.ops.switchTo('b');
    expect(w.controller.getState().notice).toBe(unbackedLayoutNotice('B'));
    w.controller.newTerminal();
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    w.ops.switchTo('a');
    expect(w.stored()[1]?.layout).toEqual(CORRUPTED);
  });

  it('lets a pending save complete for the project and the model it was scheduled for', () => {
    const w = setup({ projects: four() });
    w.controller.newTerminal();
    w.toolbar.cwd = '/later';
    w.ops.switchTo('b');
    expect(w.stored()[0]?.lastCwd).toBe('/later');
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    const [a, b] = w.stored();
    expect(tabIds(a?.layout)).toEqual(['a1', 'new1']);
    expect(a?.lastCwd).toBe('/toolbar');
    expect(tabIds(b?.layout)).toEqual(['b1']);
    expect(w.storedActive()).toBe('b');
  });
});

describe('creating', () => {
  it('appends and shows an empty project, then sets the folder chosen in the picker as its directory', async () => {
    const w = setup({ projects: four({ A: { lastCwd: '/a' } }), cwd: '/here' });
    w.controller.newTerminal();
    const created = w.ops.create('  Web  ');
    expect(w.names()).toEqual(['A', 'B', 'C', 'D', 'Web*']);
    expect(w.stored().at(-1)).toEqual({ id: 'new2', name: 'Web', layout: expect.any(Object) as unknown });
    expect(w.storedActive()).toBe('new2');
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['a1', 'new1']);
    expect(w.stored()[0]?.lastCwd).toBe('/a');
    expect(w.shownTabs()).toEqual([]);
    expect(w.disposed).toEqual([]);

    expect(w.picks.map((p) => p.start)).toEqual(['/here']);
    w.picks[0]?.resolve('/home/ana/web');
    await created;
    expect(w.stored().at(-1)?.rootDir).toBe('/home/ana/web');
    expect(w.toolbar.cwd).toBe('/home/ana/web');
    // The project's directory is where its next terminal opens.
    w.controller.newTerminal();
    expect(w.controller.getState().model.tab('new3')?.config?.cwd).toBe('/home/ana/web');
  });

  it.each<[string, (pick: Pick) => void]>([
    ['cancelled', (pick) => pick.resolve(null)],
    ['failing', (pick) => pick.reject(new Error('no display'))],
  ])('with the picker %s, keeps the new project active, without a directory', async (_name, answer) => {
    const w = setup({ projects: four() });
    const created = w.ops.create('Web');
    const writes = w.storage.writes.length;
    answer(w.picks[0] as Pick);
    await created;
    expect(w.names()).toEqual(['A', 'B', 'C', 'D', 'Web*']);
    expect(w.project('new1')).not.toHaveProperty('rootDir');
    expect(w.toolbar.cwd).toBe('/toolbar');
    expect(w.storage.writes).toHaveLength(writes);
  });

  it('ignores a blank name', async () => {
    const w = setup({ projects: four() });
    await w.ops.create('   ');
    expect(w.names()).toEqual(['A*', 'B', 'C', 'D']);
    expect(w.picks).toEqual([]);
  });

  it('sets the directory in the list as it is when the picker answers, keeping what was saved meanwhile', async () => {
    const w = setup({ projects: four() });
    w.controller.newTerminal();
    const created = w.ops.create('Web');
    w.toolbar.cwd = '/moved';
    // The save scheduled before the project was made runs while the picker is open.
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    w.ops.rename('b', 'Bee');
    w.picks[0]?.resolve('/web');
    await created;
    expect(w.stored()[0]?.lastCwd).toBe('/toolbar');
    expect(w.stored().map((p) => p.name)).toEqual(['A', 'Bee', 'C', 'D', 'Web']);
    expect(w.stored()[4]?.rootDir).toBe('/web');
  });

  it('leaves a project deleted while the picker was open deleted, and another shown project\'s directory alone', async () => {
    const w = setup({ projects: four() });
    const first = w.ops.create('Gone');
    await w.ops.delete('new1');
    w.picks[0]?.resolve('/gone');
    await first;
    expect(w.stored().map((p) => p.name)).toEqual(['A', 'B', 'C', 'D']);

    const second = w.ops.create('Left');
    w.ops.switchTo('b');
    w.picks[1]?.resolve('/left');
    await second;
    expect(w.project('new2')?.rootDir).toBe('/left');
    expect(w.storedActive()).toBe('b');
    expect(w.toolbar.cwd).toBe('/toolbar');
  });
});

describe('setting a directory', () => {
  it.each<[string, Json, string]>([
    ['the project directory', { rootDir: '/old' }, '/old'],
    ['the working directory when the project has none', {}, '/toolbar'],
    ['the working directory when the stored one is empty', { rootDir: '' }, '/toolbar'],
  ])('opens the picker at %s', async (_name, fields, start) => {
    const w = setup({ projects: four({ B: fields }) });
    const set = w.ops.setDirectory('b');
    w.picks[0]?.resolve(null);
    await set;
    expect(w.picks.map((p) => p.start)).toEqual([start]);
    expect(w.storage.writes).toEqual([]);
  });

  it('stores the chosen folder and leaves the working directory, also for the active project', async () => {
    const w = setup({ projects: four() });
    const set = w.ops.setDirectory('a');
    w.picks[0]?.resolve('/chosen');
    await set;
    expect(w.stored()[0]?.rootDir).toBe('/chosen');
    expect(w.storedActive()).toBe('a');
    expect(w.toolbar.cwd).toBe('/toolbar');
    w.controller.newTerminal();
    expect(w.controller.getState().model.tab('new1')?.config?.cwd).toBe('/chosen');
  });

  it('sets nothing when the picker fails', async () => {
    const w = setup({ projects: four() });
    const set = w.ops.setDirectory('a');
    w.picks[0]?.reject(new Error('portal gone'));
    await set;
    expect(w.project('a')).not.toHaveProperty('rootDir');
    expect(w.storage.writes).toEqual([]);
  });
});

describe('deleting', () => {
  it('the active project: saved first, its terminals all ended at once, the first remaining one shown', async () => {
    const w = setup({ projects: four({ B: { layout: layoutOf('b1', 'b2') } }), active: 'b' });
    w.controller.newTerminal();
    await w.ops.delete('b');
    // Every session was asked to end before any has finished.
    expect(w.disposed).toEqual(['b1', 'b2', 'new1']);
    expect(w.names()).toEqual(['A*', 'C', 'D']);
    expect(w.stored().map((p) => p.name)).toEqual(['A', 'C', 'D']);
    expect(w.storedActive()).toBe('a');
    expect(w.shownTabs()).toEqual(['a1']);
    expect(w.toolbar.cwd).toBe('/toolbar');
    // The cancelled pending save does not bring it back.
    vi.advanceTimersByTime(SAVE_DELAY_MS);
    expect(w.stored().map((p) => p.name)).toEqual(['A', 'C', 'D']);
  });

  it('another project: the shown one stays, and the active layout is saved with it', async () => {
    const w = setup({ projects: four() });
    w.controller.newTerminal();
    await w.ops.delete('c');
    expect(w.disposed).toEqual(['c1']);
    expect(w.names()).toEqual(['A*', 'B', 'D']);
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['a1', 'new1']);
    expect(w.shownTabs()).toEqual(['a1', 'new1']);
  });

  it('the only project: it is saved and stays', async () => {
    const w = setup({ projects: four().slice(0, 1) });
    await w.ops.delete('a');
    expect(w.storage.writes).toEqual([PROJECTS_KEY, ACTIVE_PROJECT_KEY]);
    expect(w.names()).toEqual(['A*']);
    expect(w.disposed).toEqual([]);
  });

  it('shows a next project whose layout is missing as corrupted, kept as a backup', async () => {
    const w = setup({ projects: four({ A: { layout: null } }), active: 'b' });
    w.controller.afterFirstDisplay();
    await w.ops.delete('b');
    expect(w.shownTabs()).toEqual([]);
    expect(w.storage.keysStartingWith(`${CORRUPT_LAYOUT_BACKUP_PREFIX}a.`)).toHaveLength(1);
    expect(w.controller.getState().notice).toBe(corruptedLayoutNotice('A'));
  });
});

describe('deleting a project whose terminals may be running a program', () => {
  it.each([
    ['kept when the question is cancelled', false, ['A*', 'B', 'C', 'D'], []],
    ['removed with its terminals once the user agrees', true, ['A*', 'C', 'D'], ['b1', 'b2']],
  ])('asks about every terminal of the project, and it is %s', async (_case, answer, names, disposed) => {
    const asked: (readonly string[])[] = [];
    let agree: (close: boolean) => void = () => undefined;
    const w = setup({
      projects: four({ B: { layout: layoutOf('b1', 'b2') } }),
      mayClose: (ids) => {
        asked.push(ids);
        return new Promise((resolve) => (agree = resolve));
      },
    });
    const deleting = w.ops.delete('b');
    // Nothing changes while the question is open.
    expect(w.names()).toEqual(['A*', 'B', 'C', 'D']);
    expect(w.disposed).toEqual([]);
    agree(answer);
    await deleting;
    expect(asked).toEqual([['b1', 'b2']]);
    expect(w.names()).toEqual(names);
    expect(w.disposed).toEqual(disposed);
  });

  it('asks nothing for the only project, which stays', async () => {
    const asked: (readonly string[])[] = [];
    const w = setup({ projects: four().slice(0, 1), mayClose: (ids) => (asked.push(ids), Promise.resolve(true)) });
    await w.ops.delete('a');
    expect(asked).toEqual([]);
    expect(w.names()).toEqual(['A*']);
  });
});

describe('reordering', () => {
  it.each<[string, string, string[]]>([
    ['a', 'c', ['B', 'C', 'A*', 'D']],
    ['d', 'b', ['A*', 'D', 'B', 'C']],
    ['b', 'a', ['B', 'A*', 'C', 'D']],
  ])('%s dropped on %s gives %j', (dragged, target, names) => {
    const w = setup({ projects: four() });
    w.ops.reorder(dragged, target);
    expect(w.names()).toEqual(names);
    expect(w.stored().map((p) => p.name)).toEqual(names.map((n) => n.replace('*', '')));
    expect(w.storedActive()).toBe('a');
  });

  it.each([
    ['b', 'b'],
    ['nope', 'b'],
    ['b', 'nope'],
  ])('changes nothing for %s on %s', (dragged, target) => {
    const w = setup({ projects: four() });
    w.ops.reorder(dragged, target);
    expect(w.names()).toEqual(['A*', 'B', 'C', 'D']);
    expect(w.storage.writes).toEqual([]);
  });
});

describe('renaming', () => {
  it('stores the trimmed name; a blank one changes nothing', () => {
    const w = setup({ projects: four() });
    w.ops.rename('c', '  Sea ');
    w.ops.rename('b', '  ');
    expect(w.stored().map((p) => p.name)).toEqual(['A', 'B', 'Sea', 'D']);
    expect(w.names()).toEqual(['A*', 'B', 'Sea', 'D']);
  });
});

describe('a failed write', () => {
  it('reports the failure and keeps every change in memory', async () => {
    const w = setup({ projects: four() });
    w.storage.refuse = (key) => key === PROJECTS_KEY;
    w.ops.rename('a', 'Alpha');
    w.ops.reorder('d', 'a');
    w.ops.switchTo('b');
    const created = w.ops.create('Web');
    w.picks[0]?.resolve('/web');
    await created;
    expect(w.names()).toEqual(['D', 'Alpha', 'B', 'C', 'Web*']);
    expect(w.project('new1')?.rootDir).toBe('/web');
    expect(w.errors).toHaveLength(5);
    expect(w.storage.getItem(PROJECTS_KEY)).toBe(JSON.stringify(four()));
  });
});
