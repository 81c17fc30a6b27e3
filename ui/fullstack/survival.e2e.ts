// Terminals outlive their page and their program: floods across a reload reach their buffers whole, a line
// printed a second before the host is killed comes back after the next start, a flood that overflowed what the
// host keeps says so, a tab gone while no page was there ends its shell, and the program's exit ends the
// shells kept for a page that never came back.
import { createHash } from 'node:crypto';
import { open } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { expect, it, onTestFinished } from 'vitest';
import { TIMING_GLOBAL } from '../terminal/model/timing';
import { familyOf, isRunning, killAbruptly, newProfile, shellsOf, startApp, terminalBuffers, waitFor, webProcessOf, type App, type Profile } from './harness';
import { paneLines, seedStorage, shownPanes, type Json } from './workspaceDriver';

const idOf = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const tabOf = (id: string, cwd: string): Json => ({ type: 'tab', id, name: 'Bash', component: 'terminal', config: { shellKey: 'bash', cwd } });
const MARKER = /^\u2014 restored, saved \d\d:\d\d \u2014$/;
const LOST_MARKER = /^\u2014 restored, saved \d\d:\d\d; some output before it was lost \u2014$/;

/** A fresh profile whose one project shows `rows` × `columns` tab sets, a terminal in each; a hidden project of one more. */
async function profileWith(columns: number, rows: number): Promise<{ profile: Profile; shown: string[]; hidden: string }> {
  const profile = await newProfile();
  onTestFinished(() => profile.remove());
  const shown = Array.from({ length: columns * rows }, (_, i) => idOf(i + 1));
  const hidden = idOf(999);
  const column = (c: number): Json => ({
    type: 'row',
    children: shown.slice(c * rows, (c + 1) * rows).map((id) => ({ type: 'tabset', children: [tabOf(id, profile.home)] })),
  });
  const layout = (children: Json[]): Json => ({ global: {}, borders: [], layout: { type: 'row', children } });
  await seedStorage(profile, {
    'varnokel.projects.v1': JSON.stringify([
      { id: 'pa', name: 'Alpha', layout: layout(Array.from({ length: columns }, (_, c) => column(c))) },
      { id: 'pb', name: 'Beta', layout: layout([{ type: 'tabset', children: [tabOf(hidden, profile.home)] }]) },
    ]),
    'varnokel.activeProject': 'pa',
  });
  return { profile, shown, hidden };
}

/** Shows the project of that place in the sidebar, until its terminal is on screen. */
async function showProject(app: App, place: number, terminal: string): Promise<void> {
  await waitFor(`project ${String(place)} shown`, async () => {
    await app.script(`document.querySelector('.project-item:nth-child(${String(place)})')?.click();`);
    return waitFor('its terminal', async () => (await shownPanes(app)).includes(terminal), 2_000).catch(() => false);
  }, 30_000);
}

async function prompts(app: App, ids: string[]): Promise<void> {
  for (const id of ids) await waitFor(`terminal ${id}'s prompt`, async () => (await paneLines(app, id)).some((line) => line !== ''), 60_000);
}

const sha256 = (lines: string[]) => createHash('sha256').update(lines.join('\n')).digest('hex');

it('twenty floods across a reload reach their buffers whole: no line lost, none twice', async () => {
  const { profile, shown } = await profileWith(5, 4);
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await prompts(app, shown);
  const LINES = 3000;
  const flood = (k: number) => `for i in $(seq ${String(LINES)}); do echo F${String(k)}-$i; [ $((i % 100)) = 0 ] && sleep 0.1; done; echo F${String(k)}-done\r`;
  for (const [k, id] of shown.entries()) expect(await app.invoke('pty_write', { id, data: flood(k) })).toEqual({ value: null });
  await waitFor('the floods under way', async () => (await paneLines(app, shown[0] ?? '')).some((line) => /^F0-\d+$/.test(line)));
  await delay(1000);

  await app.driver.navigate().refresh();

  await waitFor('the page again', () => shownPanes(app).then((ids) => ids.length === shown.length, () => false), 30_000);
  await app.script(`window.${TIMING_GLOBAL} = Object.assign([], { terminals: [] });`);
  const buffers = await waitFor('every flood\'s end', async () => {
    const all = await terminalBuffers(app);
    const done = all.filter((lines) => lines.some((line) => /^F\d+-done$/.test(line)));
    return all.length === shown.length && done.length === shown.length && all;
  }, 120_000);
  for (const lines of buffers) {
    const floodLines = lines.filter((line) => /^F\d+-(\d+|done)$/.test(line));
    const k = /^F(\d+)-/.exec(floodLines[0] ?? '')?.[1] ?? '?';
    const expected = [...Array.from({ length: LINES }, (_, i) => `F${k}-${String(i + 1)}`), `F${k}-done`];
    expect({ k, lines: floodLines.length, sha: sha256(floodLines) }).toEqual({ k, lines: expected.length, sha: sha256(expected) });
  }
  // The same shells, all twenty.
  expect(await shellsOf(app)).toHaveLength(shown.length);
}, 300_000);

it('a line printed a second before the host is killed is back after the next start, above the marker', async () => {
  const { profile, shown } = await profileWith(1, 1);
  const [id = ''] = shown;
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await prompts(first, [id]);
  await first.type('echo line-$((6*7))');
  await first.press('Return');
  await waitFor('the line', async () => (await paneLines(first, id)).includes('line-42'));
  await delay(1000);
  await killAbruptly(first.process);
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  const lines = await waitFor('the line above the marker', async () => {
    const now = await paneLines(second, id);
    const marker = now.findIndex((line) => MARKER.test(line));
    return marker > 0 && now.slice(0, marker).includes('line-42') && now;
  }, 60_000);
  expect(lines.filter((line) => line === 'line-42')).toHaveLength(1);
  // Killed again at once, the next start still has it: the restored text was saved as the new shell's first checkpoint.
  await killAbruptly(second.process);
  await second.close();
  const third = await startApp(profile);
  onTestFinished(() => third.close());
  await waitFor('the line again', async () => (await paneLines(third, id)).includes('line-42'), 60_000);
}, 180_000);

/** The first line of a tab's saved text and of its journal: `kavro-scrollback 2 <at> <bytes> <stamp> <offset>`, `kavro-journal 1 <stamp> <from>`. */
async function savedHeads(profile: Profile, id: string): Promise<{ checkpoint: string[]; journal: string[]; sizes: number[] }> {
  const dir = path.join(profile.data, 'com.kavrostudio.terminal', 'scrollback');
  const head = async (name: string): Promise<[string[], number]> => {
    const file = await open(path.join(dir, name)).catch(() => null);
    if (file === null) return [[], -1];
    try {
      const { buffer, bytesRead } = await file.read(Buffer.alloc(200), 0, 200, 0);
      return [buffer.subarray(0, bytesRead).toString('latin1').split('\n')[0]?.split(' ') ?? [], (await file.stat()).size];
    } finally {
      await file.close();
    }
  };
  const [[checkpoint, textSize], [journal, journalSize]] = await Promise.all([head(`${id}.scrollback`), head(`${id}.journal`)]);
  return { checkpoint, journal, sizes: [textSize, journalSize] };
}

/** The journal on disk continues the checkpoint on disk, but starts after it: a flood passed what the host keeps. */
const overflowed = ({ checkpoint, journal }: { checkpoint: string[]; journal: string[] }) =>
  checkpoint.length === 6 && journal.length === 4 && journal[2] === checkpoint[4] && BigInt(journal[3] ?? 0) > BigInt(checkpoint[5] ?? 0);

it('a flood killed while what the host kept on disk had overflowed comes back with the marker saying so, no line torn', async () => {
  const { profile, shown, hidden } = await profileWith(1, 1);
  const first = await startApp(profile);
  onTestFinished(() => first.close());
  await prompts(first, shown);
  // A hidden project's terminal takes its output as fast as its shell prints: between two of its checkpoints
  // the host's journal passes its bound, and its file is written again from the oldest byte kept.
  await showProject(first, 2, hidden);
  await prompts(first, [hidden]);
  await showProject(first, 1, shown[0] ?? '');
  expect(await first.invoke('pty_write', { id: hidden, data: 'seq 1 1000000000\r' })).toEqual({ value: null });
  const web = await webProcessOf(first);
  // The page is stopped once the files say so: it makes no checkpoint any more, and unacknowledged, the host
  // soon reads no more. A checkpoint that got in meanwhile lets the page go on until the next overflow.
  await waitFor('an overflowed journal, the page stopped', async () => {
    if (!overflowed(await savedHeads(profile, hidden))) return false;
    process.kill(web.pid, 'SIGSTOP');
    let last = '';
    const still = await waitFor('the files still', async () => {
      const now = JSON.stringify(await savedHeads(profile, hidden));
      const same = now === last;
      last = now;
      return same ? (JSON.parse(now) as Awaited<ReturnType<typeof savedHeads>>) : (await delay(500), false);
    }, 30_000);
    if (overflowed(still)) return true;
    process.kill(web.pid, 'SIGCONT');
    return false;
  }, 120_000);
  await killAbruptly(first.process);
  await first.close();

  const second = await startApp(profile);
  onTestFinished(() => second.close());
  await showProject(second, 2, hidden);
  const lines = await waitFor('the restored flood', async () => {
    const now = await paneLines(second, hidden);
    return now.some((line) => MARKER.test(line) || LOST_MARKER.test(line)) && now;
  }, 60_000);
  const marker = lines.findIndex((line) => LOST_MARKER.test(line));
  expect(lines.filter((line) => MARKER.test(line) || LOST_MARKER.test(line))).toEqual([lines[marker]]);
  // Above it, the newest of what the host kept: whole lines of the count, running on without a gap.
  const numbers = lines.slice(0, marker).filter((line) => line !== '');
  expect(numbers.length).toBeGreaterThan(1);
  expect(numbers.filter((line) => !/^\d+$/.test(line))).toEqual([]);
  expect(numbers.map(Number).filter((n, i, all) => i > 0 && n !== (all[i - 1] ?? 0) + 1)).toEqual([]);
}, 240_000);

it('a tab gone while no page was there ends its shell when the page comes back without it', async () => {
  const { profile, shown } = await profileWith(2, 1);
  const [kept = '', gone = ''] = shown;
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await prompts(app, shown);
  const before = await waitFor('two shells', async () => {
    const found = await shellsOf(app);
    return found.length === 2 && found;
  });
  const goneShell = await waitFor('the shell of the tab that goes', async () => {
    const pid = await app.invoke('pty_write', { id: gone, data: 'echo pid-$$\r' }).then(() => paneLines(app, gone));
    const line = pid.find((l) => /^pid-\d+$/.test(l));
    return line !== undefined && before.find((p) => p.pid === Number(line.slice(4)));
  });
  // The stored layout loses the tab behind the page's back; the page then goes without saving again.
  await app.script(
    `const [gone] = arguments;
     const host = window.__KAVRO_HOST__;
     return host.storage.load().then(({ entries }) => {
       const projects = JSON.parse(entries['varnokel.projects.v1']);
       const layout = projects[0].layout.layout;
       const holds = (node) => node.id === gone || (node.children ?? []).some(holds);
       layout.children = layout.children.filter((column) => !holds(column));
       return host.storage.write([['varnokel.projects.v1', JSON.stringify(projects)]]);
     });`,
    gone,
  );
  process.kill((await webProcessOf(app)).pid, 'SIGKILL');

  await waitFor('the shell of the gone tab ended', async () => !(await isRunning(goneShell)), 60_000);
  const keptShell = before.find((p) => p !== goneShell);
  expect(keptShell === undefined ? false : await isRunning(keptShell)).toBe(true);
  expect((await shellsOf(app)).map((p) => p.pid)).toEqual([keptShell?.pid]);
  expect(kept).not.toBe(gone);
}, 120_000);

it('the program\'s exit ends the shells it kept for a page that never came back, and their jobs', async () => {
  const { profile, shown } = await profileWith(2, 1);
  const app = await startApp(profile);
  onTestFinished(() => app.close());
  await prompts(app, shown);
  for (const id of shown) expect(await app.invoke('pty_write', { id, data: 'sleep 1000 &\r' })).toEqual({ value: null });
  const family = await waitFor('two shells with a job each', async () => {
    const all = await familyOf(app.process);
    return all.filter((p) => p.argv[0] === 'sleep').length === 2 && all;
  });
  // The web process dies until the window stops loading the page again.
  for (let crash = 0; crash < 4; crash++) {
    const web = await webProcessOf(app).catch(() => undefined);
    if (web === undefined) break;
    // Killed while WebKit still starts it, a web process takes the whole program down with it (WebKit's
    // "readPIDFromPeer" error): it is given time to start first.
    await delay(1500);
    process.kill(web.pid, 'SIGKILL');
    await waitFor('the web process gone', async () => !(await isRunning(web)));
  }
  expect((await shellsOf(app)).length).toBe(2);
  process.kill(app.pid, 'SIGTERM');
  await app.waitForExit(30_000);
  await waitFor('nothing of the program left running', async () => {
    const running = await Promise.all(family.map((p) => isRunning(p)));
    return running.every((r) => !r);
  }, 20_000);
}, 120_000);
