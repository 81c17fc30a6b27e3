// Showing a hidden terminal again: from the pointer's release on its tab (the click, which selects the tab;
// the press for a click at once) being handled in the page to the frame after the one that first draws the terminal's rows, for a terminal
// holding 6000 lines (5000 in its scrollback) that was hidden behind a second tab for `--hidden` ms (past the
// wait after which a hidden terminal lets its xterm.js terminal go). Real X pointer events: pressed, held
// `--hold` ms as a user's click is (0: a click at once), released. Prints each time, one a line.
// Run by bench/tab-switch.sh; arguments: [--hidden 20000] [--switches 1] [--hold 100].
import { parseArgs } from 'node:util';
import { focusWindow, waitFor } from '../harness';
import { pause, screenCentreOf, startMeasured, windowOf, xdotool, type MeasuredApp } from '../measure';

const { values } = parseArgs({
  options: {
    hidden: { type: 'string', default: '20000' },
    switches: { type: 'string', default: '1' },
    hold: { type: 'string', default: '100' },
  },
});

const TAB = '.flexlayout__tab_button';

const holdMs = Number(values.hold);
/**
 * Set in the page: times the release (the press for a click at once, so what the press's task does counts too)
 * and the frames until the first tab's terminal shows its last line.
 */
const WATCH = `(() => {
  window.__kavroSwitch = null;
  addEventListener('${holdMs > 0 ? 'pointerup' : 'pointerdown'}', () => {
    const handled = performance.now();
    const check = () => {
      const pane = document.querySelector('.terminal-pane');
      const rows = pane?.querySelector('.xterm-rows');
      if (pane === null || pane.getBoundingClientRect().width === 0 || !(rows?.textContent ?? '').includes('00006000')) {
        requestAnimationFrame(check);
        return;
      }
      requestAnimationFrame((next) => { window.__kavroSwitch = next - handled; });
    };
    requestAnimationFrame(check);
  }, { capture: true, once: true });
  return true;
})()`;

async function clickTab(app: MeasuredApp, index: number, holdMs: number): Promise<void> {
  const at = await screenCentreOf(app, TAB, index);
  await focusWindow(await windowOf(app));
  await xdotool('mousemove', '--sync', String(at.x), String(at.y));
  if (holdMs <= 0) {
    await xdotool('click', '1');
    return;
  }
  await xdotool('mousedown', '1');
  await pause(holdMs);
  await xdotool('mouseup', '1');
}

const app = await startMeasured();
try {
  await app.run(`seq -f '%08g ${'-'.repeat(52)} scrollback line' 6000`, 120_000);
  const before = await app.prompts();
  await app.key('ctrl+shift+t');
  await app.waitForPrompt(before);
  for (let i = 0; i < Number(values.switches); i++) {
    await pause(Number(values.hidden));
    await app.evaluate(WATCH);
    await clickTab(app, 0, holdMs);
    const ms = await waitFor('the first terminal shown again', () => app.evaluate<number | null>('window.__kavroSwitch').then((t) => t ?? undefined), 30_000);
    console.log(`tab_switch.shown_ms: ${ms.toFixed(1)}`);
    await pause(300);
    await clickTab(app, 1, 0);
  }
} finally {
  await app.close();
}
