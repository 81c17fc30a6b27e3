// What programs print beyond text, in the real application with a real shell: a sixel image from
// img2sixel and an inline image drawn on the terminal's image layer at their own size, and a program's
// clipboard write landing on the clipboard with a brief notice.
import { execFileSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, it, onTestFinished } from 'vitest';
import { runCommand, startApp, waitFor, type App } from './harness';

const run = runCommand;

type Primary = 'red' | 'green' | 'blue';

/**
 * The box the terminal's image layer has painted in a primary colour (that channel strong, the others weak:
 * image encoders round colours), in canvas pixels; null without an image layer or such pixels.
 */
function paintedBox(app: App, primary: Primary): Promise<{ width: number; height: number } | null> {
  return app.script(
    `const canvas = document.querySelector('.xterm-image-layer');
     if (canvas === null || canvas.width === 0) return null;
     const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
     const channel = ['red', 'green', 'blue'].indexOf(arguments[0]);
     let left = width, top = height, right = -1, bottom = -1;
     for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
       const i = (y * width + x) * 4;
       const strong = [0, 1, 2].every((c) => (c === channel ? data[i + c] > 200 : data[i + c] < 40));
       if (data[i + 3] > 200 && strong) {
         left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
       }
     }
     return right < 0 ? null : { width: right - left + 1, height: bottom - top + 1 };`,
    primary,
  );
}

function png(width: number, height: number, colour: string): Buffer {
  return execFileSync('convert', ['-size', `${String(width)}x${String(height)}`, `xc:${colour}`, 'png:-']);
}

it('draws a sixel image and an inline image at their own size', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await writeFile(path.join(app.profile.home, 'red.png'), png(64, 32, '#ff0000'));
  // The inline-image protocol: OSC 1337 with the file's size and its base64.
  const blue = png(40, 20, '#0000ff');
  await writeFile(path.join(app.profile.home, 'blue.osc'), `\x1b]1337;File=name=Ymx1ZQ==;size=${String(blue.length)};inline=1:${blue.toString('base64')}\x07`);

  // The image's last row of cells ends where the cursor stands: a line break keeps the text below it off.
  await run(app, 'clear; img2sixel red.png; echo; echo sixel-done', (lines) => lines.includes('sixel-done'));
  await expect.poll(() => paintedBox(app, 'red'), { timeout: 20_000 }).toEqual({ width: 64, height: 32 });

  await run(app, 'clear; cat blue.osc; echo; echo inline-done', (lines) => lines.includes('inline-done'));
  await expect.poll(() => paintedBox(app, 'blue'), { timeout: 20_000 }).toEqual({ width: 40, height: 20 });
  // Clearing the screen took the first image away.
  expect(await paintedBox(app, 'red')).toBeNull();
});

it('puts what a program copies on the clipboard, says so briefly, and answers no read', async () => {
  const app = await startApp();
  onTestFinished(() => app.close());
  await app.waitForPrompt();
  await app.script("return navigator.clipboard.writeText('before');");

  await run(app, "clear; printf '\\e]52;c;%s\\a' \"$(printf 'copied by a program' | base64)\"; echo copy-sent", (lines) =>
    lines.includes('copy-sent'),
  );
  const notice = () => app.script<string | null>("return document.querySelector('.notice-text')?.textContent ?? null;");
  await waitFor('the notice of the copy', async () => (await notice()) === 'A program copied 19 bytes to the clipboard.', 20_000);
  // What the program copied is what a paste brings.
  await run(app, 'clear; read -r line; echo "got:$line"', () => true);
  await app.press('ctrl+v');
  await app.press('Return');
  await waitFor('the pasted copy', async () => (await app.screenLines()).includes('got:copied by a program'), 20_000);
  // The notice goes by itself.
  await waitFor('the notice to go', async () => (await notice()) === null, 20_000);

  // A read gets no answer: the shell, reading raw, sees only what is typed after it.
  await run(app, "clear; stty -echo -icanon; printf '\\e]52;c;?\\a'; head -c 1 | od -An -c; stty sane", () => true);
  await app.type('z');
  const answer = await waitFor('the byte read', async () => (await app.screenLines()).find((line) => /^\s+\S/.test(line)), 20_000);
  expect(answer.trim()).toBe('z');
});
