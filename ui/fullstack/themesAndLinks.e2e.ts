// The real application: a chosen theme and its terminal colours come back after a restart (read from the
// screen), and a link the shell prints, clicked and confirmed, reaches the host's opener exactly as the
// confirmation showed it. The automation build's opener writes what it would open to a file.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { expect, it, onTestFinished } from 'vitest';
import { newProfile, startApp, waitFor, type App } from './harness';
import { centreOf, click, clickLinkOnFirstRow, keys, pageOrigin, readStorage, typeText } from './workspaceDriver';

const execFileAsync = promisify(execFile);

/** The colour of one screen pixel, as drawn on the X display. */
async function screenPixel(at: { x: number; y: number }): Promise<[number, number, number]> {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'kavro-pixel-'));
  try {
    const file = path.join(dir, 'screen.png');
    await execFileAsync('import', ['-window', 'root', file], { timeout: 30_000 });
    const channel = (c: string) => `%[fx:floor(255*p{${String(at.x)},${String(at.y)}}.${c}+0.5)]`;
    const { stdout } = await execFileAsync('convert', [file, '-format', `${channel('r')},${channel('g')},${channel('b')}`, 'info:'], {
      timeout: 30_000,
    });
    return stdout.trim().split(',').map(Number) as [number, number, number];
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** A point of the terminal pane far from any text: its lower right part. */
async function emptyTerminalPoint(app: App): Promise<{ x: number; y: number }> {
  const box = await app.script<{ right: number; bottom: number }>(
    "const r = document.querySelector('.terminal-pane').getBoundingClientRect(); return { right: r.right, bottom: r.bottom };",
  );
  const origin = await pageOrigin(app);
  return { x: Math.round(origin.x + box.right - 40), y: Math.round(origin.y + box.bottom - 30) };
}

/** The application with a fresh profile whose opener writes what it would open to `record`; the terminal focused. */
async function appRecordingItsOpener(): Promise<{ app: App; record: string }> {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const record = path.join(profile.root, 'opened.txt');
  profile.env.KAVRO_TEST_OPENER_LOG = record;
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await app.script("document.querySelector('.xterm-helper-textarea')?.focus();");
  return { app, record };
}

async function enter(app: App, line: string): Promise<void> {
  await typeText(app, line);
  await keys(app, 'Return');
}

it('a chosen theme and its terminal colours are back after a restart', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await first.waitForPrompt();
  // The default theme's terminal background, #141214.
  await expect.poll(async () => screenPixel(await emptyTerminalPoint(first)), { timeout: 20_000 }).toEqual([20, 18, 20]);

  await click(first, await centreOf(first, 'button[title="Settings — themes"]'));
  await click(first, await centreOf(first, '.theme-option[data-theme-id="light"]'));
  await waitFor('the theme to be stored', async () => (await readStorage(profile))?.['varnokel.theme'] === 'light');
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await second.waitForPrompt();
  expect(await second.script<string>("return document.documentElement.style.getPropertyValue('--bg');")).toBe('#e9e9ea');
  expect(await second.script<string>("return document.querySelector('.titlebar-logo').getAttribute('src');")).toMatch(/logo-light/);
  await expect.poll(async () => screenPixel(await emptyTerminalPoint(second)), { timeout: 20_000 }).toEqual([255, 255, 255]);
});

it('a link printed by the shell, clicked and confirmed, reaches the opener exactly as shown', async () => {
  const { app, record } = await appRecordingItsOpener();
  // A right-to-left override inside the link: shown, and opened, percent-encoded.
  await enter(app, "clear; printf 'https://example.com/files/\\342\\200\\256gnp.exe\\n'");
  await waitFor('the link on the screen', async () => (await app.screenLines())[0]?.startsWith('https://example.com/files/') === true);

  await clickLinkOnFirstRow(app);
  const shown = await waitFor('the link confirmation', () =>
    app.script<string | null>("return document.querySelector('[aria-label=\"Link\"] .link-url')?.textContent ?? null;"),
  );
  expect(shown).toBe('https://example.com/files/%E2%80%AEgnp.exe');
  await click(app, await centreOf(app, '[aria-label="Link"] .dialog-button.primary'));
  await waitFor('the opener to be called', async () => (await readFile(record, 'utf8').catch(() => '')) !== '');
  expect(await readFile(record, 'utf8')).toBe('https://example.com/files/%E2%80%AEgnp.exe\n');
  expect(await app.script<boolean>("return document.querySelector('[aria-label=\"Link\"]') === null;")).toBe(true);
});

it('a hyperlink to a look-alike host shows the host in ASCII with the warning, and Cancel opens nothing', async () => {
  const { app, record } = await appRecordingItsOpener();
  // OSC 8 to https://google.com<U+2044 FRACTION SLASH>evil.com/login, drawn as the words "Sign in to Google".
  await enter(app, "clear; printf '\\e]8;;https://google.com\\342\\201\\204evil.com/login\\a%s\\e]8;;\\a\\n' 'Sign in to Google'");
  await waitFor('the link on the screen', async () => (await app.screenLines())[0] === 'Sign in to Google');
  await clickLinkOnFirstRow(app);
  const seen = () =>
    app.script<string[]>(
      "return [...document.querySelectorAll('[aria-label=\"Link\"] .link-url, [aria-label=\"Link\"] .link-warning')].map((e) => e.textContent);",
    );
  const shown = await waitFor('the warning', async () => {
    const now = await seen();
    return now.length === 2 && now;
  });
  expect(shown).toEqual([
    'https://google.xn--comevil-3d7c.com/login',
    'The host has characters that look like others. In ASCII it is google.xn--comevil-3d7c.com',
  ]);
  await click(app, await centreOf(app, '[aria-label="Link"] .dialog-button:not(.primary)'));
  await waitFor('the dialog to close', () => app.script<boolean>("return document.querySelector('[aria-label=\"Link\"]') === null;"));
  expect(await readFile(record, 'utf8').catch(() => '')).toBe('');
});
