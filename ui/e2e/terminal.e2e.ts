import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, type Browser } from './browser';
import { invoked, fakeCalls, openInterface, screenText } from './page';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

async function spawned(page: Page): Promise<Record<string, unknown>> {
  await expect.poll(() => invoked(page, 'pty_spawn')).toHaveLength(1);
  const [args] = await invoked(page, 'pty_spawn');
  if (args === undefined) throw new Error('no spawn');
  return args;
}

describe('with the host', () => {
  it('starts the login shell in the home directory after listening, and shows typed input echoed', async () => {
    const { page, problems } = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake) => {
        fake.configure({
          home: '/home/tester',
          shells: {
            shells: [
              { key: 'sh', label: 'sh', program: 'sh', args: [] },
              { key: 'zsh', label: 'Zsh', program: 'zsh', args: [] },
            ],
            loginShell: 'zsh',
          },
        });
      },
    });
    const spawn = await spawned(page);
    expect(spawn).toMatchObject({ gen: 1, program: 'zsh', args: [], cwd: '/home/tester' });
    expect(spawn.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // The shell starts at the fitted size, not the emulator's 80 x 24 default.
    const size = await page.evaluate(() => {
      const row = document.querySelector('.xterm-rows > div');
      return { rows: document.querySelectorAll('.xterm-rows > div').length, rowWidth: row?.clientWidth ?? 0 };
    });
    expect(spawn.rows).toBe(size.rows);
    expect(spawn.cols).not.toBe(80);

    const order = (await fakeCalls(page)).map((c) => c.cmd ?? `${c.op} ${JSON.stringify(c.args)}`);
    const spawnAt = order.indexOf('pty_spawn');
    expect(order.slice(0, spawnAt)).toEqual(
      expect.arrayContaining([
        `listen ${JSON.stringify({ event: `pty-output-${String(spawn.id)}` })}`,
        `listen ${JSON.stringify({ event: `pty-exit-${String(spawn.id)}` })}`,
      ]),
    );

    await page.locator('.xterm').click();
    await page.keyboard.type('echo hi');
    await page.keyboard.press('Enter');
    await expect.poll(() => screenText(page)).toBe('echo hi');
    const writes = (await invoked(page, 'pty_write')).map((args) => String(args.data)).join('');
    expect(writes).toBe('echo hi\r');
    expect(problems.errors).toEqual([]);
  });

  it('shows the end of the shell and of a failed start', async () => {
    const ended = await openInterface(browser.context, { fakeHost: true });
    const { id } = await spawned(ended.page);
    await ended.page.evaluate((sessionId) => {
      window.__KAVRO_FAKE__?.print(String(sessionId), 'bye');
      window.__KAVRO_FAKE__?.exit(String(sessionId));
    }, id);
    await expect.poll(() => screenText(ended.page)).toBe('bye\n[process exited]');

    const failed = await openInterface(browser.context, {
      fakeHost: true,
      before: (fake) => {
        fake.failNextSpawn('directory does not exist: /nowhere');
      },
    });
    await expect.poll(() => screenText(failed.page)).toBe('[shell failed to start: directory does not exist: /nowhere]');
  });

  it('reports a new window size to the shell once it settles', async () => {
    const { page } = await openInterface(browser.context, { fakeHost: true });
    const spawn = await spawned(page);
    await page.setViewportSize({ width: 700, height: 400 });
    await page.setViewportSize({ width: 600, height: 300 });
    await expect.poll(() => invoked(page, 'pty_resize')).toHaveLength(1);
    const [resize] = await invoked(page, 'pty_resize');
    expect(resize).toMatchObject({ id: spawn.id });
    expect(Number(resize?.cols)).toBeLessThan(Number(spawn.cols));
    expect(Number(resize?.rows)).toBeLessThan(Number(spawn.rows));
  });
});

describe('without the host', () => {
  it('shows only the browser preview notice', async () => {
    const { page, problems } = await openInterface(browser.context, { fakeHost: false });
    await expect.poll(() => screenText(page)).toBe('[no shell \u2014 browser preview]');
    expect(await page.evaluate(() => 'KAVRO_FAKE' in window || '__KAVRO_FAKE__' in window)).toBe(false);
    expect(problems.errors).toEqual([]);
  });
});
