// Projects in the real application: switching away from a running program and back, a project created
// with a folder chosen in the real GTK folder picker (or none when it is cancelled), reordering with a real pointer drag, renaming by
// double-click, deleting with two clicks, and all of it back after a restart.
import { mkdir, readlink } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { expect, it, onTestFinished } from 'vitest';
import { focusWindow, isRunning, killAbruptly, newProfile, processes, shellsOf, startApp, waitFor, windowsTitled, type App, type Proc } from './harness';
import {
  centreOf,
  click,
  drag,
  keys,
  paneLines,
  readStorage,
  seedStorage,
  shownPanes,
  shownTabSets,
  typeText,
  xdotool,
  type Json,
  type Point,
} from './workspaceDriver';

const tabOf = (id: string, cwd: string): Json => ({ type: 'tab', id, name: 'Bash', component: 'terminal', config: { shellKey: 'bash', cwd } });
const layoutOf = (...tabs: Json[]): Json => ({
  global: {},
  borders: [],
  layout: { type: 'row', children: [{ type: 'tabset', active: true, children: tabs }] },
});
const uuid = (digit: string) => `${digit.repeat(8)}-${digit.repeat(4)}-4${digit.repeat(3)}-8${digit.repeat(3)}-${digit.repeat(12)}`;

interface ShownProject {
  name: string;
  dir: string;
  active: boolean;
}

/** The sidebar's items, in order. */
function shownProjects(app: App): Promise<ShownProject[]> {
  return app.script<ShownProject[]>(`
    return [...document.querySelectorAll('.project-item')].map((item) => ({
      name: item.querySelector('.project-name')?.textContent ?? '',
      dir: item.querySelector('.project-dir')?.textContent ?? '',
      active: item.classList.contains('active'),
    }));`);
}

const itemOf = (index: number) => `.project-item:nth-child(${String(index + 1)})`;

async function storedProjects(app: App): Promise<{ list: { id: string; name: string; rootDir?: string; layout: Json }[]; active: string }> {
  const entries = (await readStorage(app.profile)) ?? {};
  return {
    list: JSON.parse(entries['varnokel.projects.v1'] ?? '[]') as { id: string; name: string; rootDir?: string; layout: Json }[],
    active: entries['varnokel.activeProject'] ?? '',
  };
}

/**
 * Two clicks 80 ms apart. On a loaded machine the web view may take them for two single clicks: then they
 * are given again, as a user would; a double-click that arrives is never repeated.
 */
async function doubleClick(app: App, at: Point): Promise<void> {
  await focusWindow(await app.window());
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
  for (let attempt = 1; ; attempt++) {
    await app.script(`
      window.__doubleClicks = 0;
      if (!window.__countingDoubleClicks) {
        window.__countingDoubleClicks = true;
        addEventListener('dblclick', () => { window.__doubleClicks += 1; }, true);
      }`);
    await xdotool('click', '--repeat', '2', '--delay', '80', '1');
    const arrived = await waitFor('the double-click', () => app.script<boolean>('return window.__doubleClicks > 0;'), 3000).then(
      () => true,
      () => false,
    );
    if (arrived || attempt === 3) return;
  }
}

/** A command typed into the terminal with the keyboard, ended with Enter. */
async function run(app: App, id: string, command: string): Promise<void> {
  await app.script(`document.querySelector('.terminal-pane[data-session-id="${id}"] .xterm-helper-textarea')?.focus();`);
  await typeText(app, command);
  await keys(app, 'Return');
}

/**
 * The application's running shells that work in a directory, once there are `count` of them. The shell
 * the host starts ahead of the page, in the home directory, is ended when the page wants another one.
 */
async function shellsIn(app: App, dir: string, count = 1): Promise<Proc[]> {
  return waitFor(`${String(count)} shells in ${dir}`, async () => {
    const found: Proc[] = [];
    for (const shell of await shellsOf(app)) {
      if ((await readlink(`/proc/${String(shell.pid)}/cwd`).catch(() => '')) === dir) found.push(shell);
    }
    return found.length === count && found;
  });
}

it('a hidden project\'s programs keep running, and its terminals come back with what they printed meanwhile', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const [a1, a2, b1] = [uuid('a'), uuid('c'), uuid('b')];
  const [alphaDir, betaDir] = [path.join(profile.home, 'alpha'), path.join(profile.home, 'beta')];
  await Promise.all([mkdir(alphaDir), mkdir(betaDir)]);
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      { id: 'pa', name: 'Alpha', layout: layoutOf(tabOf(a1, alphaDir), tabOf(a2, alphaDir)) },
      { id: 'pb', name: 'Beta', layout: layoutOf(tabOf(b1, betaDir)) },
    ]),
    'varnokel.activeProject': 'pa',
  });
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  const alphaShells = await shellsIn(app, alphaDir, 2);
  await waitFor('the prompt', async () => (await paneLines(app, a1)).some((line) => line !== ''), 30_000);

  await run(app, a1, 'for i in $(seq 100000); do echo tick-$i; sleep 1; done');
  const ticks = async () => {
    const numbers = (await paneLines(app, a1)).map((line) => /^tick-(\d+)$/.exec(line)?.[1]).filter((n) => n !== undefined);
    return Math.max(0, ...numbers.map(Number));
  };
  await waitFor('the counter', async () => (await ticks()) >= 2);
  const screenBefore = await paneLines(app, a1);

  await click(app, await centreOf(app, itemOf(1)));
  await expect.poll(() => shownPanes(app)).toEqual([b1]);
  const [betaShell] = await shellsIn(app, betaDir);
  const lastSeen = await ticks();
  await delay(3000);

  await click(app, await centreOf(app, itemOf(0)));
  await expect.poll(() => shownPanes(app)).toEqual([a1]);
  await expect.poll(async () => (await shownProjects(app)).map((p) => p.active)).toEqual([true, false]);
  // What was on screen is still there, with the lines printed while hidden after it, and more coming.
  const shown = await paneLines(app, a1);
  const firstTick = screenBefore.find((line) => line.startsWith('tick-'));
  expect(shown).toContain(firstTick);
  expect(await ticks()).toBeGreaterThanOrEqual(lastSeen + 2);
  const now = await ticks();
  await expect.poll(ticks).toBeGreaterThan(now);
  // The same shells, the hidden project's one too.
  for (const shell of [...alphaShells, betaShell as Proc]) expect(await isRunning(shell)).toBe(true);
  expect((await shellsOf(app)).map((p) => p.pid).sort()).toEqual([...alphaShells, betaShell as Proc].map((p) => p.pid).sort());
});

// The real GTK folder picker, opened by a real Enter in the new-project field: it starts at the working
// directory, and the user's own Enter there chooses that folder, Escape cancels.
const PICKER_ANSWERS = [
  { answer: 'Return', outcome: 'takes the folder the user chooses, and its next terminal starts there', chosen: true },
  { answer: 'Escape', outcome: 'stays without a directory when the user cancels', chosen: false },
];

it.each(PICKER_ANSWERS)('the folder picker stays open after the Enter that created the project; a new project $outcome', async ({ answer, chosen }) => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const web = path.join(profile.home, 'src', 'web');
  await mkdir(web, { recursive: true });
  await seedStorage(profile, { 'varnokel.lastCwd': web });
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();

  await click(app, await centreOf(app, '.project-add'));
  await waitFor('the new-project field', () => app.script<boolean>("return document.activeElement?.className === 'project-new-field';"));
  await typeText(app, 'Web');
  await keys(app, 'Return');
  const [dialog] = await waitFor('the folder picker', async () => {
    const found = await windowsTitled('Choose a folder');
    return found.length > 0 && found;
  });
  // The Enter has been pressed and let go, and the page has run since: the picker is still waiting.
  await app.script('return null;');
  await delay(2000);
  expect(await windowsTitled('Choose a folder')).toEqual([dialog]);
  expect((await shownProjects(app)).map((p) => p.dir)).toEqual([web, '']);
  expect((await storedProjects(app)).list.map((p) => p.rootDir)).toEqual([undefined, undefined]);

  await focusWindow(dialog ?? '');
  await xdotool('key', answer);
  await waitFor('the picker to close', async () => (await windowsTitled('Choose a folder')).length === 0);
  await expect.poll(() => shownProjects(app)).toEqual([
    { name: 'Default', dir: web, active: false },
    { name: 'Web', dir: chosen ? web : '', active: true },
  ]);
  expect(await shownPanes(app)).toEqual([]);
  await expect.poll(async () => (await storedProjects(app)).list.map((p) => [p.name, p.rootDir])).toEqual([
    ['Default', undefined],
    ['Web', chosen ? web : undefined],
  ]);
  if (!chosen) return;

  await keys(app, 'ctrl+shift+t');
  // The first project's terminal started in the same folder.
  await shellsIn(app, web, 2);
  const [id] = await shownPanes(app);
  await run(app, id ?? '', 'pwd');
  await expect.poll(() => paneLines(app, id ?? '')).toContain(web);
});

it('reorder by dragging, rename by double-click, delete with two clicks and a "Close" for its running program; all of it is back after a restart', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const dirs = { a: path.join(profile.home, 'a'), b: path.join(profile.home, 'b'), c: path.join(profile.home, 'c') };
  await Promise.all(Object.values(dirs).map((dir) => mkdir(dir)));
  const [a1, b1, c1] = [uuid('a'), uuid('b'), uuid('c')];
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      { id: 'pa', name: 'Alpha', layout: layoutOf(tabOf(a1, dirs.a)), rootDir: dirs.a },
      { id: 'pb', name: 'Beta', layout: layoutOf(tabOf(b1, dirs.b)) },
      { id: 'pc', name: 'Gamma', layout: layoutOf(tabOf(c1, dirs.c)), rootDir: dirs.c },
    ]),
    'varnokel.activeProject': 'pa',
  });
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  const [alphaShell] = await shellsIn(first, dirs.a);

  // Beta's terminal runs a program of its own.
  await click(first, await centreOf(first, itemOf(1)));
  const [betaShell] = await shellsIn(first, dirs.b);
  await waitFor('the prompt', async () => (await paneLines(first, b1)).some((line) => line !== ''), 30_000);
  await run(first, b1, 'sleep 4242');
  const child = await waitFor('the program', async () =>
    (await processes()).find((p) => p.argv[0] === 'sleep' && p.argv[1] === '4242'),
  );
  await click(first, await centreOf(first, itemOf(0)));
  await expect.poll(() => shownPanes(first)).toEqual([a1]);

  // Gamma dragged onto Alpha lands before it.
  await drag(first, await centreOf(first, itemOf(2)), await centreOf(first, itemOf(0)));
  await expect.poll(async () => (await shownProjects(first)).map((p) => p.name)).toEqual(['Gamma', 'Alpha', 'Beta']);

  await doubleClick(first, await centreOf(first, `${itemOf(1)} .project-name`));
  await waitFor('the rename field', () => first.script<boolean>("return document.activeElement?.className === 'project-rename-field';"));
  await keys(first, 'ctrl+a');
  await typeText(first, 'Renamed');
  await keys(first, 'Return');
  await expect.poll(async () => (await shownProjects(first)).map((p) => p.name)).toEqual(['Gamma', 'Renamed', 'Beta']);

  // Two clicks on Beta's delete button, then "Close" in the question naming its program: its shell and its
  // program end, Alpha's shell runs on.
  const deleteButton = await centreOf(first, `${itemOf(2)} .project-delete`);
  await click(first, deleteButton);
  await waitFor('the armed button', async () => (await first.script<string>(`return document.querySelector('${itemOf(2)} .project-delete').textContent;`)) === '✓?');
  // The pointer is on the button already.
  await xdotool('click', '1');
  const question = '[aria-label="Close terminals"]';
  await waitFor('the question', async () =>
    (await first.script<string | null>(`return document.querySelector('${question} .dialog-box')?.textContent ?? null;`)) ===
    '“sleep” is still running. Closing ends it.',
  );
  expect((await shownProjects(first)).map((p) => p.name)).toEqual(['Gamma', 'Renamed', 'Beta']);
  await click(first, await centreOf(first, `${question} .dialog-button.primary`));
  await expect.poll(async () => (await shownProjects(first)).map((p) => p.name)).toEqual(['Gamma', 'Renamed']);
  await expect.poll(() => isRunning(betaShell as Proc), { timeout: 10_000 }).toBe(false);
  await expect.poll(() => isRunning(child), { timeout: 10_000 }).toBe(false);
  expect(await isRunning(alphaShell as Proc)).toBe(true);
  expect(await shownPanes(first)).toEqual([a1]);

  const stored = await storedProjects(first);
  expect(stored.list.map((p) => [p.id, p.name, p.rootDir])).toEqual([
    ['pc', 'Gamma', dirs.c],
    ['pa', 'Renamed', dirs.a],
  ]);
  expect(stored.active).toBe('pa');
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expect.poll(() => shownProjects(second)).toEqual([
    { name: 'Gamma', dir: dirs.c, active: false },
    { name: 'Renamed', dir: dirs.a, active: true },
  ]);
  await expect.poll(() => shownPanes(second)).toEqual([a1]);
  await click(second, await centreOf(second, itemOf(0)));
  await expect.poll(async () => (await shownTabSets(second)).map((set) => set.tabs)).toEqual([[c1]]);
});

it('a reorder and a rename are on disk a second after they are made: a kill of the whole application loses neither', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      { id: 'pa', name: 'Alpha', layout: layoutOf(tabOf(uuid('a'), profile.home)) },
      { id: 'pb', name: 'Beta', layout: layoutOf(tabOf(uuid('b'), profile.home)) },
    ]),
    'varnokel.activeProject': 'pa',
  });
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await shellsIn(first, profile.home);
  await drag(first, await centreOf(first, itemOf(1)), await centreOf(first, itemOf(0)));
  await expect.poll(async () => (await shownProjects(first)).map((p) => p.name)).toEqual(['Beta', 'Alpha']);
  await doubleClick(first, await centreOf(first, `${itemOf(1)} .project-name`));
  await waitFor('the rename field', () => first.script<boolean>("return document.activeElement?.className === 'project-rename-field';"));
  await keys(first, 'ctrl+a');
  await typeText(first, 'Renamed');
  await keys(first, 'Return');
  await expect.poll(async () => (await shownProjects(first)).map((p) => p.name)).toEqual(['Beta', 'Renamed']);
  await delay(1000);
  await killAbruptly(first.process);
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expect.poll(async () => (await shownProjects(second)).map((p) => [p.name, p.active])).toEqual([
    ['Beta', false],
    ['Renamed', true],
  ]);
});

it('a project whose stored layout was corrupted by hand shows the default layout when switched to, and keeps a backup', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const broken = { global: {}, borders: [], layout: { type: 'row', children: [{ type: 'tabset', children: [tabOf('x', '/'), tabOf('x', '/')] }] } };
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      { id: 'pa', name: 'Alpha', layout: layoutOf(tabOf(uuid('a'), '/')) },
      { id: 'pb', name: 'Broken', layout: broken },
    ]),
    'varnokel.activeProject': 'pa',
  });
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await shellsIn(app, '/');
  await click(app, await centreOf(app, itemOf(1)));
  await expect.poll(async () => (await shownProjects(app)).map((p) => p.active)).toEqual([false, true]);
  await expect.poll(async () => (await shownTabSets(app)).map((set) => set.tabs)).toEqual([[]]);
  const entries = await waitFor('the backup on disk', async () => {
    const found = (await readStorage(profile)) ?? {};
    return Object.keys(found).some((key) => key.startsWith('varnokel.corruptBackup.pb.')) && found;
  });
  const [backup] = Object.keys(entries).filter((key) => key.startsWith('varnokel.corruptBackup.'));
  expect(JSON.parse(entries[backup ?? ''] ?? '')).toEqual(broken);
});
