// The terminal with a real shell behind it: its size as the shell sees it, a full-screen program, text
// beyond ASCII and 24-bit colour, and paste.
import { access, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { runCommand, startApp, waitFor, type App } from './harness';
import { xdotool } from './measure';

/** The width of one cell, from the element the terminal measures its font with. */
function cellWidth(app: App): Promise<number> {
  return app.script<number>(
    "const m = document.querySelector('.xterm-char-measure-element'); return m ? m.getBoundingClientRect().width / m.textContent.length : 0;",
  );
}

const run = runCommand;

/**
 * The grid as the shell sees it (`tput`) and as the screen shows it: rows drawn, and columns as the length
 * of the first row of a long line that wrapped.
 */
async function grids(app: App, mark: string): Promise<{ screen: { cols: number; rows: number }; tput: { cols: number; rows: number } }> {
  const lines = await run(app, `clear; tput cols; tput lines; printf '%*s\\n' 600 '' | tr ' ' x; echo ${mark}`, (l) =>
    l.includes(mark),
  );
  const wrapped = lines.find((line) => /^x+$/.test(line)) ?? '';
  return {
    screen: { cols: wrapped.length, rows: lines.length },
    tput: { cols: Number(lines[0]), rows: Number(lines[1]) },
  };
}

it('tells the shell the grid the pane shows, also after the window changes size', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const window = await app.window();

  const sizes: { cols: number; rows: number }[] = [];
  for (const [width, height] of [
    [1400, 900],
    [760, 430],
    [1111, 697],
  ] as const) {
    await xdotool('windowsize', window, String(width), String(height));
    await waitFor('the page to take the new size', () =>
      app.script<boolean>('return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];', width, height),
    );
    // The pane refits at once and reports the size to the host 250 ms later: ask until the shell has it.
    let attempt = 0;
    const { tput } = await waitFor('the shell to see the grid the screen shows', async () => {
      const seen = await grids(app, `grid-${String(width)}-${String(++attempt)}`);
      return seen.tput.cols === seen.screen.cols && seen.tput.rows === seen.screen.rows && seen;
    });
    sizes.push(tput);
  }
  expect(new Set(sizes.map((s) => `${String(s.cols)}x${String(s.rows)}`)).size).toBe(3);
});

it('shows a full-screen program and gives the shell its screen back when it ends', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await run(app, "seq -f 'line %g' 500 > lines.txt; echo written", (l) => l.includes('written'));
  const before = await app.screenLines();

  await app.type('less lines.txt');
  await app.press('Return');
  const rows = before.length;
  // The first page: one line per row above less's prompt, which names the file.
  const first = await waitFor('less to draw its first page', async () => {
    const lines = await app.screenLines();
    return lines[0] === 'line 1' && lines;
  });
  expect(first.slice(0, rows - 1)).toEqual(Array.from({ length: rows - 1 }, (_, i) => `line ${String(i + 1)}`));
  expect(first[rows - 1]).toBe('lines.txt');

  await app.press('G');
  const last = await waitFor('less to draw the last page', async () => {
    const lines = await app.screenLines();
    return lines[rows - 2] === 'line 500' && lines;
  });
  expect(last.slice(0, rows - 1)).toEqual(Array.from({ length: rows - 1 }, (_, i) => `line ${String(500 - rows + 2 + i)}`));
  expect(last[rows - 1]).toBe('(END)');

  await app.press('q');
  // The alternate screen is gone and the shell's screen is back as it was, with a new prompt under it.
  await waitFor('the shell screen to return', async () => (await app.screenLines())[0] === before[0]);
  const after = await app.screenLines();
  const used = before.findLastIndex((line) => line !== '');
  expect(after.slice(0, used)).toEqual(before.slice(0, used));
  expect(after[used]).toMatch(/less lines\.txt$/);
});

it('draws UTF-8 at Unicode 11 widths and 24-bit colours', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();

  // The terminal reports where its cursor stands after the text: é is one cell, 漢 and 字 two each, and
  // 🙂 two under Unicode 11 (one under Unicode 6).
  const lines = await run(
    app,
    "clear; printf '\\303\\251\\346\\274\\242\\345\\255\\227\\360\\237\\231\\202|\\e[6n'; IFS=';' read -rs -d R _ col; echo; echo \"cursor $col\"; " +
      "printf '\\e[38;2;255;0;128mROSE\\e[0m \\e[48;2;0;64;255mSKY\\e[0m\\n'",
    (l) => l.some((line) => line.startsWith('cursor ')) && l.some((line) => line.includes('ROSE')),
  );
  expect(lines[0]).toBe('é漢字🙂|');
  // Eight cells of text before the cursor: é, 漢, 字, 🙂, | take 1 + 2 + 2 + 2 + 1.
  expect(lines).toContain('cursor 9');

  const cell = await cellWidth(app);
  const drawn = await app.script<{ bar: number; row: number; rose: string; sky: string }>(`
    const rows = [...document.querySelectorAll('.xterm-rows > div')];
    const at = (text) => {
      for (const row of rows) {
        const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const i = node.textContent.indexOf(text);
          if (i >= 0) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + text.length);
            return { row, rect: range.getBoundingClientRect(), element: node.parentElement };
          }
        }
      }
      return null;
    };
    const bar = at('|');
    const rose = at('ROSE');
    const sky = at('SKY');
    return {
      bar: bar.rect.left,
      row: bar.row.getBoundingClientRect().left,
      rose: getComputedStyle(rose.element).color,
      sky: getComputedStyle(sky.element).backgroundColor,
    };
  `);
  // The bar is drawn where the grid puts it: seven cells in.
  expect((drawn.bar - drawn.row) / cell).toBeCloseTo(7, 1);
  expect(drawn.rose).toBe('rgb(255, 0, 128)');
  expect(drawn.sky).toBe('rgb(0, 64, 255)');
});

it('pastes into bash as a bracketed paste', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  const paste = async (text: string) => {
    await app.script('return navigator.clipboard.writeText(arguments[0]);', text);
    await app.press('ctrl+v');
  };

  // What a program that asks for bracketed paste receives, byte for byte (the line break becomes CR).
  await run(
    app,
    "clear; printf '\\e[?2004h'; stty -icanon -echo -icrnl; echo reading; head -c 21 | od -An -c | tr -s ' ' | tr -d '\\n'; echo; stty sane; printf '\\e[?2004l'",
    (lines) => lines.includes('reading'),
  );
  await paste('two\nlines');
  const bytes = await waitFor('the pasted bytes', async () =>
    (await app.screenLines()).find((line) => line.startsWith(' 033 [ 2 0 0 ~')),
  );
  expect(bytes.trim()).toBe('033 [ 2 0 0 ~ t w o \\r l i n e s 033 [ 2 0 1 ~');

  // Bash's line editor takes a bracketed paste as text: nothing runs before Enter, then all of it does.
  await run(app, 'clear', (l) => l.filter((line) => line !== '').length === 1);
  await paste('echo first-$((1+1))\necho second-$((2+2))');
  // Bash shows the whole paste once it has read it; had it run the first line, its output would stand first.
  const pasted = await waitFor('the paste on the command line', async () => {
    const lines = await app.screenLines();
    return lines.some((line) => line.endsWith('echo second-$((2+2))')) && lines;
  });
  expect(pasted).not.toContain('first-2');
  await app.press('Return');
  await waitFor('the pasted commands to run', async () => {
    const lines = await app.screenLines();
    return lines.includes('first-2') && lines.includes('second-4');
  });
});

it('pastes nothing that ends a bracketed paste early and runs the rest', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  const planted = path.join(os.tmpdir(), `kavro-paste-${String(process.pid)}-${String(Date.now())}`);
  onTestFinished(() => rm(planted, { force: true }));
  await app.waitForPrompt();
  await run(app, 'clear', (l) => l.filter((line) => line !== '').length === 1);
  await app.script('return navigator.clipboard.writeText(arguments[0]);', `echo a\x1b[201~\rtouch ${planted}\r`);
  await app.press('ctrl+v');
  await waitFor('the paste on the command line', async () => (await app.screenLines()).some((line) => line.includes(planted)));
  // Whatever bash was given has run once a command typed after it has.
  await app.press('ctrl+c');
  await run(app, 'echo after-the-paste', (lines) => lines.includes('after-the-paste'));
  await expect(access(planted)).rejects.toThrow();
});
