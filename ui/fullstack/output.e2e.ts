// A flood of output reaches the terminal whole and in order, and the shell's end comes after its last line:
// the text the terminal's buffer holds at the end is the end of the generated text, checksum for checksum.
import { createHash } from 'node:crypto';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { TIMING_GLOBAL } from '../terminal/model/timing';
import { startApp, waitFor } from './harness';

const LINES = 60_000;
/** Lines compared at the end: fewer than the scrollback keeps. */
const COMPARED = 4000;

// The measuring hook hands out the page's terminals; the buffer's lines are joined where they wrapped.
const READ_BUFFER = `
  const term = window.${TIMING_GLOBAL}.terminals[0];
  const buffer = term.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; i++) {
    const line = buffer.getLine(i);
    const text = line.translateToString(true);
    if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
    else lines.push(text);
  }
  return lines;`;

const sha256 = (lines: string[]) => createHash('sha256').update(lines.join('\n')).digest('hex');

it('keeps every line of a flood, and shows the end of the shell after its last line', async () => {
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

  await app.type('cat flood.txt; exit');
  await app.press('Return');
  await waitFor('the end of the shell', async () => (await app.screenLines()).some((l) => l.includes('[process exited]')), 90_000);

  const buffer = await app.script<string[]>(READ_BUFFER);
  const last = buffer.lastIndexOf(plain.at(-1) ?? '');
  expect(last).toBeGreaterThan(COMPARED);
  expect(buffer.slice(last + 1).some((l) => l.includes('[process exited]'))).toBe(true);
  expect(sha256(buffer.slice(last + 1 - COMPARED, last + 1))).toBe(sha256(plain.slice(-COMPARED)));
});
