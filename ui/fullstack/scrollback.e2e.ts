// Terminals come back with their text: a restart after a clean close and after a kill of the whole
// application shows what each terminal showed, colours included, above a dim marker line, with a new shell
// working below; a hidden project's terminal comes back the same when its project is shown.
import { execFile } from 'node:child_process';
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { expect, it, onTestFinished } from 'vitest';
import { killAbruptly, newProfile, startApp, waitFor, type App, type Profile } from './harness';
import { centreOf, click, keys, paneLines, seedStorage, shownPanes, tabButton, typeText, type Json } from './workspaceDriver';

const uuid = (digit: string) => `${digit.repeat(8)}-${digit.repeat(4)}-4${digit.repeat(3)}-8${digit.repeat(3)}-${digit.repeat(12)}`;
const tabOf = (id: string, cwd: string): Json => ({ type: 'tab', id, name: 'Bash', component: 'terminal', config: { shellKey: 'bash', cwd } });
const layoutOf = (...tabs: Json[]): Json => ({
  global: {},
  borders: [],
  layout: { type: 'row', children: [{ type: 'tabset', active: true, children: tabs }] },
});

const LINES = 3000;
/** 3000 numbered lines, each in one of six colours: line i in colour i % 6 + 1. */
const colouredLines = (tag: string) =>
  `for i in $(seq ${String(LINES)}); do printf '\\e[3%dm${tag}-%04d\\e[0m\\n' $((i % 6 + 1)) $i; done`;
const lineText = (tag: string, i: number) => `${tag}-${String(i).padStart(4, '0')}`;
const MARKER = /^\u2014 restored, saved \d\d:\d\d \u2014$/;

const scrollbackFolder = (profile: Profile) => path.join(profile.data, 'com.kavrostudio.terminal', 'scrollback');

async function run(app: App, id: string, command: string): Promise<void> {
  await app.script(`document.querySelector('.terminal-pane[data-session-id="${id}"] .xterm-helper-textarea')?.focus();`);
  await typeText(app, command);
  await keys(app, 'Return');
}

/** A fresh profile with two projects of one terminal each, Alpha shown and Beta hidden. */
async function twoProjects(): Promise<{ profile: Profile; alpha: string; beta: string }> {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const [alpha, beta] = [uuid('a'), uuid('b')];
  await mkdir(path.join(profile.home, 'work'));
  const cwd = path.join(profile.home, 'work');
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      { id: 'pa', name: 'Alpha', layout: layoutOf(tabOf(alpha, cwd)) },
      { id: 'pb', name: 'Beta', layout: layoutOf(tabOf(beta, cwd)) },
    ]),
    'varnokel.activeProject': 'pa',
  });
  return { profile, alpha, beta };
}

async function printColoured(app: App, id: string, tag: string): Promise<void> {
  await waitFor('the prompt', async () => (await paneLines(app, id)).some((line) => line !== ''), 30_000);
  await run(app, id, colouredLines(tag));
  await waitFor(`${tag}'s last line`, async () => (await paneLines(app, id)).includes(lineText(tag, LINES)), 60_000);
}

/** The drawn rows of a terminal, each with the colour class of its first coloured piece. */
function rowsWithColours(app: App, id: string): Promise<{ text: string; colour: string }[]> {
  return app.script<{ text: string; colour: string }[]>(
    `return [...document.querySelectorAll('.terminal-pane[data-session-id="' + arguments[0] + '"] .xterm-rows > div')]
       .map((row) => {
         const coloured = [...row.querySelectorAll('span')].find((span) => /xterm-fg-\\d/.test(span.className));
         return {
           text: (row.textContent ?? '').replaceAll('\\u00a0', ' ').trimEnd(),
           colour: coloured ? (/xterm-fg-(\\d+)/.exec(coloured.className) ?? [])[1] ?? '' : '',
         };
       });`,
    id,
  );
}

/** Scrolls a terminal to the top of its scrollback, as the mouse wheel does. */
async function scrollToTop(app: App, id: string): Promise<void> {
  await app.script(
    `const screen = document.querySelector('.terminal-pane[data-session-id="' + arguments[0] + '"] .xterm-screen');
     screen?.dispatchEvent(new WheelEvent('wheel', { deltaY: -1e7, deltaMode: 0, bubbles: true, cancelable: true }));`,
    id,
  );
}

/**
 * The restored terminal: the saved text's end, in its colours, right above the marker; the whole text back at the
 * top of the scrollback; the new shell answering below the marker.
 */
async function expectRestored(app: App, id: string, tag: string): Promise<void> {
  const marker = await waitFor('the marker', async () => {
    const rows = await rowsWithColours(app, id);
    const at = rows.findIndex((row) => MARKER.test(row.text));
    return at >= 0 && { rows, at };
  }, 30_000);
  const above = marker.rows.slice(0, marker.at).filter((row) => row.text.startsWith(`${tag}-`));
  expect(above.length).toBeGreaterThan(5);
  for (const row of above) {
    const i = Number(row.text.slice(tag.length + 1));
    expect(row.colour, row.text).toBe(String((i % 6) + 1));
  }
  expect(above.at(-1)?.text).toBe(lineText(tag, LINES));
  // The marker is dim.
  const dim = await app.script<boolean>(
    `const row = [...document.querySelectorAll('.terminal-pane[data-session-id="' + arguments[0] + '"] .xterm-rows > div')]
       .find((r) => (r.textContent ?? '').includes('restored, saved'));
     return !!row && [...row.querySelectorAll('span')].some((span) => span.classList.contains('xterm-dim'));`,
    id,
  );
  expect(dim).toBe(true);

  // The new shell works below the marker.
  await run(app, id, 'echo after-restore-$((6 * 7))');
  await waitFor('the new shell\'s answer below the marker', async () => {
    const lines = await paneLines(app, id);
    const at = lines.findIndex((line) => MARKER.test(line));
    return at >= 0 && lines.slice(at + 1).includes('after-restore-42');
  }, 20_000);

  // Every line came back: the top of the scrollback starts with the first one.
  await scrollToTop(app, id);
  await waitFor('the first line at the top', async () => (await paneLines(app, id)).includes(lineText(tag, 1)), 10_000);
}

it('after a clean close every terminal comes back with its text and colours above the marker, a hidden project\'s too', async () => {
  const { profile, alpha, beta } = await twoProjects();

  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await printColoured(first, alpha, 'alpha');
  // Beta's terminal prints too, then Beta is left hidden.
  await click(first, await centreOf(first, '.project-item:nth-child(2)'));
  await expect.poll(() => shownPanes(first)).toEqual([beta]);
  await printColoured(first, beta, 'beta');
  await click(first, await centreOf(first, '.project-item:nth-child(1)'));
  await expect.poll(() => shownPanes(first)).toEqual([alpha]);

  await first.script('void window.__KAVRO_HOST__.window.close();');
  await first.waitForExit();
  await first.close();

  // Private to the user: a 0700 folder of 0600 files, a text and the journal after it per tab.
  const folder = scrollbackFolder(profile);
  expect((await stat(folder)).mode & 0o777).toBe(0o700);
  expect((await readdir(folder)).sort()).toEqual([`${alpha}.journal`, `${alpha}.scrollback`, `${beta}.journal`, `${beta}.scrollback`]);
  for (const name of await readdir(folder)) expect((await stat(path.join(folder, name))).mode & 0o777).toBe(0o600);

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expectRestored(second, alpha, 'alpha');
  await click(second, await centreOf(second, '.project-item:nth-child(2)'));
  await expect.poll(() => shownPanes(second)).toEqual([beta]);
  await expectRestored(second, beta, 'beta');
}, 300_000);

it('a terminal killed with the whole application 35 s after its output comes back with that output', async () => {
  const { profile, alpha } = await twoProjects();

  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await printColoured(first, alpha, 'killed');
  // A terminal whose buffer changed is saved at most 30 s later.
  await delay(35_000);
  await killAbruptly(first.process);
  await first.close();
  const saved = await readFile(path.join(scrollbackFolder(profile), `${alpha}.scrollback`), 'utf8');
  for (let i = 1; i <= LINES; i++) expect(saved.includes(lineText('killed', i))).toBe(true);

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await expectRestored(second, alpha, 'killed');
}, 240_000);

it('a closed tab\'s text is deleted at once, and texts of tabs no layout holds are removed at start', async () => {
  const { profile, alpha } = await twoProjects();
  const folder = scrollbackFolder(profile);
  await mkdir(folder, { recursive: true, mode: 0o700 });
  // Left by an earlier run: a tab no layout holds any more, and a write that never finished.
  await writeFile(path.join(folder, `${uuid('f')}.scrollback`), 'kavro-scrollback 1 0 3\nold');
  await writeFile(path.join(folder, `${alpha}.scrollback.tmp.AbCdEf`), 'half');
  await writeFile(path.join(folder, `${alpha}.scrollback`), 'kavro-scrollback 1 1765900000000 9\nalpha-old');

  const app = await startApp(profile);
  onTestFinished(() => app.close());
  const alphaFiles = [`${alpha}.journal`, `${alpha}.scrollback`];
  await waitFor('the stale files removed', async () => (await readdir(folder)).every((name) => alphaFiles.includes(name)), 20_000);
  expect(await readdir(folder)).toContain(`${alpha}.scrollback`);
  await waitFor('the restored text', async () => (await paneLines(app, alpha)).includes('alpha-old'), 30_000);

  await keys(app, 'ctrl+shift+t');
  await expect.poll(async () => (await app.script<number>('return document.querySelectorAll(".terminal-pane").length;')), { timeout: 15_000 }).toBe(2);
  await click(app, await centreOf(app, tabButton(alpha)));
  await expect.poll(() => shownPanes(app)).toContain(alpha);
  await keys(app, 'ctrl+shift+w');
  await waitFor('the closed tab\'s text and journal deleted', async () => (await readdir(folder)).every((name) => !alphaFiles.includes(name)), 10_000);
});

it('named pipes planted as the texts of more terminals than the host has workers: every shell starts, and the program exits when its window closes', async () => {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  // One tab set per terminal: every one is shown, so every text is asked for at once.
  const ids = ['1', '2', '3', '4', '5'].map(uuid);
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      {
        id: 'pa',
        name: 'Alpha',
        layout: {
          global: {},
          borders: [],
          layout: { type: 'row', children: ids.map((id) => ({ type: 'tabset', children: [tabOf(id, profile.home)] })) },
        },
      },
    ]),
    'varnokel.activeProject': 'pa',
  });
  const folder = scrollbackFolder(profile);
  await mkdir(folder, { recursive: true, mode: 0o700 });
  for (const id of ids) await promisify(execFile)('mkfifo', ['-m', '600', path.join(folder, `${id}.scrollback`)]);

  const app = await startApp(profile);
  onTestFinished(() => app.close());
  for (const id of ids) {
    await waitFor(`terminal ${id}'s prompt`, async () => (await paneLines(app, id)).some((line) => line !== ''), 30_000);
    expect((await paneLines(app, id)).some((line) => MARKER.test(line))).toBe(false);
  }
  await run(app, ids[0] ?? '', 'echo still-$((6 * 7))');
  await waitFor('the shell to answer', async () => (await paneLines(app, ids[0] ?? '')).includes('still-42'), 20_000);

  await app.script('void window.__KAVRO_HOST__.window.close();');
  await app.waitForExit();
}, 120_000);
