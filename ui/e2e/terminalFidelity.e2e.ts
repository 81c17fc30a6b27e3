// What programs expect of an xterm-compatible terminal, on the real terminal and its addons in Chromium
// (terminal/fidelity/testing/fidelityHarness.ts), each case on a fresh terminal: reverse screen, held
// (synchronized) output, cursor reports under origin mode, the underline kept by save/restore cursor, the
// special-graphics blank, program clipboard writes, and images with their memory cap.
import { execFileSync } from 'node:child_process';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FidelityControl } from '../terminal/fidelity/testing/fidelityControl';
import { launchBrowser, type Browser } from './browser';
import { serveHarness, type HarnessPage } from './harnessPage';

declare global {
  interface Window {
    __KAVRO_FIDELITY__?: FidelityControl;
  }
}

let server: HarnessPage;
let browser: Browser;

beforeAll(async () => {
  server = await serveHarness('/ui/terminal/fidelity/testing/fidelityHarness.ts');
  browser = await launchBrowser();
}, 120_000);

afterAll(async () => {
  await browser.close();
  await server.close();
});

type Call<K extends keyof FidelityControl> = FidelityControl[K] extends (...args: infer A) => infer R ? [A, Awaited<R>] : never;

async function fresh(): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.__KAVRO_FIDELITY__ !== undefined);
  return page;
}

function call<K extends keyof FidelityControl>(page: Page, name: K, ...args: Call<K>[0]): Promise<Call<K>[1]> {
  return page.evaluate(
    ([method, list]) => {
      const control = window.__KAVRO_FIDELITY__ as unknown as Record<string, ((...a: unknown[]) => unknown) | undefined>;
      const run = control[method];
      if (run === undefined) throw new Error(`no ${method} on the test page`);
      return run(...list) as Call<K>[1];
    },
    [name, args] as const,
  );
}

/** A sixel image of width × height pixels in one colour. */
function sixel(width: number, height: number): string {
  const bands = Math.ceil(height / 6);
  const band = `#1!${String(width)}~`;
  return `\x1bPq"1;1;${String(width)};${String(height)}#1;2;100;0;0${Array.from({ length: bands }, () => band).join('-')}\x1b\\`;
}

/** A PNG of width × height pixels in one colour, made by ImageMagick. */
function png(width: number, height: number): Buffer {
  return execFileSync('convert', ['-size', `${String(width)}x${String(height)}`, 'xc:red', 'png:-']);
}

/** The inline-image protocol's sequence for a picture file. */
function inlineImage(file: Buffer): string {
  return `\x1b]1337;File=inline=1;size=${String(file.length)}:${file.toString('base64')}\x07`;
}

describe('the library the mends reach into', () => {
  it('still has every part they use (an upgrade that moves one fails here)', async () => {
    const page = await fresh();
    expect(await call(page, 'missingInsides')).toEqual([]);
  });
});

describe('reverse screen', () => {
  const theme = { background: '#102030', foreground: '#e0d0c0' };
  const reversed = { background: '#e0d0c0', foreground: '#102030' };
  it.each([
    ['set', '\x1b[?5h', reversed],
    ['set among other modes', '\x1b[?1;5;2004h', reversed],
    ['set, then reset', '\x1b[?5h\x1b[?5l', theme],
    ['set, then a full reset', '\x1b[?5h\x1bc', theme],
    ['set, then a soft reset', '\x1b[?5h\x1b[!p', theme],
    ['another mode only', '\x1b[?25h', theme],
  ])('%s', async (_name, data, colours) => {
    const page = await fresh();
    await call(page, 'write', data);
    expect(await call(page, 'colours')).toMatchObject(colours);
  });

  it('draws the swapped background, and lets the other modes of the sequence take effect', async () => {
    const page = await fresh();
    await call(page, 'write', '\x1b[?5;2004h');
    await expect.poll(async () => (await call(page, 'colours')).drawnBackground).toBe('rgb(224, 208, 192)');
    await call(page, 'write', '\x1b[?5l');
    await expect.poll(async () => (await call(page, 'colours')).drawnBackground).toBe('rgb(16, 32, 48)');
  });
});

describe('synchronized output', () => {
  const shows = (rows: string[], text: string) => rows.some((row) => row.includes(text));

  it('holds the frame until the update ends', async () => {
    const page = await fresh();
    // The terminal lets a held frame go after a second: on a machine too slow to look within that, try again.
    for (let attempt = 0; ; attempt++) {
      const text = `held ${String(attempt)}`;
      const frame = await call(page, 'heldFrame', `\x1b[?2026h\r\n${text}`);
      if (frame.elapsed < 800) {
        expect(shows(frame.drawn, text)).toBe(false);
        break;
      }
      expect(attempt).toBeLessThan(10);
      await call(page, 'write', '\x1b[?2026l');
    }
    await call(page, 'write', '\x1b[?2026l');
    await expect.poll(async () => shows(await call(page, 'drawn'), 'held')).toBe(true);
  });

  it('draws an update that never ends after a bounded time', async () => {
    const page = await fresh();
    await call(page, 'write', '\x1b[?2026hnever ended');
    await expect.poll(async () => shows(await call(page, 'drawn'), 'never ended')).toBe(true);
  });
});

describe('cursor reports', () => {
  it.each([
    ['under origin mode, from the scroll region', '\x1b[5;20r\x1b[?6h\x1b[3;7H\x1b[6n', '\x1b[3;7R'],
    ['the DEC form under origin mode', '\x1b[5;20r\x1b[?6h\x1b[3;7H\x1b[?6n', '\x1b[?3;7R'],
    ['without origin mode, from the screen', '\x1b[5;20r\x1b[3;7H\x1b[6n', '\x1b[3;7R'],
    ['once origin mode is reset', '\x1b[5;20r\x1b[?6h\x1b[2;2H\x1b[?6l\x1b[6n', '\x1b[1;1R'],
    ['the status report, untouched', '\x1b[?6h\x1b[5n', '\x1b[0n'],
  ])('%s', async (_name, data, reply) => {
    const page = await fresh();
    await call(page, 'write', data);
    expect(await call(page, 'replies')).toEqual([reply]);
  });
});

describe('a column-mode switch, the width kept', () => {
  it.each([
    ['to 80 columns', '\x1b[?3l'],
    ['to 132 columns', '\x1b[?3h'],
  ])('%s erases the screen, resets the margins and homes the cursor', async (_name, data) => {
    const page = await fresh();
    await call(page, 'write', `old text\r\nmore\x1b[5;10r\x1b[7;3H${data}\x1b[6n\x1b[10;1H\n\x1b[6n`);
    expect((await call(page, 'screen')).every((row) => row === '')).toBe(true);
    // Home at once; a line feed on row 10 moves on to row 11, as no scroll region ends there any more.
    expect(await call(page, 'replies')).toEqual(['\x1b[1;1R', '\x1b[11;1R']);
  });
});

describe('save and restore cursor', () => {
  it.each([
    ['ESC 7 / ESC 8 keep a single underline', '\x1b[4m\x1b7\x1b[0m\x1b8U', true],
    ['CSI s / CSI u keep it', '\x1b[4m\x1b[s\x1b[0m\x1b[uU', true],
    ['a curly underline is kept', '\x1b[4:3m\x1b7\x1b[0m\x1b8U', true],
    ['restoring a pen saved without one takes it away', '\x1b7\x1b[4m\x1b8N', false],
  ])('%s', async (_name, data, underlined) => {
    const page = await fresh();
    await call(page, 'write', data);
    await expect.poll(() => call(page, 'drawn').then((rows) => rows[0]?.startsWith(underlined ? 'U' : 'N'))).toBe(true);
    expect(await call(page, 'underlined', 0, 0)).toBe(underlined);
  });
});

describe('DEC special graphics', () => {
  it('draws 0x5F as a blank and the line characters as lines, ASCII again after', async () => {
    const page = await fresh();
    await call(page, 'write', '\x1b(0_qx\x1b(B_q');
    expect((await call(page, 'screen'))[0]).toBe('\u00a0─│_q');
  });
});

describe('clipboard writes from programs', () => {
  const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');
  it.each([
    ['a write, BEL-ended', `\x1b]52;c;${b64('copied ✓')}\x07`, [['copied ✓', 10]]],
    ['a write, ST-ended', `\x1b]52;;${b64('x')}\x1b\\`, [['x', 1]]],
    ['a read', '\x1b]52;c;?\x07', []],
    ['broken base64', '\x1b]52;c;%%%\x07', []],
  ])('%s', async (_name, data, copies) => {
    const page = await fresh();
    await call(page, 'write', `${data}after`);
    expect(await call(page, 'copies')).toEqual(copies);
    // Nothing is answered, and the sequence leaves no text behind.
    expect(await call(page, 'replies')).toEqual([]);
    expect((await call(page, 'screen'))[0]).toBe('after');
  });
});

describe('images', () => {
  it.each([
    ['sixel', sixel(10, 12), { width: 10, height: 12 }],
    ['the inline-image protocol', inlineImage(png(30, 20)), { width: 30, height: 20 }],
  ])('shows an image (%s) at the cursor, at its size', async (_name, data, size) => {
    const page = await fresh();
    await expect.poll(() => call(page, 'images')).not.toBeNull();
    await call(page, 'write', data);
    await expect.poll(() => call(page, 'imageAt', 0, 0)).toEqual(size);
  });

  it('keeps a terminal within its cap by dropping the oldest images', async () => {
    const page = await fresh();
    await expect.poll(() => call(page, 'images')).toMatchObject({ limit: 32 });
    // The least cap the addon takes, 0.5 MB, holds one 300 × 300 image (0.34 MB as RGBA), not two.
    await call(page, 'setImageLimit', 0.5);
    for (let i = 0; i < 3; i++) await call(page, 'write', `${sixel(300, 300)}\r\n`);
    expect((await call(page, 'images'))?.usage).toBeLessThanOrEqual(0.5);
    const rows: number[] = [];
    for (let row = 0; row < 100; row++) if ((await call(page, 'imageAt', row, 0)) !== null) rows.push(row);
    // The first two are gone; the last one stands below where they were.
    expect(rows.length).toBeGreaterThan(0);
    expect(rows[0]).toBeGreaterThan(30);
  });
});
