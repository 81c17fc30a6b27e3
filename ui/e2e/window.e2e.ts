// The main window in a real browser: title bar, toolbar, window controls, drag surfaces and the sidebar
// resizer, with the fake host and without any host.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { fakeCalls, invoked, openInterface, shellSize, spawnedId } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

type Fake = NonNullable<Window['__KAVRO_FAKE__']>;

/** What the title bar holds, left to right: tag, text and tooltip of every item the user sees. */
function titleBarItems(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('.titlebar img, .app-name, .toolbar > *, .window-controls > *')].map((item) => {
      const text =
item instanceof HTMLImageElement ? `alt=${item.alt}` : item.textContent.trim();
      const placeholder = item.getAttribute('placeholder');
      const title = item.getAttribute('title');
      return [item.tagName.toLowerCase(), text, placeholder && `placeholder=${placeholder}`, title && `title=${title}`]
        .filter(Boolean)
        .join(' ');
    }),
  );
}

async function startDraggingArgs(page: Page): Promise<Record<string, unknown>[]> {
  return (await fakeCalls(page)).filter((call) => call.op === 'window.startDragging').map((call) => call.args);
}

async function windowOps(page: Page): Promise<string[]> {
  return (await fakeCalls(page)).map((call) => call.op).filter((op) => op.startsWith('window.'));
}

async function centre(page: Page, selector: string): Promise<{ x: number; y: number }> {
  const box = await page.locator(selector).first().boundingBox();
  if (box === null) throw new Error(`no ${selector}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

describe('inside the host', () => {
  it('shows the title bar items in order, with their texts and tooltips, in a 40-pixel bar', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await page.setViewportSize({ width: 1400, height: 900 });
    await expect.poll(() => page.locator('.app-version').textContent()).toBe('v0.2.2');
    expect(await titleBarItems(page)).toEqual([
      'img alt=Kavro logo',
      'div Kavro Terminalv0.2.2',
      'button Bash title=Shell',
      'input placeholder=Working directory',
      'button title=Browse for directory',
      'button + Terminal title=Ctrl+Shift+T',
      'div',
      'button A\u2212 title=Smaller font',
      'span 13',
      'button A+ title=Bigger font',
      'button \u2328 title=Keyboard shortcuts',
      'button \u2699 title=Settings \u2014 themes',
      'button \u2014',
      'button \u25a2',
      'button \u2715',
    ]);
    const facts = await page.evaluate(() => {
      const box = (selector: string) => {
        const r = document.querySelector(selector)?.getBoundingClientRect();
        return r && [r.width, r.height];
      };
      const field = document.querySelector<HTMLInputElement>('.cwd-field');
      return {
        bar: box('.titlebar')?.[1],
        logo: box('.titlebar-logo'),
        field: box('.cwd-field')?.[0],
        spellcheck: field?.spellcheck,
        control: box('.window-control'),
        divider: box('.toolbar-divider'),
        resizer: box('.sidebar-resizer')?.[0],
        sidebar: box('.sidebar')?.[0],
      };
    });
    expect(facts).toEqual({
      bar: 40,
      logo: [26, 26],
      field: 240,
      spellcheck: false,
      // The bar's full height above its 1-pixel bottom line.
      control: [44, 39],
      divider: [1, 20],
      resizer: 4,
      sidebar: 220,
    });
  });

  it('offers the host catalogue in its own shell list, the login shell chosen; the pointer or the keys choose another', async () => {
    const { page } = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake: Fake) => {
        fake.configure({
          shells: {
            shells: [
              { key: 'bash', label: 'Bash', program: '/bin/bash', args: ['-l'] },
              { key: 'zsh', label: 'Zsh', program: '/bin/zsh', args: ['-l'] },
              { key: 'fish', label: 'Fish', program: '/bin/fish', args: [] },
            ],
            loginShell: 'zsh',
          },
        });
      },
    });
    const selector = page.locator('button[title="Shell"]');
    const menu = page.locator('.shell-menu');
    await expect.poll(() => selector.textContent()).toBe('Zsh');
    await selector.click();
    expect(await menu.locator('[role=option]').allTextContents()).toEqual(['Bash', 'Zsh', 'Fish']);
    expect(await menu.locator('[aria-selected=true]').textContent()).toBe('Zsh');
    // Drawn by the page in the theme's colours (crimson's --panel-2), not by the platform.
    expect(await menu.evaluate((element) => getComputedStyle(element).backgroundColor)).toBe('rgb(39, 35, 39)');

    await menu.locator('[role=option]', { hasText: 'Fish' }).click();
    expect(await menu.count()).toBe(0);
    expect(await selector.textContent()).toBe('Fish');
    // The button keeps the focus: the keys go on from there.
    expect(await page.evaluate(() => document.activeElement?.getAttribute('title'))).toBe('Shell');

    await page.keyboard.press('ArrowDown');
    expect(await menu.locator('.marked').textContent()).toBe('Fish');
    for (const key of ['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowDown', 'Home']) await page.keyboard.press(key);
    expect(await menu.locator('.marked').textContent()).toBe('Bash');
    await page.keyboard.press('Enter');
    expect(await menu.count()).toBe(0);
    expect(await selector.textContent()).toBe('Bash');

    for (const closeIt of [() => page.keyboard.press('Escape'), () => page.mouse.click(700, 500)]) {
      await selector.click();
      await page.keyboard.press('End');
      await closeIt();
      expect(await menu.count()).toBe(0);
      expect(await selector.textContent()).toBe('Bash');
    }

    // A new terminal starts the chosen shell.
    await page.locator('.toolbar button', { hasText: '+ Terminal' }).click();
    await expect.poll(async () => (await invoked(page, 'pty_spawn')).at(-1)?.program).toBe('/bin/bash');
  });

  it('changes the global font size with A+ and A\u2212, stores it, and refits the terminals to it', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await spawnedId(page);
    await expect.poll(async () => (await shellSize(page))?.cols ?? 0).toBeGreaterThan(0);
    const before = await shellSize(page);
    const button = (text: string) => page.locator('.toolbar button', { hasText: text });
    for (let i = 0; i < 4; i++) await button('A+').click();
    await button('A\u2212').click();
    expect(await page.locator('.font-size-value').textContent()).toBe('16');
    await expect
      .poll(() => page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.fontSize'] ?? null))
      .toBe('16');
    // Bigger cells: fewer of them in the same pane, reported to the shell.
    await expect.poll(async () => (await shellSize(page))?.cols ?? 0).toBeLessThan(before?.cols ?? 0);
    expect((await shellSize(page))?.rows).toBeLessThan(before?.rows ?? 0);
  });

  it('runs the window controls', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    for (const glyph of ['\u2014', '\u25a2']) await page.locator('.window-controls button', { hasText: glyph }).click();
    await expect.poll(() => windowOps(page)).toEqual(['window.minimize', 'window.toggleMaximize']);
  });

  it('closes the window with \u2715 after saving the active project', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await page.locator('.window-controls button', { hasText: '\u2715' }).click();
    await expect.poll(() => windowOps(page)).toContain('window.close');
    await expect
      .poll(() => page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.projects.v1'] ?? ''))
      .toMatch(/"layout"/);
  });

  it.each<[string, string, string[]]>([
    ['the title bar background', '.titlebar', ['window.startDragging']],
    ['the application name', '.app-name', ['window.startDragging']],
    ['the gap between two toolbar buttons', 'gap', ['window.startDragging']],
    ['the empty part of a tab strip', 'strip', ['window.startDragging']],
    ['a toolbar button', '.toolbar button.primary', []],
    ['the working-directory field', '.cwd-field', []],
    ['the logo', '.titlebar-logo', []],
    ['the version label', '.app-version', []],
    ['a tab button', '.flexlayout__tab_button', []],
  ])('a press-and-drag on %s moves the window as it should', async (_name, where, expected) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await expect.poll(() => page.locator('.app-version').count()).toBe(1);
    let point: { x: number; y: number };
    if (where === 'gap') {
      // Halfway between the end of A+ and the start of the next button.
      const [a, b] = await page.evaluate(() =>
        [...document.querySelectorAll('.toolbar button')].slice(-3, -1).map((b) => b.getBoundingClientRect().toJSON() as DOMRect),
      );
      if (a === undefined || b === undefined) throw new Error('no buttons');
      point = { x: (a.right + b.left) / 2, y: a.top + a.height / 2 };
    } else if (where === 'strip') {
      const bar = await page.locator('.flexlayout__tabset_tabbar_outer').first().boundingBox();
      if (bar === null) throw new Error('no tab strip');
      point = { x: bar.x + bar.width * 0.6, y: bar.y + bar.height / 2 };
    } else if (where === '.titlebar') {
      // In the gap between the logo and the name.
      const logo = await page.locator('.titlebar-logo').boundingBox();
      if (logo === null) throw new Error('no logo');
      point = { x: logo.x + logo.width + 6, y: 20 };
    } else {
      point = await centre(page, where);
    }
    point = { x: Math.round(point.x), y: Math.round(point.y) };
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    // Held still, the press moves nothing yet.
    await page.mouse.move(point.x + 1, point.y);
    expect(await windowOps(page)).toEqual([]);
    await page.mouse.move(point.x + 10, point.y + 5, { steps: 3 });
    await page.mouse.up();
    await expect.poll(() => windowOps(page)).toEqual(expected);
    // The pressed point is the one that stays under the pointer.
    if (expected.length > 0) expect(await startDraggingArgs(page)).toEqual([{ button: 1, ...point }]);
  });

  it('maximizes with a double-click on the title bar and again restores', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    const name = await centre(page, '.app-name');
    await page.mouse.dblclick(name.x, name.y);
    await expect.poll(() => windowOps(page)).toEqual(['window.toggleMaximize']);
    await page.waitForTimeout(600);
    await page.mouse.dblclick(name.x, name.y);
    await expect.poll(() => windowOps(page)).toEqual(['window.toggleMaximize', 'window.toggleMaximize']);
  });

  it('maximizes the window and the tab set with a double-click on the empty part of a tab strip', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.keyboard.press('Alt+Shift+ArrowRight');
    await expect.poll(() => page.locator('.flexlayout__tabset').count()).toBe(2);
    const bar = await page.locator('.flexlayout__tabset_tabbar_outer').first().boundingBox();
    if (bar === null) throw new Error('no tab strip');
    await page.mouse.dblclick(bar.x + bar.width * 0.6, bar.y + bar.height / 2);
    await expect.poll(() => windowOps(page)).toEqual(['window.toggleMaximize']);
    await expect.poll(() => page.locator('.flexlayout__tabset-maximized').count()).toBe(1);
  });
});

describe('the sidebar resizer', () => {
  const storedWidth = (page: Page) =>
    page.evaluate(() => window.__KAVRO_FAKE__?.storage()?.['varnokel.sidebarWidth'] ?? null);

  async function dragResizer(page: Page, by: number): Promise<number> {
    const before = await storedWidth(page);
    const grip = await centre(page, '.sidebar-resizer');
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x + by / 2, grip.y);
    await page.mouse.move(grip.x + by, grip.y);
    const storedWhileMoving = await storedWidth(page);
    const width = await page.evaluate(() => document.querySelector('.sidebar')?.getBoundingClientRect().width ?? 0);
    await page.mouse.up();
    expect(storedWhileMoving).toBe(before);
    return width;
  }

  it.each<[number, number]>([
    [60, 280],
    [5000, 480],
    [-5000, 150],
  ])('moved by %d follows the pointer to %d, and stores it on release only', async (by, width) => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    expect(await dragResizer(page, by)).toBe(width);
    await expect.poll(() => storedWidth(page)).toBe(String(width));
  });

  it('uses a stored 1000 as it is until the next resize', async () => {
    const { page } = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake: Fake) => {
        fake.configure({ storage: { 'varnokel.sidebarWidth': '1000' } });
      },
    });
    await page.setViewportSize({ width: 1400, height: 900 });
    expect(await page.evaluate(() => document.querySelector('.sidebar')?.getBoundingClientRect().width)).toBe(1000);
    expect(await dragResizer(page, -10)).toBe(480);
  });
});

describe('outside the host', () => {
  it('has no window controls, no version label and no dragging', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: false });
    const name = await centre(page, '.app-name');
    await page.mouse.dblclick(name.x, name.y);
    expect(await page.locator('.window-controls, .app-version').count()).toBe(0);
    expect(await page.evaluate(() => document.querySelector('.titlebar')?.getBoundingClientRect().height)).toBe(40);
    // Nothing failed for want of a host.
    expect(await page.locator('.app-name').textContent()).toBe('Kavro Terminal');
  });
});
