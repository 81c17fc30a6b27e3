// The workspace in a real browser with the fake host: terminals as tabs of a docking layout.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { afterFrames, invoked, openInterface, print, screenText } from './page';
import { killedIds, paneRows, shownPanes, spawnedIds, storedProjects, tabStrips } from './workspacePage';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

/** The size the fake host's shell of a session was last given. */
async function shellSizeOf(page: Page, id: string): Promise<{ cols: number; rows: number } | null> {
  const sessions = await page.evaluate(() => window.__KAVRO_FAKE__?.sessions() ?? []);
  const found = sessions.find((session) => session.id === id);
  return found === undefined ? null : { cols: found.cols, rows: found.rows };
}

/** How many tabs the stored layout's first tab set holds, and which one it shows. */
async function storedSelection(page: Page): Promise<{ tabs: number; selected: number } | null> {
  const stored = (await storedProjects(page))?.[0]?.layout as
    | { layout?: { children?: { children?: unknown[]; selected?: number }[] } }
    | undefined;
  const tabSet = stored?.layout?.children?.[0];
  return tabSet === undefined ? null : { tabs: tabSet.children?.length ?? 0, selected: tabSet.selected ?? 0 };
}

const HOME = (fake: NonNullable<Window['__KAVRO_FAKE__']>) => {
  fake.configure({ home: '/home/tester' });
};

describe('terminals as tabs', () => {
  it('opens one terminal at start, and another in the same tab set with Ctrl+Shift+T', async () => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    expect(await tabStrips(page)).toEqual([['Bash \u2014 tester']]);

    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    expect(await tabStrips(page)).toEqual([['Bash \u2014 tester', 'Bash \u2014 tester']]);
    const [first, second] = await spawnedIds(page);
    // The new tab is shown and has the keyboard: what is typed reaches its shell, and no key reached the old one.
    expect((await shownPanes(page)).map((pane) => pane.id)).toEqual([second]);
    await page.keyboard.type('ls');
    await expect.poll(() => page.evaluate((id) => window.__KAVRO_FAKE__?.output(id ?? ''), second)).toBe('ls');
    expect(await page.evaluate((id) => window.__KAVRO_FAKE__?.output(id ?? ''), first)).toBe('');
    expect(problems.errors).toEqual([]);
  });

  it('splits right and below into panes beside and under the active one', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await expect.poll(async () => (await shownPanes(page)).length).toBe(2);
    await page.keyboard.press('Alt+Shift+ArrowDown');
    await expect.poll(async () => (await shownPanes(page)).length).toBe(3);
    const [left, topRight, bottomRight] = await shownPanes(page);
    if (left === undefined || topRight === undefined || bottomRight === undefined) throw new Error('panes missing');
    expect(topRight.left).toBeGreaterThan(left.left + left.width - 1);
    expect(bottomRight.left).toBe(topRight.left);
    expect(bottomRight.top).toBeGreaterThan(topRight.top + topRight.height - 1);
    // Split halves: the left pane and the right column share the width.
    expect(Math.abs(left.width - topRight.width)).toBeLessThan(12);
    expect(await tabStrips(page)).toHaveLength(3);
  });

  it('selects a tab with a click and gives its terminal the keyboard', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    await expect.poll(() => storedSelection(page)).toEqual({ tabs: 2, selected: 1 });
    const [first] = await spawnedIds(page);
    await page.locator('[role="tab"]').first().click();
    await expect.poll(async () => (await shownPanes(page)).map((pane) => pane.id)).toEqual([first]);
    await page.keyboard.type('pwd');
    await expect.poll(() => page.evaluate((id) => window.__KAVRO_FAKE__?.output(id ?? ''), first)).toBe('pwd');
    // Chosen in the active tab set, where the click changes nothing but the selection: saved all the same.
    await expect.poll(() => storedSelection(page)).toEqual({ tabs: 2, selected: 0 });
  });

  it('gives a terminal in a hidden tab the new font size, and fits it, scrollback intact, once shown', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    const [first = ''] = await spawnedIds(page);
    // Squeezed to two columns, these lines would take 9000 rows: more than the scrollback holds.
    const line = (n: number) => `line ${String(n).padStart(5, '0')} ${'x'.repeat(49)}`;
    await print(page, first, Array.from({ length: 300 }, (_, i) => line(i + 1)).join('\r\n'));
    await expect.poll(() => paneRows(page, first)).toContain(line(300));
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    const [, second = ''] = await spawnedIds(page);
    const before = await shellSizeOf(page, first);
    for (let i = 0; i < 3; i++) await page.locator('.toolbar button', { hasText: 'A+' }).click();
    await expect.poll(async () => (await shellSizeOf(page, second))?.cols).toBeLessThan(before?.cols ?? 0);

    await page.locator('[role="tab"]').first().click();
    // Shown again, it has the grid of the terminal that was shown all along in the same place.
    await expect.poll(() => shellSizeOf(page, first)).toEqual(await shellSizeOf(page, second));
    // Every line is still there, whole, from the first on.
    await expect
      .poll(async () => {
        await page.keyboard.press('Shift+PageUp');
        return (await paneRows(page, first))[0];
      })
      .toBe(line(1));
    const rows = (await paneRows(page, first)).filter((row) => row !== '');
    expect(rows).toEqual(rows.map((_, i) => line(i + 1)));
  });

  it('cycles tabs with Ctrl+Tab and Ctrl+Shift+Tab, giving each shown terminal the keyboard', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Control+Shift+T');
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(3);
    const ids = await spawnedIds(page);
    const output = (id: string | undefined) => page.evaluate((sid) => window.__KAVRO_FAKE__?.output(sid ?? ''), id);
    for (const [key, shown, typed] of [
      ['Control+Tab', ids[0], 'a'],
      ['Control+Tab', ids[1], 'b'],
      ['Control+Shift+Tab', ids[0], 'c'],
    ] as const) {
      await page.keyboard.press(key);
      await expect.poll(async () => (await shownPanes(page)).map((pane) => pane.id)).toEqual([shown]);
      await page.keyboard.type(typed);
      await expect.poll(() => output(shown)).toContain(typed);
    }
    expect(await output(ids[2])).toBe('');
  });

  it('closes a tab with its close button and ends its shell', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    const [, second] = await spawnedIds(page);
    await page.locator('.flexlayout__tab_button--selected [data-layout-path$="/button/close"]').click();
    await expect.poll(() => killedIds(page)).toEqual([second]);
    expect(await tabStrips(page)).toEqual([['Bash \u2014 tester']]);
  });

  it('closes a pane with its "\u00d7" button: every shell in it ends and the pane goes', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(3);
    const [first, second, third] = await spawnedIds(page);
    const closePane = page.locator('button[title="Close pane"]');
    expect(await closePane.count()).toBe(2);
    expect(await closePane.last().textContent()).toBe('\u00d7');
    await closePane.last().click();
    await expect.poll(() => killedIds(page)).toEqual([second, third]);
    expect((await shownPanes(page)).map((pane) => pane.id)).toEqual([first]);
    expect(await tabStrips(page)).toHaveLength(1);
  });

  it('closing the last terminal leaves one empty pane and opens no other', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Control+Shift+W');
    await expect.poll(() => killedIds(page)).toHaveLength(1);
    await expect.poll(() => tabStrips(page)).toEqual([[]]);
    await afterFrames(page);
    expect(await spawnedIds(page)).toHaveLength(1);
    // The empty pane says how to open a terminal; the hint goes with the next one.
    const hint = page.locator('.empty-layout-hint');
    expect(await hint.textContent()).toBe('No terminals open. Press Ctrl+Shift+T or click + Terminal to open one.');
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    expect(await hint.count()).toBe(0);
  });

  it('zooms the active pane to fill the layout and back', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await expect.poll(async () => (await shownPanes(page)).length).toBe(2);
    await page.keyboard.press('Control+Shift+Z');
    await expect.poll(async () => (await shownPanes(page)).length).toBe(1);
    await page.keyboard.press('Control+Shift+Z');
    await expect.poll(async () => (await shownPanes(page)).length).toBe(2);
  });

  it('moves a tab to another pane by dragging it', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Control+Shift+T');
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await expect.poll(async () => (await tabStrips(page)).map((strip) => strip.length)).toEqual([2, 1]);
    const [target] = (await shownPanes(page)).slice(1);
    if (target === undefined) throw new Error('no second pane');
    const from = await page.locator('[role="tab"]').first().boundingBox();
    if (from === null) throw new Error('no tab button');
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    // Through several points, as a hand does, to the middle of the other pane.
    for (let step = 1; step <= 10; step++) {
      const x = from.x + ((target.left + target.width / 2 - from.x) * step) / 10;
      const y = from.y + ((target.top + target.height / 2 - from.y) * step) / 10;
      await page.mouse.move(x, y);
    }
    await page.mouse.up();
    await expect.poll(async () => (await tabStrips(page)).map((strip) => strip.length)).toEqual([1, 2]);
    // Dropped on a terminal, a tab is no text to paste.
    expect(await invoked(page, 'pty_write')).toEqual([]);
  });
});

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The find bar's box, the content boxes of the tab sets (the active one marked) and the boxes of every strip's buttons. */
function overLayout(page: Page): Promise<{ bar: Box | null; contents: (Box & { active: boolean })[]; buttons: Box[] }> {
  return page.evaluate(() => {
    const box = (element: Element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const bar = document.querySelector('.find-bar');
    return {
      bar: bar === null ? null : box(bar),
      contents: [...document.querySelectorAll('.flexlayout__tabset')].map((set) => ({
        ...box(set.querySelector(':scope > .flexlayout__tabset_content') ?? set),
        active: set.querySelector('.flexlayout__tabset-selected') !== null,
      })),
      buttons: [...document.querySelectorAll('.flexlayout__tab_toolbar button, .flexlayout__tab_button')].map(box),
    };
  });
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a: Box, b: Box) => a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;

describe('what lies over the layout', () => {
  it('the find bar stands inside the active tab set, below its strip, and covers no strip\'s buttons', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await page.setViewportSize({ width: 1400, height: 900 });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await page.keyboard.press('Alt+Shift+ArrowDown');
    await expect.poll(async () => (await shownPanes(page)).length).toBe(3);
    await page.keyboard.press('Control+Shift+F');
    await page.locator('.find-bar').waitFor();

    // The left pane, the one at the top right, the one under it: each made active with a click while the bar is open.
    for (const pane of await shownPanes(page)) {
      await page.mouse.click(pane.left + pane.width / 2, pane.top + pane.height / 2);
      await expect
        .poll(async () => {
          const { bar, contents, buttons } = await overLayout(page);
          const active = contents.find((content) => content.active);
          if (bar === null || active === undefined) return 'no bar or no active tab set';
          if (!inside(bar, active)) return 'outside the active tab set';
          if (active.left > pane.left + 1 || active.right < pane.left + pane.width - 1) return 'over another tab set';
          return buttons.some((button) => overlaps(bar, button)) ? 'over a strip\'s buttons' : 'clear';
        })
        .toBe('clear');
    }
  });
});

describe('the tab button\'s tooltip', () => {
  const title = (page: Page) => page.locator('.flexlayout__tab_button').first().getAttribute('title');

  it('is the tab\'s title, with a directory a shell on another machine reported, as text and capped', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    const [id = ''] = await spawnedIds(page);
    await expect.poll(() => title(page)).toBe('Bash \u2014 tester');

    await print(page, id, '\x1b]7;file://build-01/srv/app%20one\x07');
    await expect.poll(() => title(page)).toBe('Bash \u2014 tester\nbuild-01:/srv/app one');
    // Markup and controls from the remote side stay text, or go.
    await print(page, id, `\x1b]7;file://build%1B[2J-01/<b>x</b>%E2%80%AE${'y'.repeat(400)}\x07`);
    await expect.poll(async () => (await title(page))?.split('\n')[1]).toBe(`build[2j-01:/<b>x</b>${'y'.repeat(178)}\u2026`);
    expect(await page.locator('.flexlayout__tab_button b').count()).toBe(0);
    // Back on this machine: the title alone, and new terminals still open where the local shell is.
    await print(page, id, '\x1b]7;file:///home/tester/src\x07');
    await expect.poll(() => title(page)).toBe('Bash \u2014 tester');
  });
});

describe('the find bar limited to the last command', () => {
  const osc = (body: string) => `\x1b]133;${body}\x07`;
  const seq = Array.from({ length: 50 }, (_, i) => `${String(i + 1)}\r\n`).join('');
  const command = (line: string, output: string) => `${osc('A')}$ ${osc('B')}${line}\r\n${osc('C')}${output}${osc('D;0')}`;

  it('is offered once a command has finished, and then counts and selects only that command\'s output', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    const [id = ''] = await spawnedIds(page);
    await page.keyboard.press('Control+Shift+F');
    const choice = page.getByLabel('Last command only');
    await choice.waitFor();
    expect(await choice.isDisabled()).toBe(true);

    await print(page, id, command('seq 1 50', seq) + command('seq 1 50', seq) + `${osc('A')}$ ${osc('B')}`);
    await expect.poll(() => screenText(page)).toMatch(/50\n\$$/);
    await page.locator('.find-field').fill('7');
    await expect.poll(() => page.locator('.find-status').textContent()).toBe('1 of 10');
    expect(await choice.isDisabled()).toBe(false);
    await choice.check();
    await expect.poll(() => page.locator('.find-status').textContent()).toBe('1 of 5');
    const steps: (string | null)[] = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Enter');
      steps.push(await page.locator('.find-status').textContent());
    }
    // Around within the output, never into the first command's.
    expect(steps).toEqual(['2 of 5', '3 of 5', '4 of 5', '5 of 5', '1 of 5']);
    await page.keyboard.press('Shift+Enter');
    expect(await page.locator('.find-status').textContent()).toBe('5 of 5');
    await choice.uncheck();
    await page.locator('.find-field').fill('47');
    await expect.poll(() => page.locator('.find-status').textContent()).toBe('1 of 2');
    // A new tab, whose shell has finished nothing yet, is the active terminal now.
    await choice.check();
    await page.keyboard.press('Control+Shift+T');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    await expect.poll(() => choice.isDisabled()).toBe(true);
    expect(await choice.isChecked()).toBe(false);
  });
});

describe('the layout across runs', () => {
  it('is stored 300 ms after a change, with the working directory', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true, before: HOME });
    await expect.poll(() => spawnedIds(page)).toHaveLength(1);
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await expect.poll(() => spawnedIds(page)).toHaveLength(2);
    const ids = await spawnedIds(page);
    await expect
      .poll(async () => JSON.stringify((await storedProjects(page))?.[0]?.layout ?? null))
      .toMatch(new RegExp(ids.join('.*')));
    expect((await storedProjects(page))?.[0]?.lastCwd).toBe('/home/tester');
  });

  it('comes back from storage with every terminal under its old id, and opens no other', async () => {
    const tab = (id: string, cwd: string) => ({
      type: 'tab',
      id,
      name: `sh \u2014 ${cwd}`,
      component: 'terminal',
      config: { shellKey: 'sh', cwd },
    });
    const [a, b, c] = [
      '11111111-1111-4111-8111-111111111111',
      '22222222-2222-4222-8222-222222222222',
      '33333333-3333-4333-8333-333333333333',
    ];
    const layout = {
      global: { tabEnableRename: false, tabEnableRenderOnDemand: false },
      borders: [],
      layout: {
        type: 'row',
        children: [
          { type: 'tabset', id: 'left', weight: 30, selected: 1, children: [tab(a, '/a'), tab(b, '/b')] },
          { type: 'tabset', id: 'right', weight: 70, active: true, children: [tab(c, '/c')] },
        ],
      },
      subLayouts: {},
    };
    const storage = {
      'varnokel.projects.v1': JSON.stringify([{ id: 'p', name: 'Default', layout }]),
      'varnokel.activeProject': 'p',
    };
    const page = await browser.context.newPage();
    await page.addInitScript({ content: inject('fakeHostScript') });
    await page.addInitScript((seed) => window.__KAVRO_FAKE__?.configure({ storage: seed }), storage);
    await page.goto(inject('baseUrl'));
    await expect.poll(async () => (await spawnedIds(page)).sort()).toEqual([
      '11111111-1111-4111-8111-111111111111',
      '22222222-2222-4222-8222-222222222222',
      '33333333-3333-4333-8333-333333333333',
    ]);
    const spawns = await invoked(page, 'pty_spawn');
    expect(spawns.map((args) => [args.id, args.program, args.cwd]).sort()).toEqual([
      ['11111111-1111-4111-8111-111111111111', 'sh', '/a'],
      ['22222222-2222-4222-8222-222222222222', 'sh', '/b'],
      ['33333333-3333-4333-8333-333333333333', 'sh', '/c'],
    ]);
    const [left, right] = await shownPanes(page);
    expect(left?.id).toBe('22222222-2222-4222-8222-222222222222');
    expect((right?.width ?? 0) / (left?.width ?? 1)).toBeCloseTo(70 / 30, 0);
    await afterFrames(page);
    expect(await spawnedIds(page)).toHaveLength(3);
  });

  it('draws a stored tab without a component as a terminal, with its shell', async () => {
    const id = '44444444-4444-4444-8444-444444444444';
    const layout = {
      global: {},
      borders: [],
      layout: { type: 'row', children: [{ type: 'tabset', children: [{ type: 'tab', id, name: 'old', config: { shellKey: 'sh', cwd: '/x' } }] }] },
    };
    const page = await browser.context.newPage();
    await page.addInitScript({ content: inject('fakeHostScript') });
    await page.addInitScript(
      (seed) => window.__KAVRO_FAKE__?.configure({ storage: seed }),
      { 'varnokel.projects.v1': JSON.stringify([{ id: 'p', name: 'Default', layout }]), 'varnokel.activeProject': 'p' },
    );
    await page.goto(inject('baseUrl'));
    await expect.poll(() => spawnedIds(page)).toEqual([id]);
    await expect.poll(async () => (await shownPanes(page)).map((pane) => pane.id)).toEqual([id]);
  });

  it('takes over what the browser storage of an earlier release holds, the first time', async () => {
    const { page } = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake) => {
        fake.configure({ storage: null });
        window.localStorage.setItem('varnokel.lastCwd', '/from/earlier');
      },
    });
    await expect.poll(async () => (await invoked(page, 'pty_spawn'))[0]?.cwd).toBe('/from/earlier');
    const stored = await page.evaluate(() => window.__KAVRO_FAKE__?.storage());
    expect(stored?.['varnokel.lastCwd']).toBe('/from/earlier');
    await page.evaluate(() => {
      window.localStorage.clear();
    });
  });
});
