import { describe, expect, it } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import { folderName, SAVE_DELAY_MS, WorkspaceController, type ControllerDeps } from './controller';
import type { DockModel } from './dockModel';
import { FORCED_GLOBAL, serializeLayout, tabIds } from './layoutDocument';
import {
  ACTIVE_PROJECT_KEY,
  CORRUPT_LAYOUT_BACKUP_PREFIX,
  CORRUPT_STORE_BACKUP_PREFIX,
  LAST_CWD_KEY,
  PROJECTS_KEY,
} from '../../storage/model/keys';
import { TestStorage } from '../../storage/testing/testStorage';
import { corruptedLayoutNotice, SAVE_FAILED_NOTICE, unbackedLayoutNotice, type ProjectRecord } from './projectStore';

type Json = Record<string, unknown>;

const LABELS: Record<string, string> = { bash: 'Bash', zsh: 'Zsh', cmd: 'Command Prompt' };

/** Timers that run only when the test moves the clock. */
class FakeClock {
  now = 0;
  private timers: { at: number; fn: () => void; id: number }[] = [];
  private nextId = 0;
  setTimer = (ms: number, fn: () => void) => {
    const id = ++this.nextId;
    this.timers.push({ at: this.now + ms, fn, id });
    return toDisposable(() => {
      this.timers = this.timers.filter((t) => t.id !== id);
    });
  };
  advance(ms: number): void {
    const end = this.now + ms;
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (due === undefined) break;
      this.timers = this.timers.filter((t) => t !== due);
      this.now = due.at;
      due.fn();
    }
    this.now = end;
  }
}

interface Setup {
  storage?: Record<string, string>;
  cwd?: string;
  /** The field's text when the controller starts, as when the home directory arrived first. */
  cwdAtStart?: string;
  shellKey?: string;
  pickFolder?: (start: string) => Promise<string | null>;
  /** Keys the storage refuses from the start, as a full device does. */
  refuse?: (key: string) => boolean;
  /** The question before terminals close; absent, they close at once. */
  mayClose?: (tabIds: readonly string[]) => Promise<boolean>;
}

function setup({ storage: initial = {}, cwd, cwdAtStart = '', shellKey = 'bash', pickFolder, refuse, mayClose }: Setup = {}) {
  const storage = new TestStorage(initial);
  if (refuse !== undefined) storage.refuse = refuse;
  const clock = new FakeClock();
  const disposed: string[] = [];
  const refits: [string, boolean][] = [];
  /** Where each tab's shell is now, when it is known. */
  const liveDirectories: Record<string, string> = {};
  const errors: string[] = [];
  let ids = 0;
  const toolbar = { selectedShellKey: shellKey, cwd: cwdAtStart };
  /** Disposals wait for the test unless it lets them finish at once. */
  const pendingDisposals: (() => void)[] = [];
  let holdDisposals = false;
  const deps: ControllerDeps = {
    store: {
      storage,
      now: () => 1_700_000_000_000 + clock.now,
      newId: () => `t${String(++ids)}`,
      raiseStorageError: () => errors.push('varnokel:storage-error'),
    },
    sessions: {
      disposeSession: (id) => {
        disposed.push(id);
        if (!holdDisposals) return Promise.resolve();
        return new Promise<void>((resolve) => pendingDisposals.push(resolve));
      },
      refitTab: (tabId, visible) => refits.push([tabId, visible]),
      workingDirectory: (tabId) => Promise.resolve(liveDirectories[tabId] ?? null),
      ...(mayClose === undefined ? {} : { mayClose }),
    },
    shells: {
      state: () => ({ ...toolbar }),
      setCwd: (next) => {
        toolbar.cwd = next;
      },
      profileFor: (key) => ({ label: LABELS[key] ?? 'Bash' }),
    },
    pickFolder: pickFolder ?? (() => Promise.resolve(null)),
    setTimer: clock.setTimer,
  };
  const controller = new WorkspaceController(deps);
  if (cwd !== undefined) toolbar.cwd = cwd;
  const model = (): DockModel => controller.getState().model;
  const active = () => {
    const m = model();
    const set = m.activeTabSet();
    return set === undefined ? undefined : m.selectedTab(set.id);
  };
  const stored = (): ProjectRecord[] => JSON.parse(storage.getItem(PROJECTS_KEY) ?? 'null') as ProjectRecord[];
  return {
    controller,
    storage,
    clock,
    disposed,
    refits,
    liveDirectories,
    errors,
    toolbar,
    model,
    active,
    stored,
    holdDisposals: () => {
      holdDisposals = true;
    },
    finishDisposal: async () => {
      pendingDisposals.shift()?.();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
}

const tab = (id: string, shellKey = 'bash', cwd = '/home/ana'): Json => ({
  type: 'tab',
  id,
  name: id,
  component: 'terminal',
  config: { shellKey, cwd },
});

function projectsWith(layout: unknown, extra: Json = {}): Record<string, string> {
  return {
    [PROJECTS_KEY]: JSON.stringify([{ id: 'p1', name: 'Work', layout, ...extra }]),
    [ACTIVE_PROJECT_KEY]: 'p1',
  };
}

const document = (...tabsets: Json[]): Json => ({
  global: { ...FORCED_GLOBAL },
  borders: [],
  layout: { type: 'row', children: tabsets },
});
const tabset = (id: string, tabs: Json[], extra: Json = {}): Json => ({ type: 'tabset', id, children: tabs, ...extra });

describe('the folder name of a path', () => {
  it.each([
    ['C:\\Users\\ana\\', 'ana'],
    ['C:\\Users\\ana\\src', 'src'],
    ['C:\\', 'C:'],
    ['C:', 'C:'],
    ['/', '/'],
    ['//', '//'],
    ['', ''],
    ['/home/ana', 'ana'],
    ['/home/ana/src/', 'src'],
    ['/home/ana/src//', 'src'],
    ['relative/dir', 'dir'],
    ['mixed\\and/slashes', 'slashes'],
  ])('%j gives %j', (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});

describe('start-up', () => {
  it('shows the active project, and opens one terminal after the first display when its layout has none', () => {
    const w = setup({ cwd: '' });
    expect(w.controller.getState().projects.map((p) => p.name)).toEqual(['Default']);
    expect(tabIds(serializeLayout(w.model()))).toEqual([]);
    // Nothing is saved on start-up itself.
    expect(w.storage.writes).toEqual([]);
    w.controller.afterFirstDisplay();
    w.controller.afterFirstDisplay();
    // t1 is the id of the project made at first start.
    expect(tabIds(serializeLayout(w.model()))).toEqual(['t2']);
    expect(w.active()).toMatchObject({ id: 't2', name: 'Bash \u2014 ', config: { shellKey: 'bash', cwd: '' } });
  });

  it('opens none when the active layout has terminals, and restores them under their ids', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')]), tabset('s2', [tab('c')]))) });
    w.controller.afterFirstDisplay();
    expect(tabIds(serializeLayout(w.model()))).toEqual(['a', 'b', 'c']);
  });

  it('starts the working directory from the one last used', () => {
    expect(setup({ storage: { [LAST_CWD_KEY]: '/srv/app' } }).toolbar.cwd).toBe('/srv/app');
    expect(setup().toolbar.cwd).toBe('');
    // The home directory that arrived before the storage was read is kept when nothing was stored.
    expect(setup({ cwdAtStart: '/home/ana' }).toolbar.cwd).toBe('/home/ana');
    expect(setup({ storage: { [LAST_CWD_KEY]: '/srv/app' }, cwdAtStart: '/home/ana' }).toolbar.cwd).toBe('/srv/app');
  });

  it('shows the default document for a project without a layout, without a notice', () => {
    const w = setup({ storage: projectsWith(null) });
    w.controller.afterFirstDisplay();
    expect(w.controller.getState().notice).toBeNull();
    expect(w.storage.keysStartingWith(CORRUPT_LAYOUT_BACKUP_PREFIX)).toEqual([]);
  });

  it('shows the default document for a corrupted layout, backs it up at once and sets the notice after the first display', () => {
    const broken = { layout: { type: 'tabset', children: [] } };
    const w = setup({ storage: projectsWith(broken) });
    expect(tabIds(serializeLayout(w.model()))).toEqual([]);
    expect(w.controller.getState().notice).toBeNull();

    w.controller.afterFirstDisplay();
    const [backup] = w.storage.keysStartingWith(CORRUPT_LAYOUT_BACKUP_PREFIX);
    expect(backup).toBe(`${CORRUPT_LAYOUT_BACKUP_PREFIX}p1.1700000000000`);
    expect(w.storage.getItem(backup ?? '')).toBe(JSON.stringify(broken));
    expect(w.controller.getState().notice).toBe(corruptedLayoutNotice('Work'));
    // The start-up terminal's save replaces the corrupted value.
    w.clock.advance(SAVE_DELAY_MS);
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['t1']);
  });
});

describe('the start-up terminal, made once the shells are known', () => {
  const broken = { layout: { type: 'tabset', children: [] } };
  it.each([
    { start: 'a first start', storage: {}, tabs: ['t2'], notice: null },
    { start: 'a project without a layout', storage: projectsWith(null), tabs: ['t1'], notice: null },
    { start: 'a corrupted layout', storage: projectsWith(broken), tabs: ['t1'], notice: corruptedLayoutNotice('Work') },
    {
      start: 'a layout with terminals',
      storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')]))),
      tabs: ['a', 'b'],
      notice: null,
    },
  ])('$start: is there before the first display, once; a notice still waits for that display', ({ storage, tabs, notice }) => {
    const w = setup({ storage, cwdAtStart: '/home/ana' });
    w.controller.ensureTerminal();
    w.controller.ensureTerminal();
    expect(tabIds(serializeLayout(w.model()))).toEqual(tabs);
    expect(w.controller.getState().notice).toBeNull();
    w.controller.afterFirstDisplay();
    expect(tabIds(serializeLayout(w.model()))).toEqual(tabs);
    expect(w.controller.getState().notice).toBe(notice);
    w.clock.advance(SAVE_DELAY_MS);
    expect(tabIds(w.stored()[0]?.layout)).toEqual(tabs);
  });

  it('starts in the home directory that the shells brought, in the selected shell', () => {
    const w = setup({ cwdAtStart: '/home/ana', shellKey: 'zsh' });
    w.controller.ensureTerminal();
    expect(w.active()).toMatchObject({ id: 't2', config: { shellKey: 'zsh', cwd: '/home/ana' } });
  });
});

describe('a corrupted layout', () => {
  const broken = { layout: { type: 'tabset', children: [] } };

  it('is backed up before a save can replace it, also when the window closes before the first display', () => {
    const w = setup({ storage: projectsWith(broken) });
    w.controller.saveNow();
    const [backup] = w.storage.keysStartingWith(CORRUPT_LAYOUT_BACKUP_PREFIX);
    expect(w.storage.getItem(backup ?? '')).toBe(JSON.stringify(broken));
    expect(w.storage.writes.indexOf(backup ?? '')).toBeLessThan(w.storage.writes.indexOf(PROJECTS_KEY));
    expect(tabIds(w.stored()[0]?.layout)).toEqual([]);
  });

  it('stays as stored while its backup cannot be written, and is replaced once one is', () => {
    const isBackup = (key: string) => key.startsWith(CORRUPT_LAYOUT_BACKUP_PREFIX);
    const w = setup({ storage: projectsWith(broken), refuse: isBackup });
    w.controller.afterFirstDisplay();
    expect(w.controller.getState().notice).toBe(unbackedLayoutNotice('Work'));
    w.clock.advance(SAVE_DELAY_MS);
    expect(w.stored()[0]?.layout).toEqual(broken);
    expect(w.stored()[0]?.lastCwd).toBe('');

    w.storage.refuse = () => false;
    w.controller.newTerminal();
    w.clock.advance(SAVE_DELAY_MS);
    const [backup] = w.storage.keysStartingWith(CORRUPT_LAYOUT_BACKUP_PREFIX);
    expect(w.storage.getItem(backup ?? '')).toBe(JSON.stringify(broken));
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['t1', 't2']);
    expect(w.controller.getState().notice).toBe(corruptedLayoutNotice('Work'));
  });
});

describe('an unreadable projects value whose backup cannot be written', () => {
  it('is the only copy: no save or project operation replaces it until a backup is kept', () => {
    const isBackup = (key: string) => key.startsWith(CORRUPT_STORE_BACKUP_PREFIX);
    const w = setup({ storage: { [PROJECTS_KEY]: '{ broken' }, refuse: isBackup });
    w.controller.afterFirstDisplay();
    w.clock.advance(SAVE_DELAY_MS);
    w.controller.projectOps.rename(w.controller.getState().activeProjectId, 'Renamed');
    w.controller.saveNow();
    expect(w.storage.getItem(PROJECTS_KEY)).toBe('{ broken');
    expect(w.errors).toEqual(['varnokel:storage-error', 'varnokel:storage-error', 'varnokel:storage-error']);
    // The workspace goes on in memory.
    expect(w.controller.getState().projects.map((p) => p.name)).toEqual(['Renamed']);

    w.storage.refuse = () => false;
    w.controller.newTerminal();
    w.clock.advance(SAVE_DELAY_MS);
    const [backup] = w.storage.keysStartingWith(CORRUPT_STORE_BACKUP_PREFIX);
    expect(w.storage.getItem(backup ?? '')).toBe('{ broken');
    expect(w.stored().map((p) => p.name)).toEqual(['Renamed']);
    expect(tabIds(w.stored()[0]?.layout)).toHaveLength(2);
    expect(w.errors).toHaveLength(3);
  });
});

describe('new terminal', () => {
  const twoTabSets = document(
    tabset('s1', [tab('a', 'zsh', '/home/ana/a')]),
    tabset('s2', [tab('b', 'bash', '/srv/b'), tab('c', 'bash', '')], { active: true, selected: 0 }),
  );

  it.each<[string, Json, { shellKey?: string; cwd?: string } | undefined, string, string]>([
    // name, project fields, given, toolbar directory, expected directory
    ['a given directory wins, even when empty', { rootDir: '/proj' }, { cwd: '' }, '/toolbar', ''],
    ['then the project directory', { rootDir: '/proj' }, undefined, '/toolbar', '/proj'],
    ['then the selected tab\'s directory', {}, undefined, '/toolbar', '/srv/b'],
    ['then the toolbar\'s', {}, { shellKey: 'zsh' }, '/toolbar', '/srv/b'],
  ])('working directory: %s', (_name, project, given, toolbarCwd, expected) => {
    const w = setup({ storage: projectsWith(twoTabSets, project), cwd: toolbarCwd });
    w.controller.newTerminal(given);
    expect(w.active()?.config?.cwd).toBe(expected);
    expect(w.storage.getItem(LAST_CWD_KEY)).toBe(expected);
  });

  it('takes the toolbar\'s directory when the selected tab has an empty one', () => {
    const w = setup({ storage: projectsWith(twoTabSets), cwd: '/toolbar' });
    w.model().selectTab('c');
    w.controller.newTerminal();
    expect(w.active()?.config?.cwd).toBe('/toolbar');
  });

  it('names the tab after the profile and the folder, appends it to the active tab set and selects it', () => {
    const w = setup({ storage: projectsWith(twoTabSets), shellKey: 'zsh' });
    w.controller.newTerminal({ shellKey: 'cmd', cwd: 'C:\\Users\\ana\\src' });
    expect(w.active()).toEqual({
      id: 't1',
      name: 'Command Prompt \u2014 src',
      config: { shellKey: 'cmd', cwd: 'C:\\Users\\ana\\src' },
      parentId: 's2',
    });
    expect(w.model().tabSet('s2')?.tabIds).toEqual(['b', 'c', 't1']);
    w.controller.newTerminal({ cwd: '/x' });
    expect(w.active()?.config?.shellKey).toBe('zsh');
  });

  it('labels a key that names no profile with the default profile', () => {
    const w = setup();
    w.controller.newTerminal({ shellKey: 'powershell', cwd: '/home/ana' });
    expect(w.active()?.name).toBe('Bash \u2014 ana');
    expect(w.active()?.config?.shellKey).toBe('powershell');
  });

  it('opens the terminal even when its directory cannot be remembered', () => {
    const w = setup();
    w.storage.refuse = (key) => key === LAST_CWD_KEY;
    w.controller.newTerminal({ cwd: '/tmp' });
    expect(w.active()?.config?.cwd).toBe('/tmp');
  });

  it('with no active tab set, adds to the first tab set', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a')]), tabset('s2', [tab('b')], { active: true }))) });
    w.controller.closeTerminal();
    expect(w.model().activeTabSet()).toBeUndefined();
    w.controller.newTerminal();
    expect(w.model().tabSet('s1')?.tabIds).toEqual(['a', 't1']);
  });

  it('duplicates the selected terminal\'s shell and directory, even where the project has a directory', async () => {
    const w = setup({ storage: projectsWith(twoTabSets, { rootDir: '/proj' }), shellKey: 'zsh', cwd: '/toolbar' });
    await w.controller.duplicateTerminal();
    expect(w.active()?.config).toEqual({ shellKey: 'bash', cwd: '/srv/b' });
    expect(w.active()?.parentId).toBe('s2');
  });

  it('duplicates and splits in the directory the selected terminal\'s shell is in now, else in its stored one', async () => {
    const w = setup({ storage: projectsWith(twoTabSets, { rootDir: '/proj' }) });
    w.liveDirectories.b = '/srv/b/deeper';
    await w.controller.duplicateTerminal();
    expect(w.active()?.config).toEqual({ shellKey: 'bash', cwd: '/srv/b/deeper' });
    // The new terminal's shell is not known to be anywhere else yet: its own stored directory.
    await w.controller.split('right');
    expect(w.active()?.config).toEqual({ shellKey: 'bash', cwd: '/srv/b/deeper' });
  });

  it('duplicates with nothing given when no tab is selected', async () => {
    const w = setup({ shellKey: 'zsh', cwd: '/toolbar' });
    await w.controller.duplicateTerminal();
    expect(w.active()?.config).toEqual({ shellKey: 'zsh', cwd: '/toolbar' });
  });

  it.each<['right' | 'below', string]>([
    ['right', 'row'],
    ['below', 'column'],
  ])('splits %s into a new tab set beside the active one, with the selected terminal\'s shell and directory', async (place) => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a', 'zsh', '/srv')], { active: true }))) });
    await w.controller.split(place);
    const sets = w.model().tabSets();
    expect(sets.map((s) => s.tabIds)).toEqual([['a'], ['t1']]);
    expect(w.active()).toMatchObject({ id: 't1', config: { shellKey: 'zsh', cwd: '/srv' } });
    const layout = serializeLayout(w.model()).layout as Json;
    // Right stays in the root row; below makes a crossing row inside it.
    expect((layout.children as Json[]).map((c) => c.type)).toEqual(place === 'right' ? ['tabset', 'tabset'] : ['row']);
  });
});

describe('tabs and panes', () => {
  const three = () => setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b'), tab('c')], { active: true }), tabset('s2', [tab('d')]))) });

  it('cycles through the active tab set, wrapping, and a selection alone is not saved', () => {
    const w = three();
    const seen: string[] = [];
    for (const step of [1, 1, 1, -1, -1] as const) {
      w.controller.cycleTab(step);
      seen.push(w.active()?.id ?? '');
    }
    expect(seen).toEqual(['b', 'c', 'a', 'c', 'b']);
    w.clock.advance(SAVE_DELAY_MS * 2);
    expect(w.storage.writes).toEqual([]);
  });

  it('does not cycle a tab set of one tab', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a')], { active: true }))) });
    w.controller.cycleTab(1);
    expect(w.active()?.id).toBe('a');
  });

  it('closes the selected terminal and ends its session', () => {
    const w = three();
    w.model().selectTab('b');
    w.controller.closeTerminal();
    expect(w.disposed).toEqual(['b']);
    expect(w.active()?.id).toBe('c');
  });

  it('closing the last tab of the only tab set leaves one empty tab set and opens nothing', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a')], { active: true }))) });
    w.controller.afterFirstDisplay();
    w.controller.closeTerminal();
    expect(w.disposed).toEqual(['a']);
    expect(w.model().tabSets()).toEqual([expect.objectContaining({ tabIds: [], active: true })]);
    w.clock.advance(SAVE_DELAY_MS);
    expect(tabIds(w.stored()[0]?.layout)).toEqual([]);
    // With no terminal open, closing does nothing and zoom changes nothing.
    w.controller.closeTerminal();
    w.controller.zoom();
    expect(w.model().maximizedTabSet()).toBeUndefined();
  });

  it('once the active tab set is gone, closing, zooming and cycling do nothing', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')]), tabset('s2', [tab('c')], { active: true }))) });
    w.controller.closeTerminal();
    const before = JSON.stringify(serializeLayout(w.model()));
    w.controller.closeTerminal();
    w.controller.zoom();
    w.controller.cycleTab(1);
    expect(JSON.stringify(serializeLayout(w.model()))).toBe(before);
  });

  it('zooms the active tab set and back', () => {
    const w = three();
    w.controller.zoom();
    expect(w.model().maximizedTabSet()?.id).toBe('s1');
    w.controller.zoom();
    expect(w.model().maximizedTabSet()).toBeUndefined();
  });

  it('closes a pane: its sessions end one after another in strip order, then the tab set goes', async () => {
    const w = three();
    w.holdDisposals();
    const done = w.controller.closePane('s1');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(w.disposed).toEqual(['a']);
    await w.finishDisposal();
    expect(w.disposed).toEqual(['a', 'b']);
    expect(w.model().tabSet('s1')).toBeDefined();
    await w.finishDisposal();
    await w.finishDisposal();
    await done;
    expect(w.model().tabSet('s1')).toBeUndefined();
    expect(w.disposed.slice(0, 3)).toEqual(['a', 'b', 'c']);
    await w.controller.closePane('nope');
  });

  it.each<[string, boolean, string[], string[]]>([
    // what closes, the answer, the tabs asked about, the sessions ended
    ['tab', false, ['b'], []],
    ['tab', true, ['b'], ['b']],
    ['pane', false, ['a', 'b', 'c'], []],
    ['pane', true, ['a', 'b', 'c'], ['a', 'b', 'c']],
  ])('asks before a %s closes, and keeps it when the answer is no (answer %s)', async (what, answer, asked, ended) => {
    const questions: (readonly string[])[] = [];
    const w = setup({
      storage: projectsWith(document(tabset('s1', [tab('a'), tab('b'), tab('c')], { active: true }), tabset('s2', [tab('d')]))),
      mayClose: (ids) => {
        questions.push(ids);
        return Promise.resolve(answer);
      },
    });
    w.model().selectTab('b');
    if (what === 'tab') await w.controller.closeTab('b');
    else await w.controller.closePane('s1');
    expect(questions).toEqual([asked]);
    // A closed pane's sessions are ended before it goes, and once more as it goes (the second does nothing).
    expect([...new Set(w.disposed)]).toEqual(ended);
    expect(w.model().tabSet('s1')?.tabIds ?? []).toEqual(answer ? (what === 'tab' ? ['a', 'c'] : []) : ['a', 'b', 'c']);
  });
});

describe('saving', () => {
  it('writes two changes 100 ms apart once, 300 ms after the second', () => {
    const w = setup({ cwd: '/home/ana' });
    w.controller.newTerminal();
    w.clock.advance(100);
    w.controller.newTerminal();
    w.clock.advance(SAVE_DELAY_MS - 1);
    expect(w.storage.writes).toEqual([LAST_CWD_KEY, LAST_CWD_KEY]);
    w.clock.advance(1);
    expect(w.storage.writes.slice(2)).toEqual([PROJECTS_KEY, ACTIVE_PROJECT_KEY]);
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['t2', 't3']);
    expect(w.stored()[0]?.lastCwd).toBe('/home/ana');
    expect(w.controller.getState().projects).toEqual(w.stored());
  });

  it('saves the working directory as it was when the change was made', () => {
    const w = setup({ cwd: '/first' });
    w.controller.newTerminal();
    w.toolbar.cwd = '/later';
    w.clock.advance(SAVE_DELAY_MS);
    expect(w.stored()[0]?.lastCwd).toBe('/first');
  });

  it('saves a press on a tab, which activates its tab set first', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')]), tabset('s2', [tab('c')], { active: true }))) });
    w.model().setActiveTabSet('s1');
    w.model().selectTab('b');
    w.clock.advance(SAVE_DELAY_MS);
    const saved = (serializeLayout(w.model()).layout as Json).children as Json[];
    expect((w.stored()[0]?.layout as Json).layout).toMatchObject({ children: saved });
    expect(saved[0]).toMatchObject({ selected: 1, active: true });
  });

  it('saves a tab chosen with the pointer in the active tab set, where the selection is the only change', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')], { active: true }))) });
    w.model().selectTab('b');
    w.clock.advance(SAVE_DELAY_MS);
    expect(((w.stored()[0]?.layout as Json).layout as Json).children).toMatchObject([{ selected: 1, active: true }]);
  });

  it('saves now on request, cancelling the pending save', () => {
    const w = setup({ cwd: '/home/ana' });
    w.controller.newTerminal();
    const projects = w.controller.saveNow();
    expect(tabIds(projects[0]?.layout)).toEqual(['t2']);
    expect(w.stored()).toEqual(projects);
    const writes = w.storage.writes.length;
    w.clock.advance(SAVE_DELAY_MS);
    expect(w.storage.writes).toHaveLength(writes);
  });

  it('reports a failed save and keeps its state; the next save writes everything', () => {
    const w = setup();
    w.storage.refuse = (key) => key === PROJECTS_KEY;
    w.controller.newTerminal();
    w.clock.advance(SAVE_DELAY_MS);
    expect(w.errors).toEqual(['varnokel:storage-error']);
    w.controller.saveFailed();
    expect(w.controller.getState().notice).toBe(SAVE_FAILED_NOTICE);
    expect(tabIds(w.controller.getState().projects[0]?.layout)).toEqual(['t2']);
    w.storage.refuse = () => false;
    w.controller.newTerminal();
    w.clock.advance(SAVE_DELAY_MS);
    expect(tabIds(w.stored()[0]?.layout)).toEqual(['t2', 't3']);
  });
});

describe('brief notices', () => {
  it('goes by itself after its time, and leaves a later notice for its own time', () => {
    const w = setup();
    w.controller.showBriefNotice('copied one', 1000, w.clock.setTimer);
    w.clock.advance(999);
    expect(w.controller.getState().notice).toBe('copied one');
    w.clock.advance(1);
    expect(w.controller.getState().notice).toBeNull();

    // The same text again, half-way: it stays for its full time from then.
    w.controller.showBriefNotice('copied', 1000, w.clock.setTimer);
    w.clock.advance(500);
    w.controller.showBriefNotice('copied', 1000, w.clock.setTimer);
    w.clock.advance(600);
    expect(w.controller.getState().notice).toBe('copied');
    w.clock.advance(400);
    expect(w.controller.getState().notice).toBeNull();

    // A lasting notice that replaced a brief one is not taken away by its timer.
    w.controller.showBriefNotice('copied', 1000, w.clock.setTimer);
    w.controller.saveFailed();
    w.clock.advance(2000);
    expect(w.controller.getState().notice).toBe(SAVE_FAILED_NOTICE);
  });
});

describe('hooks of the docking layout', () => {
  it('gives each tab its terminal, active only for the selected tab of the active tab set', () => {
    const bare = { type: 'tab', id: 'bare', name: 'bare', component: 'terminal' };
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a', 'zsh', '/x'), bare]), tabset('s2', [tab('c')], { active: true }))) });
    const pane = (id: string) => {
      const info = w.model().tab(id);
      if (info === undefined) throw new Error(`no tab ${id}`);
      return w.controller.paneFor(info);
    };
    expect(pane('a')).toEqual({ id: 'a', shellKey: 'zsh', cwd: '/x', isActive: false });
    expect(pane('c').isActive).toBe(true);
    expect(pane('bare')).toEqual({ id: 'bare', shellKey: '', cwd: '', isActive: false });
    w.model().selectTab('bare');
    expect([pane('bare').isActive, pane('a').isActive, pane('c').isActive]).toEqual([true, false, false]);
  });

  it('refits a drawn tab with its visibility', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')]))) });
    w.controller.tabRendered('a');
    w.controller.tabRendered('b');
    expect(w.refits).toEqual([
      ['a', true],
      ['b', false],
    ]);
  });

  it('ends the session of every tab a change removes', () => {
    const w = setup({ storage: projectsWith(document(tabset('s1', [tab('a'), tab('b')]), tabset('s2', [tab('c')]))) });
    w.model().deleteTab('c');
    w.model().deleteTabSet('s1');
    expect(w.disposed).toEqual(['c', 'a', 'b']);
  });
});

describe('browsing for the working directory', () => {
  it.each<[string, (start: string) => Promise<string | null>, string]>([
    ['a chosen folder replaces it', () => Promise.resolve('/chosen'), '/chosen'],
    ['a cancelled picker leaves it', () => Promise.resolve(null), '/start'],
    ['a failing picker leaves it', () => Promise.reject(new Error('no portal')), '/start'],
  ])('%s', async (_name, pickFolder, expected) => {
    let started = '';
    const w = setup({
      cwd: '/start',
      pickFolder: (start) => {
        started = start;
        return pickFolder(start);
      },
    });
    await w.controller.browseForDirectory();
    expect(started).toBe('/start');
    expect(w.toolbar.cwd).toBe(expected);
    expect(w.storage.writes).toEqual([]);
  });
});
