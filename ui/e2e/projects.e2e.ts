// The project sidebar in a real browser with the fake host: its texts and tooltips, the new-project and
// rename fields, the two-click delete, drag and drop, the folder picker, and failures of storage and picker.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FakeConfig } from '../host/testing/fakeHostCore';
import { launchBrowser, type Browser } from './browser';
import { afterFrames, fakeCalls, invoked, openConfigured, print, spawnedId } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

const HOME = '/home/tester';

const tabOf = (id: string, cwd: string) => ({ type: 'tab', id, name: id, component: 'terminal', config: { shellKey: 'bash', cwd } });
const layoutOf = (...tabs: [string, string][]) => ({
  global: {},
  borders: [],
  layout: { type: 'row', children: [{ type: 'tabset', children: tabs.map(([id, cwd]) => tabOf(id, cwd)) }] },
});

/** Projects named A, B, ... with one terminal each ("a1", "b1", ...); A is active. */
function projectsNamed(names: string[], extra: Record<string, Record<string, unknown>> = {}): Record<string, string> {
  const projects = names.map((name) => {
    const id = name.toLowerCase();
    return { id, name, layout: layoutOf([`${id}1`, `/srv/${id}`]), ...extra[name] };
  });
  return { 'varnokel.projects.v1': JSON.stringify(projects), 'varnokel.activeProject': projects[0]?.id ?? '' };
}

/** The interface with the fake host set up before it starts; waits for its first terminal. */
function open(config: FakeConfig = {}): Promise<Page> {
  return openConfigured(browser.context, { home: HOME, ...config });
}

async function configure(page: Page, config: FakeConfig): Promise<void> {
  await page.evaluate((seed) => window.__KAVRO_FAKE__?.configure(seed), config);
}

interface ShownItem {
  name: string;
  dir: string | null;
  active: boolean;
  dragOver: boolean;
  tooltip: string;
  nameTooltip: string | null;
  folderTooltip: string;
  deleteButton: { text: string; tooltip: string } | null;
}

/** The items of the list as drawn, in order. */
function shownItems(page: Page): Promise<ShownItem[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.project-item')].map((item) => {
      const deleteButton = item.querySelector<HTMLElement>('.project-delete');
      return {
        name: item.querySelector('.project-name')?.textContent ?? '',
        dir: item.querySelector('.project-dir')?.textContent || null,
        active: item.classList.contains('active'),
        dragOver: item.classList.contains('drag-over'),
        tooltip: item.title,
        nameTooltip: item.querySelector<HTMLElement>('.project-name')?.title ?? null,
        folderTooltip: item.querySelector<HTMLElement>('.project-folder')?.title ?? '',
        deleteButton: deleteButton === null ? null : { text: deleteButton.textContent, tooltip: deleteButton.title },
      };
    }),
  );
}

const names = async (page: Page) => (await shownItems(page)).map((item) => (item.active ? `${item.name}*` : item.name));
const item = (page: Page, name: string): Locator => page.locator('.project-item', { has: page.locator('.project-name', { hasText: new RegExp(`^${name}$`) }) });

async function storedProjects(page: Page): Promise<{ id: string; name: string; rootDir?: string; layout: unknown }[]> {
  const raw = await page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.projects.v1'] ?? '[]');
  return JSON.parse(raw) as { id: string; name: string; rootDir?: string; layout: unknown }[];
}
const storedNames = async (page: Page) => (await storedProjects(page)).map((p) => p.name);

/** Ids of the terminal panes on screen. */
function shownPanes(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.terminal-pane')]
      .filter((pane) => pane.getBoundingClientRect().width > 0)
      .map((pane) => pane.dataset.sessionId ?? ''),
  );
}

const killed = async (page: Page) => (await invoked(page, 'pty_kill')).map((args) => String(args.id));
const pickerStarts = async (page: Page) =>
  (await fakeCalls(page)).filter((call) => call.op === 'dialog.pickFolder').map((call) => call.args.start);

describe('the list', () => {
  it('with one project: header, item texts and tooltips, a folder button and no delete button', async () => {
    const page = await open();
    expect(await page.locator('.project-sidebar-header').innerText()).toMatch(/^PROJECTS\s*\+$/);
    expect(await page.locator('.project-add').getAttribute('title')).toBe('New project');
    await expect.poll(() => shownItems(page)).toEqual([
      {
        name: 'Default',
        // The directory the start-up terminal opened in, saved with the project.
        dir: HOME,
        active: true,
        dragOver: false,
        tooltip: 'No project directory set',
        nameTooltip: 'Double-click to rename',
        folderTooltip: 'Set project directory',
        deleteButton: null,
      },
    ]);
    // The buttons show on hover; a folder button of a project with a directory always.
    const folder = page.locator('.project-folder');
    expect(await folder.evaluate((e) => getComputedStyle(e).visibility)).toBe('hidden');
    await item(page, 'Default').hover();
    expect(await folder.evaluate((e) => getComputedStyle(e).visibility)).toBe('visible');
    expect(await folder.locator('svg').evaluate((e) => [e.getAttribute('width'), e.querySelector('path')?.getAttribute('d')])).toEqual([
      '12',
      'M1.5 3.5v9h13v-7h-6.5l-2-2h-4.5z',
    ]);
    await page.close();
  });

  it('shows a directory line from the project directory, else the directory last used', async () => {
    const page = await open({
      storage: projectsNamed(['A', 'B', 'C'], { A: { rootDir: '/proj/a', lastCwd: '/tmp' }, B: { lastCwd: '/last/b' } }),
    });
    const shown = await shownItems(page);
    expect(shown.map((i) => [i.name, i.dir, i.tooltip, i.folderTooltip, i.deleteButton])).toEqual([
      ['A', '/proj/a', '/proj/a', 'Project directory: /proj/a (click to change)', { text: '×', tooltip: 'Delete project' }],
      ['B', '/last/b', 'No project directory set', 'Set project directory', { text: '×', tooltip: 'Delete project' }],
      ['C', null, 'No project directory set', 'Set project directory', { text: '×', tooltip: 'Delete project' }],
    ]);
    const folders = page.locator('.project-folder');
    expect(await folders.evaluateAll((all) => all.map((e) => getComputedStyle(e).visibility))).toEqual(['visible', 'hidden', 'hidden']);
    await page.close();
  });

  it('scrolls a long list while the sponsored card at its foot keeps its whole height', async () => {
    const many = Array.from({ length: 40 }, (_, i) => `P${String(i)}`);
    const page = await open({ storage: projectsNamed(many) });
    await page.locator('.sponsored-card').waitFor();
    const boxes = await page.evaluate(() => {
      const list = document.querySelector('.project-list');
      const slot = document.querySelector('.sponsored-slot');
      const card = document.querySelector('.sponsored-card');
      const sidebar = document.querySelector('.sidebar');
      return {
        scrolls: list !== null && list.scrollHeight > list.clientHeight,
        // Nothing of the card is cut off: its content fits and its margins are inside its place.
        cardFits: card !== null && card.scrollHeight === card.clientHeight,
        slotAroundCard: (slot?.getBoundingClientRect().height ?? 0) - (card?.getBoundingClientRect().height ?? 0),
        slotBottom: slot?.getBoundingClientRect().bottom,
        sidebarBottom: sidebar?.getBoundingClientRect().bottom,
      };
    });
    expect(boxes).toMatchObject({ scrolls: true, cardFits: true, slotAroundCard: 16 });
    expect(boxes.slotBottom).toBeCloseTo(boxes.sidebarBottom ?? 0, 0);
    await page.close();
  });
});

describe('switching', () => {
  it('shows the other project\'s terminals, keeps the first ones running, and shows what they printed meanwhile', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    await expect.poll(() => shownPanes(page)).toEqual(['a1']);
    await item(page, 'B').click();
    await expect.poll(() => shownPanes(page)).toEqual(['b1']);
    expect(await names(page)).toEqual(['A', 'B*']);
    await print(page, 'a1', 'printed while hidden\r\n');
    await item(page, 'A').click();
    await expect.poll(() => shownPanes(page)).toEqual(['a1']);
    await expect
      .poll(() => page.locator('.terminal-pane[data-session-id="a1"] .xterm-rows').innerText())
      .toContain('printed while hidden');
    expect(await killed(page)).toEqual([]);
    // Each terminal started once: the one shown again is the same session.
    expect((await invoked(page, 'pty_spawn')).map((args) => args.id)).toEqual(['a1', 'b1']);
    await page.close();
  });

  it('shows the default layout for a corrupted one and keeps a backup', async () => {
    const storage = projectsNamed(['A', 'B']);
    const projects = JSON.parse(storage['varnokel.projects.v1'] ?? '[]') as Record<string, unknown>[];
    const broken = { layout: 'not a row' };
    projects[1] = { ...projects[1], layout: broken };
    const page = await open({ storage: { ...storage, 'varnokel.projects.v1': JSON.stringify(projects) } });
    await item(page, 'B').click();
    await expect.poll(() => names(page)).toEqual(['A', 'B*']);
    await expect.poll(() => page.locator('.flexlayout__tabset').count()).toBe(1);
    expect(await shownPanes(page)).toEqual([]);
    const entries = await page.evaluate(() => window.__KAVRO_FAKE__?.storage() ?? {});
    const backups = Object.keys(entries).filter((key) => key.startsWith('varnokel.corruptBackup.b.'));
    expect(backups.map((key) => JSON.parse(entries[key] ?? '') as unknown)).toEqual([broken]);
    await page.close();
  });
});

const EMPTY_HINT = 'No terminals open. Press Ctrl+Shift+T or click + Terminal to open one.';

describe('a new project', () => {
  it('is made from the field with Enter, shown empty, and given the folder chosen in the picker', async () => {
    const page = await open({ pickFolder: '/home/tester/web' });
    await page.locator('.project-add').click();
    const field = page.locator('.project-new-field');
    expect(await field.evaluate((e) => [e === document.activeElement, (e as HTMLInputElement).placeholder, e.getAttribute('spellcheck')])).toEqual([
      true,
      'Project name',
      'false',
    ]);
    await field.fill('  Web  ');
    await field.press('Enter');
    await expect.poll(() => names(page)).toEqual(['Default', 'Web*']);
    expect(await field.count()).toBe(0);
    expect(await pickerStarts(page)).toEqual([HOME]);
    await expect.poll(async () => (await shownItems(page))[1]?.dir).toBe('/home/tester/web');
    expect(await shownPanes(page)).toEqual([]);
    // The empty layout says how to open a terminal, and says it no longer once one is open.
    const hint = page.locator('.empty-layout-hint');
    expect(await hint.textContent()).toBe(EMPTY_HINT);
    expect(await page.locator('.cwd-field').inputValue()).toBe('/home/tester/web');
    expect((await storedProjects(page)).map((p) => [p.name, p.rootDir])).toEqual([
      ['Default', undefined],
      ['Web', '/home/tester/web'],
    ]);
    // Its first terminal opens in its directory.
    await page.getByRole('button', { name: '+ Terminal' }).click();
    await expect.poll(async () => (await invoked(page, 'pty_spawn')).at(-1)?.cwd).toBe('/home/tester/web');
    expect(await hint.count()).toBe(0);
    await page.close();
  });

  it.each<[string, (field: Locator, page: Page) => Promise<void>]>([
    ['Escape', (field) => field.press('Escape')],
    ['leaving the field', async (_field, page) => page.locator('.project-sidebar-header span').click()],
    ['Enter with a blank name', async (field) => field.fill('   ').then(() => field.press('Enter'))],
  ])('is not made on %s', async (_name, leave) => {
    const page = await open();
    await page.locator('.project-add').click();
    const field = page.locator('.project-new-field');
    await field.pressSequentially('Typed');
    await leave(field, page);
    expect(await field.count()).toBe(0);
    expect(await names(page)).toEqual(['Default*']);
    expect(await pickerStarts(page)).toEqual([]);
    // The field comes back empty.
    await page.locator('.project-add').click();
    expect(await field.inputValue()).toBe('');
    await page.close();
  });

  it.each<[string, FakeConfig]>([
    ['cancelled', { pickFolder: null }],
    ['failing', { failPickFolder: 'no portal' }],
  ])('stays active without a directory when the picker is %s', async (_name, config) => {
    const page = await open(config);
    await page.locator('.project-add').click();
    await page.locator('.project-new-field').fill('Web');
    await page.locator('.project-new-field').press('Enter');
    await expect.poll(() => pickerStarts(page)).toEqual([HOME]);
    await afterFrames(page);
    expect(await names(page)).toEqual(['Default', 'Web*']);
    expect((await shownItems(page))[1]).toMatchObject({ dir: null, folderTooltip: 'Set project directory' });
    expect(await page.locator('.cwd-field').inputValue()).toBe(HOME);
    expect((await storedProjects(page))[1]).not.toHaveProperty('rootDir');
    await page.close();
  });
});

describe('the folder button', () => {
  it('sets the project\'s directory without switching to it, starting at its directory when it has one', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B']), pickFolder: '/chosen' });
    await item(page, 'B').hover();
    await item(page, 'B').locator('.project-folder').click();
    await expect.poll(async () => (await shownItems(page))[1]?.dir).toBe('/chosen');
    expect(await names(page)).toEqual(['A*', 'B']);
    expect((await shownItems(page))[1]?.folderTooltip).toBe('Project directory: /chosen (click to change)');
    await item(page, 'B').locator('.project-folder').click();
    await expect.poll(() => pickerStarts(page)).toEqual([HOME, '/chosen']);
    expect(await page.locator('.cwd-field').inputValue()).toBe(HOME);
    await page.close();
  });
});

describe('renaming', () => {
  /** Double-clicks a name; gives the rename field, checked to have the focus and the current name. */
  async function startRename(page: Page, name: string): Promise<Locator> {
    await item(page, name).locator('.project-name').dblclick();
    const field = page.locator('.project-rename-field');
    expect(await field.evaluate((e) => [e === document.activeElement, (e as HTMLInputElement).value])).toEqual([true, name]);
    return field;
  }

  it.each<[string, (field: Locator, page: Page) => Promise<void>, string]>([
    ['Enter commits the trimmed text', async (field) => field.fill(' Alpha ').then(() => field.press('Enter')), 'Alpha'],
    ['leaving the field commits', async (field, page) => field.fill('Alpha').then(() => page.locator('.project-sidebar-header span').click()), 'Alpha'],
    ['Escape keeps the name', async (field) => field.fill('Alpha').then(() => field.press('Escape')), 'A'],
    ['a blank text keeps the name', async (field) => field.fill('  ').then(() => field.press('Enter')), 'A'],
  ])('%s', async (_name, finish, expected) => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    const field = await startRename(page, 'A');
    // Clicks in the field stay in it.
    await field.click();
    await finish(field, page);
    await expect.poll(() => page.locator('.project-rename-field').count()).toBe(0);
    expect(await names(page)).toEqual([`${expected}*`, 'B']);
    expect(await storedNames(page)).toEqual([expected, 'B']);
    await page.close();
  });

  it('a double-click on an inactive project switches to it and opens its field', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    await startRename(page, 'B');
    expect((await shownItems(page)).map((i) => i.active)).toEqual([false, true]);
    await page.close();
  });
});

describe('deleting', () => {
  const deleteButton = (page: Page, name: string) => item(page, name).locator('.project-delete');

  it.each<[string, string, string[]]>([
    ['Cancel keeps it', 'Cancel', ['A', 'B']],
    ['Close deletes it', 'Close', ['B']],
  ])('asks first when a terminal of the project runs a program, naming it; %s', async (_, answer, left) => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    const id = await spawnedId(page);
    await page.evaluate((sessionId) => window.__KAVRO_FAKE__?.runForeground(sessionId, 'sleep'), id);
    await item(page, 'A').hover();
    await deleteButton(page, 'A').click();
    await deleteButton(page, 'A').click();
    const question = page.getByRole('dialog', { name: 'Close terminals' });
    await expect.poll(() => question.locator('.dialog-box').textContent()).toBe('“sleep” is still running. Closing ends it.');
    // Nothing is gone while it asks.
    expect(await storedNames(page)).toEqual(['A', 'B']);
    await question.getByRole('button', { name: answer, exact: true }).click();
    await expect.poll(() => question.count()).toBe(0);
    await expect.poll(() => storedNames(page)).toEqual(left);
    await page.close();
  });

  it('needs a second click: the first arms one project at a time, and arming ends after three seconds', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B', 'C']) });
    await item(page, 'B').hover();
    await deleteButton(page, 'B').click();
    await expect.poll(async () => (await shownItems(page))[1]?.deleteButton).toEqual({
      text: '✓?',
      tooltip: 'Click again to delete this project and its terminals',
    });
    // Armed, it shows without hovering.
    await item(page, 'A').hover();
    expect(await deleteButton(page, 'B').evaluate((e) => getComputedStyle(e).visibility)).toBe('visible');
    await item(page, 'C').hover();
    await deleteButton(page, 'C').click();
    await expect.poll(async () => (await shownItems(page)).map((i) => i.deleteButton?.text)).toEqual(['×', '×', '✓?']);
    // Left alone, it disarms; a click then arms again and deletes nothing.
    await expect.poll(async () => (await shownItems(page))[2]?.deleteButton?.text, { timeout: 10_000 }).toBe('×');
    await deleteButton(page, 'C').click();
    expect(await names(page)).toEqual(['A*', 'B', 'C']);
    expect((await shownItems(page))[2]?.deleteButton?.text).toBe('✓?');
    await page.close();
  });

  it('the active project, with two clicks: its terminals end, the first remaining project is shown', async () => {
    const storage = projectsNamed(['A', 'B']);
    const page = await open({ storage: { ...storage, 'varnokel.activeProject': 'b' } });
    await expect.poll(() => shownPanes(page)).toEqual(['b1']);
    await page.getByRole('button', { name: '+ Terminal' }).click();
    await expect.poll(async () => (await invoked(page, 'pty_spawn')).length).toBe(2);
    const opened = String((await invoked(page, 'pty_spawn'))[1]?.id);
    await item(page, 'B').hover();
    await deleteButton(page, 'B').click();
    await deleteButton(page, 'B').click();
    await expect.poll(() => names(page)).toEqual(['A*']);
    await expect.poll(async () => (await killed(page)).sort()).toEqual(['b1', opened].sort());
    await expect.poll(() => shownPanes(page)).toEqual(['a1']);
    expect(await storedNames(page)).toEqual(['A']);
    // With one project left there is nothing to delete.
    expect((await shownItems(page))[0]?.deleteButton).toBeNull();
    await page.close();
  });

  it('another project whose terminals were shown: they end, the shown ones run on', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    await item(page, 'B').click();
    await expect.poll(() => shownPanes(page)).toEqual(['b1']);
    await item(page, 'A').click();
    await expect.poll(() => shownPanes(page)).toEqual(['a1']);
    await item(page, 'B').hover();
    await deleteButton(page, 'B').click();
    await deleteButton(page, 'B').click();
    await expect.poll(() => names(page)).toEqual(['A*']);
    await expect.poll(() => killed(page)).toEqual(['b1']);
    expect(await shownPanes(page)).toEqual(['a1']);
    await page.close();
  });

  it('a project whose terminals were never shown makes no host call', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    await item(page, 'B').hover();
    await deleteButton(page, 'B').click();
    await deleteButton(page, 'B').click();
    await expect.poll(() => names(page)).toEqual(['A*']);
    await afterFrames(page);
    expect(await killed(page)).toEqual([]);
    expect(await shownPanes(page)).toEqual(['a1']);
    await page.close();
  });
});

describe('drag and drop', () => {
  it('moves a project to where it is dropped with the pointer', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B', 'C', 'D']) });
    await item(page, 'A').dragTo(item(page, 'C'));
    await expect.poll(() => names(page)).toEqual(['B', 'C', 'A*', 'D']);
    await item(page, 'D').dragTo(item(page, 'B'));
    await expect.poll(() => names(page)).toEqual(['D', 'B', 'C', 'A*']);
    expect(await storedNames(page)).toEqual(['D', 'B', 'C', 'A']);
    expect((await shownItems(page)).some((i) => i.dragOver)).toBe(false);
    await page.close();
  });

  /** Drag events with a data transfer of the test's own, as text or a file from elsewhere brings. */
  function dragOnto(page: Page, target: string, kind: 'text' | 'file' | 'project', events: string[]): Promise<void> {
    return page.evaluate(
      ({ target: name, kind: what, events: types }) => {
        const element = [...document.querySelectorAll('.project-item')].find((e) => e.querySelector('.project-name')?.textContent === name);
        if (element === undefined) throw new Error(`no item ${name}`);
        const data = new DataTransfer();
        if (what === 'text') data.setData('text/plain', 'a');
        if (what === 'file') data.items.add(new File(['x'], 'notes.txt', { type: 'text/plain' }));
        if (what === 'project') data.setData('text/x-project-id', 'a');
        for (const type of types) element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      },
      { target, kind, events },
    );
  }

  it.each(['text', 'file'] as const)('a dragged %s changes nothing, and the mark goes with the drop', async (kind) => {
    const page = await open({ storage: projectsNamed(['A', 'B', 'C']) });
    await dragOnto(page, 'C', kind, ['dragenter', 'dragover']);
    expect((await shownItems(page)).map((i) => i.dragOver)).toEqual([false, false, true]);
    await dragOnto(page, 'C', kind, ['drop']);
    expect((await shownItems(page)).map((i) => i.dragOver)).toEqual([false, false, false]);
    expect(await names(page)).toEqual(['A*', 'B', 'C']);
    expect(await storedNames(page)).toEqual(['A', 'B', 'C']);
    await page.close();
  });

  it('clears the mark when the drag leaves, and a project dropped on itself stays', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B', 'C']) });
    await dragOnto(page, 'B', 'project', ['dragenter', 'dragover']);
    expect((await shownItems(page)).map((i) => i.dragOver)).toEqual([false, true, false]);
    await dragOnto(page, 'B', 'project', ['dragleave']);
    expect((await shownItems(page)).map((i) => i.dragOver)).toEqual([false, false, false]);
    await dragOnto(page, 'A', 'project', ['dragover', 'drop']);
    expect(await names(page)).toEqual(['A*', 'B', 'C']);
    await page.close();
  });
});

describe('a failed write', () => {
  it('keeps the changed list on screen; the next write stores everything', async () => {
    const page = await open({ storage: projectsNamed(['A', 'B']) });
    await configure(page, { failStorageWrites: 'disk full' });
    const field = page.locator('.project-rename-field');
    await item(page, 'B').locator('.project-name').dblclick();
    await field.fill('Bee');
    await field.press('Enter');
    await expect.poll(() => names(page)).toEqual(['A', 'Bee*']);
    await afterFrames(page);
    expect(await storedNames(page)).toEqual(['A', 'B']);
    await configure(page, { failStorageWrites: null });
    await item(page, 'A').click();
    await expect.poll(() => storedNames(page)).toEqual(['A', 'Bee']);
    await page.close();
  });
});
