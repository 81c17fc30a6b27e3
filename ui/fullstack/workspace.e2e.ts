// The workspace in the real application: tab sets and splits made with real keys and a real drag, saved by
// the host to disk, and brought back by the next start.
import { mkdir, readlink, rm } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { isRunning, killAbruptly, newProfile, shellsOf, shownWindowsOf, startApp, startRelease, waitFor, type App } from './harness';
import {
  centreOf,
  click,
  drag,
  keys,
  pane,
  paneLines,
  readStorage,
  seedStorage,
  shownPanes,
  shownTabSets,
  storageFile,
  storedLayout,
  storedTabSets,
  tabButton,
  typeText,
} from './workspaceDriver';

const tabIdsOf = (sets: { tabs: string[] }[]) => sets.map((set) => set.tabs);

/** Waits until the layout on disk has the tab sets the page shows. */
async function savedAsShown(app: App): Promise<void> {
  await waitFor('the layout to be saved', async () => {
    const shown = tabIdsOf(await shownTabSets(app));
    const stored = storedTabSets(await storedLayout(app.profile)).map((set) => set.tabs.map((tab) => tab.id));
    return JSON.stringify(shown) === JSON.stringify(stored);
  });
}

it('tab sets, splits and a dragged tab come back after a restart, each terminal with a new shell under its old id', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const work = path.join(profile.home, 'work');
  await mkdir(work);
  // As a previous run left it: new terminals open in the directory last used.
  await seedStorage(profile, { 'varnokel.lastCwd': work });

  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  await keys(first, 'ctrl+shift+t', 'ctrl+shift+t');
  await keys(first, 'alt+shift+Right');
  await keys(first, 'alt+shift+Down');
  await expect.poll(async () => (await shownTabSets(first)).map((set) => set.tabs.length), { timeout: 15_000 }).toEqual([3, 1, 1]);

  // The first terminal, dragged onto the pane at the bottom right, joins that tab set.
  const [left, , bottom] = await shownTabSets(first);
  const dragged = left?.tabs[0] ?? '';
  await drag(first, await centreOf(first, tabButton(dragged)), await centreOf(first, pane(bottom?.tabs[0] ?? '')));
  await expect.poll(async () => tabIdsOf(await shownTabSets(first)), { timeout: 10_000 }).toEqual([
    left?.tabs.slice(1),
    (await shownTabSets(first))[1]?.tabs,
    [bottom?.tabs[0], dragged],
  ]);

  // One closed: a press on its tab makes it the active terminal, Ctrl+Shift+W closes it.
  const closed = left?.tabs[1] ?? '';
  await click(first, await centreOf(first, tabButton(closed)));
  await expect.poll(() => shownPanes(first)).toContain(closed);
  await keys(first, 'ctrl+shift+w');
  await expect.poll(async () => (await shownTabSets(first)).map((set) => set.tabs.length)).toEqual([1, 1, 2]);
  await savedAsShown(first);

  const before = await storedLayout(profile);
  const beforeSets = storedTabSets(before);
  const oldShells = await shellsOf(first);
  expect(oldShells).toHaveLength(4);
  expect(beforeSets.map((set) => set.weight)).toEqual([50, 50, 50]);
  for (const tab of beforeSets.flatMap((set) => set.tabs)) expect(tab).toMatchObject({ name: 'Bash \u2014 work', cwd: work });
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expect.poll(async () => tabIdsOf(await shownTabSets(second)), { timeout: 20_000 }).toEqual(
    beforeSets.map((set) => set.tabs.map((tab) => tab.id)),
  );
  expect((await shownTabSets(second)).flatMap((set) => set.names)).toEqual(beforeSets.flatMap((set) => set.tabs.map((t) => t.name)));

  // Four new shells, in the stored directories.
  const shells = await waitFor('four shells', async () => {
    const found = await shellsOf(second);
    return found.length === 4 && found;
  });
  for (const shell of shells) {
    expect(oldShells.map((p) => p.pid)).not.toContain(shell.pid);
    expect(await readlink(`/proc/${String(shell.pid)}/cwd`)).toBe(work);
  }
  // Each runs under its tab's old id: the host takes input for that id and the tab's terminal shows the echo.
  for (const [index, id] of beforeSets.flatMap((set) => set.tabs.map((tab) => tab.id)).entries()) {
    expect(await second.invoke('pty_write', { id, data: `echo restored-${String(index)}\r` })).toEqual({ value: null });
  }
  for (const id of await shownPanes(second)) {
    await expect.poll(async () => (await paneLines(second, id)).some((line) => /^restored-\d$/.test(line)), { timeout: 15_000 }).toBe(true);
  }

  // Nothing changed: the layout written at the close is the one that was read.
  await second.close();
  expect(await storedLayout(profile)).toEqual(before);
});

it('a tab dragged onto another tab set is dropped with one action and leaves no drag image on screen', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await keys(app, 'ctrl+shift+t', 'alt+shift+Right');
  await expect.poll(async () => (await shownTabSets(app)).map((set) => set.tabs.length), { timeout: 15_000 }).toEqual([2, 1]);
  const [left, right] = await shownTabSets(app);
  const dragged = left?.tabs[0] ?? '';
  const window = await app.window();
  expect(await shownWindowsOf(app.pid)).toEqual([window]);

  await drag(app, await centreOf(app, tabButton(dragged)), await centreOf(app, pane(right?.tabs[0] ?? '')));
  await expect.poll(async () => tabIdsOf(await shownTabSets(app)), { timeout: 10_000 }).toEqual([left?.tabs.slice(1), [...(right?.tabs ?? []), dragged]]);
  // GTK ends the drag once the drop is finished: its image goes, and later moves and clicks draw none.
  await waitFor('the drag image to go', async () => (await shownWindowsOf(app.pid)).length === 1);
  await click(app, await centreOf(app, pane(dragged)));
  await click(app, await centreOf(app, pane(left?.tabs[1] ?? '')));
  expect(await shownWindowsOf(app.pid)).toEqual([window]);
  expect(app.log()).not.toContain('Gdk-CRITICAL');
});

it('Ctrl+Tab and Ctrl+Shift+Tab cycle the terminals of a tab set, and what is typed next reaches the one shown', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await keys(app, 'ctrl+shift+t', 'ctrl+shift+t');
  await expect.poll(async () => (await shownTabSets(app))[0]?.tabs.length).toBe(3);
  const [first, second, third] = (await shownTabSets(app))[0]?.tabs ?? [];
  for (const [key, shown, word] of [
    ['ctrl+Tab', first, 'one'],
    ['ctrl+Tab', second, 'two'],
    ['ctrl+shift+Tab', first, 'three'],
    ['ctrl+shift+Tab', third, 'four'],
  ] as const) {
    await keys(app, key);
    await expect.poll(() => shownPanes(app)).toEqual([shown]);
    await typeText(app, `echo ${word}-$((6*7))`);
    await keys(app, 'Return');
    await expect.poll(async () => paneLines(app, shown ?? ''), { timeout: 10_000 }).toContain(`${word}-42`);
  }
});

it('a terminal hidden behind another tab lets go of its xterm.js terminal and comes back whole: lines, marks, grid, keys', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const [first = ''] = (await shownTabSets(app))[0]?.tabs ?? [];
  for (const line of ['seq -f "kept %g" 300', 'true', '(exit 3)', 'echo "cols $COLUMNS"']) {
    await typeText(app, line);
    await keys(app, 'Return');
  }
  await expect.poll(async () => (await paneLines(app, first)).join('\n'), { timeout: 10_000 }).toMatch(/kept 300[^]*cols \d+/);
  // The marks drawn on screen, top to bottom, with their hover text (exit status and duration).
  const marks = () =>
    app.script<string[]>(
      `return [...document.querySelectorAll('.terminal-pane[data-session-id="' + arguments[0] + '"] [data-exit-code]')]
         .filter((m) => m.offsetParent !== null)
         .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
         .map((m) => m.getAttribute('data-exit-code') + ' ' + m.title);`,
      first,
    );
  await expect.poll(async () => (await marks()).map((mark) => mark.split(' ')[0]), { timeout: 10_000 }).toEqual(['0', '3', '0']);
  const marksBefore = await marks();
  const linesBefore = await paneLines(app, first);
  const colsLine = linesBefore.find((line) => line.startsWith('cols ')) ?? '';

  await keys(app, 'ctrl+shift+t');
  await expect.poll(async () => (await shownTabSets(app))[0]?.tabs.length).toBe(2);
  const views = () => app.script<number>(`return document.querySelectorAll('${pane(first)} .xterm').length;`);
  // Hidden and quiet for a while (terminal/model/letGo.ts): a look or two later it has let go.
  await expect.poll(views, { timeout: 45_000, interval: 500 }).toBe(0);

  await keys(app, 'ctrl+Tab');
  await expect.poll(() => shownPanes(app)).toEqual([first]);
  await expect.poll(views).toBe(1);
  await expect.poll(() => paneLines(app, first)).toEqual(linesBefore);
  await expect.poll(marks).toEqual(marksBefore);
  await typeText(app, 'echo "back $((6*7)) $COLUMNS"');
  await keys(app, 'Return');
  await expect.poll(async () => paneLines(app, first), { timeout: 10_000 }).toContain(`back 42 ${colsLine.slice('cols '.length)}`);
}, 90_000);

it('closing the last terminal of the only tab set ends its shell and leaves one empty tab set', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const shell = await app.shell();
  await keys(app, 'ctrl+shift+w');
  await expect.poll(async () => tabIdsOf(await shownTabSets(app))).toEqual([[]]);
  await expect.poll(() => isRunning(shell), { timeout: 5_000 }).toBe(false);
  await expect.poll(() => shownPanes(app)).toEqual([]);
  await expect.poll(() => shellsOf(app)).toEqual([]);
  await savedAsShown(app);
});

it('a corrupted stored layout shows the default document with one terminal, and is kept as a backup', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const broken = { global: {}, borders: [], layout: { type: 'tabset', children: [] } };
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([{ id: 'p1', name: 'Work', layout: broken }]),
    'varnokel.activeProject': 'p1',
  });
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  expect((await shownTabSets(app)).map((set) => set.tabs.length)).toEqual([1]);
  const entries = await waitFor('the backup', async () => {
    const found = (await readStorage(profile)) ?? {};
    return Object.keys(found).some((key) => key.startsWith('varnokel.corruptBackup.p1.')) && found;
  });
  const backups = Object.keys(entries).filter((key) => key.startsWith('varnokel.corruptBackup.'));
  expect(backups).toEqual([expect.stringMatching(/^varnokel\.corruptBackup\.p1\.\d{13}$/)]);
  expect(JSON.parse(entries[backups[0] ?? ''] ?? '')).toEqual(broken);
  // The start-up terminal's save replaces the corrupted value.
  await savedAsShown(app);
});

it('a layout change on disk survives a kill of the whole application', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  await keys(first, 'alt+shift+Right');
  await expect.poll(async () => (await shownTabSets(first)).length).toBe(2);
  const changed = tabIdsOf(await shownTabSets(first));
  // How soon it gets there is measured in storageDurability.e2e.ts.
  await savedAsShown(first);
  await killAbruptly(first.process);
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expect.poll(async () => tabIdsOf(await shownTabSets(second)), { timeout: 20_000 }).toEqual(changed);
});

const CLOSINGS: { how: string; close: string }[] = [
  // Without the question a running `yes` would raise: this is about saving on a busy page.
  { how: 'through the bridge', close: 'void window.__KAVRO_HOST__.window.close(false);' },
  // The host's own signal handler, as a session logout or `kill` sends it.
  { how: 'by SIGTERM', close: '' },
];

it.each(CLOSINGS)('a change made as the window closes $how, on a busy page, is there after a restart', async ({ close }) => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  await savedAsShown(first);
  // A terminal drawing a flood keeps the page busy: WebKit gives unload handlers only 50 ms then.
  await first.type('yes');
  await first.press('Return');
  await waitFor('the flood on screen', async () => (await first.screenLines()).filter((line) => line === 'y').length > 5);
  // Ctrl+Shift+T and the close in one task: the change cannot have been saved by its 300 ms timer.
  const opened = await first.script<string>(`
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'T', ctrlKey: true, shiftKey: true }));
    ${close}
    return [...document.querySelectorAll('[role="tab"]')].map((tab) => tab.id).join(' ');`);
  if (close === '') process.kill(first.pid, 'SIGTERM');
  await first.waitForExit();
  await first.close();
  expect(opened.split(' ')).toHaveLength(2);

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expect.poll(async () => (await shownTabSets(second))[0]?.tabs.length, { timeout: 20_000 }).toBe(2);
});

it('the first start takes over the layout an earlier release kept in the web view\'s storage', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const work = path.join(profile.home, 'work');
  await mkdir(work);
  const ids = ['5a0e2f4c-1d3b-4e6a-8c9d-0b1a2c3d4e5f', '6b1f3a5d-2e4c-4f7b-9d0e-1c2b3d4e5f6a'];
  const legacy = {
    global: { tabEnableRename: false, tabEnableRenderOnDemand: false },
    borders: [],
    layout: {
      type: 'row',
      id: '#0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f',
      children: ids.map((id, i) => ({
        type: 'tabset',
        id: `#1d2e3f4a-5b6c-4d7e-8f9a-0b1c2d3e4f5${String(i)}`,
        weight: i === 0 ? 35 : 65,
        children: [{ type: 'tab', id, name: `PowerShell \u2014 ${String(i)}`, component: 'terminal', config: { shellKey: 'powershell', cwd: work } }],
        ...(i === 1 ? { active: true } : {}),
      })),
    },
    subLayouts: {},
  };

  // An earlier release kept its layout in the web view's own storage.
  const earlier = await startRelease(profile);
  onTestFinished(() => earlier.close());
  await earlier.page.evaluate(`localStorage.setItem('varnokel.layout', ${JSON.stringify(JSON.stringify(legacy))}); true`);
  await earlier.page.evaluate('void window.__KAVRO_HOST__.window.close()').catch(() => undefined);
  await earlier.exited();
  // This release's file from that run is what an earlier release would not have had.
  await rm(storageFile(profile));

  const app = await startRelease(profile);
  onTestFinished(() => app.close());
  await waitFor('the restored terminals', async () => {
    const panes = await app.page.evaluate<string[]>("[...document.querySelectorAll('.terminal-pane')].map((p) => p.dataset.sessionId)");
    return JSON.stringify([...panes].sort()) === JSON.stringify([...ids].sort());
  });
  await app.page.evaluate('void window.__KAVRO_HOST__.window.close()').catch(() => undefined);
  await app.exited();

  const entries = await readStorage(profile);
  expect(entries?.['varnokel.layout']).toBe(JSON.stringify(legacy));
  const projects = JSON.parse(entries?.['varnokel.projects.v1'] ?? '[]') as { name: string; layout: unknown }[];
  expect(projects.map((p) => p.name)).toEqual(['Default']);
  expect(projects[0]?.layout).toEqual(legacy);
});
