// A flood of output reaches the terminal whole and in order, and the shell's end comes after its last line:
// the text the terminal's buffer holds at the end is the end of the generated text, checksum for checksum.
// Many floods at once each reach the page whole through their own pulls.
import { createHash } from 'node:crypto';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { TIMING_GLOBAL } from '../terminal/model/timing';
import { startApp, terminalBuffers, waitFor } from './harness';

const LINES = 60_000;
/** Lines compared at the end: fewer than the scrollback keeps. */
const COMPARED = 4000;

const sha256 = (lines: string[]) => createHash('sha256').update(lines.join('\n')).digest('hex');

it('keeps every line of a flood, keys typed during it too, and shows the end of the shell after its last line', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const plain: string[] = [];
  const coloured: string[] = [];
  for (let i = 0; i < LINES; i++) {
    const n = String(i).padStart(6, '0');
    const tail = ((i * 2654435761) >>> 0).toString(36);
    plain.push(`${n} plain, bold, é ü ß, 漢字 中文 🙂 ${tail}`);
    coloured.push(`\x1b[3${String(1 + (i % 7))}m${n}\x1b[0m plain, \x1b[1mbold\x1b[0m, é ü ß, 漢字 中文 🙂 \x1b[38;2;${String(i % 256)};9;9m${tail}\x1b[0m`);
  }
  await writeFile(path.join(app.profile.home, 'flood.txt'), `${coloured.join('\n')}\n`);
  await app.script(`window.${TIMING_GLOBAL} = Object.assign([], { terminals: [] });`);
  expect(await app.script<number>(`return window.${TIMING_GLOBAL}.terminals.length;`)).toBe(1);

  // Without echo, what is typed during the flood stays out of its text.
  await app.type('stty -echo; cat flood.txt; exit');
  await app.press('Return');
  // Each key holds output back until the page writes (a letter) or for a moment (Shift alone): held output
  // must come whole and in order.
  await waitFor('the flood on screen', async () => (await app.screenLines()).some((l) => /^\d{6} plain/.test(l)), 30_000);
  for (let i = 0; i < 4; i++) {
    await app.press('shift');
    await app.type('q');
  }
  await waitFor('the end of the shell', async () => (await app.screenLines()).some((l) => l.includes('[process exited]')), 90_000);

  const [buffer = []] = await terminalBuffers(app);
  const last = buffer.lastIndexOf(plain.at(-1) ?? '');
  expect(last).toBeGreaterThan(COMPARED);
  expect(buffer.slice(last + 1).some((l) => l.includes('[process exited]'))).toBe(true);
  expect(sha256(buffer.slice(last + 1 - COMPARED, last + 1))).toBe(sha256(plain.slice(-COMPARED)));
});

it('brings twenty floods at once to the page whole and in order, each end after its last byte', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const SESSIONS = 20;
  const SEQ = 20_000;
  const ids = Array.from({ length: SESSIONS }, (_, i) => `many-${String(i)}`);
  // Each session pulled as the interface does, acknowledged once taken (flow control on), its text kept.
  await app.script(
    `const [ids] = arguments;
     const host = window.__KAVRO_HOST__;
     window.__floods = {};
     for (const id of ids) {
       const flood = (window.__floods[id] = { text: '', ended: false });
       const text = new TextDecoder();
       void (async () => {
         for (;;) {
           const p = await host.pullOutput(id);
           if (p === null) continue;
           if (p.end) {
             flood.ended = true;
             return;
           }
           flood.text += text.decode(p.data, { stream: true });
           void host.invoke('pty_ack', { id, gen: 1, chars: p.units });
         }
       })();
     }`,
    ids,
  );
  for (const id of ids) {
    expect(await app.invoke('pty_spawn', { id, gen: 1, program: 'bash', args: ['--norc', '--noprofile'], cwd: '', cols: 80, rows: 24 })).toEqual({ value: null });
  }
  for (const id of ids) {
    expect(await app.invoke('pty_write', { id, data: `stty -echo; seq 1 ${String(SEQ)}; exit\r` })).toEqual({ value: null });
  }
  type Flood = { text: string; ended: boolean };
  const floods = () => app.script<Record<string, Flood>>('return window.__floods;');
  await waitFor('every flood to end', async () => Object.values(await floods()).every((f) => f.ended), 120_000);
  const expected = Array.from({ length: SEQ }, (_, i) => `${String(i + 1)}\r\n`).join('');
  const seen = await floods();
  for (const id of ids) expect(seen[id]?.text.includes(expected), id).toBe(true);
});
